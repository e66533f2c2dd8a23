/*
 * Lays out and paints the panel that lists the simulator's keys. The rows are built once, then
 * measured at the requested scale into one set of metrics, which gives both the size reported to
 * callers and the positions the text is drawn at. As both go through the same measuring, a box
 * reserved from the reported size fits the panel drawn with the same fonts and scale.
 */
#include "graphics/HelpPanel.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "graphics/Canvas.h"
#include "simulator/SimulatorKeys.h"

namespace quarnel::simulator {
namespace {

// A heading keeps its text in Key and leaves What empty; an empty Key continues the row above.
struct TRow {
  std::string Key, What;
  bool Heading = false;
};

std::vector<TRow> Rows() {
  std::vector<TRow> rows;
  rows.push_back({"Simulator keys", "", true});
  for (const TSimulatorKey& k : SimulatorKeys())
    rows.push_back({k.Name, k.What});
  rows.push_back({"Mouse", "", true});
  rows.push_back({"left button", "selects a ribbon tab, clicks a ribbon button"});
  rows.push_back({"Simulation tab", "pause, cruise speed, camera, this help"});
  rows.push_back({"Plugin keys", "", true});
  rows.push_back({"every key", "also reaches the plugin, these included"});
  rows.push_back({"", "(host events 32 key down, 31 key up)"});
  rows.push_back({"its own keys", "shown in its key help while its control is on"});
  return rows;
}

}  // namespace

namespace {

struct THelpMetrics {
  int Size;
  double Keys, Pad, Line;
  TSize Box;
};

// Headings do not widen the key column, as they are drawn across it.
THelpMetrics Metrics(TCanvas& canvas, const std::vector<TRow>& rows, double scale) {
  THelpMetrics m{};
  m.Size = static_cast<int>(std::lround(15 * scale));
  double whats = 0;
  for (const TRow& r : rows) {
    if (r.Heading)
      continue;
    m.Keys = std::max(m.Keys, canvas.Measure(kPanelFont, m.Size, r.Key));
    whats = std::max(whats, canvas.Measure(kPanelFont, m.Size, r.What));
  }
  m.Pad = 16 * scale;
  m.Line = 24 * scale;
  // Drawing uses 2.5 pads before the second column, which leaves one pad at the right. The 1.5
  // extra lines hold the title and the half line under it.
  m.Box = {static_cast<int>(m.Keys + whats + 3.5 * m.Pad),
           static_cast<int>(m.Pad * 2 + m.Line * (static_cast<double>(rows.size()) + 1.5))};
  return m;
}

const std::vector<TRow>& HelpRows() {
  static const std::vector<TRow> rows = Rows();
  return rows;
}

}  // namespace

TSize HelpPanelSize(TCanvas& canvas, double scale) {
  return Metrics(canvas, HelpRows(), scale).Box;
}

void DrawHelpPanel(TCanvas& canvas, TPoint at, double scale) {
  const std::vector<TRow>& rows = HelpRows();
  const THelpMetrics m = Metrics(canvas, rows, scale);
  const TRect box{at.X, at.Y, m.Box.W, m.Box.H};
  canvas.Fill(box, Rgba(16, 20, 28, 228));
  canvas.Frame(box, HelpPanelFrame);
  const double pad = m.Pad, line = m.Line;
  // At scale 1 the title's baseline is 16 + 24 - 6 = 34 below the top, and the first row's 34 + 12
  // + 24 = 70.
  double baseline = box.Y + pad + line - 6 * scale;
  canvas.Text(kPanelFont, static_cast<int>(std::lround(18 * scale)), Rgba(255, 255, 255),
              box.X + pad, baseline, "Keys  (F1 closes)");
  baseline += line * 0.5;
  for (const TRow& r : rows) {
    baseline += line;
    if (r.Heading) {
      canvas.Text(kPanelFont, m.Size, Rgba(150, 200, 255), box.X + pad, baseline, r.Key);
      continue;
    }
    canvas.Text(kPanelFont, m.Size, Rgba(255, 255, 255), box.X + pad * 2, baseline, r.Key);
    canvas.Text(kPanelFont, m.Size, Rgba(210, 214, 222), box.X + pad * 2.5 + m.Keys, baseline,
                r.What);
  }
}

}  // namespace quarnel::simulator

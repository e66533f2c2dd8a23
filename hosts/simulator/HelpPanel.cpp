/*
 * Draws the key help as a box centred in the view. Its rows come from the host key table plus
 * fixed text; they are measured at the wanted scale, shrunk until the box fits, and then drawn
 * from the last measurement. Measuring and drawing repeat the same spacing factors, so a change to
 * one needs the same change in the other.
 */
#include "simulator/HelpPanel.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "simulator/Canvas.h"
#include "simulator/HostKeys.h"

namespace quarnel::simulator {
namespace {

constexpr const char* kFont = "DejaVu Sans";

struct TRow {
  std::string Key, What;
  bool Heading = false;
};

std::vector<TRow> Rows() {
  std::vector<TRow> rows;
  rows.push_back({"Simulator keys", "", true});
  for (const THostKey& k : HostKeys())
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

TRect DrawHelpPanel(TCanvas& canvas, const TRect& view, double scale) {
  static const std::vector<TRow> rows = Rows();
  auto measure = [&](double s, int& w, int& h) {
    const int size = static_cast<int>(std::lround(15 * s));
    double keys = 0, whats = 0;
    for (const TRow& r : rows) {
      if (r.Heading)
        continue;
      keys = std::max(keys, canvas.Measure(kFont, size, r.Key));
      whats = std::max(whats, canvas.Measure(kFont, size, r.What));
    }
    const double pad = 16 * s;
    // Three and a half pads: two left of the key column, half a pad between the columns and one at
    // the right edge.
    w = static_cast<int>(keys + whats + 3.5 * pad);
    // The extra 1.5 lines hold the title and the half line below it. With 14 rows at scale 1 the
    // height is 32 + 24 * 15.5 = 404.
    h = static_cast<int>(pad * 2 + 24 * s * (static_cast<double>(rows.size()) + 1.5));
    return std::pair{keys, pad};
  };
  int w = 0, h = 0;
  double s = scale;
  auto [keys, pad] = measure(s, w, h);
  // Smaller until it fits the view.
  while ((w > view.W - 8 || h > view.H - 8) && s > 0.5) {
    // In a view 400 high, 404 is too tall and one pass brings it to 363. Shrinking stops once the
    // scale is 0.5 or less, so in a tiny view the box can still overhang the edges.
    s *= 0.9;
    std::tie(keys, pad) = measure(s, w, h);
  }
  const TRect box{view.X + (view.W - w) / 2, view.Y + (view.H - h) / 2, w, h};
  canvas.Fill(box, Rgba(16, 20, 28, 228));
  canvas.Frame(box, Rgba(120, 150, 200));
  const int size = static_cast<int>(std::lround(15 * s));
  const double line = 24 * s;
  double baseline = box.Y + pad + line - 6 * s;
  canvas.Text(kFont, static_cast<int>(std::lround(18 * s)), Rgba(255, 255, 255), box.X + pad,
              baseline, "Keys  (F1 closes)");
  baseline += line * 0.5;
  for (const TRow& r : rows) {
    baseline += line;
    if (r.Heading) {
      canvas.Text(kFont, size, Rgba(150, 200, 255), box.X + pad, baseline, r.Key);
      continue;
    }
    canvas.Text(kFont, size, Rgba(255, 255, 255), box.X + pad * 2, baseline, r.Key);
    canvas.Text(kFont, size, Rgba(210, 214, 222), box.X + pad * 2.5 + keys, baseline, r.What);
  }
  return box;
}

}  // namespace quarnel::simulator

/*
 * Builds and draws the small panel describing the driven vehicle, or the vehicle in front when
 * none is driven. DrivenCarStatusInto turns the simulation and the held keys into labelled text
 * rows and two pedal values. StatusPanelSize and DrawStatusPanel then derive the same measurements
 * from that data through Metrics, so a caller can reserve room before drawing. The Into variants
 * refill existing strings so that a panel kept between frames can reuse its storage; the others
 * return new objects.
 */
#include "graphics/StatusPanel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "graphics/Canvas.h"
#include "graphics/DrivenCar.h"
#include "simulator/CarName.h"
#include "simulator/Simulation.h"

namespace quarnel::simulator {
namespace {

// Sets `out` to the printf-style text, in its own storage where that is enough.
template <class... TArgs>
void Print(std::string& out, const char* format, TArgs... args) {
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, format, args...);
  out.assign(buffer);
}

// The row `index` of the panel, its label set; the rows past it are dropped at the end.
std::string& Row(TStatusPanel& p, std::size_t index, const char* label) {
  // Grows the list when needed but leaves old rows in place for reuse. The returned reference must
  // be used at once, since a later call that grows the vector can invalidate it.
  if (p.Rows.size() <= index)
    p.Rows.resize(index + 1);
  p.Rows[index].first.assign(label);
  return p.Rows[index].second;
}

// Negative offsets are to the left: -0.304 gives "0.30 m left". Anything under half a centimetre
// would print as 0.00 with a meaningless side, so it reads "centred".
void OffsetTextInto(double offset, std::string& out) {
  if (std::abs(offset) < 0.005)
    out.assign("centred");
  else
    Print(out, "%.2f m %s", std::abs(offset), offset < 0 ? "left" : "right");
}

}  // namespace

std::string OffsetText(double offset) {
  std::string text;
  OffsetTextInto(offset, text);
  return text;
}

// Expects the codes that VirtualKey returns, with letters as capitals. Texts appear in table
// order, not in the order of pressing, and the pedals come last: 'W' with 38 gives "lane change
// right, quick + accelerate".
void HeldKeysCommandInto(const std::set<std::uint16_t>& held, std::string& out) {
  struct TKeyCommand {
    std::uint16_t Key;
    const char* What;
  };
  static constexpr TKeyCommand kCommands[] = {
      {37, "lane change left, slow"},   {39, "lane change right, slow"},
      {'Q', "lane change left, quick"}, {'W', "lane change right, quick"},
      {'A', "shift left, quick"},       {'G', "shift right, quick"},
      {'S', "shift left, slow"},        {'F', "shift right, slow"},
      {'D', "back to lane centre"},
  };
  out.clear();
  auto add = [&](const char* what) {
    if (!out.empty())
      out += " + ";
    out += what;
  };
  for (const TKeyCommand& c : kCommands)
    if (held.count(c.Key))
      add(c.What);
  // The two pedal keys are looked at together because holding both has a text of its own instead
  // of two joined ones.
  const bool up = held.count(38) != 0, down = held.count(40) != 0;
  if (up && down)
    add("both pedals full");
  else if (up)
    add("accelerate");
  else if (down)
    add("brake");
  // Reached also when keys are held but none of them has a command.
  if (out.empty())
    out.assign("none: the host drives it");
}

std::string HeldKeysCommand(const std::set<std::uint16_t>& held) {
  std::string text;
  HeldKeysCommandInto(held, text);
  return text;
}

TStatusPanel DrivenCarStatus(TSimulation& sim, const std::set<std::uint16_t>& held) {
  TStatusPanel p;
  DrivenCarStatusInto(sim, held, p);
  return p;
}

// Overwrites a panel that may still hold the previous frame: the title, the driving flag and both
// pedals are set on each path, and the rows are cut to the number written.
void DrivenCarStatusInto(TSimulation& sim, const std::set<std::uint16_t>& held, TStatusPanel& p) {
  const TTraffic& traffic = sim.Traffic();
  const TVehicle& ego = traffic.Ego();
  const TVehicle* v = sim.ControlledVehicle();
  const int lanes = traffic.Road().Lanes;
  std::size_t rows = 0;
  p.Driving = v != nullptr;
  p.Accelerator = p.Brake = 0;
  if (!v) {
    p.Title.assign("No vehicle driven");
    if (const TVehicle* front = sim.CarInFront()) {
      const double gap = (front->X - front->Length / 2) - (ego.X + ego.Length / 2);
      Print(Row(p, rows++, "in front"), "%s, %.0f m ahead", CarName(front->Id()).c_str(), gap);
    } else {
      Row(p, rows++, "in front").assign("no vehicle within 150 m");
    }
    // Drops rows left from an earlier call, for instance when five rows shrink to one after the
    // driven vehicle is released.
    p.Rows.resize(rows);
    return;
  }
  Print(p.Title, "Driving %s", CarName(v->Id()).c_str());
  Print(Row(p, rows++, "speed"), "%.0f km/h", v->Speed * 3.6);
  // Measured between the facing bumpers, with half of each length taken off the distance between
  // the middles.
  const double gap = v->X > ego.X ? (v->X - v->Length / 2) - (ego.X + ego.Length / 2)
                                  : (ego.X - ego.Length / 2) - (v->X + v->Length / 2);
  Print(Row(p, rows++, "gap"), "%.1f m %s", gap,
        v->X > ego.X ? "ahead of the ego" : "behind the ego");
  // A vehicle can still be changing lane while Lane() already equals the target; then the plain
  // form is used, which avoids "2 of 3, changing to 2".
  if (v->ChangingLane() && v->TargetLane() != v->Lane())
    Print(Row(p, rows++, "lane"), "%d of %d, changing to %d", v->Lane() + 1, lanes,
          v->TargetLane() + 1);
  else
    Print(Row(p, rows++, "lane"), "%d of %d", v->Lane() + 1, lanes);
  OffsetTextInto(v->LateralOffset(), Row(p, rows++, "offset"));
  HeldKeysCommandInto(held, Row(p, rows++, "keys"));
  p.Rows.resize(rows);
  // Kept within 0 to 1 because DrawStatusPanel multiplies the bar width by these values; a larger
  // one would run past the bar.
  p.Accelerator = std::clamp(static_cast<double>(v->Applied.Accelerator), 0.0, 1.0);
  p.Brake = std::clamp(static_cast<double>(v->Applied.Brake), 0.0, 1.0);
}

namespace {

// The panel's sizes at a scale, and what it shows.
struct TPanelMetrics {
  int Size, Line, Pad;
  std::size_t Rows;
  bool Bars;
  double Labels;
  int Width, Height;
};

// The single source of the panel's measurements. Sizing and drawing both call it, so they agree as
// long as they get the same panel, scale and form.
TPanelMetrics Metrics(TCanvas& canvas, const TStatusPanel& panel, double scale, bool compact) {
  TPanelMetrics m{};
  m.Size = static_cast<int>(std::lround(14 * scale));
  m.Line = static_cast<int>(std::lround(20 * scale));
  m.Pad = static_cast<int>(std::lround(10 * scale));
  // The compact form keeps the first two rows, speed and gap for a driven vehicle, so the order of
  // rows in DrivenCarStatusInto decides what survives. With no vehicle driven there is one row,
  // and the minimum respects that.
  m.Rows = compact ? std::min<std::size_t>(panel.Rows.size(), 2) : panel.Rows.size();
  m.Bars = panel.Driving && !compact;
  // The title is measured one pixel larger than the rows, as it is drawn.
  double values = canvas.Measure(kPanelFont, m.Size + 1, panel.Title);
  for (std::size_t i = 0; i < m.Rows; ++i) {
    m.Labels = std::max(m.Labels, canvas.Measure(kPanelFont, m.Size, panel.Rows[i].first));
    values = std::max(values, canvas.Measure(kPanelFont, m.Size, panel.Rows[i].second));
  }
  if (m.Bars)
    for (const char* label : {"accelerator", "brake"})
      m.Labels = std::max(m.Labels, canvas.Measure(kPanelFont, m.Size, label));
  // Three pads: left edge, between the columns and right edge. With bars the value column is at
  // least 190 pixels at scale 1, so short texts cannot squeeze them.
  m.Width = static_cast<int>(m.Labels) + 3 * m.Pad +
            static_cast<int>(std::max(values, m.Bars ? 190 * scale : 0.0));
  // One line for the title, one per row and two for the pedals. At scale 1 a driven vehicle's five
  // rows give 20 + 20 * 8 = 180 pixels, and the compact form 20 + 20 * 3 = 80.
  m.Height = m.Pad * 2 + m.Line * (1 + static_cast<int>(m.Rows) + (m.Bars ? 2 : 0));
  return m;
}

}  // namespace

TSize StatusPanelSize(TCanvas& canvas, const TStatusPanel& panel, double scale, bool compact) {
  const TPanelMetrics m = Metrics(canvas, panel, scale, compact);
  return {m.Width, m.Height};
}

int DrawStatusPanel(TCanvas& canvas, const TStatusPanel& panel, int x, int y, double scale,
                    bool compact) {
  const TPanelMetrics m = Metrics(canvas, panel, scale, compact);
  const int size = m.Size, line = m.Line, pad = m.Pad, width = m.Width, height = m.Height;
  canvas.Fill({x, y, width, height}, Rgba(20, 24, 32, 200));
  canvas.Frame({x, y, width, height}, StatusPanelFrame);
  // Text is placed by its baseline, slightly above the bottom of its line; each later row moves it
  // down by one line.
  int baseline = y + pad + line - static_cast<int>(5 * scale);
  canvas.Text(kPanelFont, size + 1, Rgba(150, 200, 255), x + pad, baseline, panel.Title);
  const int valueX = x + pad * 2 + static_cast<int>(m.Labels);
  for (std::size_t i = 0; i < m.Rows; ++i) {
    baseline += line;
    canvas.Text(kPanelFont, size, Rgba(170, 180, 195), x + pad, baseline, panel.Rows[i].first);
    canvas.Text(kPanelFont, size, Rgba(245, 245, 245), valueX, baseline, panel.Rows[i].second);
  }
  // Bars and numbers share the value column: 48 pixels at scale 1 are kept for the number, which
  // leaves a bar of at least 142.
  if (m.Bars) {
    // The pedals as applied: a bar each, full width at 1.
    const int barWidth = width - (valueX - x) - pad - static_cast<int>(48 * scale);
    const struct {
      const char* Label;
      double Value;
      std::uint32_t Colour;
    } pedals[] = {{"accelerator", panel.Accelerator, Rgba(80, 200, 110)},
                  {"brake", panel.Brake, Rgba(255, 90, 64)}};
    for (const auto& pedal : pedals) {
      baseline += line;
      canvas.Text(kPanelFont, size, Rgba(170, 180, 195), x + pad, baseline, pedal.Label);
      const int top = baseline - static_cast<int>(11 * scale);
      const int h = static_cast<int>(std::lround(12 * scale));
      canvas.Fill({valueX, top, barWidth, h}, Rgba(60, 66, 78));
      // Drawn over the grey track, so the part left uncovered shows how far the pedal is from
      // full.
      canvas.Fill({valueX, top, static_cast<int>(std::lround(barWidth * pedal.Value)), h},
                  pedal.Colour);
      char value[16];
      std::snprintf(value, sizeof value, "%.2f", pedal.Value);
      canvas.Text(kPanelFont, size, Rgba(245, 245, 245), valueX + barWidth + pad / 2.0, baseline,
                  std::string_view(value));
    }
  }
  return height;
}

}  // namespace quarnel::simulator

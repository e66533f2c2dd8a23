/*
 * Turns the state of the driven vehicle into a small panel of text and pedal bars, in two stages
 * that meet only in TStatusPanel. DrivenCarStatus reads the simulation and the held keys and
 * produces finished strings plus two pedal values. DrawStatusPanel then needs nothing but that
 * struct, a position and a scale: it measures the texts, sizes the box from them and paints it.
 * The Driving flag decides between the full panel with pedal bars and the short one with a single
 * row.
 */
#include "simulator/StatusPanel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "simulator/Canvas.h"
#include "simulator/DrivenCar.h"
#include "simulator/Simulation.h"

namespace quarnel::simulator {
namespace {

constexpr const char* kFont = "DejaVu Sans";

// The buffer bounds the result: snprintf cuts anything longer than 63 characters, so a format here
// must stay a short number with its unit.
std::string Format(const char* format, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

}  // namespace

// The limit is half the last printed digit, so a value that would print as 0.00 gets a word
// instead of a side. 0.004 gives "centred" and -0.25 gives "0.25 m left": the sign is dropped from
// the number and kept in the side.
std::string OffsetText(double offset) {
  if (std::abs(offset) < 0.005)
    return "centred";
  return Format("%.2f m ", std::abs(offset)) + (offset < 0 ? "left" : "right");
}

// Parts appear in table order with the pedals last, whatever order the keys went down in. Holding
// 37 and 38 gives "lane change left, slow + accelerate". Keys that are neither in the table nor
// pedals are ignored, so holding just those still yields the "none" text.
std::string HeldKeysCommand(const std::set<std::uint16_t>& held) {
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
  std::string text;
  auto add = [&](const std::string& what) { text += (text.empty() ? "" : " + ") + what; };
  for (const TKeyCommand& c : kCommands)
    if (held.count(c.Key))
      add(c.What);
  // The pedals stay out of the table because the pair has a text of its own, which a row per key
  // could not give.
  const bool up = held.count(38) != 0, down = held.count(40) != 0;
  if (up && down)
    add("both pedals full");
  else if (up)
    add("accelerate");
  else if (down)
    add("brake");
  return text.empty() ? "none: the host drives it" : text;
}

// With no controlled vehicle it returns early, leaving Driving and the pedal values at their
// defaults, and the one row tells what could be driven next.
TStatusPanel DrivenCarStatus(TSimulation& sim, const std::set<std::uint16_t>& held) {
  TStatusPanel p;
  const TTraffic& traffic = sim.Traffic();
  const TVehicle& ego = traffic.Ego();
  const TVehicle* v = sim.ControlledVehicle();
  const int lanes = traffic.Road().Lanes;
  if (!v) {
    p.Title = "No vehicle driven";
    if (const TVehicle* front = sim.CarInFront()) {
      // X is taken as a vehicle's middle, so half of each length comes off to get the free space
      // between the bumpers. With the front vehicle at 50, the ego at 10 and both 4 m long, that
      // is 48 - 12 = 36 m.
      const double gap = (front->X - front->Length / 2) - (ego.X + ego.Length / 2);
      p.Rows.push_back({"in front", CarName(front->Id()) + Format(", %.0f m ahead", gap)});
    } else {
      p.Rows.push_back({"in front", "no vehicle within 150 m"});
    }
    return p;
  }
  p.Driving = true;
  p.Title = "Driving " + CarName(v->Id());
  p.Rows.push_back({"speed", Format("%.0f km/h", v->Speed * 3.6)});
  // Measured from the rear of whichever is ahead to the front of the other, so the number is
  // positive on either side and the words carry the direction. It turns negative while the two
  // overlap lengthwise: at 11 and 10 with 4 m lengths it is 9 - 12 = -3.
  const double gap = v->X > ego.X ? (v->X - v->Length / 2) - (ego.X + ego.Length / 2)
                                  : (ego.X - ego.Length / 2) - (v->X + v->Length / 2);
  p.Rows.push_back(
      {"gap", Format("%.1f m ", gap) + (v->X > ego.X ? "ahead of the ego" : "behind the ego")});
  // Lanes count from 0 in the model and from 1 on the panel. A change whose target is already the
  // current lane adds nothing.
  std::string lane = std::to_string(v->Lane() + 1) + " of " + std::to_string(lanes);
  if (v->ChangingLane() && v->TargetLane() != v->Lane())
    lane += ", changing to " + std::to_string(v->TargetLane() + 1);
  p.Rows.push_back({"lane", lane});
  p.Rows.push_back({"offset", OffsetText(v->LateralOffset())});
  p.Rows.push_back({"keys", HeldKeysCommand(held)});
  // DrawStatusPanel multiplies the bar width by these values, so anything outside 0 to 1 would
  // paint past the bar or give it a negative width.
  p.Accelerator = std::clamp(static_cast<double>(v->Applied.Accelerator), 0.0, 1.0);
  p.Brake = std::clamp(static_cast<double>(v->Applied.Brake), 0.0, 1.0);
  return p;
}

// All measuring comes before any painting, because the background has to go down first and its
// size depends on the widest text. Returns the height of the box in pixels.
int DrawStatusPanel(TCanvas& canvas, const TStatusPanel& panel, int x, int y, double scale) {
  const int size = static_cast<int>(std::lround(14 * scale));
  const int line = static_cast<int>(std::lround(20 * scale));
  const int pad = static_cast<int>(std::lround(10 * scale));
  // The title is measured one size larger, as it is drawn, and counts towards the value column
  // although it starts at the left edge. That can leave slack on the right but keeps it inside the
  // box.
  double labels = 0, values = canvas.Measure(kFont, size + 1, panel.Title);
  for (const auto& [label, value] : panel.Rows) {
    labels = std::max(labels, canvas.Measure(kFont, size, label));
    values = std::max(values, canvas.Measure(kFont, size, value));
  }
  if (panel.Driving)
    for (const char* label : {"accelerator", "brake"})
      labels = std::max(labels, canvas.Measure(kFont, size, label));
  const int bars = panel.Driving ? 2 : 0;
  // The three pads are the left edge, the space between the columns and the right edge. When
  // driving, the value column gets a minimum width so that a bar and its number fit even beside
  // short values.
  const int width = static_cast<int>(labels) + 3 * pad +
                    static_cast<int>(std::max(values, panel.Driving ? 190 * scale : 0.0));
  // One line for the title, one for each row and one for each bar: at scale 1, five rows and two
  // bars give 20 + 20 * 8 = 180.
  const int height = pad * 2 + line * (1 + static_cast<int>(panel.Rows.size()) + bars);
  canvas.Fill({x, y, width, height}, Rgba(20, 24, 32, 200));
  int baseline = y + pad + line - static_cast<int>(5 * scale);
  canvas.Text(kFont, size + 1, Rgba(150, 200, 255), x + pad, baseline, panel.Title);
  const int valueX = x + pad * 2 + static_cast<int>(labels);
  for (const auto& [label, value] : panel.Rows) {
    baseline += line;
    canvas.Text(kFont, size, Rgba(170, 180, 195), x + pad, baseline, label);
    canvas.Text(kFont, size, Rgba(245, 245, 245), valueX, baseline, value);
  }
  if (panel.Driving) {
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
      canvas.Text(kFont, size, Rgba(170, 180, 195), x + pad, baseline, pedal.Label);
      const int top = baseline - static_cast<int>(11 * scale);
      const int h = static_cast<int>(std::lround(12 * scale));
      canvas.Fill({valueX, top, barWidth, h}, Rgba(60, 66, 78));
      canvas.Fill({valueX, top, static_cast<int>(std::lround(barWidth * pedal.Value)), h},
                  pedal.Colour);
      canvas.Text(kFont, size, Rgba(245, 245, 245), valueX + barWidth + pad / 2.0, baseline,
                  Format("%.2f", pedal.Value));
    }
  }
  return height;
}

}  // namespace quarnel::simulator

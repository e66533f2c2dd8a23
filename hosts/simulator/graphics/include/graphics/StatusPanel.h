// The driven vehicle's status panel, in the top-left corner of the view: its speed, the gap
// between it and the ego, its lane (counted from 1 at the left), its offset from the lane's
// centre, the command the held keys give now, and the accelerator and brake as the host applied
// them in the last step.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "graphics/Canvas.h"
#include "graphics/Geometry.h"

namespace quarnel::simulator {
class TSimulation;

struct TStatusPanel {
  std::string Title;
  std::vector<std::pair<std::string, std::string>> Rows;  // label, value
  bool Driving = false;
  double Accelerator = 0, Brake = 0;  // as applied, 0..1
};

TStatusPanel DrivenCarStatus(TSimulation& sim, const std::set<std::uint16_t>& held);
// The same into `panel`, keeping its storage where that is enough (a frame's panel then makes no
// allocation).
void DrivenCarStatusInto(TSimulation& sim, const std::set<std::uint16_t>& held,
                         TStatusPanel& panel);
// What the held keys ask of the driven vehicle, by the plugin's documented keys.
std::string HeldKeysCommand(const std::set<std::uint16_t>& held);
void HeldKeysCommandInto(const std::set<std::uint16_t>& held, std::string& out);
// Offset from the lane's centre, as a person reads it: "0.50 m left", "centred".
std::string OffsetText(double offset);

// The panel's size at `scale`; `compact` is its folded form: the title and the first two rows
// (speed and gap, or the vehicle in front), without the pedals.
TSize StatusPanelSize(TCanvas& canvas, const TStatusPanel& panel, double scale,
                      bool compact = false);
// Draws the panel with its top-left corner at (x, y) in window pixels, framed in
// StatusPanelFrame; `scale` multiplies its sizes. Returns its box's height.
int DrawStatusPanel(TCanvas& canvas, const TStatusPanel& panel, int x, int y, double scale,
                    bool compact = false);

inline constexpr std::uint32_t StatusPanelFrame = Rgba(90, 160, 255);

}  // namespace quarnel::simulator

// Paints the ribbon bar across the top of the window: the tab row with the status line at its
// right, the selected tab's groups, and their controls in their states (normal, hovered, pressed,
// checked, disabled), captions at the caption size.
#pragma once

#include <string>

#include "simulator/Canvas.h"
#include "simulator/RibbonView.h"

namespace quarnel::simulator {

// The status line ends `statusInset` pixels further left, leaving room for a field after it.
void PaintRibbon(TCanvas& canvas, const TRibbonView& ribbon, const std::string& status,
                 int statusInset = 0);

// The colours of a control's face, frame and caption in each state.
struct TButtonLook {
  std::uint32_t Face, Frame, Caption;
};
TButtonLook ButtonLook(bool enabled, bool hovered, bool pressed, bool checked);

}  // namespace quarnel::simulator

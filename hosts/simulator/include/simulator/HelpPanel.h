// The key help panel that F1 shows over the view: every key of the simulator, the mouse, and
// that every key also reaches the plugin.
#pragma once

#include "simulator/RibbonView.h"

namespace quarnel::simulator {

class TCanvas;

// Draws the panel centred in `view` (window pixels); `scale` multiplies its sizes, and it is
// brought down to fit the view. Returns its box.
TRect DrawHelpPanel(TCanvas& canvas, const TRect& view, double scale);

}  // namespace quarnel::simulator

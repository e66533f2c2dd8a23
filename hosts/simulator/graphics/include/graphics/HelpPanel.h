// The key help panel that F1 shows over the view: every key of the simulator, the mouse, and
// that every key also reaches the plugin.
#pragma once

#include "graphics/Canvas.h"
#include "graphics/Geometry.h"

namespace quarnel::simulator {

// The panel's size at `scale`, which multiplies its sizes.
TSize HelpPanelSize(TCanvas& canvas, double scale);
// Draws it with its top-left corner at `at` (window pixels), framed in HelpPanelFrame.
void DrawHelpPanel(TCanvas& canvas, TPoint at, double scale);

inline constexpr std::uint32_t HelpPanelFrame = Rgba(120, 150, 200);

}  // namespace quarnel::simulator

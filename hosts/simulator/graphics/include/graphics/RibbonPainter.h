// Paints the ribbon bar across the top of the window: the tab row with the status line at its
// right, the selected tab's groups, and their controls in their states (normal, hovered, pressed,
// checked, disabled), captions at the caption size.
#pragma once

#include <string>
#include <string_view>

#include "graphics/Canvas.h"
#include "graphics/RibbonView.h"

namespace quarnel::simulator {

// `status` is drawn at the right of the ribbon's status box; it is to fit there (the status line
// is made to fit it). Its part `warning`, where it holds it, is drawn in StatusWarning.
void PaintRibbon(TCanvas& canvas, const TRibbonView& ribbon, const std::string& status,
                 std::string_view warning = {});

// Colours that tell the ribbon's parts apart in a picture.
inline constexpr std::uint32_t TabFrame = Rgba(153, 153, 158);
inline constexpr std::uint32_t GroupFrame = Rgba(178, 178, 184);
inline constexpr std::uint32_t StatusText = Rgba(20, 50, 110);
inline constexpr std::uint32_t StatusWarning = Rgba(235, 140, 0);

// The colours of a control's face, frame and caption in each state.
struct TButtonLook {
  std::uint32_t Face, Frame, Caption;
};
TButtonLook ButtonLook(bool enabled, bool hovered, bool pressed, bool checked);

}  // namespace quarnel::simulator

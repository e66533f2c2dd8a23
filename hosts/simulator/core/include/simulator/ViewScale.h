// The view's logical size: the units the plugins' overlay is given (the view control's size, and
// so the 2-D mode's extent), as a desktop with a scale factor gives them. One logical unit is
// `Scale` pixels: a view of W x H pixels is W / Scale x H / Scale units, rounded.
//
// With the automatic scale the view is always at least ReferenceHeight units high and
// MinimumWidth units wide, and exactly ReferenceHeight high when it is wide enough: a 1280x960
// view is 1280x960 units (scale 1), a 1024x640 view 1536x960 (scale 2/3), a 3840x2160 view
// 1707x960 (scale 2.25). Text placed from the bottom of the view in those units therefore stays
// where it was placed, at the same size relative to the view, at every view size.
#pragma once

#include <optional>
#include <string>

namespace quarnel::simulator {

struct TViewScale {
  static constexpr int ReferenceHeight = 960;
  static constexpr int MinimumWidth = 1100;

  double Scale = 1;  // pixels per logical unit
  int LogicalWidth = 0, LogicalHeight = 0;
  int PixelWidth = 0, PixelHeight = 0;

  // The automatic scale for a view of `width` x `height` pixels, or the `fixed` one.
  static TViewScale For(int width, int height, std::optional<double> fixed = std::nullopt);
};

// "auto" or a positive number up to 8; none when the text is neither.
std::optional<std::optional<double>> ParseScale(const std::string& text);

}  // namespace quarnel::simulator

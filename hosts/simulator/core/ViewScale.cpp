/*
 * Turns a window's pixel size into a logical size through a fixed or fitted scale, and parses that
 * scale from text.
 */
#include "simulator/ViewScale.h"

#include <algorithm>
#include <cmath>

#include "cli/Numbers.h"

namespace quarnel::simulator {

TViewScale TViewScale::For(int width, int height, std::optional<double> fixed) {
  TViewScale s;
  s.PixelWidth = std::max(width, 1);
  s.PixelHeight = std::max(height, 1);
  // The smaller ratio wins, so the logical view keeps at least both reference sizes.
  s.Scale = fixed ? *fixed
                  : std::min(static_cast<double>(s.PixelHeight) / ReferenceHeight,
                             static_cast<double>(s.PixelWidth) / MinimumWidth);
  s.LogicalWidth = std::max(1, static_cast<int>(std::lround(s.PixelWidth / s.Scale)));
  s.LogicalHeight = std::max(1, static_cast<int>(std::lround(s.PixelHeight / s.Scale)));
  return s;
}

// Outer empty means bad text; inner empty means "auto".
std::optional<std::optional<double>> ParseScale(const std::string& text) {
  if (text == "auto")
    return std::optional<double>{};
  const std::optional<double> v = cli::ReadDecimal(text);
  // The negated comparison also rejects NaN.
  if (!v || !(*v >= 0.1) || *v > 8)
    return std::nullopt;
  return std::optional<double>{*v};
}

}  // namespace quarnel::simulator

// Flat 2-D drawing over the whole window in its pixels: origin at the top-left corner, y down,
// as the ribbon's layout and the panels use them. Colours have red in the lowest byte, then
// green, blue and alpha.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "graphics/RibbonView.h"

namespace quarnel::simulator {

class TRenderer;

// The family of the host's own text over the view: the status panel, the key help, the notices
// and the replay bar.
inline constexpr const char* kPanelFont = "DejaVu Sans";

class TCanvas {
 public:
  // Sets up GL for drawing in window pixels.
  explicit TCanvas(TRenderer& renderer);

  int Width() const { return width_; }
  int Height() const { return height_; }
  void Fill(const TRect& r, std::uint32_t rgba);
  void Frame(const TRect& r, std::uint32_t rgba);
  void Triangle(double x0, double y0, double x1, double y1, double x2, double y2,
                std::uint32_t rgba);  // opaque
  // A line of UTF-8 text with its baseline at `baseline`; alignment 0 left, 1 centre, 2 right.
  void Text(const std::string& family, int size, std::uint32_t rgba, double x, double baseline,
            std::string_view text, int alignment = 0);
  // The same for UTF-16 text, as plugins and the ribbon hold it.
  void Text(const std::string& family, int size, std::uint32_t rgba, double x, double baseline,
            std::u16string_view text, int alignment = 0);
  double Measure(const std::string& family, int size, std::string_view text);

 private:
  // Draws `text` with the renderer, whose glyphs' y runs up, flipped around the baseline.
  template <class TString>
  void Flipped(const std::string& family, int size, std::uint32_t rgba, double x, double baseline,
               TString text, int alignment);

  TRenderer& renderer_;
  int width_, height_;
};

// An RGBA colour from its parts, red in the lowest byte.
constexpr std::uint32_t Rgba(int r, int g, int b, int a = 255) {
  return static_cast<std::uint32_t>(r) | static_cast<std::uint32_t>(g) << 8 |
         static_cast<std::uint32_t>(b) << 16 | static_cast<std::uint32_t>(a) << 24;
}

}  // namespace quarnel::simulator

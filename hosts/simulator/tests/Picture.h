// A PNG the simulator wrote, read back as RGBA pixels so that the window tests can check them.
#pragma once

#include <png.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace quarnel::simulator::testing {

struct TPicture {
  int Width = 0, Height = 0;
  std::vector<std::uint8_t> Rgba;

  const std::uint8_t* At(int x, int y) const {
    return &Rgba[((static_cast<std::size_t>(y) * static_cast<std::size_t>(Width)) +
                  static_cast<std::size_t>(x)) *
                 4];
  }
  // Whether the pixel at (x, y) is `rgba` (red in the low byte), each of red, green and blue
  // within `tolerance`.
  bool Is(int x, int y, std::uint32_t rgba, int tolerance = 3) const {
    const std::uint8_t* p = At(x, y);
    for (int i = 0; i < 3; ++i)
      if (std::abs(p[i] - static_cast<int>((rgba >> (8 * i)) & 0xFF)) > tolerance)
        return false;
    return true;
  }
  // The pixels that are `rgba` in [x0, x1) x [y0, y1).
  int Count(std::uint32_t rgba, int x0, int y0, int x1, int y1, int tolerance = 3) const {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        n += Is(x, y, rgba, tolerance) ? 1 : 0;
    return n;
  }
};

// Reads `path` into `picture`; false when it is not a whole PNG (yet).
inline bool ReadPng(const std::filesystem::path& path, TPicture& picture) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str()))
    return false;
  image.format = PNG_FORMAT_RGBA;
  picture.Width = static_cast<int>(image.width);
  picture.Height = static_cast<int>(image.height);
  picture.Rgba.assign(PNG_IMAGE_SIZE(image), 0);
  const bool ok = png_image_finish_read(&image, nullptr, picture.Rgba.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return ok;
}

}  // namespace quarnel::simulator::testing

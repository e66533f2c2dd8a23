// Flat geometry in window pixels: origin at the top-left corner, y down.
#pragma once

#include <algorithm>

namespace quarnel::simulator {

struct TSize {
  int W = 0, H = 0;
};

struct TPoint {
  int X = 0, Y = 0;
};

struct TRect {
  int X = 0, Y = 0, W = 0, H = 0;
  int Right() const { return X + W; }
  int Bottom() const { return Y + H; }
  bool Empty() const { return W <= 0 || H <= 0; }
  bool Contains(int x, int y) const { return x >= X && x < X + W && y >= Y && y < Y + H; }
  bool Contains(const TRect& r) const {
    return r.X >= X && r.Y >= Y && r.Right() <= Right() && r.Bottom() <= Bottom();
  }
  bool Intersects(const TRect& r) const {
    return !Empty() && !r.Empty() && r.X < Right() && X < r.Right() && r.Y < Bottom() &&
           Y < r.Bottom();
  }
  // Grown by `d` on every side (shrunk for a negative `d`).
  TRect Grown(int d) const {
    return {X - d, Y - d, std::max(0, W + 2 * d), std::max(0, H + 2 * d)};
  }
};

}  // namespace quarnel::simulator

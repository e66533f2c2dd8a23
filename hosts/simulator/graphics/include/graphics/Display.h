// The window with its OpenGL context (SDL2, Mesa): on the screen, or off it for headless runs
// (SDL's offscreen video driver, no X server needed).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "graphics/Geometry.h"
#include "graphics/Layout.h"

union SDL_Event;
struct SDL_Window;

namespace quarnel::simulator {

class TDisplay {
 public:
  // The window can be resized and maximised, down to MinWidth x MinHeight (the smallest the
  // layout is made for, Layout.h). Throws std::runtime_error saying what failed.
  static constexpr int MinWidth = MinWindowWidth, MinHeight = MinWindowHeight;
  TDisplay(bool headless, int width, int height, const std::string& title);
  ~TDisplay();
  TDisplay(const TDisplay&) = delete;
  TDisplay& operator=(const TDisplay&) = delete;

  void Swap();
  // The window's size when the window system has changed it since the events were last
  // handled (the event stays queued), else none.
  std::optional<TSize> PendingResize() const;
  std::string Driver() const;
  SDL_Window* Window() const { return window_; }

 private:
  SDL_Window* window_ = nullptr;
  void* context_ = nullptr;
};

// Makes a window of w x h fit the usable area of its screen (less room for a title bar) and
// returns its size.
TSize FitToScreen(SDL_Window* window, int w, int h);

}  // namespace quarnel::simulator

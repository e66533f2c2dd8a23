/*
 * Opens an SDL window with an OpenGL 2.1 context, or a hidden one on the offscreen driver when
 * headless, and closes both again. The constructor either leaves a complete display or undoes what
 * it has begun and throws, because the destructor does not run for an object whose constructor
 * threw. Resizes are only peeked at here, and FitToScreen shrinks a window to the usable part of
 * its screen.
 */
#include "graphics/Display.h"

#include <SDL.h>
#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace quarnel::simulator {
namespace {

// GL drivers are loaded and unloaded by the video layer; keeping them mapped until the process
// ends lets a leak checker name them.
int PinDriver(dl_phdr_info* info, std::size_t, void*) {
  const std::string_view name = info->dlpi_name ? info->dlpi_name : "";
  for (std::string_view part : {"/dri/", "libEGL_mesa", "libGLX_mesa", "libLLVM", "libgallium"})
    if (name.find(part) != std::string_view::npos) {
      // RTLD_NOLOAD only finds a library that is already loaded, and RTLD_NODELETE then keeps it
      // mapped even after the video layer closes it.
      dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
      break;
    }
  // Zero tells dl_iterate_phdr to go on to the next library.
  return 0;
}

}  // namespace

TDisplay::TDisplay(bool headless, int width, int height, const std::string& title) {
  if (headless)
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
  // Hints are read while the video system starts, so they come before SDL_Init.
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0)
    throw std::runtime_error(std::string("the video system cannot start: ") + SDL_GetError());
  const std::string_view driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  if (!headless && (driver == "offscreen" || driver == "dummy")) {
    // The video layer fell back to a driver that shows nothing: there is no usable display.
    SDL_Quit();
    throw std::runtime_error("no display can be opened");
  }
  // The attributes apply to windows and contexts created later, so they must be set before
  // SDL_CreateWindow.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  const Uint32 flags =
      SDL_WINDOW_OPENGL | (headless ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
  window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                             height, flags);
  if (!window_) {
    // The text is copied first, since the cleanup calls may change or clear SDL's error.
    std::string why = SDL_GetError();
    SDL_Quit();
    throw std::runtime_error("the window cannot be created: " + why);
  }
  context_ = SDL_GL_CreateContext(window_);
  if (!context_) {
    std::string why = SDL_GetError();
    SDL_DestroyWindow(window_);
    SDL_Quit();
    throw std::runtime_error("no OpenGL context: " + why);
  }
  // Swap does not wait for the screen's refresh, so the pace has to come from elsewhere.
  SDL_GL_SetSwapInterval(0);
  if (!headless)
    SDL_SetWindowMinimumSize(window_, MinWidth, MinHeight);
  // Runs after the context exists, when the GL driver's libraries have been loaded and can be
  // found.
  dl_iterate_phdr(&PinDriver, nullptr);
}

TDisplay::~TDisplay() {
  SDL_GL_DeleteContext(context_);
  SDL_DestroyWindow(window_);
  SDL_Quit();
}

void TDisplay::Swap() {
  SDL_GL_SwapWindow(window_);
}

// The newest size among the first 32 queued window events, or none. Peeking leaves the events in
// the queue for the normal event loop. Pumping has to happen on the thread that started the video
// system.
std::optional<TSize> TDisplay::PendingResize() const {
  SDL_PumpEvents();
  SDL_Event events[32];
  const int n = SDL_PeepEvents(events, 32, SDL_PEEKEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT);
  std::optional<TSize> size;
  for (int i = 0; i < n; ++i)
    if (events[i].window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
      size = TSize{events[i].window.data1, events[i].window.data2};
  return size;
}

std::string TDisplay::Driver() const {
  const char* d = SDL_GetCurrentVideoDriver();
  return d ? d : "?";
}

// Returns the size asked for when the screen's bounds are unknown, without touching the window.
// The minimum size wins over the screen's. On a usable area of 1920 x 1040, a request for 1920 x
// 1080 becomes 1920 x 1008 if the minimum height allows it.
TSize FitToScreen(SDL_Window* window, int w, int h) {
  SDL_Rect usable{};
  const int display = SDL_GetWindowDisplayIndex(window);
  if (display < 0 || SDL_GetDisplayUsableBounds(display, &usable) != 0)
    return {w, h};
  constexpr int titleBar = 32;
  const TSize fit{std::max(TDisplay::MinWidth, std::min(w, usable.w)),
                  std::max(TDisplay::MinHeight, std::min(h, usable.h - titleBar))};
  if (fit.W != w || fit.H != h) {
    SDL_SetWindowSize(window, fit.W, fit.H);
    SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
  }
  return fit;
}

}  // namespace quarnel::simulator

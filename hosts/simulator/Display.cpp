/*
 * Opens an SDL window with an OpenGL 2.1 context, visible or hidden, and translates SDL's keys and
 * modifiers into Windows virtual key codes and the host's shift bits. The constructor acquires
 * video system, window and context in that order. When a later stage fails it releases the earlier
 * ones itself before throwing, because a destructor does not run for an object whose constructor
 * threw.
 */
#include "simulator/Display.h"

#include <SDL.h>
#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "sdk/HostEvents.h"

namespace quarnel::simulator {
namespace {

// GL drivers are loaded and unloaded by the video layer; keeping them mapped until the process
// ends lets a leak checker name them.
int PinDriver(dl_phdr_info* info, std::size_t, void*) {
  // A string_view must not be built from a null pointer, hence the empty fallback.
  const std::string_view name = info->dlpi_name ? info->dlpi_name : "";
  for (std::string_view part : {"/dri/", "libEGL_mesa", "libGLX_mesa", "libLLVM", "libgallium"})
    if (name.find(part) != std::string_view::npos) {
      // RTLD_NOLOAD matches only a library that is already mapped, and RTLD_NODELETE makes it stay
      // mapped, so the returned handle is not needed.
      dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
      break;
    }
  // Zero tells dl_iterate_phdr to go on; a driver can consist of several of these libraries.
  return 0;
}

}  // namespace

TDisplay::TDisplay(bool headless, int width, int height, const std::string& title) {
  // Has to come before SDL_Init, which chooses the video driver.
  if (headless)
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0)
    throw std::runtime_error(std::string("the video system cannot start: ") + SDL_GetError());
  const std::string_view driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  if (!headless && (driver == "offscreen" || driver == "dummy")) {
    // The video layer fell back to a driver that shows nothing: there is no usable display.
    SDL_Quit();
    throw std::runtime_error("no display can be opened");
  }
  // Set before the window is created, since the buffer settings take part in choosing its pixel
  // format.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  const Uint32 flags =
      SDL_WINDOW_OPENGL | (headless ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
  window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                             height, flags);
  if (!window_) {
    // Copied before the cleanup, as further SDL calls may change the error text.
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
  // Swaps do not wait for the screen's refresh, so Swap does not pace the caller's loop.
  SDL_GL_SetSwapInterval(0);
  if (!headless)
    SDL_SetWindowMinimumSize(window_, MinWidth, MinHeight);
  // Runs once the context exists, when the GL driver has been loaded and can be found among the
  // mapped libraries.
  dl_iterate_phdr(&PinDriver, nullptr);
}

TDisplay::~TDisplay() {
  // Reverse order of creation: the context belongs to the window, and both need the video system.
  SDL_GL_DeleteContext(context_);
  SDL_DestroyWindow(window_);
  SDL_Quit();
}

void TDisplay::Swap() {
  SDL_GL_SwapWindow(window_);
}

std::string TDisplay::Driver() const {
  const char* d = SDL_GetCurrentVideoDriver();
  return d ? d : "?";
}

// Shrinks the window to the usable screen area and returns the size that was settled on, or the
// requested size when the screen cannot be queried. The minimum size wins over a smaller screen.
// On a usable area of 1280 by 720, a request for 1600 by 900 gives 1280 by 688, if the minimum is
// no larger.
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

// Goes by the key's symbol in the current layout, not its place on the keyboard. Left and right
// Shift, Ctrl and Alt share one code each, while the two GUI keys stay distinct. A key without an
// entry gives nullopt.
std::optional<std::uint16_t> VirtualKey(const SDL_Keysym& key) {
  const SDL_Keycode k = key.sym;
  // SDL's letter codes are lower-case characters, virtual keys the upper-case ones: SDLK_c gives
  // 'A' + 2 = 67.
  if (k >= SDLK_a && k <= SDLK_z)
    return static_cast<std::uint16_t>('A' + (k - SDLK_a));
  if (k >= SDLK_0 && k <= SDLK_9)
    return static_cast<std::uint16_t>('0' + (k - SDLK_0));
  // SDL numbers F1 to F12 consecutively, so F5 gives 112 + 4 = 116.
  if (k >= SDLK_F1 && k <= SDLK_F12)
    return static_cast<std::uint16_t>(112 + (k - SDLK_F1));
  switch (k) {
    case SDLK_BACKSPACE:
      return 8;
    case SDLK_TAB:
      return 9;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return 13;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
      return 16;
    case SDLK_LCTRL:
    case SDLK_RCTRL:
      return 17;
    case SDLK_LALT:
    case SDLK_RALT:
      return 18;
    case SDLK_PAUSE:
      return 19;
    case SDLK_CAPSLOCK:
      return 20;
    case SDLK_ESCAPE:
      return 27;
    case SDLK_SPACE:
      return 32;
    case SDLK_PAGEUP:
      return 33;
    case SDLK_PAGEDOWN:
      return 34;
    case SDLK_END:
      return 35;
    case SDLK_HOME:
      return 36;
    case SDLK_LEFT:
      return 37;
    case SDLK_UP:
      return 38;
    case SDLK_RIGHT:
      return 39;
    case SDLK_DOWN:
      return 40;
    case SDLK_INSERT:
      return 45;
    case SDLK_DELETE:
      return 46;
    case SDLK_LGUI:
      return 91;
    case SDLK_RGUI:
      return 92;
    // Keypad digits have codes of their own, apart from the '0' to '9' of the top row.
    case SDLK_KP_0:
      return 96;
    case SDLK_KP_1:
      return 97;
    case SDLK_KP_2:
      return 98;
    case SDLK_KP_3:
      return 99;
    case SDLK_KP_4:
      return 100;
    case SDLK_KP_5:
      return 101;
    case SDLK_KP_6:
      return 102;
    case SDLK_KP_7:
      return 103;
    case SDLK_KP_8:
      return 104;
    case SDLK_KP_9:
      return 105;
    case SDLK_KP_MULTIPLY:
      return 106;
    case SDLK_KP_PLUS:
      return 107;
    case SDLK_KP_MINUS:
      return 109;
    case SDLK_KP_PERIOD:
      return 110;
    case SDLK_KP_DIVIDE:
      return 111;
    case SDLK_NUMLOCKCLEAR:
      return 144;
    case SDLK_SCROLLLOCK:
      return 145;
    case SDLK_SEMICOLON:
      return 186;
    case SDLK_EQUALS:
    case SDLK_PLUS:
      return 187;
    case SDLK_COMMA:
      return 188;
    case SDLK_MINUS:
      return 189;
    case SDLK_PERIOD:
      return 190;
    case SDLK_SLASH:
      return 191;
    case SDLK_BACKQUOTE:
      return 192;
    case SDLK_LEFTBRACKET:
      return 219;
    case SDLK_BACKSLASH:
      return 220;
    case SDLK_RIGHTBRACKET:
      return 221;
    case SDLK_QUOTE:
      return 222;
    default:
      return std::nullopt;
  }
}

// Each KMOD mask covers the left and the right key, so either one sets the bit. Other modifiers,
// such as Caps Lock, are dropped.
std::uint16_t ShiftState(std::uint16_t mod) {
  std::uint16_t shift = 0;
  if (mod & KMOD_SHIFT)
    shift |= VxPluginCore::ShiftBit(VxPluginCore::ssShift);
  if (mod & KMOD_ALT)
    shift |= VxPluginCore::ShiftBit(VxPluginCore::ssAlt);
  if (mod & KMOD_CTRL)
    shift |= VxPluginCore::ShiftBit(VxPluginCore::ssCtrl);
  return shift;
}

}  // namespace quarnel::simulator

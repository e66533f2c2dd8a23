/*
 * Translates SDL keyboard input into the virtual key codes and shift bits that the plug-in side
 * works with. VirtualKey turns one key press into a code, trying the contiguous key ranges by
 * arithmetic first and a switch for the rest. ShiftState separately turns SDL's modifier mask into
 * the plug-in's shift set. Both are pure functions that share no state, so they can be called in
 * either order.
 */
#include "graphics/SdlKeyMap.h"

#include <SDL.h>

#include "sdk/HostEvents.h"

namespace quarnel::simulator {

// Works from key.sym alone, so neither key.mod nor the scancode changes the result. An empty
// optional means the key has no code here, which the caller has to tell apart from a real one.
std::optional<std::uint16_t> VirtualKey(const SDL_Keysym& key) {
  const SDL_Keycode k = key.sym;
  // SDL names letter keys by their lower-case character, while virtual keys use the capital:
  // SDLK_c is 2 past SDLK_a and gives 'C', with or without Shift.
  if (k >= SDLK_a && k <= SDLK_z)
    return static_cast<std::uint16_t>('A' + (k - SDLK_a));
  if (k >= SDLK_0 && k <= SDLK_9)
    return static_cast<std::uint16_t>('0' + (k - SDLK_0));
  // SDL numbers F1 to F12 in one run, so F5 becomes VK_F1 + 4. F13 and above lie outside that run
  // and end in the default case.
  if (k >= SDLK_F1 && k <= SDLK_F12)
    return static_cast<std::uint16_t>(VxPluginCore::VK_F1 + (k - SDLK_F1));
  switch (k) {
    case SDLK_BACKSPACE:
      return VxPluginCore::VK_BACK;
    case SDLK_TAB:
      return VxPluginCore::VK_TAB;
    // Left and right variants, and the two Enter keys, fold into one code here, so the side is
    // lost. The GUI keys further down keep theirs.
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return VxPluginCore::VK_RETURN;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
      return VxPluginCore::VK_SHIFT;
    case SDLK_LCTRL:
    case SDLK_RCTRL:
      return VxPluginCore::VK_CONTROL;
    case SDLK_LALT:
    case SDLK_RALT:
      return VxPluginCore::VK_MENU;
    case SDLK_PAUSE:
      return VxPluginCore::VK_PAUSE;
    case SDLK_CAPSLOCK:
      return VxPluginCore::VK_CAPITAL;
    case SDLK_ESCAPE:
      return VxPluginCore::VK_ESCAPE;
    case SDLK_SPACE:
      return VxPluginCore::VK_SPACE;
    case SDLK_PAGEUP:
      return VxPluginCore::VK_PRIOR;
    case SDLK_PAGEDOWN:
      return VxPluginCore::VK_NEXT;
    case SDLK_END:
      return VxPluginCore::VK_END;
    case SDLK_HOME:
      return VxPluginCore::VK_HOME;
    case SDLK_LEFT:
      return VxPluginCore::VK_LEFT;
    case SDLK_UP:
      return VxPluginCore::VK_UP;
    case SDLK_RIGHT:
      return VxPluginCore::VK_RIGHT;
    case SDLK_DOWN:
      return VxPluginCore::VK_DOWN;
    case SDLK_INSERT:
      return VxPluginCore::VK_INSERT;
    case SDLK_DELETE:
      return VxPluginCore::VK_DELETE;
    case SDLK_LGUI:
      return VxPluginCore::VK_LWIN;
    case SDLK_RGUI:
      return VxPluginCore::VK_RWIN;
    // The keypad digits are listed singly because SDL places KP_0 after KP_9, so an offset from
    // SDLK_KP_0 would not work. They keep codes distinct from the main row's digits.
    case SDLK_KP_0:
      return VxPluginCore::VK_NUMPAD0;
    case SDLK_KP_1:
      return VxPluginCore::VK_NUMPAD0 + 1;
    case SDLK_KP_2:
      return VxPluginCore::VK_NUMPAD0 + 2;
    case SDLK_KP_3:
      return VxPluginCore::VK_NUMPAD0 + 3;
    case SDLK_KP_4:
      return VxPluginCore::VK_NUMPAD0 + 4;
    case SDLK_KP_5:
      return VxPluginCore::VK_NUMPAD0 + 5;
    case SDLK_KP_6:
      return VxPluginCore::VK_NUMPAD0 + 6;
    case SDLK_KP_7:
      return VxPluginCore::VK_NUMPAD0 + 7;
    case SDLK_KP_8:
      return VxPluginCore::VK_NUMPAD0 + 8;
    case SDLK_KP_9:
      return VxPluginCore::VK_NUMPAD0 + 9;
    case SDLK_KP_MULTIPLY:
      return VxPluginCore::VK_MULTIPLY;
    case SDLK_KP_PLUS:
      return VxPluginCore::VK_ADD;
    case SDLK_KP_MINUS:
      return VxPluginCore::VK_SUBTRACT;
    case SDLK_KP_PERIOD:
      return VxPluginCore::VK_DECIMAL;
    case SDLK_KP_DIVIDE:
      return VxPluginCore::VK_DIVIDE;
    case SDLK_NUMLOCKCLEAR:
      return VxPluginCore::VK_NUMLOCK;
    case SDLK_SCROLLLOCK:
      return VxPluginCore::VK_SCROLL;
    case SDLK_SEMICOLON:
      return VxPluginCore::VK_OEM_1;
    // Layouts with a plus key of their own report SDLK_PLUS, others SDLK_EQUALS; both mean the
    // same virtual key.
    case SDLK_EQUALS:
    case SDLK_PLUS:
      return VxPluginCore::VK_OEM_PLUS;
    case SDLK_COMMA:
      return VxPluginCore::VK_OEM_COMMA;
    case SDLK_MINUS:
      return VxPluginCore::VK_OEM_MINUS;
    case SDLK_PERIOD:
      return VxPluginCore::VK_OEM_PERIOD;
    case SDLK_SLASH:
      return VxPluginCore::VK_OEM_2;
    case SDLK_BACKQUOTE:
      return VxPluginCore::VK_OEM_3;
    case SDLK_LEFTBRACKET:
      return VxPluginCore::VK_OEM_4;
    case SDLK_BACKSLASH:
      return VxPluginCore::VK_OEM_5;
    case SDLK_RIGHTBRACKET:
      return VxPluginCore::VK_OEM_6;
    case SDLK_QUOTE:
      return VxPluginCore::VK_OEM_7;
    default:
      return std::nullopt;
  }
}

// Left and right modifiers count alike, because each KMOD mask covers both sides. Left Shift with
// right Ctrl gives the ssShift and ssCtrl bits; lock keys and GUI keys add nothing.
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

// Host events a plugin subscribes to through IVxApplicationServices::RegisterEventHandler, and the
// handler signature each one is called with.
#pragma once

#include <cstdint>

#include "System.h"

namespace VxPluginCore {

using THostEvent = std::uint8_t;

// Key released: handler of type TKeyEvent.
inline constexpr THostEvent HostEventKeyUp = 31;
// Key pressed (and every auto-repeat): handler of type TKeyEvent.
inline constexpr THostEvent HostEventKeyDown = 32;
// Menus and ribbon controls to be enabled or disabled: handler of type TAbleMenusEvent.
inline constexpr THostEvent HostEventAbleMenus = 208;

// Modifier flags of a key event, bit n for ordinal n.
using TShiftState = std::uint16_t;
enum TShiftFlag : std::uint8_t {
  ssShift = 0,
  ssAlt = 1,
  ssCtrl = 2,
  ssLeft = 3,
  ssRight = 4,
  ssMiddle = 5,
  ssDouble = 6,
  ssTouch = 7,
  ssPen = 8,
  ssCommand = 9,
  ssHorizontal = 10,
};
constexpr TShiftState ShiftBit(TShiftFlag flag) {
  return static_cast<TShiftState>(1u << flag);
}

// Windows virtual-key codes as key events deliver them; letters are their upper-case ASCII codes.
inline constexpr std::uint16_t VK_SHIFT = 16;
inline constexpr std::uint16_t VK_CONTROL = 17;
inline constexpr std::uint16_t VK_LEFT = 37;
inline constexpr std::uint16_t VK_UP = 38;
inline constexpr std::uint16_t VK_RIGHT = 39;
inline constexpr std::uint16_t VK_DOWN = 40;

// The host passes the key by reference; a handler may read it and must give it back unchanged
// unless it means to change what the host does with the key.
using TKeyEvent = void(TObject* Sender, std::uint16_t& Key, TShiftState Shift);
using TAbleMenusEvent = void(bool Enable);

}  // namespace VxPluginCore

// Host events a plugin subscribes to through IVxApplicationServices::RegisterEventHandler, and the
// handler signature each one is called with.
#pragma once

#include <cstdint>

#include "System.h"
#include "VirtualKeys.h"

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

// The key codes key events deliver are in sdk/VirtualKeys.h.

// The host passes the key by reference; a handler may read it and must give it back unchanged
// unless it means to change what the host does with the key.
using TKeyEvent = void(TObject* Sender, std::uint16_t& Key, TShiftState Shift);
using TAbleMenusEvent = void(bool Enable);

}  // namespace VxPluginCore

// Windows virtual-key codes, as the host's key events deliver them. Letters are their upper-case
// ASCII codes ('A' to 'Z') and the digit keys theirs ('0' to '9'); these are the others.
#pragma once

#include <cstdint>

namespace VxPluginCore {

inline constexpr std::uint16_t VK_BACK = 8;
inline constexpr std::uint16_t VK_TAB = 9;
inline constexpr std::uint16_t VK_RETURN = 13;
inline constexpr std::uint16_t VK_SHIFT = 16;
inline constexpr std::uint16_t VK_CONTROL = 17;
inline constexpr std::uint16_t VK_MENU = 18;  // Alt
inline constexpr std::uint16_t VK_PAUSE = 19;
inline constexpr std::uint16_t VK_CAPITAL = 20;  // Caps Lock
inline constexpr std::uint16_t VK_ESCAPE = 27;
inline constexpr std::uint16_t VK_SPACE = 32;
inline constexpr std::uint16_t VK_PRIOR = 33;  // Page Up
inline constexpr std::uint16_t VK_NEXT = 34;   // Page Down
inline constexpr std::uint16_t VK_END = 35;
inline constexpr std::uint16_t VK_HOME = 36;
inline constexpr std::uint16_t VK_LEFT = 37;
inline constexpr std::uint16_t VK_UP = 38;
inline constexpr std::uint16_t VK_RIGHT = 39;
inline constexpr std::uint16_t VK_DOWN = 40;
inline constexpr std::uint16_t VK_INSERT = 45;
inline constexpr std::uint16_t VK_DELETE = 46;
inline constexpr std::uint16_t VK_LWIN = 91;
inline constexpr std::uint16_t VK_RWIN = 92;
inline constexpr std::uint16_t VK_NUMPAD0 = 96;  // to VK_NUMPAD0 + 9
inline constexpr std::uint16_t VK_MULTIPLY = 106;
inline constexpr std::uint16_t VK_ADD = 107;
inline constexpr std::uint16_t VK_SUBTRACT = 109;
inline constexpr std::uint16_t VK_DECIMAL = 110;
inline constexpr std::uint16_t VK_DIVIDE = 111;
inline constexpr std::uint16_t VK_F1 = 112;  // to VK_F1 + 11, F12
inline constexpr std::uint16_t VK_NUMLOCK = 144;
inline constexpr std::uint16_t VK_SCROLL = 145;
inline constexpr std::uint16_t VK_OEM_1 = 186;       // ;
inline constexpr std::uint16_t VK_OEM_PLUS = 187;    // =
inline constexpr std::uint16_t VK_OEM_COMMA = 188;   // ,
inline constexpr std::uint16_t VK_OEM_MINUS = 189;   // -
inline constexpr std::uint16_t VK_OEM_PERIOD = 190;  // .
inline constexpr std::uint16_t VK_OEM_2 = 191;       // /
inline constexpr std::uint16_t VK_OEM_3 = 192;       // `
inline constexpr std::uint16_t VK_OEM_4 = 219;       // [
inline constexpr std::uint16_t VK_OEM_5 = 220;       // backslash
inline constexpr std::uint16_t VK_OEM_6 = 221;       // ]
inline constexpr std::uint16_t VK_OEM_7 = 222;       // '

}  // namespace VxPluginCore

/*
 * Translates between key names and virtual key codes through one shared table, in both directions.
 * Letters and digits are handled outside it because their codes equal their ASCII characters, and
 * codes without a name fall back to decimal. What KeyName writes, KeyFromName reads back as the
 * same code, so a change to one of them has to be matched in the other.
 */
#include "simulator/KeyNames.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "sdk/VirtualKeys.h"

namespace quarnel::simulator {
namespace {

struct TNamedKey {
  std::string_view Name;
  std::uint16_t Code;
};

// Names have to be in upper case, as the lookup compares them with an upper-cased input. If a code
// were listed twice, KeyName would return the first name.
constexpr TNamedKey kKeys[] = {
    {"BACKSPACE", VxPluginCore::VK_BACK},
    {"TAB", VxPluginCore::VK_TAB},
    {"ENTER", VxPluginCore::VK_RETURN},
    {"SHIFT", VxPluginCore::VK_SHIFT},
    {"CTRL", VxPluginCore::VK_CONTROL},
    {"ALT", VxPluginCore::VK_MENU},
    {"PAUSE", VxPluginCore::VK_PAUSE},
    {"CAPSLOCK", VxPluginCore::VK_CAPITAL},
    {"ESC", VxPluginCore::VK_ESCAPE},
    {"SPACE", VxPluginCore::VK_SPACE},
    {"PAGEUP", VxPluginCore::VK_PRIOR},
    {"PAGEDOWN", VxPluginCore::VK_NEXT},
    {"END", VxPluginCore::VK_END},
    {"HOME", VxPluginCore::VK_HOME},
    {"LEFT", VxPluginCore::VK_LEFT},
    {"UP", VxPluginCore::VK_UP},
    {"RIGHT", VxPluginCore::VK_RIGHT},
    {"DOWN", VxPluginCore::VK_DOWN},
    {"INSERT", VxPluginCore::VK_INSERT},
    {"DELETE", VxPluginCore::VK_DELETE},
    {"NUMPAD0", VxPluginCore::VK_NUMPAD0},
    {"NUMPAD1", VxPluginCore::VK_NUMPAD0 + 1},
    {"NUMPAD2", VxPluginCore::VK_NUMPAD0 + 2},
    {"NUMPAD3", VxPluginCore::VK_NUMPAD0 + 3},
    {"NUMPAD4", VxPluginCore::VK_NUMPAD0 + 4},
    {"NUMPAD5", VxPluginCore::VK_NUMPAD0 + 5},
    {"NUMPAD6", VxPluginCore::VK_NUMPAD0 + 6},
    {"NUMPAD7", VxPluginCore::VK_NUMPAD0 + 7},
    {"NUMPAD8", VxPluginCore::VK_NUMPAD0 + 8},
    {"NUMPAD9", VxPluginCore::VK_NUMPAD0 + 9},
    {"MULTIPLY", VxPluginCore::VK_MULTIPLY},
    {"ADD", VxPluginCore::VK_ADD},
    {"SUBTRACT", VxPluginCore::VK_SUBTRACT},
    {"DECIMAL", VxPluginCore::VK_DECIMAL},
    {"DIVIDE", VxPluginCore::VK_DIVIDE},
    {"F1", VxPluginCore::VK_F1},
    {"F2", VxPluginCore::VK_F1 + 1},
    {"F3", VxPluginCore::VK_F1 + 2},
    {"F4", VxPluginCore::VK_F1 + 3},
    {"F5", VxPluginCore::VK_F1 + 4},
    {"F6", VxPluginCore::VK_F1 + 5},
    {"F7", VxPluginCore::VK_F1 + 6},
    {"F8", VxPluginCore::VK_F1 + 7},
    {"F9", VxPluginCore::VK_F1 + 8},
    {"F10", VxPluginCore::VK_F1 + 9},
    {"F11", VxPluginCore::VK_F1 + 10},
    {"F12", VxPluginCore::VK_F1 + 11},
    {"NUMLOCK", VxPluginCore::VK_NUMLOCK},
    {"SCROLLLOCK", VxPluginCore::VK_SCROLL},
    {"SEMICOLON", VxPluginCore::VK_OEM_1},
    {"EQUALS", VxPluginCore::VK_OEM_PLUS},
    {"COMMA", VxPluginCore::VK_OEM_COMMA},
    {"MINUS", VxPluginCore::VK_OEM_MINUS},
    {"PERIOD", VxPluginCore::VK_OEM_PERIOD},
    {"SLASH", VxPluginCore::VK_OEM_2},
    {"BACKQUOTE", VxPluginCore::VK_OEM_3},
    {"LEFTBRACKET", VxPluginCore::VK_OEM_4},
    {"BACKSLASH", VxPluginCore::VK_OEM_5},
    {"RIGHTBRACKET", VxPluginCore::VK_OEM_6},
    {"QUOTE", VxPluginCore::VK_OEM_7},
};

}  // namespace

// Tries a single character, then the table, then a number, and returns nothing if none fits. Case
// doesn't matter.
std::optional<std::uint16_t> KeyFromName(std::string_view name) {
  if (name.empty())
    return std::nullopt;
  std::string upper(name);
  // Goes through unsigned char because toupper is undefined for negative values, which bytes above
  // 127 are where char is signed.
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  // This has to precede the numeric reading: "5" means the digit key, code 53, and not code 5.
  if (upper.size() == 1 && (std::isupper(static_cast<unsigned char>(upper[0])) ||
                            std::isdigit(static_cast<unsigned char>(upper[0])))) {
    // Letters as their upper-case ASCII codes, digits as theirs. A lone digit is the digit key.
    return static_cast<std::uint16_t>(upper[0]);
  }
  for (const TNamedKey& k : kKeys)
    if (k.Name == upper)
      return k.Code;
  // A code: decimal, or VK and the decimal code (the only spelling of codes 0 to 9, which a lone
  // digit does not mean).
  const std::size_t from = upper.starts_with("VK") ? 2 : 0;
  unsigned value = 0;
  auto [end, ec] = std::from_chars(upper.data() + from, upper.data() + upper.size(), value);
  // The number has to reach the end of the text and fit 16 bits. "VK5" gives 5 and "200" gives
  // 200, while "65x", "70000" and a bare "VK" are refused.
  if (from < upper.size() && ec == std::errc() && end == upper.data() + upper.size() &&
      value <= 0xFFFF)
    return static_cast<std::uint16_t>(value);
  return std::nullopt;
}

// Codes below 10 get the VK prefix because a lone digit would read back as a digit key: 7 gives
// "VK7", whereas 55 is the key "7". From 10 on, the plain number has at least two digits and can't
// be mistaken.
std::string KeyName(std::uint16_t key) {
  if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9'))
    return std::string(1, static_cast<char>(key));
  for (const TNamedKey& k : kKeys)
    if (k.Code == key)
      return std::string(k.Name);
  return key < 10 ? "VK" + std::to_string(key) : std::to_string(key);
}

}  // namespace quarnel::simulator

/*
 * Translates between key names and key codes, and times the repeats of a held key. KeyFromName and
 * KeyName share one table and are meant to be inverses: a name written by one is read back by the
 * other as the same code. TKeyRepeat counts in simulation steps, not wall time; Down and Up set
 * which key is held, and Due is asked at each step.
 */
#include "simulator/Keys.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

namespace quarnel::simulator {
namespace {

struct TNamedKey {
  std::string_view Name;
  std::uint16_t Code;
};

// Names must be upper case, since KeyFromName raises its input before comparing.
constexpr TNamedKey kKeys[] = {
    {"BACKSPACE", 8},     {"TAB", 9},         {"ENTER", 13},         {"SHIFT", 16},
    {"CTRL", 17},         {"ALT", 18},        {"PAUSE", 19},         {"CAPSLOCK", 20},
    {"ESC", 27},          {"SPACE", 32},      {"PAGEUP", 33},        {"PAGEDOWN", 34},
    {"END", 35},          {"HOME", 36},       {"LEFT", 37},          {"UP", 38},
    {"RIGHT", 39},        {"DOWN", 40},       {"INSERT", 45},        {"DELETE", 46},
    {"NUMPAD0", 96},      {"NUMPAD1", 97},    {"NUMPAD2", 98},       {"NUMPAD3", 99},
    {"NUMPAD4", 100},     {"NUMPAD5", 101},   {"NUMPAD6", 102},      {"NUMPAD7", 103},
    {"NUMPAD8", 104},     {"NUMPAD9", 105},   {"MULTIPLY", 106},     {"ADD", 107},
    {"SUBTRACT", 109},    {"DECIMAL", 110},   {"DIVIDE", 111},       {"F1", 112},
    {"F2", 113},          {"F3", 114},        {"F4", 115},           {"F5", 116},
    {"F6", 117},          {"F7", 118},        {"F8", 119},           {"F9", 120},
    {"F10", 121},         {"F11", 122},       {"F12", 123},          {"NUMLOCK", 144},
    {"SCROLLLOCK", 145},  {"SEMICOLON", 186}, {"EQUALS", 187},       {"COMMA", 188},
    {"MINUS", 189},       {"PERIOD", 190},    {"SLASH", 191},        {"BACKQUOTE", 192},
    {"LEFTBRACKET", 219}, {"BACKSLASH", 220}, {"RIGHTBRACKET", 221}, {"QUOTE", 222},
};

}  // namespace

std::optional<std::uint16_t> KeyFromName(std::string_view name) {
  if (name.empty())
    return std::nullopt;
  std::string upper(name);
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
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
  // "VK5" gives code 5, while "5" alone was already taken above as the digit key, code 53.
  // Trailing characters, a bare "VK" and values above 65535 give no key.
  unsigned value = 0;
  auto [end, ec] = std::from_chars(upper.data() + from, upper.data() + upper.size(), value);
  if (from < upper.size() && ec == std::errc() && end == upper.data() + upper.size() &&
      value <= 0xFFFF)
    return static_cast<std::uint16_t>(value);
  return std::nullopt;
}

std::string KeyName(std::uint16_t key) {
  if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9'))
    return std::string(1, static_cast<char>(key));
  for (const TNamedKey& k : kKeys)
    if (k.Code == key)
      return std::string(k.Name);
  // Codes below 10 need the prefix, or KeyFromName would read them as digit keys.
  return key < 10 ? "VK" + std::to_string(key) : std::to_string(key);
}

// Both times are rounded to whole steps. The interval is at least one step, because Due divides by
// it.
TKeyRepeat::TKeyRepeat(double dt)
    : delay_(std::llround(Delay / dt)),
      interval_(std::max<std::int64_t>(1, std::llround(Interval / dt))) {}

// Only the newest key repeats: a second key takes over from the first, and the delay starts again.
void TKeyRepeat::Down(std::uint16_t key, std::uint16_t shift, std::int64_t step) {
  key_ = TRepeat{key, shift};
  down_ = step;
}

// Releasing a key other than the repeating one changes nothing.
void TKeyRepeat::Up(std::uint16_t key) {
  if (key_ && key_->Key == key)
    key_.reset();
}

// With a delay of 5 steps and an interval of 2, a key pressed at step 10 is due at steps 15, 17,
// 19 and so on. The last step that fired is remembered, so asking twice within one step gives one
// repeat.
std::optional<TKeyRepeat::TRepeat> TKeyRepeat::Due(std::int64_t step) {
  if (!key_ || step == last_)
    return std::nullopt;
  const std::int64_t held = step - down_;
  if (held < delay_ || (held - delay_) % interval_ != 0)
    return std::nullopt;
  last_ = step;
  return key_;
}

}  // namespace quarnel::simulator

/*
 * Reads numbers from text strictly: the whole text must fit a small grammar before std::from_chars
 * converts it, so spaces, a leading '+', hex digits, "inf" and "nan" are refused. The Read
 * functions answer nothing for text they cannot take. The Parse functions build on them, add a
 * range and throw ENumberError through Refuse, quoting the text. No state is kept.
 */
#include "cli/Numbers.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace quarnel::cli {
namespace {

// Unlike std::isdigit, independent of the locale and defined for negative char values.
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Digits from `at`, at least one; returns where they end, or npos when there are none.
std::size_t Digits(std::string_view text, std::size_t at) {
  const std::size_t from = at;
  while (at < text.size() && IsDigit(text[at]))
    ++at;
  // npos is never equal to a text's size, so the callers' last comparison also refuses missing
  // digits.
  return at == from ? std::string_view::npos : at;
}

// Whether `text` is an optional '-' (when `sign`) and decimal digits, nothing else.
bool IsWhole(std::string_view text, bool sign) {
  std::size_t at = sign && !text.empty() && text[0] == '-' ? 1 : 0;
  at = Digits(text, at);
  return at == text.size();
}

// Whether `text` is [-]DIGITS[.DIGITS][(e|E)[+|-]DIGITS].
bool IsDecimal(std::string_view text) {
  std::size_t at = !text.empty() && text[0] == '-' ? 1 : 0;
  at = Digits(text, at);
  // A point needs digits on both sides: ".5" already failed above, and "5." fails here.
  if (at != std::string_view::npos && at < text.size() && text[at] == '.')
    at = Digits(text, at + 1);
  if (at != std::string_view::npos && at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
      ++at;
    at = Digits(text, at);
  }
  // "-1.5e-3" moves `at` from 1 to 2, past the fraction to 4, past "e-" to 6 and past the last
  // digit to 7, the size.
  return at == text.size();
}

std::optional<double> ReadSignedDecimal(std::string_view text) {
  if (!IsDecimal(text))
    return std::nullopt;
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [at, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
  // from_chars also moves past the whole number when the value is out of range, so this test can
  // come before the one on `ec`.
  if (at != end)
    return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Too large is out of every range; too small is, to a double's precision, zero.
    const std::size_t e = text.find_first_of("eE");
    // The exponent's sign decides: "1e-400" is read as 0, and "1e400" is refused.
    const bool tiny = e != std::string_view::npos && e + 1 < text.size() && text[e + 1] == '-';
    if (!tiny)
      return std::nullopt;
    value = 0;
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  if (!std::isfinite(value))
    return std::nullopt;
  return value;
}

// Does not return, which is why the Parse functions may use their optional right after the check.
[[noreturn]] void Refuse(std::string_view what, const std::string& expected,
                         std::string_view text) {
  throw ENumberError(std::string(what) + " must be " + expected + ", not " + Quote(text));
}

}  // namespace

// The result is printable ASCII whatever the text holds: a newline becomes \x0A. `limit` counts
// bytes of the text, not of the result, where one byte can take four characters.
std::string Quote(std::string_view text, std::size_t limit) {
  std::string out = "'";
  const std::size_t shown = text.size() > limit ? limit : text.size();
  for (std::size_t i = 0; i < shown; ++i) {
    // Without the cast, a byte from 0x80 up could be negative and print as more than two hex
    // digits.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\\' || c == '\'') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned>(c));
      out += hex;
    }
  }
  out += '\'';
  if (shown < text.size())
    out += "... (" + std::to_string(text.size()) + " bytes)";
  return out;
}

// Leading zeros are allowed, so "007" is 7. "18446744073709551616" fits the grammar but is one too
// large for 64 bits, which from_chars reports.
std::optional<std::uint64_t> ReadWhole(std::string_view text) {
  if (!IsWhole(text, false))
    return std::nullopt;
  std::uint64_t value = 0;
  const auto [at, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || at != text.data() + text.size())
    return std::nullopt;
  return value;
}

std::optional<std::int64_t> ReadSignedWhole(std::string_view text) {
  if (!IsWhole(text, true))
    return std::nullopt;
  std::int64_t value = 0;
  const auto [at, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || at != text.data() + text.size())
    return std::nullopt;
  return value;
}

// Goes by the sign and not the value, so "-0" is refused too.
std::optional<double> ReadDecimal(std::string_view text) {
  if (!text.empty() && text[0] == '-')
    return std::nullopt;
  return ReadSignedDecimal(text);
}

std::uint64_t ParseWhole(std::string_view text, std::string_view what, std::uint64_t min,
                         std::uint64_t max) {
  const std::optional<std::uint64_t> value = ReadWhole(text);
  if (!value || *value < min || *value > max)
    Refuse(what, "a whole number from " + std::to_string(min) + " to " + std::to_string(max), text);
  return *value;
}

std::int64_t ParseSignedWhole(std::string_view text, std::string_view what, std::int64_t min,
                              std::int64_t max) {
  // The sign is accepted only when the range starts below 0. Otherwise the text is read unsigned,
  // and a value above the signed maximum is dropped before the cast could change it.
  const std::optional<std::int64_t> value = min < 0 ? ReadSignedWhole(text) : [&] {
    const std::optional<std::uint64_t> u = ReadWhole(text);
    return u && *u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? std::optional<std::int64_t>(static_cast<std::int64_t>(*u))
               : std::nullopt;
  }();
  if (!value || *value < min || *value > max)
    Refuse(what, "a whole number from " + std::to_string(min) + " to " + std::to_string(max), text);
  return *value;
}

double ParseDecimal(std::string_view text, std::string_view what, double min, double max) {
  const std::optional<double> value = min < 0 ? ReadSignedDecimal(text) : ReadDecimal(text);
  if (!value || *value < min || *value > max)
    Refuse(what, "a number from " + FormatBound(min) + " to " + FormatBound(max), text);
  return *value;
}

double ParsePositiveDecimal(std::string_view text, std::string_view what, double max) {
  const std::optional<double> value = ReadDecimal(text);
  // Also refuses text such as "1e-400", which ReadDecimal turns into 0.
  if (!value || !(*value > 0) || *value > max)
    Refuse(what, "a number above 0, at most " + FormatBound(max), text);
  return *value;
}

// 15 digits keep a bound such as 0.1 from printing as 0.10000000000000001, and the longest result
// is well within 32 characters.
std::string FormatBound(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.15g", value);
  return text;
}

}  // namespace quarnel::cli

// Numbers as a person writes them on a command line or in a script, read strictly, and words
// shown safely in messages.
//
// A number is written in decimal: digits, for a real number optionally a fraction after a point
// (`2.5`, not `2.` or `.5`) and an exponent (`1e3`). Nothing else is accepted: no surrounding
// space, no `+`, a `-` only where the range allows negative values, no `0x`, no `inf` or `nan`,
// no empty text. So `' -1'`, `0x10`, `''` and `99999999999999999999999` are errors, never 0 or a
// wrapped value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quarnel::cli {

// A number that is malformed or out of range. The message names what was being read and shows
// the text (through Quote).
class ENumberError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// `text` in single quotes for a message: printable ASCII as it is (with `\` and `'` escaped),
// every other byte as \xHH, so a NUL, a byte-order mark or a control character is visible and
// cannot cut the message short. Text longer than `limit` bytes is cut there and followed by
// "..." and its length in bytes.
std::string Quote(std::string_view text, std::size_t limit = 40);

// The syntax alone, without a range: the value, or nothing when `text` is not a number in the
// notation above (or, for the whole numbers, does not fit in the type).
std::optional<std::uint64_t> ReadWhole(std::string_view text);
std::optional<std::int64_t> ReadSignedWhole(std::string_view text);
// Finite only; a value too large for a double is infinite and so refused.
std::optional<double> ReadDecimal(std::string_view text);

// A whole number from `min` to `max`; a sign is accepted only when `min` is negative. Throws
// ENumberError "WHAT must be a whole number from MIN to MAX, not 'TEXT'", where `what` names
// the option or the field ("--seed", "the shift state").
std::uint64_t ParseWhole(std::string_view text, std::string_view what, std::uint64_t min,
                         std::uint64_t max);
std::int64_t ParseSignedWhole(std::string_view text, std::string_view what, std::int64_t min,
                              std::int64_t max);
// A decimal number from `min` to `max` (both included): "WHAT must be a number from MIN to MAX,
// not 'TEXT'". A sign is accepted only when `min` is negative.
double ParseDecimal(std::string_view text, std::string_view what, double min, double max);
// A decimal number above 0, at most `max`: "WHAT must be a number above 0, at most MAX, not
// 'TEXT'".
double ParsePositiveDecimal(std::string_view text, std::string_view what, double max);

// A range bound as a message shows it: `1000000`, `0.5`, `1e+300`.
std::string FormatBound(double value);

}  // namespace quarnel::cli

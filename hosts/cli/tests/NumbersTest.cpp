// Strict numbers: what is a number, what is not, the range, and what an error shows of the text.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Numbers.h"

namespace quarnel::cli {
namespace {

using namespace std::string_literals;

constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();

// A case's text as a test name: runs of letters and digits as they are, every other byte by its
// name, joined by underscores.
std::string Spelled(std::string_view text) {
  // Each part is one word or one named byte: "1.5E+2" gives 1, point, 5E, plus, 2 and so the name
  // 1_point_5E_plus_2.
  std::vector<std::string> parts;
  bool inWord = false;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // The unsigned byte keeps the argument within what isalnum accepts, and the 0x80 test keeps a
    // locale's own letters out of the name.
    if (byte < 0x80 && std::isalnum(byte)) {
      if (!inWord)
        parts.emplace_back();
      parts.back() += c;
      inWord = true;
      continue;
    }
    // Any other byte ends the word, so letters after it start a new part instead of joining the
    // one before.
    inWord = false;
    switch (c) {
      case ' ':
        parts.emplace_back("space");
        break;
      case '-':
        parts.emplace_back("minus");
        break;
      case '+':
        parts.emplace_back("plus");
        break;
      case '.':
        parts.emplace_back("point");
        break;
      case ',':
        parts.emplace_back("comma");
        break;
      case '\0':
        parts.emplace_back("nul");
        break;
      default: {
        static const char* const kHex = "0123456789ABCDEF";
        // Three characters in braces, an x and two hex digits, so 0xEF becomes xEF and the name
        // stays within letters, digits and underscores.
        parts.push_back(std::string{'x', kHex[byte >> 4], kHex[byte & 0xF]});
      }
    }
  }
  // Empty text adds no part, and parts[0] below needs at least one.
  if (parts.empty())
    return "empty";
  std::string name = parts[0];
  for (std::size_t i = 1; i < parts.size(); ++i)
    name += "_" + parts[i];
  return name;
}

std::string Bound(std::uint64_t n) {
  return n == kMax64 ? "max" : std::to_string(n);
}

struct TWholeCase {
  std::string Text;
  std::uint64_t Min, Max;
  std::optional<std::uint64_t> Value;  // nothing: refused
};

class WholeTest : public ::testing::TestWithParam<TWholeCase> {};

TEST_P(WholeTest, AcceptsOnlyDecimalDigitsInRange) {
  const TWholeCase& c = GetParam();
  // An accepted value is compared exactly. For a refused one only the exception's type is checked;
  // the wording has its own test further down.
  if (c.Value) {
    EXPECT_EQ(ParseWhole(c.Text, "--n", c.Min, c.Max), *c.Value);
  } else {
    EXPECT_THROW(ParseWhole(c.Text, "--n", c.Min, c.Max), ENumberError);
  }
}

// The large values sit on the edges of integer types. 18446744073709551615 is the last that fits
// in 64 bits and the next one is refused. 4294967297 is 2^32 + 1: cut to 32 bits it would be 1,
// which lies inside its range, so only a check made before narrowing refuses it. The text with a
// NUL is split in two literals because "\02" would be read as a single octal escape.
INSTANTIATE_TEST_SUITE_P(
    Numbers, WholeTest,
    ::testing::Values(TWholeCase{"7", 0, 10, 7}, TWholeCase{"0", 0, 10, 0},
                      TWholeCase{"007", 0, 10, 7}, TWholeCase{"10", 0, 10, 10},
                      TWholeCase{"18446744073709551615", 0, kMax64, kMax64},
                      TWholeCase{"11", 0, 10, {}}, TWholeCase{"0", 1, 10, {}},
                      TWholeCase{"", 0, kMax64, {}}, TWholeCase{" 1", 0, kMax64, {}},
                      TWholeCase{"1 ", 0, kMax64, {}}, TWholeCase{" -1", 0, kMax64, {}},
                      TWholeCase{"-1", 0, kMax64, {}}, TWholeCase{"-0", 0, kMax64, {}},
                      TWholeCase{"+1", 0, kMax64, {}}, TWholeCase{"0x10", 0, kMax64, {}},
                      TWholeCase{"1.0", 0, kMax64, {}}, TWholeCase{"1e3", 0, kMax64, {}},
                      TWholeCase{"99999999999999999999999", 0, kMax64, {}},
                      TWholeCase{"18446744073709551616", 0, kMax64, {}},
                      TWholeCase{"4294967297", 1, 4294967295u, {}},
                      TWholeCase{"1\0"s
                                 "2",
                                 0,
                                 kMax64,
                                 {}},
                      TWholeCase{"\xEF\xBB\xBF"
                                 "1",
                                 0,
                                 9,
                                 {}},
                      TWholeCase{"\xD9\xA3", 0, 9, {}}),  // a non-ASCII digit
    [](const ::testing::TestParamInfo<TWholeCase>& param) {
      // Test names must be unique within a suite. The bounds are part of the name because the text
      // "0" appears twice, accepted from 0 and refused from 1.
      const TWholeCase& c = param.param;
      return Spelled(c.Text) + "_in_" + Bound(c.Min) + "_to_" + Bound(c.Max);
    });

TEST(Numbers, SignedWholeNumbersTakeASignOnlyWhereTheRangeIsNegative) {
  EXPECT_EQ(ParseSignedWhole("-5", "--x", -10, 10), -5);
  EXPECT_EQ(ParseSignedWhole("5", "--x", -10, 10), 5);
  // The lowest value has a magnitude of 2^63, one more than the type can hold as a positive
  // number, so reading the digits first and negating afterwards would overflow.
  EXPECT_EQ(
      ParseSignedWhole("-9223372036854775808", "--x", std::numeric_limits<std::int64_t>::min(), 0),
      std::numeric_limits<std::int64_t>::min());
  EXPECT_THROW(ParseSignedWhole("-5", "--x", 0, 10), ENumberError);
  EXPECT_THROW(ParseSignedWhole("+5", "--x", -10, 10), ENumberError);
  EXPECT_THROW(ParseSignedWhole("--5", "--x", -10, 10), ENumberError);
  EXPECT_THROW(ParseSignedWhole("-", "--x", -10, 10), ENumberError);
  // Well formed, but one below the minimum, unlike the three texts above it, which fail on their
  // notation.
  EXPECT_THROW(ParseSignedWhole("-11", "--x", -10, 10), ENumberError);
  EXPECT_THROW(
      ParseSignedWhole("9223372036854775808", "--x", 0, std::numeric_limits<std::int64_t>::max()),
      ENumberError);
}

struct TDecimalCase {
  const char* Text;
  std::optional<double> Value;
};

class DecimalTest : public ::testing::TestWithParam<TDecimalCase> {};

TEST_P(DecimalTest, AcceptsOnlyDecimalNotationInRange) {
  const TDecimalCase& c = GetParam();
  if (c.Value) {
    // The range is the same for each case, 0 to 1e6 with both ends included, which is why 1000000
    // passes and 1000000.001 does not.
    EXPECT_DOUBLE_EQ(ParseDecimal(c.Text, "--s", 0, 1e6), *c.Value);
  } else {
    EXPECT_THROW(ParseDecimal(c.Text, "--s", 0, 1e6), ENumberError);
  }
}

// A value too small for a double is read as 0 and accepted (1e-400), while one too large is
// refused (1e400). "-0" is refused for its sign, although its value would be in range. The texts
// are all different, so each one alone makes a unique test name.
INSTANTIATE_TEST_SUITE_P(
    Numbers, DecimalTest,
    ::testing::Values(TDecimalCase{"16", 16}, TDecimalCase{"2.5", 2.5}, TDecimalCase{"0", 0},
                      TDecimalCase{"0.000", 0}, TDecimalCase{"1e3", 1000},
                      TDecimalCase{"1.5E+2", 150}, TDecimalCase{"25e-1", 2.5},
                      TDecimalCase{"1e-400", 0}, TDecimalCase{"1000000", 1e6},
                      TDecimalCase{"1000000.001", {}}, TDecimalCase{"1e300", {}},
                      TDecimalCase{"1e400", {}}, TDecimalCase{"0x10", {}}, TDecimalCase{"inf", {}},
                      TDecimalCase{"nan", {}}, TDecimalCase{"infinity", {}}, TDecimalCase{"-1", {}},
                      TDecimalCase{"-0", {}}, TDecimalCase{"+1", {}}, TDecimalCase{"1.", {}},
                      TDecimalCase{".5", {}}, TDecimalCase{"1e", {}}, TDecimalCase{"1e+", {}},
                      TDecimalCase{"1,5", {}}, TDecimalCase{" 1", {}}, TDecimalCase{"1 ", {}},
                      TDecimalCase{"", {}}, TDecimalCase{"1..2", {}}),
    [](const ::testing::TestParamInfo<TDecimalCase>& param) { return Spelled(param.param.Text); });

TEST(Numbers, APositiveNumberIsAboveZero) {
  EXPECT_DOUBLE_EQ(ParsePositiveDecimal("0.02", "--seconds", 1e6), 0.02);
  EXPECT_DOUBLE_EQ(ParsePositiveDecimal("1000000", "--seconds", 1e6), 1e6);
  // "1e-400" is refused here though ParseDecimal takes it as 0: what counts is the value after
  // rounding, not the digits written.
  for (const char* bad : {"0", "0.0", "1e-400", "-1", "1000001", "0x10"})
    EXPECT_THROW(ParsePositiveDecimal(bad, "--seconds", 1e6), ENumberError) << bad;
}

TEST(Numbers, AnErrorNamesTheOptionTheRangeAndTheText) {
  struct TCase {
    std::string What;
    std::function<void()> Parse;
    std::string Message;
  };
  const TCase cases[] = {
      {"seed", [] { ParseWhole(" -1", "--seed", 0, kMax64); },
       "--seed must be a whole number from 0 to 18446744073709551615, not ' -1'"},
      {"repeat", [] { ParseWhole("4294967297", "--repeat", 1, 4294967295u); },
       "--repeat must be a whole number from 1 to 4294967295, not '4294967297'"},
      {"empty", [] { ParseWhole("", "--seed", 0, 9); },
       "--seed must be a whole number from 0 to 9, not ''"},
      {"seconds", [] { ParsePositiveDecimal("0x10", "--seconds", 1e6); },
       "--seconds must be a number above 0, at most 1000000, not '0x10'"},
      {"speed", [] { ParseDecimal("200", "the speed", 0, 180); },
       "the speed must be a number from 0 to 180, not '200'"},
      {"signed", [] { ParseSignedWhole("x", "--offset", -5, 5); },
       "--offset must be a whole number from -5 to 5, not 'x'"},
      {"nul",
       [] {
         // The NUL is inside the string's length, so the digit after it must show up in the
         // message too: \x00 and then 2.
         ParseWhole(
             "1\0"s
             "2",
             "--seed", 0, 9);
       },
       "--seed must be a whole number from 0 to 9, not '1\\x002'"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    try {
      c.Parse();
      // Reached only when the parse returned normally. The failure is recorded without leaving the
      // loop, so the remaining cases still run, and the trace says which case it was.
      ADD_FAILURE() << "no error";
    } catch (const ENumberError& e) {
      EXPECT_EQ(std::string(e.what()), c.Message);
    }
  }
}

TEST(Quote, ShowsEveryByteVisiblyAndBoundsTheLength) {
  struct TCase {
    std::string Text;
    std::string Shown;
  };
  // The s suffix keeps a NUL inside the text, where a plain literal would end at it. The two runs
  // of x lie on either side of the default limit: 40 bytes are shown whole, 41 are cut and
  // followed by the length.
  const TCase cases[] = {
      {"jump", "'jump'"},
      {"", "''"},
      {"a\0b"s, "'a\\x00b'"},
      {"\xEF\xBB\xBF"
       "1",
       "'\\xEF\\xBB\\xBF1'"},
      {"it's \\ here", "'it\\'s \\\\ here'"},
      {"tab\there\r", "'tab\\x09here\\x0D'"},
      {"\x7F\x80\xFF", "'\\x7F\\x80\\xFF'"},
      {std::string(41, 'x'), "'" + std::string(40, 'x') + "'... (41 bytes)"},
      {std::string(40, 'x'), "'" + std::string(40, 'x') + "'"},
  };
  // The texts are passed without a limit, so the default of 40 applies.
  for (const TCase& c : cases)
    EXPECT_EQ(Quote(c.Text), c.Shown);
  // A megabyte of text must still give a short message: two quotes, 40 letters and "... (1048576
  // bytes)" come to 61 characters.
  const std::string huge(1 << 20, 'w');
  const std::string shown = Quote(huge);
  EXPECT_LT(shown.size(), 80u);
  EXPECT_NE(shown.find("(1048576 bytes)"), std::string::npos) << shown;
  // A message with a quoted NUL is a C string of its full length.
  const ENumberError e("bad: " + Quote("a\0b"s));
  // strlen stops at the first NUL. With the byte escaped it counts all 13 characters; a raw NUL
  // would end the message after 7.
  EXPECT_EQ(std::strlen(e.what()), std::string("bad: 'a\\x00b'").size());
}

}  // namespace
}  // namespace quarnel::cli

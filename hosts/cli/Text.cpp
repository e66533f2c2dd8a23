/*
 * Decodes UTF-16 and re-encodes it as UTF-32 or UTF-8. One template walk joins surrogate pairs and
 * hands each code point to a lambda, which appends it whole or as one to four bytes. The Into
 * functions clear the caller's string before the walk; the returning forms pass them a new one.
 */
#include "cli/Text.h"

namespace quarnel::cli {
namespace {

// Calls `take` with each code point of `text` in turn.
template <class Take>
void ForEachCodePoint(std::u16string_view text, Take&& take) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // Each half carries ten bits above 0x10000: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
      // 0x1F600. Without the extra step of the index, the low half would be passed on again by
      // itself.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    take(cp);
  }
}

}  // namespace

void CodePointsInto(std::u16string_view text, std::u32string& out) {
  out.clear();
  out.reserve(text.size());
  ForEachCodePoint(text, [&](char32_t cp) { out += cp; });
}

void Utf8Into(std::u16string_view text, std::string& out) {
  out.clear();
  ForEachCodePoint(text, [&](char32_t cp) {
    // An unpaired surrogate has no UTF-8 form: it is shown as the replacement character.
    if (cp >= 0xD800 && cp <= 0xDFFF)
      cp = 0xFFFD;
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  });
}

std::u32string CodePoints(std::u16string_view text) {
  std::u32string out;
  CodePointsInto(text, out);
  return out;
}

std::string Utf8(std::u16string_view text) {
  std::string out;
  Utf8Into(text, out);
  return out;
}

}  // namespace quarnel::cli

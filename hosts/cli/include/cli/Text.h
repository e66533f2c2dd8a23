// The host's conversions of the UTF-16 text plugins exchange with it.
#pragma once

#include <string>
#include <string_view>

namespace quarnel::cli {

// The code points of UTF-16 text; an unpaired surrogate stands for itself.
std::u32string CodePoints(std::u16string_view text);
// UTF-16 to UTF-8, for journals, traces and messages: always valid UTF-8, an unpaired
// surrogate written as U+FFFD.
std::string Utf8(std::u16string_view text);
// The same into `out`, replacing what it held and keeping its storage where that is enough.
void CodePointsInto(std::u16string_view text, std::u32string& out);
void Utf8Into(std::u16string_view text, std::string& out);

}  // namespace quarnel::cli

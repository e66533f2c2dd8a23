// The host's conversions of the UTF-16 text plugins exchange with it.
#pragma once

#include <string>
#include <string_view>

namespace quarnel::hostmodel {

// The code points of UTF-16 text; an unpaired surrogate stands for itself.
std::u32string CodePoints(std::u16string_view text);
// UTF-16 to UTF-8, for journals, traces and messages.
std::string Utf8(std::u16string_view text);

}  // namespace quarnel::hostmodel

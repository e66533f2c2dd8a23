// Windows virtual-key codes by name, as scripts write them and the trace reports them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarnel::simulator {

// "LEFT", "A", "F5", "SHIFT", ... or a decimal code; case does not matter.
std::optional<std::uint16_t> KeyFromName(std::string_view name);
// The name scripts use for `key`, or its decimal code when it has none.
std::string KeyName(std::uint16_t key);

}  // namespace quarnel::simulator

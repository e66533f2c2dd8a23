// A vehicle as the simulator names it to the person: in the summary, the status line, the
// telemetry, the trace events and the plots.
#pragma once

#include <cstdint>
#include <string>

namespace quarnel::simulator {

// "car(117)"
std::string CarName(std::uint64_t id);

}  // namespace quarnel::simulator

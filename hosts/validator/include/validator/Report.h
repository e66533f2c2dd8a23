// The report of a violation.
#pragma once

#include <string>
#include <vector>

#include "validator/Events.h"
#include "validator/Violation.h"

namespace quarnel::validator {

// The report of a violation: where, what, the calls, the (shrunk) event list.
std::vector<std::string> Report(const TSequence& sequence, const TViolation& violation);

}  // namespace quarnel::validator

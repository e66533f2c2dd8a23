// The process leaving without UnloadPlugin, tried in a child process of the validator's.
#pragma once

#include <optional>

#include "hostmodel/Host.h"
#include "validator/Stats.h"
#include "validator/Violation.h"

namespace quarnel::validator {

// Forks a child that leaves without UnloadPlugin: it must exit cleanly and make no host call
// (on `host`'s interfaces, text overlay or GL) while its modules are finalised. The validator's
// own process goes on as it was. The exit is counted in `stats` (when given) once the child ran.
std::optional<TViolation> ExitInAChild(quarnel::hostmodel::THost& host, TStats* stats);

}  // namespace quarnel::validator

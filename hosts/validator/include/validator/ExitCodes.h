// The validator's exit statuses, the same whichever way it runs (in worker processes or in its
// own): the process that reports the findings decides the status.
#pragma once

namespace quarnel::validator {

inline constexpr int kExitPassed = 0;      // every sequence ran and nothing was found
inline constexpr int kExitFinding = 1;     // a finding: violation, leak, crash or hang
inline constexpr int kExitBadOptions = 2;  // bad options, or a plugin library that cannot be loaded

}  // namespace quarnel::validator

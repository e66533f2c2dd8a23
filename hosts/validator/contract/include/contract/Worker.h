// Runs one check in a worker process of its own: a crash, a sanitizer's report or a hang of the
// plugin ends only the worker, and is that check's failure, named with the step it had reached.
#pragma once

#include <cstdint>

#include "contract/Check.h"

namespace quarnel::validator::contract {

struct TWorkerResult {
  TVerdict Verdict;
  double Seconds = 0;  // wall time the worker took
};

// Forks a worker that runs `check` and reports back through a pipe. A step the worker does not
// finish within `timeoutSeconds` (0: no limit) is a hang: the worker and whatever it started are
// ended. The worker dies with the validator.
TWorkerResult RunInWorker(const TCheck& check, const TCheckInput& input,
                          std::uint32_t timeoutSeconds);

}  // namespace quarnel::validator::contract

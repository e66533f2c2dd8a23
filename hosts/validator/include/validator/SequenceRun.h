// Runs event sequences on a plugin library through the recording host, checking every event
// against the reference model and auditing what is left after the final UnloadPlugin. A run
// composes its steps: the failures injected (Inject.h), the event delivered (Delivery.h), the
// calls matched (Matching.h), the audits (Audits.h); Shrink.h and Report.h use its verdicts.
#pragma once

#include <optional>

#include "validator/Events.h"
#include "validator/Progress.h"
#include "validator/Session.h"
#include "validator/Stats.h"
#include "validator/Violation.h"

namespace quarnel::validator {

// Runs `sequence` in `session`, followed by an UnloadPlugin, and audits what is left. Returns the
// first violation. Adds to `stats` when given.
std::optional<TViolation> RunSequence(TSession& session, const TSequence& sequence,
                                      TStats* stats = nullptr);

}  // namespace quarnel::validator

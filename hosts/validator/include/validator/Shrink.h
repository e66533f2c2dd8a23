// Shrinking a failing sequence to a short one that still fails the same way.
#pragma once

#include <string>

#include "validator/Events.h"

namespace quarnel::validator {

// Shrinks `sequence`, which fails with a violation of `category` when run `repeat` times in a
// fresh mapping of the library at `path`, to a shorter one that still does. At most `budget` runs.
TSequence Shrink(const std::string& path, const TSequence& sequence, int repeat,
                 const std::string& category, int budget = 400);

}  // namespace quarnel::validator

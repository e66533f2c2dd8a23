// The contract level's checks, in the order they run and --list-checks shows them.
#pragma once

#include <span>
#include <string_view>

#include "contract/Check.h"

namespace quarnel::validator::contract {

// The check that runs the Quarnel plugin's exact reference model (the validator's own run).
inline constexpr std::string_view kModelCheck = "quarnel-model";
// The check of several plugins in one host: run by default only when --plugin is given again.
inline constexpr std::string_view kSharedTabCheck = "shared-tab";
// The random sequences of several plugins in one host: by default also only then.
inline constexpr std::string_view kCoexistenceCheck = "coexistence";

std::span<const TCheck> AllChecks();
// The check of that name, or null.
const TCheck* FindCheck(std::string_view name);

// One check's run, each in its own source.
TVerdict CheckEntryPoints(const TCheckInput& input, IProgress& progress);
TVerdict CheckUnloadReleases(const TCheckInput& input, IProgress& progress);
TVerdict CheckFinalisation(const TCheckInput& input, IProgress& progress);
TVerdict CheckHostFaults(const TCheckInput& input, IProgress& progress);
TVerdict CheckFrameCalls(const TCheckInput& input, IProgress& progress);
TVerdict CheckReload(const TCheckInput& input, IProgress& progress);
TVerdict CheckRandomSequences(const TCheckInput& input, IProgress& progress);
TVerdict CheckQuarnelModel(const TCheckInput& input, IProgress& progress);
TVerdict CheckSharedTab(const TCheckInput& input, IProgress& progress);
TVerdict CheckCoexistence(const TCheckInput& input, IProgress& progress);

}  // namespace quarnel::validator::contract

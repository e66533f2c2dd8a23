// The contract level's checks, in the order they run and --list-checks shows them.
#pragma once

#include <span>
#include <string_view>

#include "contract/Check.h"

namespace quarnel::validator::contract {

// The check that runs the Quarnel plugin's exact reference model (the validator's own run).
inline constexpr std::string_view kModelCheck = "quarnel-model";

std::span<const TCheck> AllChecks();
// The check of that name, or null.
const TCheck* FindCheck(std::string_view name);

// One check's run, each in its own source.
TVerdict CheckEntryPoints(const TOptions& options, IProgress& progress);
TVerdict CheckUnloadReleases(const TOptions& options, IProgress& progress);
TVerdict CheckFinalisation(const TOptions& options, IProgress& progress);
TVerdict CheckHostFaults(const TOptions& options, IProgress& progress);
TVerdict CheckFrameCalls(const TOptions& options, IProgress& progress);
TVerdict CheckReload(const TOptions& options, IProgress& progress);
TVerdict CheckRandomSequences(const TOptions& options, IProgress& progress);
TVerdict CheckQuarnelModel(const TOptions& options, IProgress& progress);

}  // namespace quarnel::validator::contract

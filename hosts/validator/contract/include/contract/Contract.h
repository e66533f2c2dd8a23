// The contract level as a whole: which checks run for a plugin, each in its worker, and the
// reports.
#pragma once

#include <optional>
#include <string>

#include "contract/ContractOptions.h"
#include "validator/Options.h"

namespace quarnel::validator::contract {

// The name the Quarnel plugin gives in RegisterUserPlugin: its exact model applies to it.
inline constexpr char16_t kQuarnelName[] = u"Quarnel plugin";

// What RegisterUserPlugin gives (name, version, vendor, as UTF-8), asked in a worker; nothing
// when the library cannot be loaded or the worker fails.
struct TIdentity {
  std::string Name, Version, Vendor;
};
std::optional<TIdentity> Identify(const TOptions& options);

// Whether this run is the contract level's: one of its options was given, or the plugin is not
// the Quarnel plugin (the validator's own run checks that one unless told otherwise).
bool RunsContractLevel(const TOptions& options, const TContractOptions& contract);

// Prints the check list (--list-checks), or runs the checks and reports; returns the exit status
// (cli/ExitStatus.h).
int RunContractLevel(const TOptions& options, const TContractOptions& contract);

}  // namespace quarnel::validator::contract

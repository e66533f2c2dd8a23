// What the checks share: the plugin library mapped, its entry points called the way a host
// calls them, and the text of what was found.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "contract/Check.h"
#include "contract/ContractHost.h"
#include "contract/Workout.h"
#include "hostmodel/PluginLibrary.h"

namespace quarnel::validator::contract {

// A mapping of the plugin library that stays mapped when it goes out of scope: a worker ends
// without unmapping it, so that the library's finalisation never runs after the hosts it may
// still call are gone. Unmap unmaps it where a check means to, with the host still there.
struct TKeepMapped {
  void operator()(quarnel::hostmodel::TPluginLibrary*) const noexcept {}
};
using TMapping = std::unique_ptr<quarnel::hostmodel::TPluginLibrary, TKeepMapped>;
void Unmap(TMapping& mapping);

// Maps the plugin library; throws EPluginLoadError.
TMapping MapPlugin(const TOptions& options);

// Calls an entry point as the host does (marking the plugin call for the host's account).
TActionResult CallEntry(const char* name, VxPluginCore::TLoadPlugin* entry);

// The first of `lines`, joined with "; ".
std::string Joined(const std::vector<std::string>& lines, std::size_t most = 3);

// A failure from what the workout passed on: an error of the plugin's own when no fault was
// injected (with faults, host faults may pass on).
std::optional<std::string> OwnErrorOf(std::string_view action, const TActionResult& result,
                                      bool faultsOn);

// Load, a workout and unload in `host`: the first error the plugin raised, or the first host fault
// it let pass when `faultsOn` is false.
std::optional<std::string> LoadUseUnload(quarnel::hostmodel::TPluginLibrary& library,
                                         TContractHost& host, bool faultsOn = false);

// After an UnloadPlugin that let an error pass on: every handler the host still holds is called
// once (faults cleared) and must make no host call and change nothing the host shows.
std::optional<std::string> CheckTornDownInert(TContractHost& host);

}  // namespace quarnel::validator::contract

/*
 * Holds the table of contract checks, each row giving a name, a text of what is checked and the
 * function that does it. AllChecks hands out the rows in table order, and FindCheck looks one up
 * by name. Both refer to the table itself, which has static storage, so callers may keep what they
 * get.
 */
#include "contract/Checks.h"

#include <array>

namespace quarnel::validator::contract {
namespace {

// The size is written out, so a new row needs the 10 raised too; a size larger than the number of
// rows would leave blank entries at the end for AllChecks to hand out. Only the last row sets the
// fourth value.
const std::array<TCheck, 10> kChecks = {{
    {"entry-points",
     "RegisterUserPlugin, LoadPlugin and UnloadPlugin are exported and callable; "
     "RegisterUserPlugin fills its three strings and makes no host call",
     &CheckEntryPoints},
    {"unload-releases",
     "after UnloadPlugin nothing stays bound or held, no call reaches the freed object, and the "
     "shared tab and another plugin's group are untouched",
     &CheckUnloadReleases},
    {"finalisation",
     "no host call while the library is unmapped, or the process exits, without UnloadPlugin",
     &CheckFinalisation},
    {"host-faults",
     "each host call the plugin makes, thrown and yielded empty in turn: no crash, no error of "
     "its own, torn-down objects inert, nothing left",
     &CheckHostFaults},
    {"frame-calls",
     "driving inputs and painting allocate nothing, take under 1 ms a call (median), and leave "
     "the 2-D mode and GL switches as found",
     &CheckFrameCalls},
    {"reload",
     "a second load, use and unload in one process makes the same calls and leaves the same host",
     &CheckReload},
    {"random-sequences",
     "seeded random host sequences with faults (--seed, --sequences, --length), checked against "
     "the contract's invariants",
     &CheckRandomSequences},
    {kSharedTabCheck,
     "the plugin libraries given with --plugin, loaded into one host: the first makes the shared "
     "tab, each has its own group there, the tab stays",
     &CheckSharedTab},
    {kCoexistenceCheck,
     "the plugin libraries given with --plugin, loaded and unloaded in one host in random orders "
     "among random host events with faults (--seed, --sequences, --length): each binding is its "
     "maker's, an unload withdraws only what that plugin bound, the shared tab stays",
     &CheckCoexistence},
    {kModelCheck,
     "the exact reference model of the Quarnel plugin's calls (the validator's own run, with all "
     "its options)",
     &CheckQuarnelModel, true},
}};

}  // namespace

std::span<const TCheck> AllChecks() {
  return kChecks;
}

// The name must match exactly, case included; an unknown name gives null, which the caller has to
// test for.
const TCheck* FindCheck(std::string_view name) {
  for (const TCheck& check : kChecks)
    if (check.Name == name)
      return &check;
  return nullptr;
}

}  // namespace quarnel::validator::contract

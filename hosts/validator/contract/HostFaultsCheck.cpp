// host-faults: each host call the plugin makes in a clean load, use and unload is made, in turn,
// to throw and to yield empty. The plugin must not crash, must raise no error of its own, must
// keep a torn-down object inert, and must leave nothing behind once an UnloadPlugin succeeds.
#include <algorithm>

#include "CheckSupport.h"
#include "contract/Checks.h"

namespace quarnel::validator::contract {
namespace {

using quarnel::hostmodel::TCallFailure;
using VxPluginCore::TOperationId;

// Calls of one operation failed in turn, at most this many of them.
constexpr int kMostCallsPerOperation = 16;
// UnloadPlugin tried again, with no fault, at most this many times.
constexpr int kRetries = 3;

struct TFaultSite {
  TOperationId Operation;
  int Skip = 0;
  TCallFailure Failure = TCallFailure::Throw;
  std::string Text() const {
    return Operation.Text() + " call " + std::to_string(Skip + 1) +
           (Failure == TCallFailure::Throw ? " throws" : " yields empty");
  }
};

// The operations of a clean run, in order of first call, each with how often it was called.
std::vector<TFaultSite> FaultSites(const quarnel::recording::TRecordingHost& rec) {
  std::vector<std::pair<TOperationId, int>> calls;
  for (const quarnel::recording::TJournalEntry& e : rec.Entries()) {
    if (!e.Call)
      continue;
    auto at =
        std::find_if(calls.begin(), calls.end(), [&](const auto& c) { return c.first == *e.Call; });
    if (at == calls.end())
      calls.emplace_back(*e.Call, 1);
    else
      ++at->second;
  }
  std::vector<TFaultSite> sites;
  for (const auto& [operation, count] : calls)
    for (int skip = 0; skip < std::min(count, kMostCallsPerOperation); ++skip)
      for (TCallFailure fault : {TCallFailure::Throw, TCallFailure::Empty})
        sites.push_back({operation, skip, fault});
  return sites;
}

// UnloadPlugin again, with no fault, until it withdraws everything.
std::optional<std::string> RetryUnload(quarnel::hostmodel::TPluginLibrary& library,
                                       TContractHost& host) {
  host.Recording().ClearFailureRules();
  for (int attempt = 0; attempt < kRetries && !host.Leftovers().empty(); ++attempt) {
    const TActionResult result = CallEntry("UnloadPlugin", library.UnloadPlugin);
    if (auto own = OwnErrorOf("UnloadPlugin (retried)", result, false))
      return own;
  }
  if (const auto left = host.Leftovers(); !left.empty())
    return "after UnloadPlugin was tried again with no fault: " + Joined(left);
  return std::nullopt;
}

std::optional<std::string> RunWithFault(quarnel::hostmodel::TPluginLibrary& library,
                                        const TFaultSite& site) {
  TContractHost host;
  host.Recording().AddFailureRule({site.Operation, site.Failure, site.Skip, 1});
  std::optional<std::string> finding;
  auto note = [&](std::string_view action, const TActionResult& result) {
    if (!finding)
      finding = OwnErrorOf(action, result, true);
  };
  note("LoadPlugin", CallEntry("LoadPlugin", library.LoadPlugin));
  host.NotePlugins();
  Workout(host, note);
  const TActionResult unload = CallEntry("UnloadPlugin", library.UnloadPlugin);
  note("UnloadPlugin", unload);
  if (!finding && unload.End == TActionEnd::HostFault)
    finding = CheckTornDownInert(host);
  if (!finding)
    finding = RetryUnload(library, host);
  if (!finding)
    if (const auto changes = host.ForeignChanges(TForeignScope::OtherPlugin); !changes.empty())
      finding = Joined(changes);
  host.PoisonFreedPlugins();
  if (!finding && !host.Recording().CallsToFreedObjects().empty())
    finding =
        "a call reached a freed plugin object: " + host.Recording().CallsToFreedObjects().front();
  return finding;
}

}  // namespace

TVerdict CheckHostFaults(const TCheckInput& input, IProgress& progress) {
  const TOptions& options = input.Options;
  TMappedForCheck mapped = MapForCheck(options, progress);
  if (mapped.Failure)
    return *mapped.Failure;
  TMapping& library = mapped.Library;
  std::vector<TFaultSite> sites;
  {
    progress.Step("a clean LoadPlugin, workout and UnloadPlugin");
    TContractHost host;
    if (auto finding = LoadUseUnload(*library, host))
      return Fail(*finding);
    sites = FaultSites(host.Recording());
  }
  std::size_t operations = 0;
  for (std::size_t i = 0; i < sites.size(); ++i) {
    if (i == 0 || sites[i].Operation != sites[i - 1].Operation)
      ++operations;
    progress.Step("a workout in which " + sites[i].Text());
    if (auto finding = RunWithFault(*library, sites[i]))
      return Fail("when " + sites[i].Text() + ": " + *finding);
  }
  return Pass(std::to_string(sites.size()) + " runs, each with one of the calls of the " +
              std::to_string(operations) +
              " host operations the plugin makes failed (thrown, and yielded empty): no error "
              "of its own, torn-down objects inert, nothing left once UnloadPlugin succeeds");
}

}  // namespace quarnel::validator::contract

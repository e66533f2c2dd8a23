// finalisation: a host that never calls UnloadPlugin (it unmaps the library, or its process
// exits) sees no call from the plugin while the library's modules are finalised.
#include <optional>
#include <string>

#include "CheckSupport.h"
#include "contract/Checks.h"
#include "validator/Endings.h"

namespace quarnel::validator::contract {
namespace {

// Forks a child that leaves by exit() with the plugin loaded: the validator's own ending.
std::optional<std::string> ExitWithoutUnload(TContractHost& host) {
  const std::optional<TViolation> violation = ExitInAChild(host.Host(), nullptr);
  if (!violation)
    return std::nullopt;
  std::string line = violation->Message;
  if (!violation->Details.empty())
    line +=
        ": " + violation->Details.front().substr(violation->Details.front().find_first_not_of(' '));
  return line;
}

}  // namespace

TVerdict CheckFinalisation(const TCheckInput& input, IProgress& progress) {
  const TOptions& options = input.Options;
  TMappedForCheck mapped = MapForCheck(options, progress);
  if (mapped.Failure)
    return *mapped.Failure;
  TMapping& library = mapped.Library;
  TContractHost host;
  progress.Step("LoadPlugin and a workout");
  CallEntry("LoadPlugin", library->LoadPlugin);
  Workout(host, [](std::string_view, const TActionResult&) {});
  progress.Step("exiting without UnloadPlugin (in a child)");
  if (auto finding = ExitWithoutUnload(host))
    return Fail(*finding);
  progress.Step("unmapping the library without UnloadPlugin");
  host.Recording().ClearJournal();
  Unmap(library);
  if (!host.Recording().Entries().empty())
    return Fail("unmapping the library without UnloadPlugin called the host",
                JournalLines(host.Recording()));
  if (!host.Recording().CallsToFreedObjects().empty())
    return Fail("a call reached a freed plugin object during finalisation");
  return Pass(
      "no host call while the library is unmapped, or the process exits, without "
      "UnloadPlugin; the exiting process ends cleanly");
}

}  // namespace quarnel::validator::contract

// unload-releases: after UnloadPlugin nothing the plugin bound stays bound, every reference it
// took is released, no call reaches the freed object, and what is not its own is untouched.
#include <algorithm>

#include "CheckSupport.h"
#include "contract/Checks.h"
#include "platform/LiveObjects.h"

namespace quarnel::validator::contract {
namespace {

// Only addresses are compared and nothing is read through them, so the list may hold pointers to
// objects already freed.
bool AnyStillAlive(const std::vector<const VxPluginCore::TObject*>& objects) {
  const std::vector<const VxPluginCore::TObject*> live = VxPluginCore::LiveObjects();
  return std::any_of(objects.begin(), objects.end(), [&](const VxPluginCore::TObject* object) {
    return std::find(live.begin(), live.end(), object) != live.end();
  });
}

}  // namespace

// Looks first at what the unload left behind, then calls whatever handlers are still held. The
// order matters: those calls can change the host themselves, so its state has to be judged before
// them.
TVerdict CheckUnloadReleases(const TCheckInput& input, IProgress& progress) {
  const TOptions& options = input.Options;
  progress.Step("mapping the library (its initialisers)");
  TMapping library;
  try {
    library = MapPlugin(options);
  } catch (const quarnel::hostmodel::EPluginLoadError& error) {
    return Fail(error.what());
  }
  TContractHost host;
  progress.Step("LoadPlugin, a workout and UnloadPlugin");
  if (auto finding = LoadUseUnload(*library, host))
    return Fail(*finding);
  if (const auto changes = host.ForeignChanges(); !changes.empty())
    return Fail(Joined(changes), JournalLines(host.Recording()));
  if (const auto left = host.Leftovers(); !left.empty())
    return Fail("after UnloadPlugin: " + Joined(left));
  // Catches a reference that was never released, even when the host holds nothing of the plugin
  // any more.
  if (AnyStillAlive(host.NotedPlugins()))
    return Fail("the plugin object handed to the host is still alive after UnloadPlugin");
  // From here on the host refuses calls to the freed objects and notes them, so a handler left
  // behind gives a finding instead of running on freed memory.
  host.PoisonFreedPlugins();
  progress.Step("every handler the host still holds, after UnloadPlugin");
  // Emptied so that what is recorded below comes from the held handlers, not from the load and
  // workout.
  host.Recording().ClearJournal();
  const std::vector<std::string> changed = CallEveryHeldHandler(host);
  if (!host.Recording().CallsToFreedObjects().empty())
    return Fail("a call reached the freed plugin object: " +
                host.Recording().CallsToFreedObjects().front());
  // Either sign is enough: a handler may call the host without changing anything, or change a
  // control or the driving inputs without a recorded call.
  if (!host.Recording().Entries().empty() || !changed.empty())
    return Fail("after UnloadPlugin a handler still ran: " + Joined(changed),
                JournalLines(host.Recording()));
  return Pass(
      "nothing bound or held after UnloadPlugin, no call to the freed object, the shared "
      "tab and another plugin's group untouched");
}

}  // namespace quarnel::validator::contract

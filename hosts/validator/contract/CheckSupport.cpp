/*
 * Calls a plugin library's entry points against a host and turns what came back into an optional
 * failure text, where nullopt means nothing to report. LoadUseUnload makes the full round and
 * passes its results through OwnErrorOf. CheckTornDownInert is for the host that a failed unload
 * leaves behind.
 */
#include "CheckSupport.h"

#include "cli/Termination.h"

namespace quarnel::validator::contract {

TMapping MapPlugin(const TOptions& options) {
  return TMapping(new quarnel::hostmodel::TPluginLibrary(options.Plugin));
}

void Unmap(TMapping& mapping) {
  // TMapping's own deleter does nothing, so the library is taken out and deleted by hand; the
  // mapping is left null, and a second call deletes nothing.
  delete mapping.release();
}

TActionResult CallEntry(const char* name, VxPluginCore::TLoadPlugin* entry) {
  return Attempt([&] {
    const quarnel::cli::TPluginCall call(name);
    entry();
  });
}

std::string Joined(const std::vector<std::string>& lines, std::size_t most) {
  std::string text;
  for (std::size_t i = 0; i < lines.size() && i < most; ++i)
    text += (i ? "; " : "") + lines[i];
  // Five lines with a limit of 3 give "a; b; c; and 2 more".
  if (lines.size() > most)
    text += "; and " + std::to_string(lines.size() - most) + " more";
  return text;
}

std::optional<std::string> OwnErrorOf(std::string_view action, const TActionResult& result,
                                      bool faultsOn) {
  if (result.End == TActionEnd::OwnError)
    return std::string(action) + " raised an error of the plugin's own: " + result.What;
  if (result.End == TActionEnd::HostFault && !faultsOn)
    return std::string(action) + " let a host error pass on with no fault injected: " + result.What;
  return std::nullopt;
}

std::optional<std::string> LoadUseUnload(quarnel::hostmodel::TPluginLibrary& library,
                                         TContractHost& host, bool faultsOn) {
  std::optional<std::string> first;
  // Only the first error is kept, but noting one does not end the round: UnloadPlugin is still
  // called after a LoadPlugin that failed.
  auto note = [&](std::string_view action, const TActionResult& result) {
    if (!first)
      first = OwnErrorOf(action, result, faultsOn);
  };
  note("LoadPlugin", CallEntry("LoadPlugin", library.LoadPlugin));
  host.NotePlugins();
  Workout(host, note);
  note("UnloadPlugin", CallEntry("UnloadPlugin", library.UnloadPlugin));
  return first;
}

// After an UnloadPlugin that let an error pass: every handler the host still holds is inert.
std::optional<std::string> CheckTornDownInert(TContractHost& host) {
  // Left-over failure rules could raise faults inside the handlers, and old journal entries would
  // be taken for calls the handlers made.
  host.Recording().ClearFailureRules();
  host.Recording().ClearJournal();
  const std::vector<std::string> changed = CallEveryHeldHandler(host);
  if (!host.Recording().Entries().empty())
    return "after a failed UnloadPlugin a torn-down object's handler called the host: " +
           host.Recording().Render(host.Recording().Entries().front());
  if (!changed.empty())
    return "after a failed UnloadPlugin a torn-down object's handler acted: " + Joined(changed);
  return std::nullopt;
}

}  // namespace quarnel::validator::contract

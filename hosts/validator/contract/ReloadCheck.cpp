// reload: loading, using and unloading twice in one process and one mapping leaves no trace: the
// second run makes the same calls as the first and leaves the host as the first left it.
#include "CheckSupport.h"
#include "contract/Checks.h"

namespace quarnel::validator::contract {
namespace {

// What a host shows after an unload: its tabs and groups, its slots, what it paints.
std::vector<std::string> HostState(TContractHost& host) {
  quarnel::hostmodel::THost& h = host.Host();
  std::vector<std::string> state;
  for (const auto& tab : h.Ribbon().Tabs()) {
    state.push_back(tab->Label() + " \"" + quarnel::cli::Utf8(tab->Caption()) + "\"");
    for (const auto& group : tab->Groups())
      state.push_back("  " + group->Label() + " \"" + quarnel::cli::Utf8(group->Caption()) +
                      "\" width " + std::to_string(group->Width()) + ", " +
                      std::to_string(group->Controls().size()) + " control(s)");
  }
  for (const std::string& line : host.Leftovers())
    state.push_back(line);
  state.push_back(std::to_string(h.Services().Subscriptions().size()) + " event handler(s), " +
                  std::to_string(h.LogServer().Subscriptions().size()) + " log handler(s), " +
                  std::to_string(h.Services().Plugins().size()) + " plugin(s) painted");
  return state;
}

std::optional<std::string> FirstDifference(const std::vector<std::string>& first,
                                           const std::vector<std::string>& second) {
  for (std::size_t i = 0; i < std::max(first.size(), second.size()); ++i) {
    const std::string a = i < first.size() ? first[i] : "(nothing)";
    const std::string b = i < second.size() ? second[i] : "(nothing)";
    if (a == b)
      continue;
    std::string text = "line " + std::to_string(i + 1) + ": first ";
    text += a;
    text += ", second ";
    text += b;
    return text;
  }
  return std::nullopt;
}

}  // namespace

TVerdict CheckReload(const TCheckInput& input, IProgress& progress) {
  const TOptions& options = input.Options;
  progress.Step("mapping the library (its initialisers)");
  TMapping library;
  try {
    library = MapPlugin(options);
  } catch (const quarnel::hostmodel::EPluginLoadError& error) {
    return Fail(error.what());
  }
  TContractHost host;
  std::vector<std::string> journals[2], states[2];
  for (int run = 0; run < 2; ++run) {
    progress.Step(run == 0 ? "the first LoadPlugin, workout and UnloadPlugin"
                           : "the second LoadPlugin, workout and UnloadPlugin");
    host.Recording().ClearJournal();
    if (auto finding = LoadUseUnload(*library, host))
      return Fail(*finding);
    journals[run] = host.Recording().Journal();
    states[run] = HostState(host);
    // What a plugin left on vehicle 7 is shown above; the host refuses it calls to a freed object.
    host.PoisonFreedPlugins();
    DestroyCars(host);
  }
  if (auto difference = FirstDifference(journals[0], journals[1]))
    return Fail("the second load, workout and unload made other calls than the first: " +
                *difference);
  if (auto difference = FirstDifference(states[0], states[1]))
    return Fail("the second unload left the host otherwise than the first: " + *difference);
  return Pass("a second load, workout and unload in the same mapping made the same " +
              std::to_string(journals[0].size()) +
              " calls as the first and left the host as the first did");
}

}  // namespace quarnel::validator::contract

// shared-tab: several plugin libraries (--plugin given again) loaded into one host whose ribbon
// starts empty: the first loaded makes the shared tab, each one after it finds the same tab, each
// has a group of its own there, and the tab stays, with the others' groups, when one unloads and
// after all have.
#include "CheckSupport.h"
#include "contract/Checks.h"

namespace quarnel::validator::contract {
namespace {

using quarnel::hostmodel::TPluginLibrary;
using quarnel::hostmodel::TRibbonTab;

// A null tab counts as one without groups.
std::size_t Groups(const TRibbonTab* tab) {
  return tab ? tab->Groups().size() : 0;
}

// Keeps the path beside the mapping, so that a finding can name the library it is about.
struct TLoaded {
  std::string Path;
  TMapping Library;
};

// Loads the plugins in order and checks the ribbon after each one, so a finding names the plugin
// that caused it. The caller passes tab as null; the first plugin sets it, and it is handed back
// for UnloadAll to compare with.
std::optional<std::string> LoadAll(std::vector<TLoaded>& plugins, TContractHost& host,
                                   const TRibbonTab*& tab) {
  for (std::size_t i = 0; i < plugins.size(); ++i) {
    const std::string& path = plugins[i].Path;
    if (auto own = OwnErrorOf("LoadPlugin of " + path,
                              CallEntry("LoadPlugin", plugins[i].Library->LoadPlugin), false))
      return own;
    const TRibbonTab* now = host.Host().Ribbon().FindTab(kSharedTab);
    if (!now)
      return path + " (loaded " + std::to_string(i + 1) + ") left no shared tab";
    // Compares addresses, not labels: a plugin that replaced the tab with another like it would be
    // found here.
    if (tab && now != tab)
      return path + " did not find the shared tab the first plugin made";
    tab = now;
    // One more group for each plugin: after the third (i = 2) there must be three.
    if (Groups(tab) != i + 1)
      return "with " + std::to_string(i + 1) + " plugin(s) loaded the shared tab holds " +
             std::to_string(Groups(tab)) + " group(s): each plugin has one of its own";
  }
  return std::nullopt;
}

// Unloads in the order of loading, so the plugin that made the tab goes first, while the others
// still have their groups there.
std::optional<std::string> UnloadAll(std::vector<TLoaded>& plugins, TContractHost& host,
                                     const TRibbonTab* tab) {
  for (std::size_t i = 0; i < plugins.size(); ++i) {
    const std::string& path = plugins[i].Path;
    if (auto own = OwnErrorOf("UnloadPlugin of " + path,
                              CallEntry("UnloadPlugin", plugins[i].Library->UnloadPlugin), false))
      return own;
    // This must come before Groups(tab): the pointer is only compared here, and it may be read
    // only once the ribbon is known to hold that tab still.
    if (host.Host().Ribbon().FindTab(kSharedTab) != tab)
      return "the shared tab went with " + path;
    // Of three plugins, two groups must be left after the first unload and none after the last,
    // when the tab itself must still be there.
    const std::size_t left = plugins.size() - i - 1;
    if (Groups(tab) != left)
      return "after " + path + " unloaded the shared tab holds " + std::to_string(Groups(tab)) +
             " group(s), not the " + std::to_string(left) + " of the plugins still loaded";
  }
  return std::nullopt;
}

}  // namespace

TVerdict CheckSharedTab(const TCheckInput& input, IProgress& progress) {
  if (input.Others.empty())
    return Pass(
        "one plugin library given: nothing shares the tab (give --plugin again to load "
        "several into one host)");
  // Declared before the host, so on every return the host is destroyed while the mappings still
  // exist.
  std::vector<TLoaded> plugins;
  progress.Step("mapping the libraries (their initialisers)");
  try {
    plugins.push_back({input.Options.Plugin, MapPlugin(input.Options)});
    for (const std::string& other : input.Others) {
      // The other libraries are mapped with the same options as the first; only the path differs.
      TOptions options = input.Options;
      options.Plugin = other;
      plugins.push_back({other, MapPlugin(options)});
    }
  } catch (const quarnel::hostmodel::EPluginLoadError& error) {
    return Fail(error.what());
  }
  // With an empty ribbon the shared tab can only come from the first plugin loaded.
  TContractHost host(TRibbonAtStart::Empty);
  const TRibbonTab* tab = nullptr;
  progress.Step("loading each library into one host");
  if (auto finding = LoadAll(plugins, host, tab))
    return Fail(*finding, JournalLines(host.Recording()));
  progress.Step("a workout with every plugin loaded");
  std::optional<std::string> finding;
  // The workout goes on after an error, but only the first is kept, since later ones may just
  // follow from it.
  Workout(host, [&](std::string_view action, const TActionResult& result) {
    if (!finding)
      finding = OwnErrorOf(action, result, false);
  });
  if (finding)
    return Fail(*finding);
  progress.Step("unloading each library, in the order loaded");
  if (auto unloaded = UnloadAll(plugins, host, tab))
    return Fail(*unloaded);
  if (const auto left = host.Leftovers(); !left.empty())
    return Fail("after every UnloadPlugin: " + Joined(left));
  return Pass(std::to_string(plugins.size()) +
              " plugin libraries in one host: the first made the shared tab, each had a group of "
              "its own there, and the tab stayed after each and every unload");
}

}  // namespace quarnel::validator::contract

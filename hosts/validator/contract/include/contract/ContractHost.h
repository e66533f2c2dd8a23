// The host a contract check runs a plugin in: the recording host with the ribbon tab plugins on
// this SDK share ("SDKPluginSample") already there, holding another plugin's group with its
// control, so that a check can tell what a plugin did to what is not its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "recording/RecordingHost.h"

namespace quarnel::validator::contract {

inline constexpr char16_t kSharedTab[] = u"SDKPluginSample";

enum class TForeignScope : std::uint8_t {
  SharedTab,    // the shared tab's caption and placement too
  OtherPlugin,  // the other plugin's group and control only
};

// What the ribbon holds when the host starts.
enum class TRibbonAtStart : std::uint8_t {
  SharedTab,  // the shared tab, with another plugin's group and control
  Empty,      // no tab: the first plugin loaded makes the shared tab
};

class TContractHost {
 public:
  explicit TContractHost(TRibbonAtStart ribbon = TRibbonAtStart::SharedTab);
  ~TContractHost();
  TContractHost(const TContractHost&) = delete;
  TContractHost& operator=(const TContractHost&) = delete;

  quarnel::recording::TRecordingHost& Recording() { return rec_; }
  quarnel::hostmodel::THost& Host() { return rec_.Host(); }

  // What the plugin left bound or held: the recording host's leftovers, but for the other
  // plugin's group and control.
  std::vector<std::string> Leftovers() const;
  // What differs on the shared tab and the other plugin's group from how they were set up, and
  // the plugin's calls on that group, in the journal since it was last cleared. With faults on,
  // only the other plugin's group and control, and that the tab is there: a plugin whose lookup
  // of the tab failed takes it for its own, and may set its caption.
  std::vector<std::string> ForeignChanges(TForeignScope scope = TForeignScope::SharedTab);
  // The controls plugins host, but the other plugin's.
  std::vector<Vcl::TControl*> PluginControls();
  // Every plugin object handed to the host since the host was made (AddPlugin), to be poisoned
  // once freed. Noted by NotePlugins.
  void NotePlugins();
  const std::vector<const VxPluginCore::TObject*>& NotedPlugins() const { return plugins_; }
  // Poisons the noted plugin objects that are no longer alive: the host refuses calls to them.
  void PoisonFreedPlugins();

 private:
  quarnel::recording::TRecordingHost rec_;
  VxPluginCore::TIntfRef<VxPluginCore::IVxRibbonGroup> foreignGroup_;
  quarnel::hostmodel::TRibbonGroup* foreign_ = nullptr;  // the group foreignGroup_ refers to
  std::string foreignLabel_;
  std::unique_ptr<Vcl::TControl> foreignControl_;
  std::vector<const VxPluginCore::TObject*> plugins_;
};

}  // namespace quarnel::validator::contract

/*
 * Sets up the recording host a check runs a plugin in and, if asked, plays a second plugin there,
 * with its own group and button on the shared tab. The checks can then ask what changed in that
 * second plugin's things, and what was left behind apart from them. With an empty ribbon foreign_
 * stays null and the functions about the other plugin have nothing to compare. Plugin objects must
 * be noted while they are registered, as only noted ones can be poisoned once freed.
 */
#include "contract/ContractHost.h"

#include <algorithm>

#include "platform/LiveObjects.h"

namespace quarnel::validator::contract {
namespace {

// The constructor sets these values and ForeignChanges compares against them, so a difference
// means that somebody else changed them.
constexpr char16_t kForeignGroup[] = u"Another plugin";
constexpr std::uint16_t kForeignPlacement = 1;
constexpr char16_t kForeignCaption[] = u"Another plugin's tools";
constexpr char16_t kSharedCaption[] = u"Shared tools";
constexpr std::uint16_t kSharedPlacement = 10000;
constexpr char16_t kForeignControl[] = u"anotherButton";

}  // namespace

TContractHost::TContractHost(TRibbonAtStart ribbon) {
  if (ribbon == TRibbonAtStart::SharedTab) {
    quarnel::hostmodel::TRibbonTab& tab =
        Host().Ribbon().AddHostTab(kSharedTab, kSharedPlacement, kSharedCaption);
    foreignGroup_ = tab.AddGroup(kForeignGroup, kForeignPlacement);
    foreignGroup_->SetCaption(kForeignCaption);
    // The group is given a plain pointer to this control, which the host object owns; the
    // destructor therefore takes it off the group first.
    foreignControl_ = std::make_unique<Vcl::TControl>();
    foreignControl_->Name = kForeignControl;
    foreignGroup_->AddControl(foreignControl_.get());
    // AddGroup gave the reference a plugin would get; this finds the model's own object behind it,
    // whose state and host references are needed later.
    for (const auto& held : tab.Groups())
      if (held->Name() == kForeignGroup)
        foreign_ = held.get();
    // The other plugin's reference counts as the host's: it is not this plugin's to release.
    foreign_->AdjustHostRefs(+1);
    foreignLabel_ = foreign_->Label();
  }
  // The setup calls above must not be counted as the plugin's.
  rec_.ClearJournal();
}

TContractHost::~TContractHost() {
  if (!foreign_)
    return;
  // Fault rules still in force could make the RemoveControl below fail.
  rec_.ClearFailureRules();
  try {
    foreignGroup_->RemoveControl(foreignControl_.get());
  } catch (...) {
    // The host never fails its own calls: no fault is left.
  }
  foreign_->AdjustHostRefs(-1);
}

std::vector<std::string> TContractHost::Leftovers() const {
  std::vector<std::string> left = rec_.Leftovers();
  // The space after the label keeps a label ending in 1 from also matching one ending in 10.
  if (foreign_)
    std::erase_if(left,
                  [&](const std::string& line) { return line.starts_with(foreignLabel_ + " "); });
  return left;
}

// Compares the state now with what the constructor set, then searches the journal, which also
// shows a change that was undone since. The tab's own caption and placement count only in the
// SharedTab scope.
std::vector<std::string> TContractHost::ForeignChanges(TForeignScope scope) {
  if (!foreign_)
    return {};
  std::vector<std::string> changes;
  const quarnel::hostmodel::TRibbonTab* tab = rec_.Host().Ribbon().FindTab(kSharedTab);
  if (!tab)
    return {"the shared tab \"SDKPluginSample\" was removed"};
  const bool wholeTab = scope == TForeignScope::SharedTab;
  if (wholeTab && (tab->Caption() != kSharedCaption || tab->Placement() != kSharedPlacement))
    changes.push_back("the shared tab's caption or placement was changed");
  const quarnel::hostmodel::TRibbonGroup* group = foreign_;
  // Compared by address: a new group under the same name does not pass for the old one.
  const bool onTab = std::any_of(tab->Groups().begin(), tab->Groups().end(),
                                 [&](const auto& g) { return g.get() == group; });
  if (!onTab)
    changes.push_back("the other plugin's group was taken off the shared tab");
  // The count is tested before front(), which must not be called on an empty list.
  if (group->Caption() != kForeignCaption || group->Controls().size() != 1 ||
      group->Controls().front() != foreignControl_.get())
    changes.push_back("the other plugin's group was changed (caption or controls)");
  if (foreignControl_->Name != kForeignControl || !foreignControl_->OnClick.IsEmpty())
    changes.push_back("the other plugin's control was changed");
  for (const quarnel::recording::TJournalEntry& e : rec_.Entries())
    if (e.Call && (e.Target == foreignLabel_ ||
                   (wholeTab && e.Target == tab->Label() && e.Operation == "SetCaption"))) {
      // One call is enough for a finding; the rest would repeat it.
      changes.push_back("the plugin called " + rec_.Render(e));
      break;
    }
  return changes;
}

std::vector<Vcl::TControl*> TContractHost::PluginControls() {
  std::vector<Vcl::TControl*> controls;
  for (const auto& tab : rec_.Host().Ribbon().Tabs())
    for (const auto& group : tab->Groups())
      for (Vcl::TControl* control : group->Controls())
        if (control != foreignControl_.get())
          controls.push_back(control);
  return controls;
}

void TContractHost::NotePlugins() {
  for (VxPluginCore::TObject* plugin : rec_.Host().Services().Plugins())
    if (std::find(plugins_.begin(), plugins_.end(), plugin) == plugins_.end())
      plugins_.push_back(plugin);
}

// A noted object may already be gone, so its address is only compared with the live ones here, not
// followed.
void TContractHost::PoisonFreedPlugins() {
  const std::vector<const VxPluginCore::TObject*> live = VxPluginCore::LiveObjects();
  for (const VxPluginCore::TObject* plugin : plugins_)
    if (std::find(live.begin(), live.end(), plugin) == live.end())
      rec_.Host().Poison(plugin);
}

}  // namespace quarnel::validator::contract

// The plugin's ribbon group with its one button, on the tab it shares with other plugins.
#include <memory>

#include "Module.h"
#include "QuarnelPluginMain.h"
#include "ribbon/QuarnellResource.h"

namespace Quarnel {
namespace {
const UnicodeString kTabName = u"SDKPluginSample";
constexpr std::uint16_t kTabPlacement = 10000;
const UnicodeString kTabCaption = u"SDK Plug-in";
const UnicodeString kGroupName = u"Quarnel";
constexpr std::uint16_t kGroupPlacement = 3;
const UnicodeString kGroupCaption = u"Vehicle Control";

// Takes `group` off `tab`, the group empty or not; the host accepts an empty one.
void WithdrawGroup(IVxRibbonTab* tab, TIntfRef<IVxRibbonGroup>& group) {
  tab->RemoveGroup(group);
}
}  // namespace

TMethod TQuarnelPlugin::ClickHandler() {
  return Gated<Vcl::TNotifyEvent, &TQuarnelPlugin::quarnelMenuClick>();
}

// Removing the group takes the controls it hosts along: the button's binding goes with it.
void TQuarnelPlugin::BindGroup() {
  IVxRibbonTab* tab = p_RibbonTab.get();
  IVxRibbonGroup* group = p_RibbonGroup.get();
  p_startUpBindings.Add(TBinding::TSlot::Group, group, {tab, group}, [this, tab, group] {
    TIntfRef<IVxRibbonGroup> removed(group);
    WithdrawGroup(tab, removed);
    p_startUpBindings.DropOn(group);
  });
}

// The hosted button keeps its form alive until it is out of the group: its release takes the
// form from the package (which may by then hold another load's form) and frees it.
void TQuarnelPlugin::BindButton() {
  TFormQuarnellResource* bound = FormQuarnellResource.get();
  IVxRibbonGroup* group = p_RibbonGroup.get();
  p_startUpBindings.Add(TBinding::TSlot::Button, group, {group, nullptr},
                        [bound, group, form = std::make_shared<TOwned<TFormQuarnellResource>>()] {
                          if (!*form && FormQuarnellResource.get() == bound)
                            form->reset(FormQuarnellResource.Release());
                          group->RemoveControl(bound->buttonQuarnel);
                          form->reset();
                        });
}

void TQuarnelPlugin::CreateRibbons() {
  if (p_tarvikApplication && !p_Ribbon) {
    if (auto mainForm = p_tarvikApplication->GetMainForm())
      p_Ribbon = mainForm->GetRibbon();
    // The main form is asked afresh for the tab: hosts see two GetMainForm calls, as they expect.
    if (auto mainForm = p_tarvikApplication->GetMainForm())
      p_RibbonTab = mainForm->FindRibbonTab(kTabName);
    if (p_Ribbon && !p_RibbonTab) {
      p_RibbonTab = p_Ribbon->AddTab(kTabName, kTabPlacement);
      if (p_RibbonTab)
        p_RibbonTab->SetCaption(kTabCaption);
    }
  }
  if (p_RibbonTab) {
    p_RibbonGroup = p_RibbonTab->AddGroup(kGroupName, kGroupPlacement);
    if (p_RibbonGroup) {
      BindGroup();
      p_RibbonGroup->SetCaption(kGroupCaption);
    }
  }
  if (!FormQuarnellResource)
    FormQuarnellResource = Vcl::CreateForm<TFormQuarnellResource>(HInstance());
  Vcl::TBitBtn* button = FormQuarnellResource->buttonQuarnel;
  button->OnClick = ClickHandler();
  if (p_RibbonGroup) {
    p_RibbonGroup->SetWidth(button->Width);
    p_RibbonGroup->AddControl(button);
    BindButton();
  }
  p_Ribbon = nullptr;  // the ribbon is held only while it is being built, as hosts expect
}

// Each step is made also when an earlier one threw; what could not be withdrawn stays bound (a
// button still hosted keeps its form alive), and the first error passes on.
void TQuarnelPlugin::FreeRibbons() {
  using TSlot = TBinding::TSlot;
  TFirstError error;
  p_startUpBindings.Release(error, [](const TBinding& b) { return b.Slot() == TSlot::Button; });
  if (p_RibbonTab && !p_RibbonGroup)
    error.Try([this] { WithdrawGroup(p_RibbonTab.get(), p_RibbonGroup); });  // none came back
  p_startUpBindings.Release(error, [](const TBinding& b) { return b.Slot() == TSlot::Group; });
  p_startUpBindings.Hold(p_RibbonTab.get());
  p_startUpBindings.Hold(p_RibbonGroup.get());
  p_RibbonGroup = nullptr;
  p_RibbonTab = nullptr;
  p_Ribbon = nullptr;
  error.Rethrow();
}

void TQuarnelPlugin::AbleMenus(bool Enable) {
  if (FormQuarnellResource)
    FormQuarnellResource->buttonQuarnel->Enabled = Enable;
}

}  // namespace Quarnel

// The plugin's ribbon group with its one button, on the tab it shares with other plugins.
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
}  // namespace

TMethod TQuarnelPlugin::ClickHandler() {
  return TMethod::Bind<Vcl::TNotifyEvent, &TQuarnelPlugin::quarnelMenuClick>(this);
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
    if (p_RibbonGroup)
      p_RibbonGroup->SetCaption(kGroupCaption);
  }
  if (!FormQuarnellResource)
    FormQuarnellResource = Vcl::CreateForm<TFormQuarnellResource>(HInstance());
  Vcl::TBitBtn* button = FormQuarnellResource->buttonQuarnel;
  button->OnClick = ClickHandler();
  if (p_RibbonGroup) {
    p_RibbonGroup->SetWidth(button->Width);
    p_RibbonGroup->AddControl(button);
    p_buttonHosted = true;
  }
  p_Ribbon = nullptr;  // the ribbon is held only while it is being built, as hosts expect
}

// Each step is made also when an earlier one threw; what could not be withdrawn is kept for the
// next attempt (a button still hosted keeps its form alive), and the first error passes on.
void TQuarnelPlugin::FreeRibbons() {
  TFirstError error;
  if (FormQuarnellResource && p_RibbonGroup)
    RemoveButton(error);
  if (p_RibbonTab) {
    RemoveGroup(error);
    p_RibbonGroup = nullptr;
  }
  p_RibbonTab = nullptr;
  p_Ribbon = nullptr;
  error.Rethrow();
}

// Removes the button from p_RibbonGroup and frees the form.
void TQuarnelPlugin::RemoveButton(TFirstError& error) {
  TOwned<TFormQuarnellResource> form(FormQuarnellResource.Release());
  p_buttonHosted = false;
  if (!error.Try([&] { p_RibbonGroup->RemoveControl(form->buttonQuarnel); }))
    Pend({.Kind = TPendingWithdrawal::TKind::RemoveControl,
          .Group = p_RibbonGroup,
          .Form = std::move(form)});
}

// Hands p_RibbonGroup, empty or not, to the tab's RemoveGroup.
void TQuarnelPlugin::RemoveGroup(TFirstError& error) {
  if (!error.Try([this] { p_RibbonTab->RemoveGroup(p_RibbonGroup); }) && p_RibbonGroup)
    Pend({.Kind = TPendingWithdrawal::TKind::RemoveGroup,
          .Tab = p_RibbonTab,
          .Group = p_RibbonGroup});
}

void TQuarnelPlugin::AbleMenus(bool Enable) {
  if (p_tornDown)
    return;
  if (FormQuarnellResource)
    FormQuarnellResource->buttonQuarnel->Enabled = Enable;
}

}  // namespace Quarnel

#include "SamplePlugin.h"

#include <string>

#include "sdk/Vxgltext.h"

namespace Sample {
namespace {

using VxPluginCore::HostEventKeyDown;
using VxPluginCore::IVxMainForm;
using VxPluginCore::IVxRibbon;
using VxPluginCore::IVxRibbonGroup;
using VxPluginCore::IVxRibbonTab;
using VxPluginCore::UnicodeString;

// The tab every sample plugin shares: found by its name and reused, added when missing, and
// never removed (other plugins' groups may stand on it). Keep these three as they are.
const UnicodeString kTabName = u"SDKPluginSample";
constexpr std::uint16_t kTabPlacement = 10000;
const UnicodeString kTabCaption = u"SDK Plug-in";
// This plugin's own group and button: give yours a name and captions of their own. Groups stand
// in ascending placement on the tab.
const UnicodeString kGroupName = u"Sample";
constexpr std::uint16_t kGroupPlacement = 5;
const UnicodeString kGroupCaption = u"Sample Plug-in";
const UnicodeString kButtonName = u"buttonSample";
const UnicodeString kShowCaption = u"Show key count";
const UnicodeString kHideCaption = u"Hide key count";
constexpr std::int32_t kButtonWidth = 120;
constexpr std::int32_t kButtonHeight = 25;
// The count's line: top right of the view, in green (lowest byte red, then green, then blue).
constexpr std::int32_t kFontSize = 24;
constexpr Vxgltext::TVxColor kGreen = 0x0000C000;
constexpr double kMargin = 16;

// The text overlay's 2-D mode, entered for the life of the object. End() leaves it and lets an
// error of the host's pass on; when the pass ends with an error instead, the destructor leaves it
// and keeps that first error the one that passes on.
class T2DMode {
 public:
  T2DMode(std::int32_t width, std::int32_t height) { Vxgltext::VxText2DModeBegin(width, height); }
  ~T2DMode() {
    if (open_) {
      try {
        Vxgltext::VxText2DModeEnd();
      } catch (...) {
        // The error that ended the pass is the one the host gets.
      }
    }
  }
  T2DMode(const T2DMode&) = delete;
  T2DMode& operator=(const T2DMode&) = delete;
  void End() {
    open_ = false;
    Vxgltext::VxText2DModeEnd();
  }

 private:
  bool open_ = true;
};

UnicodeString CountText(std::uint32_t count) {
  const std::string digits = std::to_string(count);
  return u"Keys pressed: " + UnicodeString(digits.begin(), digits.end());
}

}  // namespace

VxPluginCore::TPackageOwned<TSamplePlugin> SamplePlugin;

// ---- Start-up and tear-down ----------------------------------------------------------------

void TSamplePlugin::AfterConstruction() {
  TVxPluginClassWith::AfterConstruction();
  p_button = VxPluginCore::Create<Vcl::TBitBtn>();
  p_button->Name = kButtonName;
  p_button->Caption = kShowCaption;
  p_button->Width = kButtonWidth;
  p_button->Height = kButtonHeight;
  p_button->OnClick = TMethod::Bind<Vcl::TNotifyEvent, &TSamplePlugin::OnButtonClick>(this);
  // Without the host's services there is nothing to bind: the plugin stays idle.
  if (!VxPluginCore::Supports(VxPluginCore::ApplicationServices, p_services))
    return;
  CreateGroup();
  SubscribeKeys();
  HandOver();
}

// Finds the shared tab or adds it, then puts the group with the button on it. Any reference may
// come back empty: the steps that need it are skipped, and the plugin runs without its button.
void TSamplePlugin::CreateGroup() {
  const TIntfRef<IVxMainForm> mainForm = p_services->GetMainForm();
  if (!mainForm)
    return;
  TIntfRef<IVxRibbonTab> tab = mainForm->FindRibbonTab(kTabName);
  if (!tab) {
    if (const TIntfRef<IVxRibbon> ribbon = mainForm->GetRibbon()) {
      tab = ribbon->AddTab(kTabName, kTabPlacement);
      if (tab)
        tab->SetCaption(kTabCaption);
    }
  }
  if (!tab)
    return;
  const TIntfRef<IVxRibbonGroup> group = tab->AddGroup(kGroupName, kGroupPlacement);
  if (!group)
    return;
  // Bound as soon as it exists: a later step that throws leaves it to the tear-down.
  p_bindings.Add(tab.get(), [this, tab, group] {
    TIntfRef<IVxRibbonGroup> removed = group;
    tab->RemoveGroup(removed);
    p_bindings.DropOn(group.get());  // the group took the button along
  });
  group->SetCaption(kGroupCaption);
  group->SetWidth(p_button->Width);
  group->AddControl(p_button.get());
  p_bindings.Add(group.get(), [group, button = p_button.get()] { group->RemoveControl(button); });
}

// To handle another host event, subscribe it and bind its withdrawal the same way.
void TSamplePlugin::SubscribeKeys() {
  const TMethod handler = TMethod::Bind<VxPluginCore::TKeyEvent, &TSamplePlugin::OnKeyDown>(this);
  p_services->RegisterEventHandler(HostEventKeyDown, handler);
  p_bindings.Add(p_services.get(), [services = p_services, handler] {
    services->UnregisterEventHandler(HostEventKeyDown, handler);
  });
}

// The host paints the object from AddPlugin to RemovePlugin; handing it over again keeps it once.
void TSamplePlugin::HandOver() {
  if (!p_services)
    return;
  p_services->AddPlugin(this);
  if (p_handedOver)
    return;
  p_handedOver = true;
  p_bindings.Add(this, [this, services = p_services] { services->RemovePlugin(this); });
}

void TSamplePlugin::TearDown(TFirstError& error) {
  p_tornDown = true;
  p_bindings.ReleaseAll(error);
  p_services = nullptr;  // what is still bound holds its own references
}

// The platform does not free an object whose tear-down throws: one still bound in the host stays
// alive, kept on the list.
void TSamplePlugin::BeforeDestruction() {
  TFirstError error;
  TearDown(error);
  if (!p_bindings.Empty()) {
    Keep();
    error.Rethrow();
  }
  Forget();
  TVxPluginClassWith::BeforeDestruction();
}

void TSamplePlugin::FreeOrKeep(TSamplePlugin* plugin, TFirstError& error) {
  plugin->TearDown(error);
  if (!plugin->p_bindings.Empty()) {
    plugin->Keep();
    return;
  }
  // Freed also when a withdrawal threw but its host object took it along meanwhile.
  error.Try([plugin] { VxPluginCore::Free(plugin); });
}

void TSamplePlugin::FreeKept(TFirstError& error) {
  for (TSamplePlugin* kept = KeptPlugins; kept;) {
    TSamplePlugin* next = kept->p_nextKept;
    FreeOrKeep(kept, error);
    kept = next;
  }
}

void TSamplePlugin::Keep() {
  TSamplePlugin** link = &KeptPlugins;
  for (; *link; link = &(*link)->p_nextKept)
    if (*link == this)
      return;
  *link = this;
}

void TSamplePlugin::Forget() {
  for (TSamplePlugin** link = &KeptPlugins; *link; link = &(*link)->p_nextKept)
    if (*link == this) {
      *link = p_nextKept;
      p_nextKept = nullptr;
      return;
    }
}

// ---- Handlers --------------------------------------------------------------------------------

// Host event 32, for every key that goes down (and every auto-repeat). The key is passed by
// reference: leave it as it is unless the host is to see another key.
void TSamplePlugin::OnKeyDown(TObject*, std::uint16_t&, TShiftState) {
  if (p_tornDown)
    return;
  // The text is made here, where an allocation may happen, rather than in every paint pass.
  p_countText = CountText(p_keysPressed + 1);
  ++p_keysPressed;
}

void TSamplePlugin::OnButtonClick(TObject*) {
  if (p_tornDown)
    return;
  p_shown = !p_shown;
  p_button->Caption = p_shown ? kHideCaption : kShowCaption;
}

void TSamplePlugin::PaintScene(VxPluginControls::TVxOpenGL*, ViewType) {}

void TSamplePlugin::SetupCamera(VxPluginControls::TVxOpenGL*, ViewType) {}

// Over the finished scene, through the host's text overlay. The view's size is read from the
// main window while painting (the 2-D mode's y axis points up from the view's bottom edge).
void TSamplePlugin::PaintHUD(VxPluginControls::TVxOpenGL*, ViewType) {
  if (p_tornDown || !p_shown || !p_services)
    return;
  const TIntfRef<IVxMainForm> mainForm = p_services->GetMainForm();
  const Vcl::TControl* view = mainForm ? mainForm->GetViewControl() : nullptr;
  if (!view)
    return;
  Vxgltext::VxTextResetSettings();
  Vxgltext::VxTextSetFontSize(kFontSize);
  Vxgltext::VxTextSetFontColor(kGreen);
  T2DMode mode(view->Width, view->Height);
  Vxgltext::VxTextSetAlignment(Vxgltext::alRight);
  Vxgltext::VxTextStartFrom(view->Width - kMargin, view->Height - kMargin - kFontSize);
  Vxgltext::VxTextOut(p_countText);
  mode.End();
}

}  // namespace Sample

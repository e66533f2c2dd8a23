// A small plugin written against the SDK alone, not the Quarnel plugin, for the contract level's
// tests: it shows a "Lamp" group on the shared tab, counts the keys held, and while one is held
// paints a dot with lighting switched off and on again. Every host call may throw: a step that
// throws is left for the next LoadPlugin or UnloadPlugin to try again, and an UnloadPlugin that
// could not withdraw everything keeps the object, inert, until one can.
//
// Built also with one fault each (LAMP_FORGETS_UNREGISTER, LAMP_ALLOCATES_IN_PAINT,
// LAMP_CLEARS_VEHICLE), so that the tests see the contract level reject a plugin that is not the
// Quarnel plugin. LAMP_CLEARS_VEHICLE follows the vehicle logged in front and, when unloaded,
// clears that vehicle's driving-input handler, which it never set: harmless alone, it withdraws
// another plugin's handler when one controls that vehicle.
#include <exception>
#include <memory>

#include "sdk/Gl.h"
#include "sdk/PluginEntryPoints.h"
#include "sdk/TVxPluginClass.h"
#include "sdk/VxPluginCore.h"
#include "sdk/Vxgltext.h"

namespace {

using namespace VxPluginCore;

class TLamp final : public TVxPluginClassWith<IVxOpenGLPlugin> {
 public:
  void PaintScene(VxPluginControls::TVxOpenGL*, ViewType) override {}
  void SetupCamera(VxPluginControls::TVxOpenGL*, ViewType) override {}
  void PaintHUD(VxPluginControls::TVxOpenGL*, ViewType) override {
#if defined(LAMP_ALLOCATES_IN_PAINT)
    // Deliberately broken: a fresh allocation every frame.
    static int* volatile kept = nullptr;
    delete kept;
    kept = new int(held);
#endif
    if (tornDown || held == 0)
      return;
    Gl::glDisable(Gl::GL_LIGHTING);
    try {
      Vxgltext::VxText2DModeBegin(8, 8);
      try {
        Vxgltext::VxTextOut(u".");
      } catch (...) {
        Vxgltext::VxText2DModeEnd();
        throw;
      }
      Vxgltext::VxText2DModeEnd();
    } catch (...) {
      Gl::glEnable(Gl::GL_LIGHTING);
      throw;
    }
    Gl::glEnable(Gl::GL_LIGHTING);
  }

  void OnKeyDown(TObject*, std::uint16_t&, TShiftState) {
    if (!tornDown)
      ++held;
  }

#if defined(LAMP_CLEARS_VEHICLE)
  void OnLog(double, IVxObject* object, const TLogInstanceIdInformation&) {
    if (tornDown)
      return;
    TIntfRef<IVxCarInstance> reported;
    if (Supports(object, reported))
      car = reported;
  }
  TIntfRef<IVxLogServer> logServer;
  TIntfRef<IVxCarInstance> car;
  bool logging = false;
#endif

  // What is bound in the host, each withdrawn on its own.
  TIntfRef<IVxApplicationServices> services;
  TIntfRef<IVxRibbonTab> tab;
  TIntfRef<IVxRibbonGroup> group;
  bool subscribed = false;
  bool handed = false;
  bool tornDown = false;
  int held = 0;
};

std::unique_ptr<TLamp> g_lamp;

TMethod KeyHandler(TLamp* lamp) {
  return TMethod::Bind<TKeyEvent, &TLamp::OnKeyDown>(lamp);
}

#if defined(LAMP_CLEARS_VEHICLE)
TMethod LogHandler(TLamp* lamp) {
  return TMethod::Bind<TLogEvent, &TLamp::OnLog>(lamp);
}

void StartFollowing(TLamp& lamp) {
  if (!lamp.logServer)
    lamp.logServer = lamp.services->GetLogServer();
  if (!lamp.logServer || lamp.logging)
    return;
  lamp.logServer->AddLogHandler(LogHandler(&lamp), TLogKinds::Of(LogKindCarInFront), 0);
  try {
    lamp.logServer->StartLogging({LogHandler(&lamp)});
  } catch (...) {
    lamp.logServer->RemoveLogHandler(LogHandler(&lamp));
    throw;
  }
  lamp.logging = true;
}
#endif

void BuildGroup(TLamp& lamp) {
  TIntfRef<IVxMainForm> form = lamp.services->GetMainForm();
  if (!form)
    return;
  lamp.tab = form->FindRibbonTab(u"SDKPluginSample");
  if (!lamp.tab)
    if (TIntfRef<IVxRibbon> ribbon = form->GetRibbon())
      lamp.tab = ribbon->AddTab(u"SDKPluginSample", 10000);
  if (lamp.tab)
    lamp.group = lamp.tab->AddGroup(u"Lamp", 5);
}

// Runs `step`, keeping the first error in `first`.
template <class F>
void Withdraw(std::exception_ptr& first, F step) {
  try {
    step();
  } catch (...) {
    if (!first)
      first = std::current_exception();
  }
}

}  // namespace

VX_PLUGIN_EXPORT void RegisterUserPlugin(UnicodeString& Name, UnicodeString& Version,
                                         UnicodeString& Vendor) {
  Name = u"Lamp";
  Version = u"1.0";
  Vendor = u"Contract tests";
}

VX_PLUGIN_EXPORT void LoadPlugin() {
  if (!g_lamp)
    g_lamp = std::make_unique<TLamp>();
  TLamp& lamp = *g_lamp;
  lamp.tornDown = false;
  if (!lamp.services && !Supports(ApplicationServices, lamp.services))
    return;
  if (!lamp.subscribed) {
    lamp.services->RegisterEventHandler(HostEventKeyDown, KeyHandler(&lamp));
    lamp.subscribed = true;
  }
  if (!lamp.group)
    BuildGroup(lamp);
  if (!lamp.handed) {
    lamp.services->AddPlugin(&lamp);
    lamp.handed = true;
  }
#if defined(LAMP_CLEARS_VEHICLE)
  StartFollowing(lamp);
#endif
}

VX_PLUGIN_EXPORT void UnloadPlugin() {
  if (!g_lamp)
    return;
  TLamp& lamp = *g_lamp;
  lamp.tornDown = true;
  lamp.held = 0;
  std::exception_ptr first;
  if (lamp.handed)
    Withdraw(first, [&] {
      lamp.services->RemovePlugin(&lamp);
      lamp.handed = false;
    });
#if !defined(LAMP_FORGETS_UNREGISTER)
  if (lamp.subscribed)
    Withdraw(first, [&] {
      lamp.services->UnregisterEventHandler(HostEventKeyDown, KeyHandler(&lamp));
      lamp.subscribed = false;
    });
#endif
#if defined(LAMP_CLEARS_VEHICLE)
  if (lamp.car)
    Withdraw(first, [&] {
      // Deliberately broken: "no handler left behind" on a slot this plugin never set.
      lamp.car->SetOnCalculateDrivingInputs({});
      lamp.car = nullptr;
    });
  if (lamp.logging)
    Withdraw(first, [&] {
      lamp.logServer->StopLogging({LogHandler(&lamp)});
      lamp.logServer->RemoveLogHandler(LogHandler(&lamp));
      lamp.logging = false;
    });
  if (first == nullptr)
    lamp.logServer = nullptr;
#endif
  if (lamp.group)
    Withdraw(first, [&] {
      lamp.tab->RemoveGroup(lamp.group);
      lamp.group = nullptr;
    });
  if (first)
    std::rethrow_exception(first);  // kept, torn down, for the next UnloadPlugin
  lamp.tab = nullptr;
  lamp.services = nullptr;
#if defined(LAMP_FORGETS_UNREGISTER)
  lamp.subscribed = false;
  // Deliberately broken: the key handler stays with the host, and the object stays for it.
  static_cast<void>(g_lamp.release());
#else
  g_lamp.reset();
#endif
}

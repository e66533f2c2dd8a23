#include "QuarnelPluginMain.h"

#include <iterator>

#include "sdk/PluginEntryPoints.h"

namespace Quarnel {

TPackageOwned<TQuarnelPlugin> QuarnelPlugin;

// The entry points' work, with access to the object's bookkeeping.
struct TQuarnelPackage {
  // Plugin objects whose tear-down could not withdraw everything from the host, oldest first:
  // alive, torn down and inert, until an UnloadPlugin withdraws the rest. A plain pointer, so
  // that the module's finalisation does nothing with them.
  static inline TQuarnelPlugin* KeptPlugins = nullptr;

  static void Keep(TQuarnelPlugin* plugin) {
    TQuarnelPlugin** link = &KeptPlugins;
    for (; *link; link = &(*link)->p_nextKept)
      if (*link == plugin)
        return;
    plugin->p_nextKept = nullptr;
    *link = plugin;
  }
  static void Forget(TQuarnelPlugin* plugin) {
    for (TQuarnelPlugin** link = &KeptPlugins; *link; link = &(*link)->p_nextKept)
      if (*link == plugin) {
        *link = plugin->p_nextKept;
        plugin->p_nextKept = nullptr;
        return;
      }
  }

  static void Load() {
    if (!QuarnelPlugin)
      QuarnelPlugin = Create<TQuarnelPlugin>();
    if (const auto& services = QuarnelPlugin->tarvikApplication()) {
      QuarnelPlugin->BindHandOver();
      services->AddPlugin(QuarnelPlugin.get());
    }
  }

  // Frees a torn-down object once nothing of it is bound in the host; keeps it otherwise.
  static void FreeOrKeep(TQuarnelPlugin* plugin) {
    if (plugin->Bound()) {
      Keep(plugin);
      return;
    }
    Forget(plugin);
    Free(plugin);  // its tear-down has run: nothing is left to withdraw
  }

  static void Unload() {
    TFirstError error;
    // First what an earlier UnloadPlugin could not withdraw.
    for (TQuarnelPlugin* kept = KeptPlugins; kept;) {
      TQuarnelPlugin* next = kept->p_nextKept;
      kept->TearDown(error);
      FreeOrKeep(kept);
      kept = next;
    }
    if (TQuarnelPlugin* plugin = QuarnelPlugin.get()) {
      // The hand-over is withdrawn while the package still holds the object; the tear-down
      // runs with the package variable already empty.
      plugin->p_startUpBindings.Release(
          error, [](const TBinding& b) { return b.Slot() == TBinding::TSlot::HandOver; });
      QuarnelPlugin.Release();
      plugin->TearDown(error);
      FreeOrKeep(plugin);
    }
    error.Rethrow();
  }
};

TMethod TQuarnelPlugin::KeyDownHandler() {
  return Gated<TKeyEvent, &TQuarnelPlugin::OnKeyDown>();
}
TMethod TQuarnelPlugin::KeyUpHandler() {
  return Gated<TKeyEvent, &TQuarnelPlugin::OnKeyUp>();
}
TMethod TQuarnelPlugin::AbleMenusHandler() {
  return Gated<TAbleMenusEvent, &TQuarnelPlugin::AbleMenus>();
}
TMethod TQuarnelPlugin::LogHandler() {
  return Gated<TLogEvent, &TQuarnelPlugin::OnLog>();
}
TMethod TQuarnelPlugin::DestroyListener() {
  return Gated<TDestroyEvent, &TQuarnelPlugin::onDestroy>();
}

TMethod TQuarnelPlugin::HostEventHandler(THostEvent event) {
  switch (event) {
    case HostEventKeyUp:
      return KeyUpHandler();
    case HostEventKeyDown:
      return KeyDownHandler();
    default:
      return AbleMenusHandler();
  }
}

void TQuarnelPlugin::BindHandOver() {
  if (p_startUpBindings.Holds(TBinding::TSlot::HandOver, this))
    return;  // handed over again: still one object for the host to paint
  IVxApplicationServices* services = p_tarvikApplication.get();
  p_startUpBindings.Add(TBinding::TSlot::HandOver, this, {services, nullptr},
                        [this, services] { services->RemovePlugin(this); });
}

void TQuarnelPlugin::BindHostEvent(THostEvent event) {
  IVxApplicationServices* services = p_tarvikApplication.get();
  p_startUpBindings.Add(TBinding::TSlot::HostEvent, services, {services, nullptr},
                        [this, event, services] {
                          services->UnregisterEventHandler(event, HostEventHandler(event));
                        });
}

void TQuarnelPlugin::AfterConstruction() {
  TVxPluginClassWith::AfterConstruction();
  p_doControl = false;
  Supports(ApplicationServices, p_tarvikApplication);
  CreateRibbons();
  if (p_tarvikApplication) {
    for (THostEvent event : kHostEvents) {
      p_tarvikApplication->RegisterEventHandler(event, HostEventHandler(event));
      BindHostEvent(event);
    }
  }
  p_startedUp = true;
}

// Runs when the object is freed and when its start-up failed. An object whose tear-down left
// something bound in the host is not freed: the platform keeps an object whose tear-down throws,
// and the package keeps it in its list until a later UnloadPlugin withdraws the rest.
void TQuarnelPlugin::BeforeDestruction() {
  TFirstError error;
  TearDown(error);
  if (Bound()) {
    TQuarnelPackage::Keep(this);
    error.Rethrow();
  }
  TQuarnelPackage::Forget(this);
  TVxPluginClassWith::BeforeDestruction();
}

// The first time: the withdrawals of the tear-down (or of the undo of a failed start-up); after
// that, each release tries again what is still bound, in the same order. Afterwards the object
// holds no host reference but those its bindings need.
void TQuarnelPlugin::TearDown(TFirstError& error) {
  if (p_tornDown) {
    p_startUpBindings.ReleaseAll(error);
    p_controlBindings.ReleaseAll(error);
    return;
  }
  p_tornDown = true;
  p_doControl = false;  // nor is control on: PaintHUD's one test covers the torn-down object too
  p_keys.clear();  // no key is held from here on: the driving-input handler has nothing to apply
  if (p_startedUp) {
    // The hand-over was withdrawn by UnloadPlugin just before.
    p_startUpBindings.Release(
        error, [](const TBinding& b) { return b.Slot() == TBinding::TSlot::HostEvent; });
    error.Try([this] { FreeRibbons(); });
    error.Try([this] { StopControlOfVehicleInFront(); });
  } else {
    UndoStartUp(error);
  }
  // The fields let go; what is still bound holds what it needs.
  for (TBindingSet* set : {&p_startUpBindings, &p_controlBindings}) {
    set->Hold(p_tarvikApplication.get());
    set->Hold(p_logServer.get());
    set->Hold(p_RibbonTab.get());
    set->Hold(p_RibbonGroup.get());
    set->Hold(p_currentCarInFront.get());
  }
  p_tarvikApplication = nullptr;
  p_logServer = nullptr;
  p_RibbonTab = nullptr;
  p_RibbonGroup = nullptr;
  p_Ribbon = nullptr;
  p_currentCarInFront = nullptr;
}

// Withdraws exactly what start-up got through, and what a click from inside one of its calls
// bound for control mode.
void TQuarnelPlugin::UndoStartUp(TFirstError& error) {
  p_startUpBindings.ReleaseAll(error);
  p_controlBindings.ReleaseAll(error);
}

}  // namespace Quarnel

using Quarnel::TQuarnelPackage;

VX_PLUGIN_EXPORT void RegisterUserPlugin(VxPluginCore::UnicodeString& Name,
                                         VxPluginCore::UnicodeString& Version,
                                         VxPluginCore::UnicodeString& Vendor) {
  Name = u"Quarnel plugin";
  Version = u"13.1.3";
  Vendor = u"VEXMORA Co., Ltd.";
}

VX_PLUGIN_EXPORT void LoadPlugin() {
  TQuarnelPackage::Load();
}

VX_PLUGIN_EXPORT void UnloadPlugin() {
  TQuarnelPackage::Unload();
}

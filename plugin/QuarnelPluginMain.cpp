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
    if (const auto& services = QuarnelPlugin->tarvikApplication())
      services->AddPlugin(QuarnelPlugin.get());
  }

  static void Unload() {
    TFirstError error;
    // First what an earlier UnloadPlugin could not withdraw.
    for (TQuarnelPlugin* kept = KeptPlugins; kept;) {
      TQuarnelPlugin* next = kept->p_nextKept;
      error.Try([kept] { Free(kept); });
      kept = next;
    }
    if (TQuarnelPlugin* plugin = QuarnelPlugin.get()) {
      TIntfRef<IVxApplicationServices> services = plugin->tarvikApplication();
      // A failed RemovePlugin makes the tear-down pass its error on, so the object stays alive.
      const bool removed =
          !services || plugin->p_unloadError.Try([&] { services->RemovePlugin(plugin); });
      error.Try([] { FreeAndNil(QuarnelPlugin); });
      if (!removed)
        plugin->p_pending.insert(
            plugin->p_pending.begin(),
            {.Kind = TPendingWithdrawal::TKind::RemovePlugin, .Services = std::move(services)});
    }
    error.Rethrow();
  }
};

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

void TQuarnelPlugin::AfterConstruction() {
  TVxPluginClassWith::AfterConstruction();
  p_doControl = false;
  Supports(ApplicationServices, p_tarvikApplication);
  CreateRibbons();
  if (p_tarvikApplication) {
    for (std::size_t i = 0; i < std::size(kHostEvents); ++i) {
      p_tarvikApplication->RegisterEventHandler(kHostEvents[i], HostEventHandler(kHostEvents[i]));
      p_subscribed = static_cast<std::uint8_t>(p_subscribed | 1u << i);
    }
  }
  p_startedUp = true;
}

// Runs when the object is freed, and when its start-up failed. A withdrawal whose host call
// throws does not stop the others; the first error passes on, and the object then stays alive
// (the platform does not free an object whose tear-down throws) and inert, in the package's
// list of kept objects, until a later UnloadPlugin withdraws the rest and frees it.
void TQuarnelPlugin::BeforeDestruction() {
  TFirstError error = std::exchange(p_unloadError, TFirstError{});
  if (p_tornDown) {
    RetryPending(error);
  } else {
    p_tornDown = true;
    // No key is held from here on (the key handlers take none), so the driving-input handler
    // the host may still call has nothing to apply.
    p_keys.clear();
    RetryPending(error);  // what an earlier stop of control mode could not withdraw
    if (p_startedUp)
      TearDown(error);
    else
      UndoStartUp(error);
  }
  if (error || !p_pending.empty()) {
    TQuarnelPackage::Keep(this);
    error.Rethrow();
  }
  TQuarnelPackage::Forget(this);
  TVxPluginClassWith::BeforeDestruction();
}

void TQuarnelPlugin::TearDown(TFirstError& error) {
  if (p_tarvikApplication) {
    for (std::size_t i = 0; i < std::size(kHostEvents); ++i)
      Unsubscribe(i, error);
  }
  error.Try([this] { FreeRibbons(); });
  error.Try([this] { StopControlOfVehicleInFront(); });
  p_tarvikApplication = nullptr;
}

// Withdraws exactly what start-up got through, in the order of the tear-down.
void TQuarnelPlugin::UndoStartUp(TFirstError& error) {
  for (std::size_t i = 0; i < std::size(kHostEvents); ++i)
    if (p_subscribed & 1u << i)
      Unsubscribe(i, error);
  if (p_buttonHosted)
    RemoveButton(error);
  if (p_RibbonTab && p_RibbonGroup)
    RemoveGroup(error);
  p_RibbonGroup = nullptr;
  p_RibbonTab = nullptr;
  p_Ribbon = nullptr;
  p_tarvikApplication = nullptr;
}

void TQuarnelPlugin::Unsubscribe(std::size_t i, TFirstError& error) {
  const THostEvent event = kHostEvents[i];
  p_subscribed = static_cast<std::uint8_t>(p_subscribed & ~(1u << i));
  if (!error.Try(
          [&] { p_tarvikApplication->UnregisterEventHandler(event, HostEventHandler(event)); }))
    Pend({.Kind = TPendingWithdrawal::TKind::UnregisterEventHandler,
          .Services = p_tarvikApplication,
          .Event = event});
}

void TQuarnelPlugin::RetryPending(TFirstError& error) {
  for (auto at = p_pending.begin(); at != p_pending.end();) {
    if (error.Try([&] { Retry(*at); }))
      at = p_pending.erase(at);
    else
      ++at;
  }
}

void TQuarnelPlugin::Retry(TPendingWithdrawal& withdrawal) {
  using TKind = TPendingWithdrawal::TKind;
  switch (withdrawal.Kind) {
    case TKind::RemovePlugin:
      withdrawal.Services->RemovePlugin(this);
      break;
    case TKind::UnregisterEventHandler:
      withdrawal.Services->UnregisterEventHandler(withdrawal.Event,
                                                  HostEventHandler(withdrawal.Event));
      break;
    case TKind::RemoveControl:
      withdrawal.Group->RemoveControl(withdrawal.Form->buttonQuarnel);
      break;
    case TKind::RemoveGroup:
      withdrawal.Tab->RemoveGroup(withdrawal.Group);
      break;
    case TKind::ClearDrivingInputs:
      withdrawal.Car->SetOnCalculateDrivingInputs(TMethod{});
      break;
    case TKind::RemoveOnDestroy:
      withdrawal.Car->RemoveOnDestroy(DestroyListener());
      break;
    case TKind::StopLogging:
      withdrawal.LogServer->StopLogging({LogHandler()});
      break;
    case TKind::RemoveLogHandler:
      withdrawal.LogServer->RemoveLogHandler(LogHandler());
      break;
  }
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

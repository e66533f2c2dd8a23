// TQuarnelPlugin: the whole plugin as one object. The host reaches its handlers through the
// method references it hands over and its paint operations through its IVxOpenGLPlugin face.
#pragma once

#include <cstdint>
#include <vector>

#include "Withdrawals.h"
#include "sdk/IVxOpenGLPlugin.h"
#include "sdk/VxPluginCore.h"

namespace Quarnel {

// The SDK's names the plugin uses, one by one.
using VxPluginCore::ApplicationServices;
using VxPluginCore::Create;
using VxPluginCore::Free;
using VxPluginCore::FreeAndNil;
using VxPluginCore::HostEventAbleMenus;
using VxPluginCore::HostEventKeyDown;
using VxPluginCore::HostEventKeyUp;
using VxPluginCore::IVxApplicationServices;
using VxPluginCore::IVxCarInstance;
using VxPluginCore::IVxDBObject;
using VxPluginCore::IVxLogServer;
using VxPluginCore::IVxMainForm;
using VxPluginCore::IVxObject;
using VxPluginCore::IVxOpenGLPlugin;
using VxPluginCore::IVxRibbon;
using VxPluginCore::IVxRibbonGroup;
using VxPluginCore::IVxRibbonTab;
using VxPluginCore::LogKindCarInFront;
using VxPluginCore::Supports;
using VxPluginCore::TAbleMenusEvent;
using VxPluginCore::TCalculateDrivingInputsEvent;
using VxPluginCore::TDestroyEvent;
using VxPluginCore::THostEvent;
using VxPluginCore::TIntfRef;
using VxPluginCore::TKeyEvent;
using VxPluginCore::TLogEvent;
using VxPluginCore::TLogInstanceIdInformation;
using VxPluginCore::TLogKinds;
using VxPluginCore::TMethod;
using VxPluginCore::TObject;
using VxPluginCore::TOwned;
using VxPluginCore::TPackageOwned;
using VxPluginCore::TShiftState;
using VxPluginCore::TVxPluginClassWith;
using VxPluginCore::UnicodeString;
using VxPluginCore::ViewType;
using VxPluginCore::VK_DOWN;
using VxPluginCore::VK_LEFT;
using VxPluginCore::VK_RIGHT;
using VxPluginCore::VK_UP;

class TQuarnelPlugin final : public TVxPluginClassWith<IVxOpenGLPlugin> {
 public:
  void AfterConstruction() override;  // start-up
  void BeforeDestruction() override;  // tear-down

  // The host's services, as obtained at start-up.
  const TIntfRef<IVxApplicationServices>& tarvikApplication() const { return p_tarvikApplication; }

 private:
  friend struct TQuarnelPluginFields;  // read access for tests of a freshly built object
  friend struct TQuarnelPackage;       // the entry points

  // Tear-down in steps, for a host whose calls may fail (plugin/QuarnelPluginMain.cpp): every
  // step is made even when an earlier one threw, and what could not be withdrawn is kept in
  // p_pending for the next attempt.
  void UndoStartUp(TFirstError& error);
  void TearDown(TFirstError& error);
  void Unsubscribe(std::size_t event, TFirstError& error);
  void RemoveButton(TFirstError& error);
  void RemoveGroup(TFirstError& error);
  // Tries again the withdrawals that failed; each one that now succeeds leaves p_pending.
  void RetryPending(TFirstError& error);
  void Retry(TPendingWithdrawal& withdrawal);
  // Hands a withdrawal that failed to p_pending.
  void Pend(TPendingWithdrawal withdrawal) { p_pending.push_back(std::move(withdrawal)); }

  // Ribbon user interface (ribbon/Ribbon.cpp).
  void CreateRibbons();
  void FreeRibbons();
  void AbleMenus(bool Enable);

  // Held-key set (control/HeldKeys.cpp).
  void OnKeyDown(TObject* Sender, std::uint16_t& Key, TShiftState Shift);
  void OnKeyUp(TObject* Sender, std::uint16_t& Key, TShiftState Shift);

  // Control mode (control/ControlMode.cpp).
  void quarnelMenuClick(TObject* Sender);
  void StopControlOfVehicleInFront();

  // Vehicle-in-front tracking (control/VehicleTracking.cpp).
  void OnLog(double Time, IVxObject* Object, const TLogInstanceIdInformation& Information);
  void onDestroy(IVxDBObject* Object);

  // Driving-input override (control/DrivingInputs.cpp).
  void OnCalculateDrivingInputs(double Time, float& Accelerator, float& Brake, float& Third,
                                float& Fourth);
  [[gnu::noinline]] void ApplyHeldKeys(float& Accelerator, float& Brake);

  // Key help overlay (keyhelp/KeyHelpOverlay.cpp).
  void PaintScene(VxPluginControls::TVxOpenGL* View, ViewType Kind) override;
  void PaintHUD(VxPluginControls::TVxOpenGL* View, ViewType Kind) override;
  void SetupCamera(VxPluginControls::TVxOpenGL* View, ViewType Kind) override;
  void DrawInfo(const UnicodeString& Text);
  void DrawInfo1(const UnicodeString& Text);
  void DrawInfo2(const UnicodeString& Text);

  // The method references handed to the host, each bound to this object.
  TMethod KeyDownHandler() { return TMethod::Bind<TKeyEvent, &TQuarnelPlugin::OnKeyDown>(this); }
  TMethod KeyUpHandler() { return TMethod::Bind<TKeyEvent, &TQuarnelPlugin::OnKeyUp>(this); }
  TMethod AbleMenusHandler() {
    return TMethod::Bind<TAbleMenusEvent, &TQuarnelPlugin::AbleMenus>(this);
  }
  TMethod LogHandler() { return TMethod::Bind<TLogEvent, &TQuarnelPlugin::OnLog>(this); }
  TMethod DestroyListener() {
    return TMethod::Bind<TDestroyEvent, &TQuarnelPlugin::onDestroy>(this);
  }
  TMethod DrivingInputsHandler() {
    return TMethod::Bind<TCalculateDrivingInputsEvent, &TQuarnelPlugin::OnCalculateDrivingInputs>(
        this);
  }
  TMethod ClickHandler();
  // The host events subscribed at start-up, in this order, and the handler of each.
  static constexpr THostEvent kHostEvents[3] = {HostEventKeyUp, HostEventKeyDown,
                                                HostEventAbleMenus};
  TMethod HostEventHandler(THostEvent event);

  TIntfRef<IVxApplicationServices> p_tarvikApplication;
  bool p_doControl = false;
  std::vector<std::uint16_t> p_keys;
  TIntfRef<IVxCarInstance> p_currentCarInFront;
  TIntfRef<IVxLogServer> p_logServer;
  std::vector<TMethod> p_onLogMethods;
  TIntfRef<IVxRibbon> p_Ribbon;
  TIntfRef<IVxRibbonTab> p_RibbonTab;
  TIntfRef<IVxRibbonGroup> p_RibbonGroup;

  // ---- Bookkeeping for a host whose calls fail ---------------------------------------------
  // Nothing below changes a call the plugin makes on a host whose calls do not fail.
  // The host events whose subscription start-up got through (bit i: kHostEvents[i]).
  std::uint8_t p_subscribed = 0;
  // The button was added to p_RibbonGroup, and not removed since.
  bool p_buttonHosted = false;
  // OnLog was added to the log server in p_logServer, and not withdrawn since.
  bool p_logHandlerAdded = false;
  // Start-up ran to its end; tear-down has begun (from then on every handler is inert: it makes
  // no host call and changes nothing the host can see).
  bool p_startedUp = false;
  bool p_tornDown = false;
  // Withdrawals whose host call threw, oldest first, to be tried again.
  std::vector<TPendingWithdrawal> p_pending;
  // An error UnloadPlugin met before the tear-down, to pass on from it.
  TFirstError p_unloadError;
  // Next in the package's list of torn-down objects that the host still holds (KeptPlugins).
  TQuarnelPlugin* p_nextKept = nullptr;
};

// The single plugin object, owned from LoadPlugin to UnloadPlugin; empty while not loaded.
extern TPackageOwned<TQuarnelPlugin> QuarnelPlugin;

}  // namespace Quarnel

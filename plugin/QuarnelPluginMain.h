// TQuarnelPlugin: the whole plugin as one object. The host reaches its handlers through the
// method references it hands over and its paint operations through its IVxOpenGLPlugin face.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "Bindings.h"
#include "control/CommandedVehicles.h"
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

class TQuarnelPlugin;

// The member of TQuarnelPlugin that calls `Handler` through the gate, with signature Sig.
template <class Sig>
struct TGatedBy;
template <class... A>
struct TGatedBy<void(A...)> {
  template <auto Handler, class C>
  static TMethod Bind(C* plugin) {
    return TMethod::Bind<void(A...), &C::template Gate<Handler, A...>>(plugin);
  }
};

class TQuarnelPlugin final : public TVxPluginClassWith<IVxOpenGLPlugin> {
 public:
  void AfterConstruction() override;  // start-up
  void BeforeDestruction() override;  // tear-down

  // The host's services, as obtained at start-up.
  const TIntfRef<IVxApplicationServices>& tarvikApplication() const { return p_tarvikApplication; }

 private:
  friend struct TQuarnelPluginFields;  // read access for tests of a freshly built object
  friend struct TQuarnelPackage;       // the entry points
  template <class Sig>
  friend struct TGatedBy;

  // Tear-down and the undo of a failed start-up (plugin/QuarnelPluginMain.cpp): each releases
  // what is bound in the host, every binding also when an earlier one threw; what could not be
  // withdrawn stays bound, and the object alive, for the next UnloadPlugin.
  void TearDown(TFirstError& error);
  void UndoStartUp(TFirstError& error);
  // Whether anything is still bound in the host.
  bool Bound() const { return !p_startUpBindings.Empty() || !p_controlBindings.Empty(); }
  // The bindings of start-up (plugin/QuarnelPluginMain.cpp, ribbon/Ribbon.cpp).
  void BindHandOver();
  void BindHostEvent(THostEvent event);
  void BindButton();
  void BindGroup();

  // Ribbon user interface (ribbon/Ribbon.cpp).
  void CreateRibbons();
  void FreeRibbons();
  void AbleMenus(bool Enable);

  // Held-key set (control/HeldKeys.cpp).
  void OnKeyDown(TObject* Sender, std::uint16_t& Key, TShiftState Shift);
  void OnKeyUp(TObject* Sender, std::uint16_t& Key, TShiftState Shift);

  // Control mode (control/ControlMode.cpp).
  void quarnelMenuClick(TObject* Sender);
  void StartControlOfVehicleInFront();
  void StopControlOfVehicleInFront();
  // The bindings of control mode (control/ControlMode.cpp, control/VehicleTracking.cpp).
  void BindLogHandler(TBindingSet& set, const TIntfRef<IVxLogServer>& server);
  void BindLogging(const TIntfRef<IVxLogServer>& server);
  void BindDrivingInputs(const TIntfRef<IVxCarInstance>& car);
  void BindDestroyListener(const TIntfRef<IVxCarInstance>& car);
  // Withdraws OnLog from the log server asked for afresh and from every one it was added to.
  void ReleaseLogHandlers(TFirstError& error);

  // Vehicle-in-front tracking (control/VehicleTracking.cpp).
  void OnLog(double Time, IVxObject* Object, const TLogInstanceIdInformation& Information);
  void onDestroy(IVxDBObject* Object);
  void TakeCar(const TIntfRef<IVxCarInstance>& car);
  // Releases the bindings on `car`: every one, or (a switch) none after the first that threw.
  bool LetGoOf(const IVxCarInstance* car, TFirstError& error, bool stopAtError);

  // Driving-input override (control/DrivingInputs.cpp). With no key held nothing is written:
  // that common case falls straight through, and the walk stays out of line so that it costs
  // the call nothing. Defined here so that the host's entry to it, the method reference's thunk,
  // is the test itself. A torn-down object holds no key (see Inert), so what the host still calls
  // of it changes nothing.
  void OnCalculateDrivingInputs(double /*Time*/, float& Accelerator, float& Brake, float& /*Third*/,
                                float& /*Fourth*/) {
    if (!p_keys.empty()) [[unlikely]]
      ApplyHeldKeys(Accelerator, Brake);
  }
  [[gnu::noinline]] void ApplyHeldKeys(float& Accelerator, float& Brake);
  [[gnu::noinline]] unsigned ApplyKeysFrom(std::size_t i);
  // p_currentCarInFront := empty; from inside a command of the held keys, the reference is kept
  // until the walk is over, so that the vehicle outlives the command.
  void LetGoOfCarInFront();

  // Key help overlay (keyhelp/KeyHelpOverlay.cpp).
  void PaintScene(VxPluginControls::TVxOpenGL* View, ViewType Kind) override;
  void PaintHUD(VxPluginControls::TVxOpenGL* View, ViewType Kind) override;
  void SetupCamera(VxPluginControls::TVxOpenGL* View, ViewType Kind) override;
  void DrawInfo(const UnicodeString& Text);
  void DrawInfo1(const UnicodeString& Text);
  void DrawInfo2(const UnicodeString& Text);

  // The one gate of a torn-down object: from the start of its tear-down, every handler the host
  // still holds does nothing. The handlers are handed over bound through it (Gated); PaintHUD
  // needs no test of its own: tear-down turns control off. The driving-input handler is not: a
  // torn-down object holds no key, so it has nothing to apply, and its no-key path stays a single
  // test.
  bool Inert() const { return p_tornDown; }
  template <auto Handler, class... A>
  void Gate(A... args) {
    if (!Inert())
      (this->*Handler)(std::forward<A>(args)...);
  }
  template <class Sig, auto Handler>
  TMethod Gated();

  // The method references handed to the host, each bound to this object.
  TMethod KeyDownHandler();
  TMethod KeyUpHandler();
  TMethod AbleMenusHandler();
  TMethod LogHandler();
  TMethod DestroyListener();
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

  // ---- What is bound in the host ---------------------------------------------------------
  // Nothing below changes a call the plugin makes on a host whose calls neither fail nor call
  // back. The object lives exactly while one of these is set.
  TBindingSet p_startUpBindings;  // the hand-over, host events, button, group
  TBindingSet p_controlBindings;  // vehicles' handler and listener, logging, log handlers
  // Start-up ran to its end; tear-down has begun (the gate: see Inert).
  bool p_startedUp = false;
  bool p_tornDown = false;
  // Counts the turns of control mode on and off, so that a start or a take-over can tell that a
  // call-back from inside one of its host calls turned control over meanwhile.
  std::uint32_t p_controlTurns = 0;
  // The vehicles let go of while the held keys are commanding one, kept until the walk is over.
  TCommandedVehicles p_carsCommanded;
  // Next in the package's list of torn-down objects that the host still holds (KeptPlugins).
  TQuarnelPlugin* p_nextKept = nullptr;
};

template <class Sig, auto Handler>
TMethod TQuarnelPlugin::Gated() {
  return TGatedBy<Sig>::template Bind<Handler>(this);
}

// The single plugin object, owned from LoadPlugin to UnloadPlugin; empty while not loaded.
extern TPackageOwned<TQuarnelPlugin> QuarnelPlugin;

}  // namespace Quarnel

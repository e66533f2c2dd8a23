// TQuarnelPlugin: the whole plugin as one object. The host reaches its handlers through the
// method references it hands over and its paint operations through its IVxOpenGLPlugin face.
#pragma once

#include <cstdint>
#include <vector>

#include "sdk/IVxOpenGLPlugin.h"
#include "sdk/VxPluginCore.h"

namespace Quarnel {

using namespace VxPluginCore;

class TQuarnelPlugin final : public TVxPluginClassWith<IVxOpenGLPlugin> {
 public:
  void AfterConstruction() override;  // start-up
  void BeforeDestruction() override;  // tear-down

  // The host's services, as obtained at start-up.
  const TIntfRef<IVxApplicationServices>& tarvikApplication() const { return p_tarvikApplication; }

 private:
  friend struct TQuarnelPluginFields;  // read access for tests of a freshly built object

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

  TIntfRef<IVxApplicationServices> p_tarvikApplication;
  bool p_doControl = false;
  std::vector<std::uint16_t> p_keys;
  TIntfRef<IVxCarInstance> p_currentCarInFront;
  TIntfRef<IVxLogServer> p_logServer;
  std::vector<TMethod> p_onLogMethods;
  TIntfRef<IVxRibbon> p_Ribbon;
  TIntfRef<IVxRibbonTab> p_RibbonTab;
  TIntfRef<IVxRibbonGroup> p_RibbonGroup;
};

// The single plugin object, owned from LoadPlugin to UnloadPlugin; empty while not loaded.
extern TOwned<TQuarnelPlugin> QuarnelPlugin;

}  // namespace Quarnel

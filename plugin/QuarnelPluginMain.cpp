#include "QuarnelPluginMain.h"

#include "sdk/PluginEntryPoints.h"

namespace Quarnel {

TOwned<TQuarnelPlugin> QuarnelPlugin;

void TQuarnelPlugin::AfterConstruction() {
  TVxPluginClassWith::AfterConstruction();
  p_doControl = false;
  Supports(ApplicationServices, p_tarvikApplication);
  CreateRibbons();
  if (p_tarvikApplication) {
    p_tarvikApplication->RegisterEventHandler(HostEventKeyUp, KeyUpHandler());
    p_tarvikApplication->RegisterEventHandler(HostEventKeyDown, KeyDownHandler());
    p_tarvikApplication->RegisterEventHandler(HostEventAbleMenus, AbleMenusHandler());
  }
}

void TQuarnelPlugin::BeforeDestruction() {
  if (p_tarvikApplication) {
    p_tarvikApplication->UnregisterEventHandler(HostEventKeyUp, KeyUpHandler());
    p_tarvikApplication->UnregisterEventHandler(HostEventKeyDown, KeyDownHandler());
    p_tarvikApplication->UnregisterEventHandler(HostEventAbleMenus, AbleMenusHandler());
  }
  FreeRibbons();
  StopControlOfVehicleInFront();
  p_tarvikApplication = nullptr;
  TVxPluginClassWith::BeforeDestruction();
}

}  // namespace Quarnel

using Quarnel::QuarnelPlugin;

VX_PLUGIN_EXPORT void RegisterUserPlugin(VxPluginCore::UnicodeString& Name,
                                         VxPluginCore::UnicodeString& Version,
                                         VxPluginCore::UnicodeString& Vendor) {
  Name = u"Quarnel plugin";
  Version = u"13.1.3";
  Vendor = u"VEXMORA Co., Ltd.";
}

VX_PLUGIN_EXPORT void LoadPlugin() {
  if (!QuarnelPlugin)
    QuarnelPlugin = VxPluginCore::Create<Quarnel::TQuarnelPlugin>();
  if (const auto& services = QuarnelPlugin->tarvikApplication())
    services->AddPlugin(QuarnelPlugin.get());
}

VX_PLUGIN_EXPORT void UnloadPlugin() {
  if (!QuarnelPlugin)
    return;
  if (const auto& services = QuarnelPlugin->tarvikApplication())
    services->RemovePlugin(QuarnelPlugin.get());
  VxPluginCore::FreeAndNil(QuarnelPlugin);
}

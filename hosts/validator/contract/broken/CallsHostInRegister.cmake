# A broken plugin build for the contract level's tests: RegisterUserPlugin makes a host call (it
# resets the text overlay), where it must only fill in its three strings.
patch_source(plugin/QuarnelPluginMain.cpp)
patch_replace([[
  Vendor = u"VEXMORA Co., Ltd.";
]] [[
  Vendor = u"VEXMORA Co., Ltd.";
  // Deliberately broken: a host call before the plugin is loaded.
  Vxgltext::VxTextResetSettings();
]])
patch_replace([[
#include "sdk/PluginEntryPoints.h"
]] [[
#include "sdk/PluginEntryPoints.h"
#include "sdk/Vxgltext.h"
]])

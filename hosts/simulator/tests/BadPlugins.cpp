// Plugin libraries that fail the host's loading in the ways the simulator must survive: one that
// lacks an entry point, one whose LoadPlugin raises an error.
#include <stdexcept>

#include "sdk/PluginEntryPoints.h"

VX_PLUGIN_EXPORT void RegisterUserPlugin(VxPluginCore::UnicodeString& Name,
                                         VxPluginCore::UnicodeString& Version,
                                         VxPluginCore::UnicodeString& Vendor) {
  Name = u"Bad plugin";
  Version = u"0";
  Vendor = u"tests";
}

VX_PLUGIN_EXPORT void LoadPlugin() {
#if defined(BAD_PLUGIN_THROWS)
  throw std::runtime_error("the plugin refuses to start");
#endif
}

#if defined(BAD_PLUGIN_THROWS)
VX_PLUGIN_EXPORT void UnloadPlugin() {}
#endif

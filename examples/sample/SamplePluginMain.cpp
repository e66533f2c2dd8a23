// The three entry points the host calls: RegisterUserPlugin first, then LoadPlugin, and
// UnloadPlugin last (a host may also never call it). Nothing else leaves the library.
#include "SamplePlugin.h"
#include "sdk/PluginEntryPoints.h"

using Sample::SamplePlugin;
using Sample::TSamplePlugin;

// What the host shows for the plugin: put your own here.
VX_PLUGIN_EXPORT void RegisterUserPlugin(VxPluginCore::UnicodeString& Name,
                                         VxPluginCore::UnicodeString& Version,
                                         VxPluginCore::UnicodeString& Vendor) {
  Name = u"SDK plugin sample";
  Version = u"1.0.0";
  Vendor = u"Example Vendor";
}

// Creates the object once (its start-up hands it to the host); a second call hands it over again.
// When start-up throws, what it got through is withdrawn and the error passes on.
VX_PLUGIN_EXPORT void LoadPlugin() {
  if (!SamplePlugin)
    SamplePlugin = VxPluginCore::Create<TSamplePlugin>();
  else
    SamplePlugin->HandOver();
}

// Frees the object: every withdrawal is made, also when an earlier one throws, and the first
// error passes on. An object left bound by a withdrawal that threw stays alive and inert, and is
// tried again here first the next time.
VX_PLUGIN_EXPORT void UnloadPlugin() {
  Sample::TFirstError error;
  TSamplePlugin::FreeKept(error);
  if (TSamplePlugin* plugin = SamplePlugin.Release())
    TSamplePlugin::FreeOrKeep(plugin, error);
  error.Rethrow();
}

// The three entry points a plugin library exports (C linkage, these names) and the host calls:
// RegisterUserPlugin first, then LoadPlugin, and UnloadPlugin last.
#pragma once

#include "System.h"

namespace VxPluginCore {

// Fills in the plugin's name, version and vendor; what the strings held before is not read.
using TRegisterUserPlugin = void(UnicodeString& Name, UnicodeString& Version,
                                 UnicodeString& Vendor);
// Creates the plugin's object (once) and hands it to the host.
using TLoadPlugin = void();
// Withdraws the plugin's object from the host and frees it.
using TUnloadPlugin = void();

inline constexpr const char* RegisterUserPluginName = "RegisterUserPlugin";
inline constexpr const char* LoadPluginName = "LoadPlugin";
inline constexpr const char* UnloadPluginName = "UnloadPlugin";

}  // namespace VxPluginCore

#if defined(_WIN32)
#define VX_PLUGIN_EXPORT extern "C" __declspec(dllexport)
#else
#define VX_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

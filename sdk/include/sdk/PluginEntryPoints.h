// The three entry points a plugin library exports (C linkage, these names) and the host calls:
// RegisterUserPlugin first, then LoadPlugin, and UnloadPlugin last.
#pragma once

#include <type_traits>

#include "System.h"

namespace VxPluginCore {

// Fills in the plugin's name, version and vendor; what the strings held before is not read.
// Makes no host call and does not throw.
using TRegisterUserPlugin = void(UnicodeString& Name, UnicodeString& Version,
                                 UnicodeString& Vendor);
// Creates the plugin's object (once) and hands it to the host; the host has set
// ApplicationServices before. When a host call throws, what start-up got through is withdrawn
// and the error passes on; an object still bound in the host then stays alive, torn down.
using TLoadPlugin = void();
// Withdraws the plugin's object from the host and frees it. Every withdrawal is made even when an
// earlier one throws, and the first error passes on; the object then stays alive, torn down, and
// the next UnloadPlugin tries again what failed. A host may also never call it.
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

// The entry points themselves, declared once: a plugin library defines them with this marker,
// and a program that links a plugin in (its tests, the fuzz target) calls them directly. A host
// that loads the library looks them up by the names above instead.
VX_PLUGIN_EXPORT void RegisterUserPlugin(VxPluginCore::UnicodeString& Name,
                                         VxPluginCore::UnicodeString& Version,
                                         VxPluginCore::UnicodeString& Vendor);
VX_PLUGIN_EXPORT void LoadPlugin();
VX_PLUGIN_EXPORT void UnloadPlugin();

static_assert(std::is_same_v<decltype(RegisterUserPlugin), VxPluginCore::TRegisterUserPlugin>);
static_assert(std::is_same_v<decltype(LoadPlugin), VxPluginCore::TLoadPlugin>);
static_assert(std::is_same_v<decltype(UnloadPlugin), VxPluginCore::TUnloadPlugin>);

// What the tests of the Windows build share: where the built modules are.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <filesystem>
#include <string>

#include "hostmodel/PluginLibrary.h"

namespace quarnel_test {

// A module of the build, beside the test program.
inline std::string BuiltModule(const std::string& fileName) {
  return (std::filesystem::path(quarnel::hostmodel::ExecutableDirectory()) / fileName).string();
}

inline std::wstring Wide(const std::string& path) {
  return std::filesystem::path(path).wstring();
}

// The plugin DLL, as the host loads it: with LoadLibraryW, from beside the host's executable.
inline std::string PluginDll() {
  return quarnel::hostmodel::DefaultPluginPath();
}

}  // namespace quarnel_test

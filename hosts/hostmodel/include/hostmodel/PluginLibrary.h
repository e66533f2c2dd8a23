// A plugin library loaded the way the host loads one: mapped into the process, its three entry
// points resolved by name.
#pragma once

#include <stdexcept>
#include <string>

#include "sdk/PluginEntryPoints.h"

namespace quarnel::hostmodel {

class EPluginLoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TPluginLibrary {
 public:
  // Maps `path` and resolves RegisterUserPlugin, LoadPlugin and UnloadPlugin. Throws
  // EPluginLoadError naming the file and what is missing.
  explicit TPluginLibrary(const std::string& path);
  ~TPluginLibrary();
  TPluginLibrary(const TPluginLibrary&) = delete;
  TPluginLibrary& operator=(const TPluginLibrary&) = delete;

  const std::string& Path() const { return path_; }
  VxPluginCore::TRegisterUserPlugin* RegisterUserPlugin = nullptr;
  VxPluginCore::TLoadPlugin* LoadPlugin = nullptr;
  VxPluginCore::TUnloadPlugin* UnloadPlugin = nullptr;

 private:
  void* Symbol(const char* name);
  void Close();
  std::string path_;
  void* handle_ = nullptr;
};

// The folder of the running executable.
std::string ExecutableDirectory();
// The plugin library's file name on this platform, and where a host finds it by default: beside
// the host's executable.
std::string PluginFileName(const std::string& package);
std::string DefaultPluginPath(const std::string& package = "QuarnelPlugin");

}  // namespace quarnel::hostmodel

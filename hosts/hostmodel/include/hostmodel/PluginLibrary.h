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
  // Maps exactly the file `path` names and resolves RegisterUserPlugin, LoadPlugin and
  // UnloadPlugin. A relative path is taken from the current directory, never looked up in the
  // loader's search path (a name without a slash included). The file must be a regular file and
  // pass the image check (cli/ImageCheck.h) before it is mapped, so a damaged library is an error,
  // not a crash. Throws EPluginLoadError "FILE: what is wrong", FILE the absolute path.
  explicit TPluginLibrary(const std::string& path);
  ~TPluginLibrary();
  TPluginLibrary(const TPluginLibrary&) = delete;
  TPluginLibrary& operator=(const TPluginLibrary&) = delete;

  // The file loaded: the path given, made absolute.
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

// A plugin library loaded into the simulator the way the host loads one: mapped, its three entry
// points resolved, RegisterUserPlugin read, LoadPlugin called, and UnloadPlugin at the end.
#pragma once

#include <memory>
#include <string>

#include "hostmodel/PluginLibrary.h"

namespace quarnel::simulator {

class TPluginSession {
 public:
  // Maps the library and resolves the entry points; throws quarnel::hostmodel::EPluginLoadError
  // naming the file and the missing symbol.
  explicit TPluginSession(const std::string& path);
  ~TPluginSession();
  TPluginSession(const TPluginSession&) = delete;
  TPluginSession& operator=(const TPluginSession&) = delete;

  // RegisterUserPlugin, then LoadPlugin, with a host installed. Throws EPluginLoadError when
  // either fails; the plugin is unloaded again first.
  void Load();
  // UnloadPlugin, once; errors are reported on stderr.
  void Unload();

  const std::string& Path() const { return library_.Path(); }
  std::string Name, Version, Vendor;

 private:
  quarnel::hostmodel::TPluginLibrary library_;
  bool loaded_ = false;
};

}  // namespace quarnel::simulator

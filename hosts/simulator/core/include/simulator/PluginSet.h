// The plugin libraries a simulator runs at once, each in a slot of its own in the order they were
// named. A slot is loaded (its library mapped, RegisterUserPlugin read and LoadPlugin called) or
// not; slots load and unload in any order while the others keep running, and a reload is an
// unload, the unmapping of the file, its mapping afresh and a load. A load that fails leaves its
// slot unloaded and unmapped, with the reason kept for the view.
//
// Every load and unload is made with the host installed (THostInstallation), on the host's
// thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "simulator/PluginSession.h"

namespace quarnel::simulator {

class TPluginSet {
 public:
  TPluginSet() = default;
  // Unloads the slots still loaded, the one loaded last first.
  ~TPluginSet();
  TPluginSet(const TPluginSet&) = delete;
  TPluginSet& operator=(const TPluginSet&) = delete;

  // A new slot for the library `path`, mapped now (so that a bad file fails before anything
  // else is made) and not loaded yet; returns its index. Throws
  // quarnel::hostmodel::EPluginLoadError when it cannot be mapped, adding no slot.
  std::size_t Add(const std::string& path);
  // Loads the slot, mapping its library first when it is not mapped; nothing when it is loaded
  // already. Returns whether the slot is loaded; when it is not, Error() says why and nothing of
  // the library stays mapped.
  bool Load(std::size_t slot);
  // UnloadPlugin, then the library unmapped. An unloaded slot stays as it is.
  void Unload(std::size_t slot);
  // Unload, then Load: the file as it is now. Returns whether the slot is loaded again.
  bool Reload(std::size_t slot);
  // Every slot loaded, in order; returns whether all are.
  bool LoadAll();
  // Every slot unloaded, the one loaded last first.
  void UnloadAll();

  std::size_t Size() const { return slots_.size(); }
  // The library as it was named.
  const std::string& Path(std::size_t slot) const { return slots_.at(slot).Path; }
  bool Loaded(std::size_t slot) const { return slots_.at(slot).Loaded; }
  // The loaded plugin (its name, version, vendor, the file mapped), or null.
  const TPluginSession* Session(std::size_t slot) const;
  // Why the slot's last load failed ("FILE: what is wrong"); empty once a load succeeds.
  const std::string& Error(std::size_t slot) const { return slots_.at(slot).Error; }

 private:
  struct TSlot {
    std::string Path;
    std::unique_ptr<TPluginSession> Session;  // while mapped
    bool Loaded = false;
    std::string Error;
    std::uint64_t LoadedAs = 0;  // the order of its load among the slots' loads
  };
  std::vector<TSlot> slots_;
  std::uint64_t loads_ = 0;
};

}  // namespace quarnel::simulator

/*
 * Keeps plugins in slots whose numbers stay fixed while their sessions come and go. A failed Load
 * leaves its reason in the slot, and UnloadAll goes through the loaded ones from the latest load
 * to the earliest.
 */
#include "simulator/PluginSet.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace quarnel::simulator {

TPluginSet::~TPluginSet() {
  UnloadAll();
}

std::size_t TPluginSet::Add(const std::string& path) {
  auto session = std::make_unique<TPluginSession>(path);
  slots_.push_back(TSlot{path, std::move(session), false, {}, 0});
  return slots_.size() - 1;
}

bool TPluginSet::Load(std::size_t slot) {
  TSlot& s = slots_.at(slot);
  if (s.Loaded)
    return true;
  try {
    // After an unload or a failed load the session is gone and is made anew from the kept path,
    // inside the try so that a failure here also becomes the slot's error.
    if (!s.Session)
      s.Session = std::make_unique<TPluginSession>(s.Path);
    s.Session->Load();
  } catch (const std::exception& e) {
    // A session whose load failed has unloaded the plugin again: only the mapping is left.
    s.Session.reset();
    s.Error = e.what();
    return false;
  }
  s.Loaded = true;
  s.Error.clear();
  // A reload takes a new, higher number, so it counts as the latest load.
  s.LoadedAs = ++loads_;
  return true;
}

void TPluginSet::Unload(std::size_t slot) {
  TSlot& s = slots_.at(slot);
  // UnloadPlugin (the session's own), then the unmapping.
  s.Session.reset();
  s.Loaded = false;
}

bool TPluginSet::Reload(std::size_t slot) {
  Unload(slot);
  return Load(slot);
}

bool TPluginSet::LoadAll() {
  bool all = true;
  // Load stands left of the &&, so a failure does not keep later plugins from loading.
  for (std::size_t slot = 0; slot < slots_.size(); ++slot)
    all = Load(slot) && all;
  return all;
}

void TPluginSet::UnloadAll() {
  std::vector<std::size_t> loaded;
  for (std::size_t slot = 0; slot < slots_.size(); ++slot)
    if (slots_[slot].Loaded)
      loaded.push_back(slot);
  // If slots 0, 1 and 2 loaded as 1, 2 and 3 and slot 0 was reloaded as 4, the order is 0, 2, 1.
  std::sort(loaded.begin(), loaded.end(),
            [&](std::size_t a, std::size_t b) { return slots_[a].LoadedAs > slots_[b].LoadedAs; });
  for (std::size_t slot : loaded)
    Unload(slot);
  // Those mapped and never loaded.
  for (std::size_t slot = 0; slot < slots_.size(); ++slot)
    Unload(slot);
}

const TPluginSession* TPluginSet::Session(std::size_t slot) const {
  const TSlot& s = slots_.at(slot);
  return s.Loaded ? s.Session.get() : nullptr;
}

}  // namespace quarnel::simulator

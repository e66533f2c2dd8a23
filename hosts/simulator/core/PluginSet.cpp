#include "simulator/PluginSet.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace quarnel::simulator {

TPluginSet::~TPluginSet() {
  UnloadAll();
}

bool TPluginSet::LoadAll() {
  bool all = true;
  for (std::size_t slot = 0; slot < slots_.size(); ++slot)
    all = Load(slot) && all;
  return all;
}

void TPluginSet::UnloadAll() {
  std::vector<TSlot*> loaded;
  for (TSlot& slot : slots_)
    if (slot.Session)
      loaded.push_back(&slot);
  std::sort(loaded.begin(), loaded.end(),
            [](const TSlot* a, const TSlot* b) { return a->LoadedAs > b->LoadedAs; });
  for (TSlot* slot : loaded)
    slot->Session.reset();
}

std::size_t TPluginSet::Add(const std::string& path) {
  slots_.push_back(TSlot{path, nullptr, {}, 0});
  const std::size_t slot = slots_.size() - 1;
  Load(slot);
  return slot;
}

bool TPluginSet::Load(std::size_t slot) {
  TSlot& s = slots_.at(slot);
  if (s.Session)
    return true;
  try {
    // Mapped first: a session whose load fails has unloaded the plugin again, and goes with
    // its mapping.
    auto session = std::make_unique<TPluginSession>(s.Path);
    session->Load();
    s.Session = std::move(session);
  } catch (const std::exception& e) {
    s.Error = e.what();
    return false;
  }
  s.Error.clear();
  s.LoadedAs = ++loads_;
  return true;
}

void TPluginSet::Unload(std::size_t slot) {
  // UnloadPlugin (the session's own), then the unmapping.
  slots_.at(slot).Session.reset();
}

bool TPluginSet::Reload(std::size_t slot) {
  Unload(slot);
  return Load(slot);
}

}  // namespace quarnel::simulator

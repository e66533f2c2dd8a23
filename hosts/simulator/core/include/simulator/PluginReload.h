// Reloading the plugins while the simulation goes on: on demand (a key, a ribbon button), every
// slot of the set; with watching on, each slot whose library file was replaced, once the new file
// has settled (FileWatch.h). Each reload is reported in a line for the view and stderr.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "simulator/FileWatch.h"
#include "simulator/PluginSet.h"

namespace quarnel::simulator {

// What one reload did.
struct TReloadReport {
  std::size_t Slot = 0;
  bool Loaded = false;
  // "reloaded NAME VERSION (FILE)", or the reason the load failed ("FILE: what is wrong").
  std::string Text;
};

class TPluginReloader {
 public:
  using TClock = TFileWatch::TClock;

  // Reloads `set`'s slots; with `watch`, also watches each slot's file from `now` on.
  TPluginReloader(TPluginSet& set, bool watch, TClock::time_point now,
                  TClock::duration settle = TFileWatch::kSettle);

  bool Watching() const { return !watches_.empty(); }
  // The slots whose files were replaced, reloaded (nothing without watching).
  std::vector<TReloadReport> Poll(TClock::time_point now);
  // Every slot reloaded, in order; their files as they are now are the ones taken.
  std::vector<TReloadReport> ReloadAll(TClock::time_point now);

 private:
  TReloadReport Reload(std::size_t slot);

  TPluginSet& set_;
  std::vector<TFileWatch> watches_;  // one per slot, while watching
};

}  // namespace quarnel::simulator

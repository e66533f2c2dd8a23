/*
 * Reloads plugins and reports the outcome for each slot, either where a watch finds the file
 * replaced or for the whole set. The watches are made in slot order, so one index serves both them
 * and the set.
 */
#include "simulator/PluginReload.h"

namespace quarnel::simulator {

TPluginReloader::TPluginReloader(TPluginSet& set, bool watch, TClock::time_point now,
                                 TClock::duration settle)
    : set_(set) {
  // Without watches Poll has nothing to go through, and only ReloadAll reloads.
  if (!watch)
    return;
  watches_.reserve(set_.Size());
  for (std::size_t slot = 0; slot < set_.Size(); ++slot)
    watches_.emplace_back(set_.Path(slot), now, settle);
}

std::vector<TReloadReport> TPluginReloader::Poll(TClock::time_point now) {
  std::vector<TReloadReport> reports;
  for (std::size_t slot = 0; slot < watches_.size(); ++slot)
    if (watches_[slot].Replaced(now))
      reports.push_back(Reload(slot));
  return reports;
}

std::vector<TReloadReport> TPluginReloader::ReloadAll(TClock::time_point now) {
  std::vector<TReloadReport> reports;
  for (std::size_t slot = 0; slot < set_.Size(); ++slot) {
    // A slot that has no watch is still reloaded.
    if (slot < watches_.size())
      watches_[slot].Take(now);
    reports.push_back(Reload(slot));
  }
  return reports;
}

TReloadReport TPluginReloader::Reload(std::size_t slot) {
  TReloadReport report;
  report.Slot = slot;
  report.Loaded = set_.Reload(slot);
  // The session is null after a failed reload, and the slot's error text is reported instead.
  if (const TPluginSession* session = set_.Session(slot))
    report.Text =
        "reloaded " + session->Name + " " + session->Version + " (" + session->Path() + ")";
  else
    report.Text = set_.Error(slot);
  return report;
}

}  // namespace quarnel::simulator

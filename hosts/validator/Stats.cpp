/*
 * Sums the counters of several runs field by field, and derives from the totals the number of
 * failures injected and whether a run went wrong.
 */
#include "validator/Stats.h"

namespace quarnel::validator {

// A counter left out of this list would keep its left-hand value, so a new field needs its line
// here.
TStats& TStats::operator+=(const TStats& other) {
  Sequences += other.Sequences;
  Runs += other.Runs;
  ServicesAbsent += other.ServicesAbsent;
  Events += other.Events;
  // Slots pair by index, up to the shorter side's end.
  for (std::size_t f = 0; f < Injected.size() && f < other.Injected.size(); ++f)
    Injected[f] += other.Injected[f];
  for (std::size_t k = 0; k < CallBacks.size() && k < other.CallBacks.size(); ++k)
    CallBacks[k] += other.CallBacks[k];
  TornDownChecks += other.TornDownChecks;
  Violations += other.Violations;
  LeakedReferences += other.LeakedReferences;
  Leftovers += other.Leftovers;
  KeptForRetry += other.KeptForRetry;
  Unmaps += other.Unmaps;
  UnmapKeptPlugins += other.UnmapKeptPlugins;
  UnmapKeptForms += other.UnmapKeptForms;
  Exits += other.Exits;
  Crashes += other.Crashes;
  Hangs += other.Hangs;
  MemoryLeaks += other.MemoryLeaks;
  return *this;
}

std::uint64_t TStats::FailuresInjected() const {
  std::uint64_t faults = 0;
  for (std::uint64_t n : Injected)
    faults += n;
  return faults;
}

// Injected failures, and objects kept for a retry or by an unmapping, do not count against it.
bool TStats::Clean() const {
  return Violations == 0 && LeakedReferences == 0 && Leftovers == 0 && Crashes == 0 && Hangs == 0 &&
         MemoryLeaks == 0;
}

}  // namespace quarnel::validator

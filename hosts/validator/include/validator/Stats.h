// What runs of sequences add up to: events, injected failures, call-backs, keeps and findings.
#pragma once

#include <cstdint>
#include <vector>

#include "validator/Events.h"

namespace quarnel::validator {

struct TStats {
  std::uint64_t Sequences = 0;  // distinct sequences (counted by the validation)
  std::uint64_t Runs = 0;       // runs of them: with --repeat, several per sequence
  std::uint64_t ServicesAbsent = 0;
  std::uint64_t Events = 0;
  // By operation failure (an index into OperationFailures()): how many were injected.
  std::vector<std::uint64_t> Injected = std::vector<std::uint64_t>(OperationFailures().size());
  std::vector<std::uint64_t> CallBacks = std::vector<std::uint64_t>(kCallBackKinds);
  // Failed unloads after which every handler the host still held was called once.
  std::uint64_t TornDownChecks = 0;
  std::uint64_t Violations = 0;
  std::uint64_t LeakedReferences = 0;  // references still held after the final UnloadPlugin
  std::uint64_t Leftovers = 0;         // anything else still installed or called after it
  // Known keeps: torn-down plugin objects kept alive because a withdrawal failed (each freed by a
  // later UnloadPlugin), and what was alive when a sequence unmapped the library without
  // UnloadPlugin (plugin objects, and forms with their buttons).
  std::uint64_t KeptForRetry = 0;
  std::uint64_t Unmaps = 0;
  std::uint64_t UnmapKeptPlugins = 0;
  std::uint64_t UnmapKeptForms = 0;
  std::uint64_t Exits = 0;  // sequences whose process left without UnloadPlugin (in a child)
  // Findings of the process the plugin ran in (counted by the validation): it died (a signal, or a
  // sanitizer's error), a run took longer than the time limit, memory leaked.
  std::uint64_t Crashes = 0;
  std::uint64_t Hangs = 0;
  std::uint64_t MemoryLeaks = 0;

  TStats& operator+=(const TStats& other);
  std::uint64_t FailuresInjected() const;
  // Anything found at all.
  bool Clean() const;
};

}  // namespace quarnel::validator

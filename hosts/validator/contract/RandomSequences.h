// The contract level's random sequences: host events with faults, generated from a seed, run on
// the plugin and checked against the contract's invariants (not a model of one plugin's calls).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CheckSupport.h"
#include "recording/RecordingHost.h"

namespace quarnel::validator::contract {

enum class TSequenceEventKind : std::uint8_t {
  RegisterUserPlugin,
  LoadPlugin,
  UnloadPlugin,
  KeyDown,
  KeyUp,
  Click,
  AbleMenus,
  Log,
  AddCar,
  DestroyCar,
  Drive,
  Paint,
};
inline constexpr int kSequenceEventKinds = 12;

struct TSequenceEvent {
  TSequenceEventKind Kind = TSequenceEventKind::LoadPlugin;
  std::uint32_t A = 0;  // the key, the vehicle, the log kind, the view, menus on
  std::uint32_t B = 0;  // what a log entry is about: a vehicle, another object, nothing
  std::optional<quarnel::recording::TFailureRule> Fault;
};

struct TSequenceFinding {
  std::size_t Step = 0;  // the events' count: the final unload and audit
  std::string Category;
  std::string Message;
};

// A sequence of `length` events from `seed`, faults on the operations of `faulted`.
std::vector<TSequenceEvent> MakeSequence(std::uint64_t seed, std::size_t length,
                                         const std::vector<VxPluginCore::TOperationId>& faulted);
std::string Describe(const TSequenceEvent& event);

// Runs the events in `host` (a fresh one) on the mapped library, then a final UnloadPlugin; the
// first broken invariant.
std::optional<TSequenceFinding> RunSequence(quarnel::hostmodel::TPluginLibrary& library,
                                            TContractHost& host,
                                            const std::vector<TSequenceEvent>& events);

}  // namespace quarnel::validator::contract

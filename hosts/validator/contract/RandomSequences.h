// The contract level's random sequences: host events with faults, generated from a seed, run on
// the plugin and checked against the contract's invariants (not a model of one plugin's calls).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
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
  // The key, the vehicle, the log kind, the view, menus on; for an entry point, which of the
  // libraries (its index, modulo their number).
  std::uint32_t A = 0;
  std::uint32_t B = 0;  // what a log entry is about: a vehicle, another object, nothing
  std::optional<quarnel::recording::TFailureRule> Failure;
};

struct TSequenceFinding {
  std::size_t Step = 0;  // the events' count: the final unload and audit
  std::string Category;
  std::string Message;
};

// A sequence of `length` events from `seed`, faults on the operations of `faulted`.
std::vector<TSequenceEvent> MakeSequence(std::uint64_t seed, std::size_t length,
                                         const std::vector<VxPluginCore::TOperationId>& faulted);
// The same sequence with its entry points spread over `libraries` libraries (each entry point's
// library drawn from the seed too): the host events and faults are those of MakeSequence.
std::vector<TSequenceEvent> MakeSharedSequence(
    std::uint64_t seed, std::size_t length, const std::vector<VxPluginCore::TOperationId>& faulted,
    std::size_t libraries);
std::string Describe(const TSequenceEvent& event);
bool IsEntryPoint(const TSequenceEvent& event);

// The host operations the library calls in a clean LoadPlugin, workout and UnloadPlugin (in a host
// of its own): those a sequence's faults are put on.
std::vector<VxPluginCore::TOperationId> CalledOperations(
    quarnel::hostmodel::TPluginLibrary& library);

// Drops events one at a time, last first, then takes faults off one at a time, while `run` (each
// try in a fresh mapping, as the caller makes it) still breaks the invariant of `category`; at
// most 200 tries.
using TSequenceTry =
    std::function<std::optional<TSequenceFinding>(const std::vector<TSequenceEvent>&)>;
std::vector<TSequenceEvent> ShrinkSequence(std::vector<TSequenceEvent> events,
                                           const std::string& category, const TSequenceTry& run);

// What a run of several libraries checks beside the contract's invariants, around every event.
class IStepAudit {
 public:
  virtual void Before(const TSequenceEvent& event) = 0;
  // The finding of the event just delivered, if any.
  virtual std::optional<std::string> After(const TSequenceEvent& event,
                                           const TActionResult& result) = 0;
  // Whether what the host holds is the event's library's alone, so that calling every held
  // handler (after its UnloadPlugin let an error pass) reaches only that library's objects.
  virtual bool HeldByItAlone(const TSequenceEvent& event) = 0;

 protected:
  ~IStepAudit() = default;
};

// Runs the events in `host` (a fresh one) on the mapped library, then a final UnloadPlugin; the
// first broken invariant.
std::optional<TSequenceFinding> RunSequence(quarnel::hostmodel::TPluginLibrary& library,
                                            TContractHost& host,
                                            const std::vector<TSequenceEvent>& events);
// The same with several libraries in one host: each entry point goes to the library its event
// names, `audit` is consulted around every event, and the final UnloadPlugin is each library's.
// A finding of the audit has the category "attribution".
std::optional<TSequenceFinding> RunSequence(
    std::span<quarnel::hostmodel::TPluginLibrary* const> libraries, TContractHost& host,
    const std::vector<TSequenceEvent>& events, IStepAudit& audit);

}  // namespace quarnel::validator::contract

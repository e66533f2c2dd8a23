// The host events a validator sequence is made of, the failures planned into them, and the two ways
// of making sequences: a seeded random generator and a decoder of arbitrary bytes (the fuzzer's).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hostmodel/Host.h"

namespace quarnel::validator {

// A host operation that can be made to fail, and how: yield an empty reference, or throw.
struct TOperationFailure {
  VxPluginCore::TOperationId Operation;
  quarnel::hostmodel::TCallFailure Failure;
};
// Every host operation the plugin calls fails by throwing, and every one that returns a
// reference also by yielding it empty. (An interface query that throws refuses, as the host does.)
std::span<const TOperationFailure> OperationFailures();
// Index into OperationFailures().
std::size_t OperationFailureIndex(VxPluginCore::TOperationId operation,
                                  quarnel::hostmodel::TCallFailure failure);

// A failure planned into an event: the `Skip`-th call (from 0) of the operation during that event
// fails. At most one failure per operation, and at most two that throw, per event.
struct TPlannedFailure {
  std::uint8_t OperationFailure = 0;  // index into OperationFailures()
  std::uint8_t Skip = 0;
  friend bool operator==(const TPlannedFailure&, const TPlannedFailure&) = default;
};

enum class TEventKind : std::uint8_t {
  RegisterUserPlugin,
  LoadPlugin,
  UnloadPlugin,
  KeyDown,
  KeyUp,
  Click,           // the hosted button, clicked the way a mouse does
  AbleMenus,       // host event 208
  AddCar,          // a vehicle enters the simulation
  AddSceneObject,  // an object that is not a vehicle
  Log,             // the log server hands out an entry
  DestroyCar,
  DriveInputs,  // the host calculates a vehicle's driving inputs
  SetupCamera,
  PaintScene,
  PaintHUD,
  ViewSize,  // the 3-D view's control changes size
};

// What a host that calls back delivers from inside one of the plugin's calls on it.
enum class TCallBackKind : std::uint8_t { KeyDown, KeyUp, AbleMenus, Log, DestroyCar, Click };
inline constexpr std::size_t kCallBackKinds = 6;
std::string_view CallBackKindName(TCallBackKind kind);

// A call-back: from inside the `At`-th host call (from 0) the plugin makes during the event,
// nested ones counted, the host delivers this, before it acts on the call. An event whose
// plugin makes fewer calls gets none. An error it raises the host catches.
struct TCallBack {
  std::uint16_t At = 0;
  TCallBackKind Kind = TCallBackKind::KeyDown;
  std::uint16_t Key = 0;    // KeyDown, KeyUp
  bool Enable = false;      // AbleMenus
  std::uint32_t Index = 0;  // Log, DestroyCar: the n-th vehicle added
  friend bool operator==(const TCallBack&, const TCallBack&) = default;
};

// What a log entry is about.
enum class TSubject : std::uint8_t { Empty, Car, SceneObject };

struct TEvent {
  TEventKind Kind = TEventKind::RegisterUserPlugin;
  std::uint16_t Key = 0;     // KeyDown, KeyUp
  std::uint16_t Shift = 0;   // KeyDown, KeyUp
  bool Enable = false;       // AbleMenus
  std::uint8_t LogKind = 0;  // Log
  TSubject Subject = TSubject::Empty;
  std::uint32_t Index = 0;  // Log, DestroyCar, DriveInputs: the n-th vehicle (or scene object)
                            // added in the sequence, from 0; none such: the event does nothing
  bool SameIdAs = false;    // AddCar: a second object with the id of the Index-th vehicle
  std::uint8_t View = 0;    // paints: the view kind
  std::int32_t Width = 0;   // ViewSize
  std::int32_t Height = 0;
  float Inputs[4] = {};  // DriveInputs: accelerator, brake, third, fourth
  double Time = 0;       // DriveInputs, Log
  std::vector<TPlannedFailure> Failures;
  std::vector<TCallBack> CallBacks;
};

// The event a call-back delivers, as a host event of its own.
TEvent EventOf(const TCallBack& callBack);

inline TEvent MakeEvent(TEventKind kind) {
  TEvent e;
  e.Kind = kind;
  return e;
}

// What the plugin's package holds when a sequence starts, left by earlier loads in the same
// mapping: nothing, or the resource form (never freed by an unload that had no ribbon group),
// with its button enabled or greyed out.
enum class TLibraryStart : std::uint8_t { Pristine, FormLeft, FormLeftDisabled };

// How a sequence ends: with UnloadPlugin (checked as always), with the library unmapped without
// UnloadPlugin, or with the process leaving without it (in a child process; the validator then
// unloads in its own). Without UnloadPlugin no host call may be made during finalisation.
enum class TEnding : std::uint8_t { Unload, Unmap, Exit };

struct TSequence {
  std::uint64_t Seed = 0;
  TEnding Ending = TEnding::Unload;
  bool Services = true;  // the host offers ApplicationServices
  bool HostTab = false;  // the shared tab already exists (made by another plugin)
  TLibraryStart Start = TLibraryStart::Pristine;
  std::vector<TEvent> Events;
};

// Text of an event for reports: `KeyDown(0x0041, shift 0x0000)`, with its faults.
std::string Describe(const TEvent& event);
std::string DescribeFailure(const TPlannedFailure& fault);
// The sequence's final step, for reports.
std::string DescribeEnding(TEnding ending);

// splitmix64: small, fast and the same on every platform and standard library.
class TRandom {
 public:
  explicit TRandom(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next();
  // Uniform in [0, n); n > 0.
  std::uint32_t Below(std::uint32_t n) { return static_cast<std::uint32_t>(Next() % n); }
  bool Chance(std::uint32_t num, std::uint32_t den) { return Below(den) < num; }

 private:
  std::uint64_t state_;
};

// A random sequence of `length` events from `seed`; the same seed always gives the same one.
// With `callBacks`, some events also get a call-back, drawn apart from the rest: the events
// are those the seed gives without.
TSequence Generate(std::uint64_t seed, std::size_t length, bool callBacks = false);

// Reads arbitrary bytes as a sequence (at most `maxEvents` events); every input gives a valid
// sequence, and the same bytes always the same one.
TSequence Decode(std::span<const std::uint8_t> bytes, std::size_t maxEvents = 256);

}  // namespace quarnel::validator

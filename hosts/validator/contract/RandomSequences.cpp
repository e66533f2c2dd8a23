/*
 * Generates sequences of host events from a seed, plays them against one or more plugin libraries
 * in a host, and shrinks a sequence that fails. An event's A and B are plain numbers whose meaning
 * depends on its kind, so generating, delivering and describing must read them alike. Playing
 * stops at the first finding, and a sequence that gets through all its events is followed by
 * unloads without faults, after which nothing may be left. Shrinking knows nothing of hosts: it
 * calls a function given to it and compares the finding's category.
 */
#include "RandomSequences.h"

#include <algorithm>

#include "cli/Termination.h"
#include "contract/PaintState.h"

namespace quarnel::validator::contract {
namespace {

using quarnel::hostmodel::TCallFailure;
using Kind = TSequenceEventKind;
using VxPluginCore::TOperationId;

// SplitMix64: the same numbers from a seed on every platform.
class TNumbers {
 public:
  explicit TNumbers(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1; n must not be zero. The cast loses nothing while n is at most 2^32.
  std::uint32_t Below(std::uint64_t n) { return static_cast<std::uint32_t>(Next() % n); }

 private:
  std::uint64_t state_;
};

// Vehicles are numbered from 100, so events concern vehicles 100 to 102.
constexpr int kCars = 3;
// Runs a shrinking may take.
constexpr int kShrinkBudget = 200;
constexpr int kViews = 5;
constexpr int kAbout = 3;  // a vehicle, another object, nothing

// One draw in four gives any 16-bit code, one in four a workout key with the extended bit, and the
// other two a workout key as it is.
std::uint32_t KeyFor(TNumbers& numbers) {
  const std::span<const std::uint16_t> keys = WorkoutKeys();
  // Any code, or one of the usual keys, also with the extended bit (0x100) a host sets for some.
  switch (numbers.Below(4)) {
    case 0:
      return numbers.Below(0x10000);
    case 1:
      return keys[numbers.Below(keys.size())] | 0x100U;
    default:
      return keys[numbers.Below(keys.size())];
  }
}

// The kinds weighted as a host's events come: loads and unloads rarer than the rest.
Kind KindFor(TNumbers& numbers) {
  // A kind's share is the number of its entries: Log has 3 of 20, UnloadPlugin 1 of 20. Adding,
  // removing or moving entries changes what an existing seed produces.
  static constexpr std::array<Kind, 20> kWeighted = {Kind::RegisterUserPlugin,
                                                     Kind::LoadPlugin,
                                                     Kind::LoadPlugin,
                                                     Kind::UnloadPlugin,
                                                     Kind::KeyDown,
                                                     Kind::KeyDown,
                                                     Kind::KeyUp,
                                                     Kind::Click,
                                                     Kind::Click,
                                                     Kind::AbleMenus,
                                                     Kind::Log,
                                                     Kind::Log,
                                                     Kind::Log,
                                                     Kind::AddCar,
                                                     Kind::AddCar,
                                                     Kind::DestroyCar,
                                                     Kind::Drive,
                                                     Kind::Drive,
                                                     Kind::Paint,
                                                     Kind::Paint};
  return kWeighted[numbers.Below(kWeighted.size())];
}

// Plays one sequence on a host it does not own. The audit may be null, so each use of it is
// guarded.
class TSequenceRun {
 public:
  TSequenceRun(std::span<quarnel::hostmodel::TPluginLibrary* const> libraries, TContractHost& host,
               IStepAudit* audit)
      : libraries_(libraries), host_(host), audit_(audit) {}

  std::optional<TSequenceFinding> Run(const std::vector<TSequenceEvent>& events) {
    for (std::size_t i = 0; i < events.size(); ++i)
      if (auto finding = Step(events[i])) {
        finding->Step = i;
        return finding;
      }
    // A step equal to the number of events, one past the last index, marks a finding made in the
    // final unloading rather than in an event.
    TSequenceFinding end{events.size(), "", ""};
    // The last event's fault may not have been used up; it must not strike the final unloads.
    host_.Recording().ClearFailureRules();
    // At most three rounds, each unloading every library, and none at all if the events already
    // left nothing behind.
    for (int attempt = 0; attempt < 3 && !host_.Leftovers().empty(); ++attempt)
      for (quarnel::hostmodel::TPluginLibrary* library : libraries_)
        if (auto own = OwnErrorOf("UnloadPlugin (final)",
                                  CallEntry("UnloadPlugin", library->UnloadPlugin), false))
          return TSequenceFinding{end.Step, "error", *own};
    if (const auto left = host_.Leftovers(); !left.empty())
      return TSequenceFinding{end.Step, "leftover",
                              "after the final UnloadPlugin: " + Joined(left)};
    return std::nullopt;
  }

 private:
  quarnel::recording::TRecordingHost& rec() { return host_.Recording(); }

  // Delivers one event and checks its effects in a fixed order, so a step with several faults is
  // reported under the first category that applies. The findings carry step 0 here; Run puts in
  // the real index.
  std::optional<TSequenceFinding> Step(const TSequenceEvent& e) {
    rec().ClearFailureRules();
    // With the journal emptied, PaintDifference sees the calls of this step alone.
    rec().ClearJournal();
    if (e.Failure)
      rec().AddFailureRule(*e.Failure);
    // Only growth of this list counts, so that calls recorded before the step are not blamed on
    // it.
    const std::size_t freedBefore = rec().CallsToFreedObjects().size();
    if (audit_)
      audit_->Before(e);
    const TActionResult result = Attempt([&] { Deliver(e); });
    host_.NotePlugins();
    if (auto own = OwnErrorOf(Describe(e), result, e.Failure.has_value()))
      return TSequenceFinding{0, "error", *own};
    if (rec().CallsToFreedObjects().size() != freedBefore)
      return TSequenceFinding{
          0, "freed",
          "a call reached a freed plugin object: " + rec().CallsToFreedObjects().back()};
    if (e.Kind == Kind::Paint)
      if (auto difference = PaintDifference(e))
        return TSequenceFinding{0, "paint", "painting " + *difference};
    if (const auto changes = host_.ForeignChanges(TForeignScope::OtherPlugin); !changes.empty())
      return TSequenceFinding{0, "foreign", Joined(changes)};
    if (audit_)
      if (auto attribution = audit_->After(e, result))
        return TSequenceFinding{0, "attribution", *attribution};
    // Only an unload that a host fault cut short is checked here. With an audit, it must also say
    // that the objects are held by this library alone, since those of another library may rightly
    // still be active.
    if (e.Kind == Kind::UnloadPlugin && result.End == TActionEnd::HostFault &&
        (!audit_ || audit_->HeldByItAlone(e)))
      if (auto inert = CheckTornDownInert(host_))
        return TSequenceFinding{0, "torn-down", *inert};
    host_.PoisonFreedPlugins();
    return std::nullopt;
  }

  // Whether the step's fault made one of the calls that restore the paint state throw: the state
  // is then the host's failure, not the plugin's.
  bool RestoreFailed(const TSequenceEvent& e) {
    if (!e.Failure || e.Failure->Failure != TCallFailure::Throw)
      return false;
    const TOperationId failed = *e.Failure->Operation;
    if (failed != Vxgltext::Op::VxText2DModeEnd && failed != Gl::Op::glEnable &&
        failed != Gl::Op::glDisable)
      return false;
    const auto calls = std::count_if(rec().Entries().begin(), rec().Entries().end(),
                                     [&](const auto& entry) { return entry.Call == failed; });
    // Skip counts the calls let through before the fault. With Skip 1, a single glEnable gives 1 >
    // 1, so the fault never struck; a second call gives 2 > 1, so it did.
    return calls > e.Failure->Skip;
  }

  // The 2-D mode and GL switches the step's calls left, from the journal: a call that was made to
  // throw had no effect.
  std::optional<std::string> PaintDifference(const TSequenceEvent& e) {
    if (RestoreFailed(e))
      return std::nullopt;
    TPaintState state;
    // Counts the calls of the failed operation only, as the increment comes last in the condition.
    // With Skip 1 the first such call is applied (0), the second is left out (1) and the third is
    // applied again (2). A call made to yield empty is not left out.
    int faultedSeen = 0;
    for (const quarnel::recording::TJournalEntry& entry : rec().Entries()) {
      if (!entry.Call)
        continue;
      if (e.Failure && e.Failure->Failure == TCallFailure::Throw &&
          *entry.Call == *e.Failure->Operation && faultedSeen++ == e.Failure->Skip)
        continue;
      // The switch is read from the first argument; an entry without an integer there changes no
      // switch.
      const auto* capability =
          entry.Args.empty() ? nullptr : std::get_if<std::int64_t>(&entry.Args[0]);
      if (*entry.Call == Gl::Op::glEnable && capability)
        state.Enable(static_cast<Gl::GLenum>(*capability));
      else if (*entry.Call == Gl::Op::glDisable && capability)
        state.Disable(static_cast<Gl::GLenum>(*capability));
      else if (*entry.Call == Vxgltext::Op::VxText2DModeBegin)
        state.Begin2DMode();
      else if (*entry.Call == Vxgltext::Op::VxText2DModeEnd)
        state.End2DMode();
    }
    return state.Difference();
  }

  void Deliver(const TSequenceEvent& e) {
    quarnel::hostmodel::THost& h = host_.Host();
    switch (e.Kind) {
      case Kind::RegisterUserPlugin: {
        VxPluginCore::UnicodeString name, version, vendor;
        // The object needs a name: an unnamed temporary would be destroyed before the entry point
        // is called.
        const quarnel::cli::TPluginCall call("RegisterUserPlugin");
        Library(e).RegisterUserPlugin(name, version, vendor);
        break;
      }
      case Kind::LoadPlugin:
        Entry("LoadPlugin", Library(e).LoadPlugin);
        break;
      case Kind::UnloadPlugin:
        Entry("UnloadPlugin", Library(e).UnloadPlugin);
        break;
      case Kind::KeyDown:
        h.KeyDown(static_cast<std::uint16_t>(e.A));
        break;
      case Kind::KeyUp:
        h.KeyUp(static_cast<std::uint16_t>(e.A));
        break;
      case Kind::Click:
        for (Vcl::TControl* control : host_.PluginControls())
          h.Click(*control);
        break;
      case Kind::AbleMenus:
        h.AbleMenus(e.A % 2 == 0);
        break;
      case Kind::Log:
        Log(e);
        break;
      case Kind::AddCar:
        // Adding a vehicle that exists does nothing, and neither does destroying or driving one
        // that does not. Events therefore stay deliverable when shrinking drops the ones before
        // them.
        if (!h.FindCar(100 + e.A))
          h.AddCar(100 + e.A);
        break;
      case Kind::DestroyCar:
        if (quarnel::hostmodel::TCar* car = h.FindCar(100 + e.A))
          h.DestroyCar(*car);
        break;
      case Kind::Drive:
        if (quarnel::hostmodel::TCar* car = h.FindCar(100 + e.A)) {
          quarnel::hostmodel::TDrivingInputs in{0.25f, 0.5f, 0.75f, 0.125f};
          car->CalculateDrivingInputs(1.0, in);
        }
        break;
      case Kind::Paint: {
        const auto view = static_cast<VxPluginCore::ViewType>(e.A % kViews);
        h.SetupCamera(view);
        h.PaintScene(view);
        h.PaintHUD(view);
        break;
      }
    }
  }

  quarnel::hostmodel::TPluginLibrary& Library(const TSequenceEvent& e) {
    // The remainder keeps any A in range, so with a single library every entry point event goes to
    // it. The span must not be empty.
    return *libraries_[e.A % libraries_.size()];
  }

  static void Entry(const char* name, VxPluginCore::TLoadPlugin* entry) {
    const quarnel::cli::TPluginCall call(name);
    entry();
  }

  void Log(const TSequenceEvent& e) {
    quarnel::hostmodel::THost& h = host_.Host();
    VxPluginCore::TLogInstanceIdInformation info;
    // Kind and vehicle are both read from A, as remainders by 4 and by 3. These share no factor,
    // so the values 0 to 11 give each of the twelve pairs once: 7 means kind 3 and vehicle 101.
    info.Kind = static_cast<VxPluginCore::TLogKind>(e.A % 4);
    VxPluginCore::IVxObject* about = nullptr;
    // Stays null when B asks for nothing, and also when the vehicle asked for is not there at the
    // moment.
    if (e.B == 0) {
      if (quarnel::hostmodel::TCar* car = h.FindCar(100 + e.A % kCars)) {
        about = static_cast<VxPluginCore::IVxDBObject*>(car);
        info.InstanceId = car->Id();
      }
    } else if (e.B == 1) {
      about = &h.AddSceneObject(900);
      info.InstanceId = 900;
    }
    h.LogServer().Log(1.0, about, info);
  }

  std::span<quarnel::hostmodel::TPluginLibrary* const> libraries_;
  TContractHost& host_;
  IStepAudit* audit_;
};

}  // namespace

std::vector<TSequenceEvent> MakeSequence(std::uint64_t seed, std::size_t length,
                                         const std::vector<VxPluginCore::TOperationId>& faulted) {
  TNumbers numbers(seed);
  std::vector<TSequenceEvent> events;
  events.reserve(length);
  for (std::size_t i = 0; i < length; ++i) {
    TSequenceEvent e;
    // The first event is a load, so that the events after it have a plugin to reach; no number is
    // drawn for its kind.
    e.Kind = i == 0 ? Kind::LoadPlugin : KindFor(numbers);
    e.A = e.Kind == Kind::KeyDown || e.Kind == Kind::KeyUp ? KeyFor(numbers) : numbers.Below(kCars);
    if (e.Kind == Kind::Log)
      e.A = numbers.Below(4) * kCars + numbers.Below(kCars);
    e.B = numbers.Below(kAbout);
    // About one event in four gets a fault. An empty list draws no number here, so the same seed
    // gives other events with faults than without.
    if (!faulted.empty() && numbers.Below(4) == 0)
      e.Failure = quarnel::recording::TFailureRule{
          faulted[numbers.Below(faulted.size())],
          numbers.Below(2) == 0 ? TCallFailure::Throw : TCallFailure::Empty,
          static_cast<int>(numbers.Below(3)), 1};
    events.push_back(e);
  }
  return events;
}

std::vector<TSequenceEvent> MakeSharedSequence(
    std::uint64_t seed, std::size_t length, const std::vector<VxPluginCore::TOperationId>& faulted,
    std::size_t libraries) {
  std::vector<TSequenceEvent> events = MakeSequence(seed, length, faulted);
  // Numbers of their own, so that the host events and faults stay those of the seed.
  TNumbers numbers(~seed);
  // At least 1, because Below cannot take zero.
  const auto count = static_cast<std::uint32_t>(std::max<std::size_t>(libraries, 1));
  const std::uint32_t first = numbers.Below(count);
  for (std::size_t i = 0; i < events.size(); ++i) {
    TSequenceEvent& e = events[i];
    // The libraries loaded first one after another, in an order from the seed, the rest at random.
    if (i < count) {
      e.Kind = Kind::LoadPlugin;
      // Goes round from the first: with three libraries and first 2, the loads go to 2, 0 and 1.
      // Only kind and A are replaced, so a fault drawn for the event stays and may strike the
      // load.
      e.A = (first + static_cast<std::uint32_t>(i)) % count;
    } else if (IsEntryPoint(e)) {
      e.A = numbers.Below(count);
    }
  }
  return events;
}

// For these kinds A selects the library, which is why MakeSharedSequence draws it anew for them.
bool IsEntryPoint(const TSequenceEvent& e) {
  return e.Kind == Kind::RegisterUserPlugin || e.Kind == Kind::LoadPlugin ||
         e.Kind == Kind::UnloadPlugin;
}

std::vector<VxPluginCore::TOperationId> CalledOperations(
    quarnel::hostmodel::TPluginLibrary& library) {
  TContractHost host;
  // A finding is ignored here, as only the journal is wanted; the operations are listed in order
  // of first call.
  LoadUseUnload(library, host);
  std::vector<VxPluginCore::TOperationId> operations;
  for (const quarnel::recording::TJournalEntry& e : host.Recording().Entries())
    if (e.Call && std::find(operations.begin(), operations.end(), *e.Call) == operations.end())
      operations.push_back(*e.Call);
  return operations;
}

// Drops events one at a time, keeping a shorter sequence only if it still gives a finding of the
// same category; the text and the step may differ. The result is thus the sequence passed in or
// one that was seen to fail. Both phases share the budget, and running out of it merely leaves the
// result longer than it might be.
std::vector<TSequenceEvent> ShrinkSequence(std::vector<TSequenceEvent> events,
                                           const std::string& category, const TSequenceTry& run) {
  int budget = kShrinkBudget;
  // Passes repeat until one drops nothing, as an event may become needless once another is gone. A
  // pass over 60 events takes up to 60 runs, so the budget covers three such passes and part of a
  // fourth.
  for (bool dropped = true; dropped && budget > 0;) {
    dropped = false;
    // Going from the end, an erased event shifts only those already tried, so the lower indexes
    // stay valid.
    for (std::size_t i = events.size(); i-- > 0 && budget > 0;) {
      std::vector<TSequenceEvent> shorter = events;
      shorter.erase(shorter.begin() + static_cast<std::ptrdiff_t>(i));
      --budget;
      const auto finding = run(shorter);
      if (finding && finding->Category == category) {
        events = std::move(shorter);
        dropped = true;
      }
    }
  }
  // Then the faults the finding does not need are taken off.
  for (std::size_t i = 0; i < events.size() && budget > 0; ++i) {
    if (!events[i].Failure)
      continue;
    std::vector<TSequenceEvent> unfaulted = events;
    unfaulted[i].Failure.reset();
    --budget;
    const auto finding = run(unfaulted);
    if (finding && finding->Category == category)
      events = std::move(unfaulted);
  }
  return events;
}

std::string Describe(const TSequenceEvent& e) {
  // Indexed by the kind's value, so the names must stand in the order of the enumeration.
  static constexpr std::array<const char*, kSequenceEventKinds> kNames = {
      "RegisterUserPlugin", "LoadPlugin", "UnloadPlugin", "KeyDown",    "KeyUp",         "Click",
      "AbleMenus",          "Log",        "AddCar",       "DestroyCar", "DrivingInputs", "Paint"};
  std::string text = kNames[static_cast<std::size_t>(e.Kind)];
  switch (e.Kind) {
    case Kind::KeyDown:
    case Kind::KeyUp:
    case Kind::Paint:
      text += "(" + std::to_string(e.A) + ")";
      break;
    case Kind::AbleMenus:
      text += e.A % 2 == 0 ? "(true)" : "(false)";
      break;
    case Kind::AddCar:
    case Kind::DestroyCar:
    case Kind::Drive:
      text += "(car(" + std::to_string(100 + e.A) + "))";
      break;
    case Kind::Log:
      text += "(kind " + std::to_string(e.A % 4) + ", " +
              (e.B == 0   ? "car(" + std::to_string(100 + e.A % kCars) + ")"
               : e.B == 1 ? std::string("another object")
                          : std::string("nothing")) +
              ")";
      break;
    default:
      break;
  }
  // Skip counts from zero and the text from one: Skip 0 reads "call 1". The rule must name an
  // operation, as it is dereferenced.
  if (e.Failure)
    text += " with " + e.Failure->Operation->Text() + " call " +
            std::to_string(e.Failure->Skip + 1) +
            (e.Failure->Failure == TCallFailure::Throw ? " throwing" : " yielding empty");
  return text;
}

std::optional<TSequenceFinding> RunSequence(quarnel::hostmodel::TPluginLibrary& library,
                                            TContractHost& host,
                                            const std::vector<TSequenceEvent>& events) {
  // The run keeps only a view of this array, which must therefore outlive it.
  quarnel::hostmodel::TPluginLibrary* const one[] = {&library};
  TSequenceRun run(one, host, nullptr);
  return run.Run(events);
}

std::optional<TSequenceFinding> RunSequence(
    std::span<quarnel::hostmodel::TPluginLibrary* const> libraries, TContractHost& host,
    const std::vector<TSequenceEvent>& events, IStepAudit& audit) {
  TSequenceRun run(libraries, host, &audit);
  return run.Run(events);
}

}  // namespace quarnel::validator::contract

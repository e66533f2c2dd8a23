// Runs event sequences on a plugin library through the recording host, checks every event
// against the reference model, audits what is left after the final UnloadPlugin, and shrinks a
// failing sequence to a short one.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hostmodel/PluginLibrary.h"
#include "validator/Events.h"
#include "validator/Model.h"

namespace quarnel::validator {

// The plugin's three entry points.
struct TEntryPoints {
  VxPluginCore::TRegisterUserPlugin* RegisterUserPlugin = nullptr;
  VxPluginCore::TLoadPlugin* LoadPlugin = nullptr;
  VxPluginCore::TUnloadPlugin* UnloadPlugin = nullptr;
};

// One mapping of the plugin library (or the plugin linked into the program), with what the model
// knows that outlives a sequence in it: the library's own state, and which code each of the
// plugin's method references carries.
class TSession {
 public:
  // Maps the plugin library at `path`, as the host loads it.
  explicit TSession(const std::string& path);
  // The plugin linked into the program: it cannot be unmapped.
  explicit TSession(TEntryPoints linked) : entry(linked) {}
  // Unmaps the library; what the plugin left alive in it stays alive (see Orphans).
  ~TSession();
  TSession(const TSession&) = delete;
  TSession& operator=(const TSession&) = delete;

  bool CanUnmap() const { return !path_.empty(); }
  bool Mapped() const { return mapped_ != nullptr || path_.empty(); }
  // Unmaps the library without UnloadPlugin, as a host that forgets it does.
  void Unmap();
  // Maps it afresh: a pristine package.
  void Remap();

 private:
  std::string path_;
  std::unique_ptr<quarnel::hostmodel::TPluginLibrary> mapped_;

 public:
  TEntryPoints entry;
  TLibraryState libraryState;
  std::array<VxPluginCore::TMethod::TCode, kRoleCount> codes{};
  bool usable = true;  // false after a violation: the model no longer knows the library's state
};

// Objects the plugin left alive in a library since unmapped (kept on purpose: torn-down objects
// whose withdrawals had not all succeeded, the resource form an unload without a ribbon group
// leaves, whatever was loaded when the library was unmapped without UnloadPlugin). They stay in
// the platform's account of live objects; audits leave them alone (their code is gone).
const std::vector<const VxPluginCore::TObject*>& Orphans();

// Objects left alive when a library was mapped afresh after a complete unload (the resource form
// left by an unload without a ribbon group, with its button).
struct TRemapKeeps {
  std::uint64_t Unmappings = 0;
  std::uint64_t Objects = 0;
};
const TRemapKeeps& RemapKeeps();

struct TViolation {
  std::size_t Step = 0;  // index into the sequence's events; the final unload is Events.size()
  std::string Event;     // the event, described
  std::string Category;  // "calls", "references", "installed", "button", "leftover", ...
  std::string Message;   // one line naming the fault
  std::vector<std::string> Details;  // expected and seen calls
};

struct TStats {
  std::uint64_t Sequences = 0;  // distinct sequences (counted by the driver)
  std::uint64_t Runs = 0;       // runs of them: with --repeat, several per sequence
  std::uint64_t ServicesAbsent = 0;
  std::uint64_t Events = 0;
  std::vector<std::uint64_t> Injected = std::vector<std::uint64_t>(Failables().size());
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
  // Findings of the process the plugin ran in (counted by the driver): it died (a signal, or a
  // sanitizer's error), a run took longer than the time limit, memory leaked.
  std::uint64_t Crashes = 0;
  std::uint64_t Hangs = 0;
  std::uint64_t MemoryLeaks = 0;

  TStats& operator+=(const TStats& other);
  std::uint64_t Faults() const;
  // Anything found at all.
  bool Clean() const;
};

// Where the runs in this process have got to, written as they go so that another process can
// read it (kept in memory shared with it): a run that crashes or hangs is then known by its
// sequence and step.
struct TProgressMark {
  std::atomic<std::uint64_t> Sequence{0};   // set by the driver: the sequence's number in the run
  std::atomic<std::uint32_t> Run{0};        // set by the driver: which run of it, from 1
  std::atomic<std::uint32_t> Step{0};       // the step being run (the final unload: its length)
  std::atomic<bool> SettingUp{false};       // bringing the package to the sequence's start
  std::atomic<bool> Mapping{false};         // mapping the library (its initialisers run)
  std::atomic<std::int64_t> RunStarted{0};  // steady clock, in ns, when the current run (or
                                            // mapping of the library) began; 0 between runs
};
// Every later run in this process marks its progress in `mark` (null: none).
void MarkProgressIn(TProgressMark* mark);

// Runs `sequence` in `session`, followed by an UnloadPlugin, and audits what is left. Returns the
// first violation. Adds to `stats` when given.
std::optional<TViolation> RunSequence(TSession& session, const TSequence& sequence,
                                      TStats* stats = nullptr);

// Shrinks `sequence`, which fails with a violation of `category` when run `repeat` times in a
// fresh mapping of the library at `path`, to a shorter one that still does. At most `budget` runs.
TSequence Shrink(const std::string& path, const TSequence& sequence, int repeat,
                 const std::string& category, int budget = 400);

// The report of a violation: where, what, the calls, the (shrunk) event list.
std::vector<std::string> Report(const TSequence& sequence, const TViolation& violation);

}  // namespace quarnel::validator

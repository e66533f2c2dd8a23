// Runs event sequences on a plugin library through the recording host, checks every event
// against the reference model, audits what is left after the final UnloadPlugin, and shrinks a
// failing sequence to a short one.
#pragma once

#include <array>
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
  explicit TSession(const std::string& path)
      : mapped_(std::make_unique<quarnel::hostmodel::TPluginLibrary>(path)),
        entry{mapped_->RegisterUserPlugin, mapped_->LoadPlugin, mapped_->UnloadPlugin} {}
  // The plugin linked into the program.
  explicit TSession(TEntryPoints linked) : entry(linked) {}

 private:
  std::unique_ptr<quarnel::hostmodel::TPluginLibrary> mapped_;

 public:
  TEntryPoints entry;
  TLibraryState libraryState;
  std::array<VxPluginCore::TMethod::TCode, kRoleCount> codes{};
  bool usable = true;  // false after a violation: the model no longer knows the library's state
};

struct TViolation {
  std::size_t Step = 0;  // index into the sequence's events; the final unload is Events.size()
  std::string Event;     // the event, described
  std::string Category;  // "calls", "references", "installed", "button", "leftover", ...
  std::string Message;   // one line naming the fault
  std::vector<std::string> Details;  // expected and seen calls
};

struct TStats {
  std::uint64_t Sequences = 0;
  std::uint64_t ServicesAbsent = 0;
  std::uint64_t Events = 0;
  std::vector<std::uint64_t> Injected = std::vector<std::uint64_t>(Failables().size());
  std::uint64_t Violations = 0;
  std::uint64_t LeakedReferences = 0;  // references still held after the final UnloadPlugin
  std::uint64_t Leftovers = 0;         // anything else still installed or called after it
};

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

// The audits of a run, one per thing checked: what the host holds, has installed, hosts, paints
// and keeps alive against the model's state; what is left after the final UnloadPlugin; and, after
// an UnloadPlugin that passed an error on, that torn-down objects stay inert.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hostmodel/Host.h"
#include "recording/RecordingHost.h"
#include "validator/Matching.h"
#include "validator/Model.h"
#include "validator/Stats.h"
#include "validator/Violation.h"

namespace quarnel::validator {

// No call reached a freed plugin object since `freedBefore` of them had.
std::optional<TViolation> CheckNoCallToFreed(const quarnel::recording::TRecordingHost& rec,
                                             std::size_t freedBefore);

// The objects handed to the host to paint: the ones the model names, in order.
std::optional<TViolation> CheckHanded(quarnel::hostmodel::THost& host, const TState& state,
                                      TBindings& bindings);

// The driving-input handler ran exactly on the vehicle the model says and left what it says.
std::optional<TViolation> CheckInputs(const TPrediction& chosen,
                                      const std::optional<TInputs>& inputs);

// The references the plugin holds to host objects, by label, both ways. Keeps the lists of the
// last check, for their capacity.
class TReferencesCheck {
 public:
  std::optional<TViolation> operator()(quarnel::hostmodel::THost& host, const TState& state);

 private:
  std::vector<std::pair<std::string_view, std::int32_t>> seen_, expected_;
};

// The plugin's groups on the ribbon, the buttons they host, and the one a click finds.
std::optional<TViolation> CheckRibbon(quarnel::hostmodel::THost& host, const TState& state);

// The platform's account of live objects against the model: the plugin objects alive (the one
// loaded, and those kept for a retry) and the resource forms with their buttons. Objects left in
// libraries since unmapped are known and not touched.
std::optional<TViolation> CheckLive(quarnel::hostmodel::THost& host, const TState& state);

// The method references installed in the host, and the log subscription's terms. Keeps the lines
// of the last check, for their capacity.
class TInstalledCheck {
 public:
  std::optional<TViolation> operator()(quarnel::hostmodel::THost& host, const TState& state,
                                       const TBindings& bindings);

 private:
  static TInstalledLine SeenLine(const quarnel::hostmodel::TSlotText& slot,
                                 const VxPluginCore::TMethod& method, bool logging,
                                 const TBindings& bindings);
  // Whether the lines seen and expected read the same, in any order.
  bool Same();
  // The check on the lines written out: the violation, with both lists of lines.
  std::optional<TViolation> Written(quarnel::hostmodel::THost& host, const TState& state,
                                    const TBindings& bindings);

  std::vector<TInstalledLine> seen_, expectedLines_;
  std::vector<char> matched_;
  TLineBuffer installed_, expected_;
};

// What is still held, installed, hosted or called after the final UnloadPlugin, counted in
// `stats` (when given) as leaked references and other leftovers.
void CountLeftovers(const std::vector<std::string>& left, TStats* stats);
std::optional<TViolation> CheckLeftovers(const std::vector<std::string>& left);

// The vehicles of a run, as the host added them, and which are still there.
struct TCars {
  std::span<quarnel::hostmodel::TCar* const> Cars;
  const std::vector<bool>& Alive;
};

// After an UnloadPlugin that passed an error on, every handler the host still holds is called
// once: those of torn-down objects make no host call and change nothing the host can see.
std::optional<TViolation> CheckTornDownInert(quarnel::recording::TRecordingHost& rec, TCars cars,
                                             const TBindings& bindings);

}  // namespace quarnel::validator

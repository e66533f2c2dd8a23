// What a host does to a loaded plugin, from the host's side, as the checks drive it: every kind
// of event a plugin can receive, with errors that the plugin lets pass on caught and told apart.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contract/ContractHost.h"

namespace quarnel::validator::contract {

// How a host action ended.
enum class TActionEnd : std::uint8_t {
  Returned,
  HostFault,  // a host fault the plugin let pass on (EHostFault)
  OwnError,   // an error of the plugin's own
};

struct TActionResult {
  TActionEnd End = TActionEnd::Returned;
  std::string What;  // the error's message
};

// Runs `action`, catching what it lets pass on.
TActionResult Attempt(const std::function<void()>& action);

// The keys the workouts hold: the arrows and the letters.
std::span<const std::uint16_t> WorkoutKeys();

// A use of the loaded plugin by a host: menus enabled, keys held, the hosted controls clicked,
// vehicles appearing, logged in front and destroyed, driving inputs calculated and every view
// painted, then the keys let go and the controls clicked again. Every action's end is passed to
// `each` with its name. Vehicle 7 stays (so that what a plugin left on it shows after an unload);
// DestroyCars takes it away.
void Workout(TContractHost& host,
             const std::function<void(std::string_view, const TActionResult&)>& each);

// Destroys every vehicle the host has, from the host's side.
void DestroyCars(TContractHost& host);

// Delivers to every handler the host still holds, once (keys, AbleMenus, clicks, every log
// handler logging or not, every vehicle's driving-input handler and destroy listener, painting).
// Returns what the handlers changed that a host can see (driving inputs, a control's caption or
// enabling), or what they let pass on.
std::vector<std::string> CallEveryHeldHandler(TContractHost& host);

// The lines of the journal, indented, at most `limit` of them.
std::vector<std::string> JournalLines(const quarnel::recording::TRecordingHost& rec,
                                      std::size_t limit = 20);

}  // namespace quarnel::validator::contract

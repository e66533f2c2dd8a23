// The reference model: what a host must observe of the plugin, event by event. It keeps its own
// account of the plugin's state (loaded, control mode, held keys, the vehicle under control,
// the references it holds), of the host's slots that the plugin fills (event subscriptions, the
// log subscription, the vehicles' handler and listener, the hosted button) and of the library's
// own lasting state (the resource form and its button), and for each event predicts the calls the
// plugin makes on the host, in order, with the faults the event injects taken into account.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "hostmodel/Host.h"
#include "validator/Events.h"

namespace quarnel::validator {

// The method references the plugin hands the host, by what they are for.
enum class ERole : std::uint8_t {
  Empty,
  OnKeyUp,
  OnKeyDown,
  AbleMenus,
  quarnelMenuClick,
  OnLog,
  OnCalculateDrivingInputs,
  onDestroy,
};
inline constexpr std::size_t kRoleCount = 8;
std::string_view RoleName(ERole role);

using TExpectedArg = std::variant<std::int64_t, double, float, VxPluginCore::UnicodeString, ERole,
                                  std::vector<ERole>, quarnel::hostmodel::TObjectLabel>;

struct TExpectedCall {
  VxPluginCore::TOperationId Operation;
  std::string Target;
  std::vector<TExpectedArg> Args;
};
std::string Render(const TExpectedCall& call);

// What outlives one load of the plugin in a mapped library: the resource form and its button.
struct TLibraryState {
  bool Form = false;
  VxPluginCore::UnicodeString Caption;
  bool Enabled = true;
};

struct TCarModel {
  std::uint64_t Id = 0;
  bool Alive = true;
  bool Handler = false;   // the plugin's OnCalculateDrivingInputs is installed
  bool Listener = false;  // the plugin's onDestroy is installed
};

struct TState {
  // Host configuration and host-side objects.
  bool HostServices = true;
  bool TabExists = false;
  std::vector<TCarModel> Cars;
  std::uint32_t SceneObjects = 0;
  std::int32_t ViewWidth = 1280, ViewHeight = 720;
  // The host's slots the plugin fills.
  bool Handed = false;  // among the plugins the host paints
  std::vector<std::pair<std::uint8_t, ERole>> Subscriptions;
  bool LogSubscribed = false, LogLogging = false;
  int GroupsInTab = 0;  // plugin groups on the shared tab
  bool ButtonHosted = false;
  // The plugin object.
  bool Loaded = false;
  bool Services = false;  // holds the application services
  bool DoControl = false;
  std::vector<std::uint16_t> Keys;
  int Current = -1;  // vehicle under control, index into Cars
  bool LogServerHeld = false;
  bool OnLogMethods = false;
  bool TabHeld = false, GroupHeld = false;
  // The library.
  TLibraryState Library;
};

// What an event makes the plugin do, as the host sees it.
struct TPrediction {
  TState After;
  std::vector<TExpectedCall> Calls;
  bool Throws = false;                       // an injected error passes on to the host
  std::vector<std::size_t> Injected;         // failables injected, in order
  std::optional<std::vector<float>> Inputs;  // DriveInputs: what the plugin leaves in them
  std::string Context;                       // "control on", for reports
};

// The id a vehicle added by `event` gets, given the vehicles added before it.
std::uint64_t CarIdFor(const TEvent& event, const std::vector<TCarModel>& cars);

// Every behaviour the plugin may show for `event` from state `before` (most events have exactly
// one; where the host leaves the plugin a choice, each choice is one prediction).
std::vector<TPrediction> Predict(const TState& before, const TEvent& event);

// Host objects and the references the plugin should hold to them, by label.
std::vector<std::pair<std::string, std::int32_t>> ExpectedForeignReferences(const TState& state);
// "slot=role" lines of the method references installed in the host.
std::vector<std::string> ExpectedInstalled(const TState& state);

inline const VxPluginCore::UnicodeString kStartCaption = u"Start control of vehicle in front";
inline const VxPluginCore::UnicodeString kStopCaption = u"Stop control of vehicle in front";

}  // namespace quarnel::validator

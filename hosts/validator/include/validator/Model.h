// The reference model: what a host must observe of the plugin, event by event. It keeps its own
// account of the plugin's objects (the one loaded, and those torn down but kept alive because a
// withdrawal failed, with the bindings still set), of the host's slots that the
// plugin fills (event subscriptions, log subscriptions, the vehicles' handler and listeners, the
// ribbon groups and the buttons they host, the plugins painted) and of the library's own lasting
// state (the resource form and its button), and for each event predicts the calls the plugin
// makes on the host, in order, with the faults the event injects taken into account.
//
// A host call that throws has no effect and ends the plugin call it interrupted, the error
// passing on to the host; withdrawal sequences (the tear-down of UnloadPlugin, the stop of control
// mode, the undo of a failed start-up) make every step and pass the first error on.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "hostmodel/Host.h"
#include "validator/Events.h"

namespace quarnel::validator {

// The method references the plugin hands the host, by what they are for.
enum class TRole : std::uint8_t {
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
std::string_view RoleName(TRole role);

// A method reference of one of the plugin's objects (numbered from 0 in the order the model
// builds them in a run).
struct TRoleArg {
  TRole Role = TRole::Empty;
  int Object = -1;
  friend bool operator==(const TRoleArg&, const TRoleArg&) = default;
};

// A list of at most N values kept in place (no allocation, copied as its bytes where T is);
// one more is a fault of the model's, thrown as std::length_error with the text `overflow`.
template <class T, std::size_t N, const char* Overflow>
class TListInPlace {
 public:
  static constexpr std::size_t kMost = N;
  TListInPlace() = default;
  TListInPlace(std::initializer_list<T> values) {
    for (const T& v : values)
      push_back(v);
  }
  void push_back(T value) {
    if (size_ == kMost)
      throw std::length_error(Overflow);
    values_[size_++] = value;
  }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const T& operator[](std::size_t i) const { return values_[i]; }
  const T* begin() const { return values_.data(); }
  const T* end() const { return values_.data() + size_; }
  friend bool operator==(const TListInPlace& a, const TListInPlace& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  std::array<T, N> values_{};
  std::size_t size_ = 0;
};

// A list of method references, in place: the model's lists hold one (the log handler logging).
inline constexpr char kRoleArgsOverflow[] = "a list of more than two method references";
using TRoleArgs = TListInPlace<TRoleArg, 2, kRoleArgsOverflow>;

// A host object's label as the model expects it in an argument ("plugin", "group(Quarnel)").
struct TLabelArg {
  std::string_view Label;
  friend bool operator==(const TLabelArg&, const TLabelArg&) = default;
};

// Texts and labels are views of the model's own constants (and of the labels it keeps for the
// vehicles and scene objects, CarLabel and SceneObjectLabel), which outlive every prediction: an
// argument, and so a call, is copied as its bytes.
using TExpectedArg =
    std::variant<std::int64_t, double, float, std::u16string_view, TRoleArg, TRoleArgs, TLabelArg>;
static_assert(std::is_trivially_copyable_v<TExpectedArg>);

// A call's arguments, in place: no call of the plugin's on the host takes more than three.
inline constexpr char kExpectedArgsOverflow[] = "a call of more than three arguments";
using TExpectedArgs = TListInPlace<TExpectedArg, 3, kExpectedArgsOverflow>;

struct TExpectedCall {
  VxPluginCore::TOperationId Operation;
  std::string_view Target;
  TExpectedArgs Args;
};
static_assert(std::is_trivially_copyable_v<TExpectedCall>);
std::string Render(const TExpectedCall& call);

// The labels of the vehicle of id `id` ("car(7)") and of the scene object of id `id`
// ("object(500)"), kept for the rest of the process.
std::string_view CarLabel(std::uint64_t id);
std::string_view SceneObjectLabel(std::uint64_t id);

// What outlives one load of the plugin in a mapped library: the resource form and its button.
struct TLibraryState {
  bool Form = false;
  VxPluginCore::UnicodeString Caption;
  bool Enabled = true;
};

struct TCarModel {
  std::uint64_t Id = 0;
  bool Alive = true;
  int Handler = -1;            // the object whose OnCalculateDrivingInputs is installed
  std::vector<int> Listeners;  // the objects whose onDestroy is installed, in order
};

struct TGroupModel {
  bool InTab = true;
  std::vector<int> Buttons;  // forms whose button it hosts
};

struct TFormModel {
  bool Alive = true;
  VxPluginCore::UnicodeString Caption;
  bool Enabled = true;
  int ClickOwner = -1;  // the object its button's OnClick is bound to
};

// A binding the plugin has made: one thing handed to the host, as the plugin records it (a
// binding is made once the host call that handed it over has succeeded, and a release that
// throws leaves it set). It needs the host objects its withdrawal calls; it holds references of
// its own to them once the plugin's fields have let go of them.
struct TBindingModel {
  enum class TWhat : std::uint8_t {
    // Start-up's, in their order.
    HandOver,   // the object handed over with AddPlugin
    HostEvent,  // a handler subscribed to host event Event
    Button,     // the button of Form hosted in Group
    Group,      // Group on the tab
    // Control mode's, in their order (the two of a vehicle share a place).
    DrivingInputs,    // Car's driving-input handler
    DestroyListener,  // the destroy listener on Car
    Logging,          // logging started with [OnLog]
    LogHandler,       // OnLog added to the log server
  };
  TWhat What = TWhat::HandOver;
  int Id = 0;              // to find it again after a call
  std::uint8_t Event = 0;  // HostEvent
  int Group = -1;          // Button, Group
  int Form = -1;           // Button
  int Car = -1;            // DrivingInputs, DestroyListener
  bool Holds = false;      // holds its own references
  bool Releasing = false;  // its withdrawal call is under way
};

// One plugin object.
struct TObjectModel {
  bool Alive = true;
  bool StartedUp = false;
  bool TornDown = false;
  bool Services = false;  // holds the application services
  bool DoControl = false;
  std::uint32_t Turns = 0;  // turns of control mode on and off
  std::vector<std::uint16_t> Keys;
  int Current = -1;  // vehicle under control, index into Cars
  bool LogServerHeld = false;
  bool OnLogMethods = false;
  bool TabHeld = false;
  int Group = -1;
  // What it has bound in the host: start-up's and control mode's, each in its order. The object
  // lives exactly while one of them is set.
  std::vector<TBindingModel> StartUpBindings;
  std::vector<TBindingModel> ControlBindings;
  int NextBinding = 0;
};

struct TLogSubscription {
  int Object = -1;
  bool Logging = false;
};

struct THostSubscription {
  std::uint8_t Event = 0;
  TRole Role = TRole::Empty;
  int Object = -1;
  friend bool operator==(const THostSubscription&, const THostSubscription&) = default;
};

struct TState {
  // Host configuration and host-side objects.
  bool HostServices = true;
  bool TabExists = false;
  std::vector<TCarModel> Cars;
  std::uint32_t SceneObjects = 0;
  std::int32_t ViewWidth = 1280, ViewHeight = 720;
  // The host's slots the plugin fills.
  std::vector<int> Handed;  // the plugin objects the host paints, in order
  std::vector<THostSubscription> Subscriptions;
  std::vector<TLogSubscription> LogSubscriptions;
  std::vector<TGroupModel> Groups;
  // The plugin's objects, the one loaded and the kept ones (in the package's order).
  std::vector<TObjectModel> Objects;
  int Loaded = -1;
  std::vector<int> Kept;
  // The resource forms; the package's own one (-1: none).
  std::vector<TFormModel> Forms;
  int PackageForm = -1;

  const TObjectModel* LoadedObject() const {
    return Loaded >= 0 ? &Objects[static_cast<std::size_t>(Loaded)] : nullptr;
  }
  // The library state as it is now.
  TLibraryState Library() const;
};

// The state a sequence starts from in a library whose package is in `library`.
TState InitialState(bool services, bool hostTab, const TLibraryState& library);

// A vehicle's driving inputs: accelerator, brake, third, fourth.
using TInputs = std::array<float, 4>;

// What an event makes the plugin do, as the host sees it.
struct TPrediction {
  TState After;
  std::vector<TExpectedCall> Calls;
  bool Throws = false;                          // an injected error passes on to the host
  std::vector<std::size_t> Injected;            // operation failures injected, in order
  std::optional<TInputs> Inputs;                // DriveInputs: what the plugin leaves in them
  int Keeps = 0;                                // objects that began to be kept alive
  std::array<int, kCallBackKinds> CallBacks{};  // call-backs delivered, by kind
};

// The id a vehicle added by `event` gets, given the vehicles added before it.
std::uint64_t CarIdFor(const TEvent& event, const std::vector<TCarModel>& cars);

// Every behaviour the plugin may show for `event` from state `before` (most events have exactly
// one; where the host leaves the plugin a choice, each choice is one prediction).
std::vector<TPrediction> Predict(const TState& before, const TEvent& event);
// The same into `out`, whose predictions (their states and calls) are written over in place, so
// that storage kept from one event to the next is used again.
void Predict(const TState& before, const TEvent& event, std::vector<TPrediction>& out);

// What the plugin was doing in state `state`, for reports: "control on", "not loaded, 1
// object(s) kept".
std::string DescribeContext(const TState& state);

// Host objects and the references the plugin should hold to them, by label (in label order,
// each label once), into `out`.
void ExpectedForeignReferences(const TState& state,
                               std::vector<std::pair<std::string_view, std::int32_t>>& out);

// Lines written afresh for every check into the storage of the lines written the last time.
class TLineBuffer {
 public:
  void Clear() { used_ = 0; }
  std::string& Next() {
    if (used_ == lines_.size())
      lines_.emplace_back();
    std::string& line = lines_[used_++];
    line.clear();
    return line;
  }
  std::span<std::string> Lines() { return {lines_.data(), used_}; }

 private:
  std::vector<std::string> lines_;
  std::size_t used_ = 0;
};

// A method reference installed in one of the host's slots, as the line "slot=role#object" reads,
// in pieces: the slot's text (`Slot`, then `SlotNumber` when it is not negative, then `SlotEnd`),
// the role's name ("{}" for an empty reference, "<unknown method>" for one of no role), the model's
// number of the object it is bound to (none, or unknown: "#?"), and " (logging)" for a log
// handler that logs.
struct TInstalledLine {
  static constexpr int kNoObject = -1;
  static constexpr int kUnknownObject = -2;
  std::string_view Slot;
  int SlotNumber = -1;
  std::string_view SlotEnd;
  std::string_view Role;
  int Object = kNoObject;
  bool Logging = false;

  // Appends the line's text.
  void AppendTo(std::string& out) const;
  // Whether the slot's text is `text`.
  bool SlotIs(std::string_view text) const;
  // Whether the slot's text is that of `other`'s, however the two are cut in pieces.
  bool SameSlot(const TInstalledLine& other) const;
};

// The method references that must be installed in the host, in the model's order, into `out`.
void ExpectedInstalled(const TState& state, std::vector<TInstalledLine>& out);
// The same as lines of text, sorted, into `out`.
void ExpectedInstalled(const TState& state, TLineBuffer& out);
// The button the host's Click finds (the first hosted one), as an index into Forms, or -1.
int ClickedForm(const TState& state);
// Objects of the plugin that must be alive: plugin objects, forms (each with its button).
struct TLiveCount {
  int Plugins = 0;
  int Forms = 0;
  friend bool operator==(const TLiveCount&, const TLiveCount&) = default;
};
TLiveCount ExpectedLive(const TState& state);

inline const VxPluginCore::UnicodeString kStartCaption = u"Start control of vehicle in front";
inline const VxPluginCore::UnicodeString kStopCaption = u"Stop control of vehicle in front";

}  // namespace quarnel::validator

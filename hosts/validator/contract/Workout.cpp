/*
 * Sends a host through a fixed series of events that reach a plugin's handlers. Workout does so
 * while plugins are loaded, and passes each action through Attempt, so that an exception becomes a
 * result and the series goes on. It leaves vehicle 7 in the host, because CallEveryHeldHandler,
 * meant for use after the unload, reaches the log, driving and destroy handlers only through a
 * vehicle. DestroyCars clears the vehicles away before the same host is used for another round.
 */
#include "contract/Workout.h"

#include <array>
#include <exception>

#include "cli/Termination.h"
#include "sdk/VirtualKeys.h"

namespace quarnel::validator::contract {
namespace {

using quarnel::hostmodel::TCar;
using quarnel::hostmodel::THost;
using VxPluginCore::ViewType;

// Workout and CallEveryHeldHandler both press and release this whole list, so no key of theirs
// stays down unless an error cuts the round short.
constexpr std::array<std::uint16_t, 12> kKeys = {VxPluginCore::VK_LEFT,
                                                 VxPluginCore::VK_UP,
                                                 VxPluginCore::VK_RIGHT,
                                                 VxPluginCore::VK_DOWN,
                                                 'A',
                                                 'D',
                                                 'E',
                                                 'Q',
                                                 'R',
                                                 'S',
                                                 'W',
                                                 'X'};
constexpr std::array<ViewType, 5> kViews = {ViewType::vtPerspective, ViewType::vtTop,
                                            ViewType::vtFront, ViewType::vtSide,
                                            ViewType::vtDriver};
constexpr std::uint64_t kFirstCar = 7;
constexpr std::uint64_t kSecondCar = 8;

VxPluginCore::TLogInstanceIdInformation CarInFront(const TCar& car) {
  VxPluginCore::TLogInstanceIdInformation info;
  info.Kind = VxPluginCore::LogKindCarInFront;
  info.InstanceId = car.Id();
  return info;
}

// Differs from a car-in-front entry in its kind alone, so a handler has to look at the kind to
// tell them apart.
void LogAbout(THost& host, TCar& car, VxPluginCore::TLogKind kind) {
  VxPluginCore::TLogInstanceIdInformation info = CarInFront(car);
  info.Kind = kind;
  host.LogServer().Log(1.0, static_cast<VxPluginCore::IVxDBObject*>(&car), info);
}

// The four inputs differ from one another and are exact in binary, so values that come back can be
// compared without a tolerance.
void Drive(TCar& car) {
  quarnel::hostmodel::TDrivingInputs in{0.25f, 0.5f, 0.75f, 0.125f};
  car.CalculateDrivingInputs(1.0, in);
}

void PaintAll(THost& host) {
  for (ViewType view : kViews) {
    host.SetupCamera(view);
    host.PaintScene(view);
    host.PaintHUD(view);
  }
}

}  // namespace

// The host's own fault is caught first, so that it is told apart from an error of the plugin; what
// the later handlers catch counts as OwnError.
TActionResult Attempt(const std::function<void()>& action) {
  try {
    action();
  } catch (const quarnel::hostmodel::EHostFault& fault) {
    return {TActionEnd::HostFault, fault.what()};
  } catch (const std::exception& error) {
    return {TActionEnd::OwnError, error.what()};
  } catch (...) {
    return {TActionEnd::OwnError, "an exception that is not a std::exception"};
  }
  return {};
}

std::span<const std::uint16_t> WorkoutKeys() {
  return kKeys;
}

// Asks for the list again on each turn, as destroying a vehicle changes it and would upset an
// iterator.
void DestroyCars(TContractHost& host) {
  THost& h = host.Host();
  while (!h.Cars().empty())
    h.DestroyCar(*h.Cars().back());
}

void Workout(TContractHost& host,
             const std::function<void(std::string_view, const TActionResult&)>& each) {
  THost& h = host.Host();
  // Only what goes through run is guarded: an exception from the AddCar calls below would leave
  // Workout.
  auto run = [&](std::string_view name, const std::function<void()>& action) {
    each(name, Attempt(action));
  };
  // The controls are asked for at each use, so the second round clicks those present by then.
  auto clickAll = [&] {
    for (Vcl::TControl* control : host.PluginControls())
      h.Click(*control);
  };
  run("AbleMenus(true)", [&] { h.AbleMenus(true); });
  // Painting and clicking come before any vehicle exists, so handlers also run with nothing to
  // work on.
  run("paint with nothing on", [&] { PaintAll(h); });
  run("click the hosted controls", clickAll);
  TCar& first = h.AddCar(kFirstCar);
  TCar& second = h.AddCar(kSecondCar);
  run("log: vehicle 7 in front", [&] { LogAbout(h, first, VxPluginCore::LogKindCarInFront); });
  for (std::uint16_t key : kKeys)
    run("key down", [&] { h.KeyDown(key); });
  run("drive vehicle 7", [&] { Drive(first); });
  run("paint", [&] { PaintAll(h); });
  run("log: vehicle 8 in front", [&] { LogAbout(h, second, VxPluginCore::LogKindCarInFront); });
  run("log: vehicle 7, another kind", [&] { LogAbout(h, first, 2); });
  // Vehicle 8 was the last one logged as in front, so this drives both that vehicle and another.
  run("drive vehicles 7 and 8", [&] {
    Drive(first);
    Drive(second);
  });
  // Vehicle 8 goes while it is still the last one logged in front; the reference second must not
  // be used after this.
  run("destroy vehicle 8", [&] { h.DestroyCar(second); });
  run("drive vehicle 7", [&] { Drive(first); });
  for (std::uint16_t key : kKeys)
    run("key up", [&] { h.KeyUp(key); });
  run("AbleMenus(false)", [&] { h.AbleMenus(false); });
  run("AbleMenus(true)", [&] { h.AbleMenus(true); });
  run("click the hosted controls again", clickAll);
  run("paint", [&] { PaintAll(h); });
  // Done last, while the plugins are still loaded, so that a check can ask after the unload
  // whether the noted objects are gone.
  host.NotePlugins();
}

// Returns what the handlers changed; an empty list means no change was seen. One Attempt encloses
// all the calls, so the first error ends the round and is reported, and the controls are compared
// even then.
std::vector<std::string> CallEveryHeldHandler(TContractHost& host) {
  THost& h = host.Host();
  std::vector<std::string> changed;
  struct TControlState {
    Vcl::TControl* Control;
    bool Enabled;
    VxPluginCore::UnicodeString Caption;
  };
  std::vector<TControlState> before;
  for (Vcl::TControl* control : host.PluginControls())
    before.push_back({control, control->Enabled, control->Caption});
  const TActionResult result = Attempt([&] {
    for (std::uint16_t key : kKeys)
      h.KeyDown(key);
    h.AbleMenus(true);
    for (const TControlState& c : before)
      h.Click(*c.Control);
    for (const auto& held : h.Cars()) {
      TCar& car = *held;
      // Goes through a copy, as a handler may unsubscribe while it is being called.
      for (const auto& sub : std::vector(h.LogServer().Subscriptions()))
        h.Deliver<VxPluginCore::TLogEvent>("OnLog", sub.Handler, 1.0,
                                           static_cast<VxPluginCore::IVxDBObject*>(&car),
                                           CarInFront(car));
      quarnel::hostmodel::TDrivingInputs in{0.25f, 0.5f, 0.75f, 0.125f};
      car.CalculateDrivingInputs(1.0, in);
      // No handler should be left to touch the inputs, so even one value that differs from what
      // was put in is a finding.
      if (in.Accelerator != 0.25f || in.Brake != 0.5f || in.Third != 0.75f || in.Fourth != 0.125f)
        changed.push_back(car.Label() + "'s driving inputs were changed");
      // Delivers the destroy event without destroying the vehicle, so the loop over the host's
      // vehicles can go on.
      for (const VxPluginCore::TMethod& listener : std::vector(car.DestroyListeners()))
        h.Deliver<VxPluginCore::TDestroyEvent>("onDestroy", listener,
                                               static_cast<VxPluginCore::IVxDBObject*>(&car));
    }
    PaintAll(h);
    for (std::uint16_t key : kKeys)
      h.KeyUp(key);
  });
  if (result.End != TActionEnd::Returned)
    changed.push_back("a handler let an error pass on: " + result.What);
  for (const TControlState& c : before)
    if (c.Control->Enabled != c.Enabled || c.Control->Caption != c.Caption)
      changed.push_back("a hosted control was changed");
  return changed;
}

// The limit is tested before a line is added, so the dots appear only when something is left out:
// with limit 2, two entries give two lines, and three give two lines and the dots.
std::vector<std::string> JournalLines(const quarnel::recording::TRecordingHost& rec,
                                      std::size_t limit) {
  std::vector<std::string> lines;
  for (const std::string& line : rec.Journal()) {
    if (lines.size() == limit) {
      lines.push_back("  ...");
      break;
    }
    lines.push_back("  " + line);
  }
  return lines;
}

}  // namespace quarnel::validator::contract

/*
 * Turns one event of a sequence into the real call, on the plugin's entry points through the
 * session or on the simulated host. Vehicles and scene objects are kept in the order they were
 * added, and events name them by that position; a destroyed vehicle keeps its place, so later
 * positions stay right. Apart from the key code and the reported identity nothing is judged here.
 */
#include "validator/Delivery.h"

#include <cstdint>
#include <string>

#include "cli/Termination.h"
#include "recording/RecordingHost.h"

namespace quarnel::validator {

using VxPluginCore::UnicodeString;

std::optional<TViolation> TDelivery::Deliver(const TEvent& e, const TState& state,
                                             std::optional<TInputs>& inputs) {
  quarnel::hostmodel::THost& h = host_;
  switch (e.Kind) {
    case TEventKind::RegisterUserPlugin:
      return RegisterUserPlugin();
    case TEventKind::LoadPlugin: {
      // Declared in its own block so that it lives just around the library call.
      const quarnel::cli::TPluginCall call("LoadPlugin");
      session_.Entry().LoadPlugin();
      break;
    }
    case TEventKind::UnloadPlugin: {
      const quarnel::cli::TPluginCall call("UnloadPlugin");
      session_.Entry().UnloadPlugin();
      break;
    }
    case TEventKind::KeyDown:
    case TEventKind::KeyUp: {
      const std::uint16_t back =
          e.Kind == TEventKind::KeyDown ? h.KeyDown(e.Key, e.Shift) : h.KeyUp(e.Key, e.Shift);
      // The handler can alter the key code on its way through the host, and it is expected to
      // leave it alone.
      if (back != e.Key)
        return Violation("key", "the key handler changed the key code to " + std::to_string(back));
      break;
    }
    case TEventKind::Click:
      if (Vcl::TControl* button = h.HostedControl())
        h.Click(*button);
      break;
    case TEventKind::AbleMenus:
      h.AbleMenus(e.Enable);
      break;
    case TEventKind::AddCar:
      // The vehicle and its alive flag are added together, so an index valid in one list is valid
      // in the other.
      cars_.push_back(&h.AddCar(CarIdFor(e, state.Cars)));
      carAlive_.push_back(true);
      break;
    case TEventKind::AddSceneObject:
      // The number follows from the position: the first object gets 500, the third 502.
      objects_.push_back(&h.AddSceneObject(500 + objects_.size()));
      break;
    case TEventKind::Log:
      Log(e);
      break;
    case TEventKind::DestroyCar:
      DestroyCar(e);
      break;
    case TEventKind::DriveInputs:
      DriveInputs(e, inputs);
      break;
    case TEventKind::SetupCamera:
      h.SetupCamera(static_cast<VxPluginCore::ViewType>(e.View));
      break;
    case TEventKind::PaintScene:
      h.PaintScene(static_cast<VxPluginCore::ViewType>(e.View));
      break;
    case TEventKind::PaintHUD:
      h.PaintHUD(static_cast<VxPluginCore::ViewType>(e.View));
      break;
    case TEventKind::ViewSize:
      h.MainForm().ViewControl().Width = e.Width;
      h.MainForm().ViewControl().Height = e.Height;
      break;
  }
  return std::nullopt;
}

std::optional<TViolation> TDelivery::RegisterUserPlugin() {
  // Start values that differ from the expected ones, so a text the plugin fails to set is noticed.
  UnicodeString name = u"left over", version = u"0", vendor = u"?";
  const quarnel::cli::TPluginCall call("RegisterUserPlugin");
  session_.Entry().RegisterUserPlugin(name, version, vendor);
  if (name != u"Quarnel plugin" || version != u"13.1.3" || vendor != u"VEXMORA Co., Ltd.")
    return Violation("identity", "RegisterUserPlugin reported \"" + quarnel::recording::Utf8(name) +
                                     "\", \"" + quarnel::recording::Utf8(version) + "\", \"" +
                                     quarnel::recording::Utf8(vendor) + "\"");
  return std::nullopt;
}

// An entry about a destroyed vehicle or an index beyond the list is dropped. With an empty subject
// the entry is still logged, with a null object.
void TDelivery::Log(const TEvent& e) {
  VxPluginCore::IVxObject* object = nullptr;
  VxPluginCore::TLogInstanceIdInformation info;
  info.Kind = e.LogKind;
  if (e.Subject == TSubject::Car) {
    if (e.Index >= cars_.size() || !carAlive_[e.Index])
      return;
    object = static_cast<VxPluginCore::IVxDBObject*>(cars_[e.Index]);
    info.InstanceId = cars_[e.Index]->Id();
  } else if (e.Subject == TSubject::SceneObject) {
    if (e.Index >= objects_.size())
      return;
    object = objects_[e.Index];
    info.InstanceId = objects_[e.Index]->Id();
  }
  host_.LogServer().Log(e.Time, object, info);
}

void TDelivery::DestroyCar(const TEvent& e) {
  if (e.Index < cars_.size() && carAlive_[e.Index]) {
    // Marked before the host call, so an event delivered while that call runs already finds the
    // vehicle gone.
    carAlive_[e.Index] = false;
    host_.DestroyCar(*cars_[e.Index]);
  }
}

// Fills inputs only when the vehicle reports that a handler ran. Otherwise it stays as passed in,
// which is how CheckInputs can tell the two cases apart.
void TDelivery::DriveInputs(const TEvent& e, std::optional<TInputs>& inputs) {
  if (e.Index < cars_.size() && carAlive_[e.Index]) {
    quarnel::hostmodel::TDrivingInputs in{e.Inputs[0], e.Inputs[1], e.Inputs[2], e.Inputs[3]};
    if (cars_[e.Index]->CalculateDrivingInputs(e.Time, in))
      inputs = TInputs{in.Accelerator, in.Brake, in.Third, in.Fourth};
  }
}

}  // namespace quarnel::validator

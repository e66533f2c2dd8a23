// Following the vehicle in front: the log server reports it, the plugin takes hold of it.
#include "QuarnelPluginMain.h"

namespace Quarnel {
namespace {
bool OnVehicle(const TBinding& b, const IVxCarInstance* car) {
  return b.Slot() == TBinding::TSlot::Vehicle && b.On() == car;
}
}  // namespace

// Works on local references and checks, after each host call that could call back, that the
// vehicle under control and the turn of control mode are still the ones it started from: an entry
// delivered from inside one of its calls is the newer one, and wins.
void TQuarnelPlugin::OnLog(double, IVxObject* Object,
                           const TLogInstanceIdInformation& Information) {
  // Vehicles are taken only while control is on (the log server may still deliver after a stop
  // whose StopLogging failed, or from inside the stop's own calls).
  if (!p_doControl)
    return;
  if (!TLogKinds::Of(LogKindCarInFront).Contains(Information.Kind))
    return;
  const std::uint32_t turn = p_controlTurns;
  TIntfRef<IVxCarInstance> reported;
  if (!Supports(Object, reported) || turn != p_controlTurns)
    return;
  const TIntfRef<IVxCarInstance> current = p_currentCarInFront;
  if (current) {
    // The vehicle under control is asked first, then the reported one.
    const std::uint64_t currentId = current->GetInstanceId();
    if (currentId == reported->GetInstanceId())
      return;
    if (p_currentCarInFront != current || turn != p_controlTurns)
      return;
    // The switch: a let-go that fails keeps the old vehicle, and the error passes on.
    p_controlBindings.Hold(current.get());
    LetGoOfCarInFront();
    TFirstError error;
    if (!LetGoOf(current.get(), error, true)) {
      if (!p_currentCarInFront && turn == p_controlTurns &&
          p_controlBindings.Holds(TBinding::TSlot::Vehicle, current.get())) {
        p_currentCarInFront = current;
        p_controlBindings.Borrow(current.get());
      }
      error.Rethrow();
    }
    if (p_currentCarInFront || turn != p_controlTurns)
      return;
  }
  TakeCar(reported);
}

void TQuarnelPlugin::TakeCar(const TIntfRef<IVxCarInstance>& car) {
  const std::uint32_t turn = p_controlTurns;
  auto stillTaken = [&] { return p_currentCarInFront == car && turn == p_controlTurns; };
  p_currentCarInFront = car;
  car->SetOnCalculateDrivingInputs(DrivingInputsHandler());
  BindDrivingInputs(car);
  if (stillTaken()) {
    car->AddOnDestroy(DestroyListener());
    BindDestroyListener(car);
    if (stillTaken())
      return;
  }
  // A call-back from inside took another vehicle or turned control over: let go of this one.
  p_controlBindings.Hold(car.get());
  TFirstError error;
  LetGoOf(car.get(), error, false);
  error.Rethrow();
}

bool TQuarnelPlugin::LetGoOf(const IVxCarInstance* car, TFirstError& error, bool stopAtError) {
  return p_controlBindings.Release(
      error, [car](const TBinding& b) { return OnVehicle(b, car); }, stopAtError);
}

void TQuarnelPlugin::BindDrivingInputs(const TIntfRef<IVxCarInstance>& car) {
  IVxCarInstance* on = car.get();
  p_controlBindings.Add(TBinding::TSlot::Vehicle, on, {on, nullptr},
                        [on] { on->SetOnCalculateDrivingInputs(TMethod{}); });
}

void TQuarnelPlugin::BindDestroyListener(const TIntfRef<IVxCarInstance>& car) {
  IVxCarInstance* on = car.get();
  p_controlBindings.Add(TBinding::TSlot::Vehicle, on, {on, nullptr},
                        [this, on] { on->RemoveOnDestroy(DestroyListener()); });
}

// The vehicle going has withdrawn the plugin's handler and listener itself: its bindings are
// dropped with no call.
void TQuarnelPlugin::onDestroy(IVxDBObject* Object) {
  const std::vector<const void*> cars = p_controlBindings.ObjectsOf(TBinding::TSlot::Vehicle);
  if (cars.size() <= 1) {
    // Only the vehicle under control carries the listener: it is the one going.
    if (!cars.empty())
      p_controlBindings.DropOn(cars.front());
    if (cars.empty() || p_currentCarInFront.get() == cars.front())
      LetGoOfCarInFront();
    return;
  }
  // A vehicle that a failed stop could not let go of carries the listener too: the one going
  // is told apart by its identity. When it cannot be told, nothing changes (its bindings are
  // released, as ever, at the next stop).
  TIntfRef<IVxCarInstance> going;
  if (!Supports(Object, going))
    return;
  p_controlBindings.DropOn(going.get());
  if (p_currentCarInFront == going)
    LetGoOfCarInFront();
}

}  // namespace Quarnel

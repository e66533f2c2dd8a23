// A broken copy of control/VehicleTracking.cpp, built only for the validator's tests: it forgets
// RemoveOnDestroy when it switches from one vehicle to another.
#include "QuarnelPluginMain.h"
#include "control/CarInFront.h"

namespace Quarnel {

void TQuarnelPlugin::OnLog(double, IVxObject* Object,
                           const TLogInstanceIdInformation& Information) {
  if (!TLogKinds::Of(LogKindCarInFront).Contains(Information.Kind))
    return;
  TIntfRef<IVxCarInstance> reported;
  if (!Supports(Object, reported))
    return;
  if (p_currentCarInFront && p_currentCarInFront->GetInstanceId() == reported->GetInstanceId())
    return;
  // Deliberately broken: on a switch the old vehicle's handler is cleared but its destroy
  // listener is left on it (no RemoveOnDestroy).
  if (p_currentCarInFront) {
    p_currentCarInFront->SetOnCalculateDrivingInputs(TMethod{});
    p_currentCarInFront = nullptr;
  }
  p_currentCarInFront = reported;
  p_currentCarInFront->SetOnCalculateDrivingInputs(DrivingInputsHandler());
  p_currentCarInFront->AddOnDestroy(DestroyListener());
}

void TQuarnelPlugin::onDestroy(IVxDBObject*) {
  p_currentCarInFront = nullptr;
}

}  // namespace Quarnel

// Following the vehicle in front: the log server reports it, the plugin takes hold of it.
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
  LetGoOfCar(p_currentCarInFront, DestroyListener());
  p_currentCarInFront = reported;
  p_currentCarInFront->SetOnCalculateDrivingInputs(DrivingInputsHandler());
  p_currentCarInFront->AddOnDestroy(DestroyListener());
}

void TQuarnelPlugin::onDestroy(IVxDBObject*) {
  p_currentCarInFront = nullptr;
}

}  // namespace Quarnel

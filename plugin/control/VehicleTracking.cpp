// Following the vehicle in front: the log server reports it, the plugin takes hold of it.
#include "QuarnelPluginMain.h"
#include "control/CarInFront.h"

namespace Quarnel {

void TQuarnelPlugin::OnLog(double, IVxObject* Object,
                           const TLogInstanceIdInformation& Information) {
  if (p_tornDown)
    return;
  if (!TLogKinds::Of(LogKindCarInFront).Contains(Information.Kind))
    return;
  TIntfRef<IVxCarInstance> reported;
  if (!Supports(Object, reported))
    return;
  if (p_currentCarInFront) {
    // The vehicle under control is asked first, then the reported one.
    const std::uint64_t current = p_currentCarInFront->GetInstanceId();
    if (current == reported->GetInstanceId())
      return;
  }
  LetGoOfCar(p_currentCarInFront, DestroyListener());
  p_currentCarInFront = reported;
  p_currentCarInFront->SetOnCalculateDrivingInputs(DrivingInputsHandler());
  p_currentCarInFront->AddOnDestroy(DestroyListener());
}

void TQuarnelPlugin::onDestroy(IVxDBObject*) {
  if (p_tornDown)
    return;
  p_currentCarInFront = nullptr;
}

}  // namespace Quarnel

// Following the vehicle in front: the log server reports it, the plugin takes hold of it.
#include <algorithm>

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

void TQuarnelPlugin::onDestroy(IVxDBObject* Object) {
  if (p_tornDown)
    return;
  using TKind = TPendingWithdrawal::TKind;
  const auto aboutACar = [](const TPendingWithdrawal& w) {
    return w.Kind == TKind::ClearDrivingInputs || w.Kind == TKind::RemoveOnDestroy;
  };
  if (std::none_of(p_pending.begin(), p_pending.end(), aboutACar)) {
    // Only the vehicle under control carries the listener: it is the one going.
    p_currentCarInFront = nullptr;
    return;
  }
  // A vehicle that a failed stop could not let go of carries the listener too: the one going
  // is told apart by its identity. Nothing is left to withdraw from it; when it cannot be told,
  // the vehicle under control is kept (it is let go of, as ever, at the next stop).
  TIntfRef<IVxCarInstance> going;
  if (!Supports(Object, going))
    return;
  std::erase_if(p_pending,
                [&](const TPendingWithdrawal& w) { return aboutACar(w) && w.Car == going; });
  if (p_currentCarInFront == going)
    p_currentCarInFront = nullptr;
}

}  // namespace Quarnel

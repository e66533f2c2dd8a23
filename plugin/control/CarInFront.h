// Letting go of the vehicle under control: shared by the vehicle switch and the stop sequence.
#pragma once

#include "sdk/IVxCarInstance.h"

namespace Quarnel {

// Clears the vehicle's driving-input handler, withdraws `destroyListener` from it and empties
// `car`. Does nothing when `car` is empty.
inline void LetGoOfCar(VxPluginCore::TIntfRef<VxPluginCore::IVxCarInstance>& car,
                       const VxPluginCore::TMethod& destroyListener) {
  if (!car)
    return;
  car->SetOnCalculateDrivingInputs(VxPluginCore::TMethod{});
  car->RemoveOnDestroy(destroyListener);
  car = nullptr;
}

}  // namespace Quarnel

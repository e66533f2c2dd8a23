# A broken plugin build for the validator's tests: on a vehicle switch the old vehicle's
# driving-input handler is cleared, but its destroy listener is left on it (no RemoveOnDestroy).
patch_source(plugin/control/VehicleTracking.cpp)
patch_replace([[
  LetGoOfCar(p_currentCarInFront, DestroyListener());
]] [[
  // Deliberately broken: no RemoveOnDestroy on the vehicle let go of.
  if (p_currentCarInFront) {
    p_currentCarInFront->SetOnCalculateDrivingInputs(TMethod{});
    p_currentCarInFront = nullptr;
  }
]])

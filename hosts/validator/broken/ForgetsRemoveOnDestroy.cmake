# A broken plugin build for the validator's tests: on a vehicle switch the old vehicle's
# driving-input handler is cleared, but its destroy listener is left on it (no RemoveOnDestroy).
patch_source(plugin/control/VehicleTracking.cpp)
patch_replace([[
    if (!LetGoOf(current.get(), error, true)) {
]] [[
    // Deliberately broken: no RemoveOnDestroy on the vehicle let go of.
    p_controlBindings.DropOn(current.get());
    current->SetOnCalculateDrivingInputs(TMethod{});
    if (false) {
]])

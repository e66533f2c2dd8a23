# A broken plugin build for the validator's tests: a log entry whose query for the vehicle calls
# back with a click that turns control off still takes the vehicle.
patch_source(plugin/control/VehicleTracking.cpp)
patch_replace([[
  if (!Supports(Object, reported) || turn != p_controlTurns)
    return;
]] [[
  // Deliberately broken: control turned off from inside the query goes unnoticed.
  if (!Supports(Object, reported))
    return;
]])

# A broken plugin build for the validator's tests: the stop sequence counts the log server it asks
# for afresh once more than it releases it, a leaked reference.
patch_source(plugin/control/ControlMode.cpp)
patch_replace([[
    error.Try([&] { fresh = p_tarvikApplication->GetLogServer(); });
]] [[
    error.Try([&] { fresh = p_tarvikApplication->GetLogServer(); });
  // Deliberately broken: one reference too many to the server asked for afresh.
  if (fresh)
    fresh->_AddRef();
]])

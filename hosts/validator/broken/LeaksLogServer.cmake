# A broken plugin build for the validator's tests: the stop sequence counts the log server it asks
# for afresh once more than it releases it, a leaked reference.
patch_source(plugin/control/ControlMode.cpp)
patch_replace([[
  if (p_tarvikApplication &&
      !error.Try([this] { p_logServer = p_tarvikApplication->GetLogServer(); }))
    p_logServer = nullptr;
]] [[
  if (p_tarvikApplication &&
      !error.Try([this] { p_logServer = p_tarvikApplication->GetLogServer(); }))
    p_logServer = nullptr;
  // Deliberately broken: one reference too many to the server asked for afresh.
  if (p_logServer)
    p_logServer->_AddRef();
]])

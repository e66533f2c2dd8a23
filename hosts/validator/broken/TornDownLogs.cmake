# A broken plugin build for the validator's tests: the log handler is handed over without the
# gate, so that a torn-down object's OnLog, still subscribed after a failed unload, acts.
patch_source(plugin/QuarnelPluginMain.cpp)
patch_replace([[
  return Gated<TLogEvent, &TQuarnelPlugin::OnLog>();
]] [[
  // Deliberately broken: not through the gate.
  return TMethod::Bind<TLogEvent, &TQuarnelPlugin::OnLog>(this);
]])

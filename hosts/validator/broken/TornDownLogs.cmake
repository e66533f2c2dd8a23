# A broken plugin build for the validator's tests: the log handler is handed over without the
# gate, so that a torn-down object's OnLog, still subscribed after a failed unload, acts.
patch_source(plugin/QuarnelPluginMain.cpp)
patch_replace([[
  return Gated<TLogEvent, &TQuarnelPlugin::OnLog>();
]] [[
  // Deliberately broken: not through the gate.
  return TMethod::Bind<TLogEvent, &TQuarnelPlugin::OnLog>(this);
]])
# Nor does the tear-down turn control off, which would stop OnLog at its first test.
patch_replace([[
  p_doControl = false;  // nor is control on: PaintHUD's one test covers the torn-down object too
]] [[
]])

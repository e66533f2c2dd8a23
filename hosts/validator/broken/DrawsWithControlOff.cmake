# A broken plugin build for the validator's tests: the key help is drawn also while control mode
# is off.
patch_source(plugin/keyhelp/KeyHelpOverlay.cpp)
patch_replace([=[
  if (!p_doControl) [[likely]]
    return;
]=] [=[
  // Deliberately broken: draws whether control mode is on or not.
  if (Inert())
    return;
]=])

# A broken plugin build for the contract level's tests: every driving-input calculation allocates,
# a call the host makes every step.
patch_source(plugin/control/DrivingInputs.cpp)
patch_replace([=[
  if (!p_keys.empty()) [[unlikely]]
    ApplyHeldKeys(Accelerator, Brake);
]=] [=[
  // Deliberately broken: a fresh allocation on every call.
  static int* volatile kept = nullptr;
  delete kept;
  kept = new int(1);
  if (!p_keys.empty()) [[unlikely]]
    ApplyHeldKeys(Accelerator, Brake);
]=])

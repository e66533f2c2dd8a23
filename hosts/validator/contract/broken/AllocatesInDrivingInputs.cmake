# A broken plugin build for the contract level's tests: every driving-input calculation with a key
# held allocates, a call the host makes every step.
patch_source(plugin/control/DrivingInputs.cpp)
patch_replace([=[
void TQuarnelPlugin::ApplyHeldKeys(float& Accelerator, float& Brake) {
]=] [=[
void TQuarnelPlugin::ApplyHeldKeys(float& Accelerator, float& Brake) {
  // Deliberately broken: a fresh allocation on every call.
  static int* volatile kept = nullptr;
  delete kept;
  kept = new int(1);
]=])

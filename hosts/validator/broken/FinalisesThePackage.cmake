# A broken plugin build for the validator's tests: the package's finalisation tears down the plugin
# object a host left loaded, so that unmapping the library or exiting without UnloadPlugin calls
# the host.
patch_source(plugin/QuarnelPluginMain.cpp)
patch_replace([[
using Quarnel::TQuarnelPackage;
]] [[
using Quarnel::TQuarnelPackage;

namespace {
// Deliberately broken: a static object whose destructor unloads what is still loaded.
struct TFinalisation {
  TFinalisation() = default;
  TFinalisation(const TFinalisation&) = delete;
  TFinalisation& operator=(const TFinalisation&) = delete;
  ~TFinalisation() {
    try {
      TQuarnelPackage::Unload();
    } catch (...) {
    }
  }
};
TFinalisation g_finalisation;
}  // namespace
]])

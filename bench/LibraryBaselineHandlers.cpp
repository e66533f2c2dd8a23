/*
 * Supplies the do-nothing handlers and paint face that LibraryBaselineEntry.cpp binds and exposes,
 * so a call into them costs just the dispatch into a separate library.
 */
#include "bench/LibraryBaselineHandlers.h"

namespace quarnel::bench::library_baseline {

void TEmptyHandlers::OnCalculateDrivingInputs(double, float&, float&, float&, float&) {}
void TEmptyHandlers::OnKey(TObject*, std::uint16_t&, TShiftState) {}
void TEmptyHandlers::OnLog(double, IVxObject*, const TLogInstanceIdInformation&) {}

bool TEmptyOpenGLPlugin::QueryInterface(const TGUID& iid, void** object) noexcept {
  // No reference is counted: the face is a static object of the library, so its lifetime does not
  // hang on its callers.
  const bool ok = iid == IVxOpenGLPlugin::IID || iid == IInterface::IID;
  *object = ok ? static_cast<IVxOpenGLPlugin*>(this) : nullptr;
  return ok;
}
void TEmptyOpenGLPlugin::PaintScene(VxPluginControls::TVxOpenGL*, ViewType) {}
void TEmptyOpenGLPlugin::PaintHUD(VxPluginControls::TVxOpenGL*, ViewType) {}
void TEmptyOpenGLPlugin::SetupCamera(VxPluginControls::TVxOpenGL*, ViewType) {}

}  // namespace quarnel::bench::library_baseline

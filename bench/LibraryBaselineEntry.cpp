// The library baseline's entry point: binds the empty handlers here, in the library, so that
// the thunks the method references point at are the library's own.
#include "bench/LibraryBaseline.h"
#include "bench/LibraryBaselineHandlers.h"

namespace quarnel::bench::library_baseline {
namespace {

using VxPluginCore::TCalculateDrivingInputsEvent;
using VxPluginCore::TKeyEvent;
using VxPluginCore::TLogEvent;
using VxPluginCore::TMethod;

TEmptyHandlers g_handlers;
TEmptyOpenGLPlugin g_face;

const TLibraryBaseline g_baseline = {
    TMethod::Bind<TCalculateDrivingInputsEvent, &TEmptyHandlers::OnCalculateDrivingInputs>(
        &g_handlers),
    TMethod::Bind<TKeyEvent, &TEmptyHandlers::OnKey>(&g_handlers),
    TMethod::Bind<TLogEvent, &TEmptyHandlers::OnLog>(&g_handlers),
    &g_face,
};

}  // namespace
}  // namespace quarnel::bench::library_baseline

extern "C" __attribute__((visibility("default"))) const quarnel::bench::TLibraryBaseline*
QuarnelBenchBaseline() {
  return &quarnel::bench::library_baseline::g_baseline;
}

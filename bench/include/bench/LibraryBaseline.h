// The floor of a handler in a library: empty handlers of the host's signatures built into a
// shared library of their own (quarnel_bench_baseline, beside the benchmark executable) and
// loaded with dlopen the way the plugin library is, so that a call reaches them through the same
// dispatch as the plugin's handlers: the code pointer of the method reference into the library's
// thunk, and from there one further call to a handler defined out of line. The benchmarks
// measure the plugin's handlers against these as well as against the executable's own empty
// handlers (Handlers.cpp).
#pragma once

#include <string>

#include "sdk/VxPluginCore.h"

namespace quarnel::bench {

// What the library hands out: method references bound in the library and a paint face whose
// virtual functions are the library's.
struct TLibraryBaseline {
  VxPluginCore::TMethod DrivingInputs;  // TCalculateDrivingInputsEvent
  VxPluginCore::TMethod Key;            // TKeyEvent
  VxPluginCore::TMethod Log;            // TLogEvent
  VxPluginCore::IVxOpenGLPlugin* PaintFace = nullptr;
};

// The library's only exported function.
using TLibraryBaselineEntry = const TLibraryBaseline*();
inline constexpr const char* LibraryBaselineEntryName = "QuarnelBenchBaseline";

// The library loaded from `path` (by default beside the executable). Throws std::runtime_error
// when it cannot be loaded or lacks its entry point.
class TLibraryBaselineModule {
 public:
  explicit TLibraryBaselineModule(const std::string& path = DefaultPath());
  ~TLibraryBaselineModule();
  TLibraryBaselineModule(const TLibraryBaselineModule&) = delete;
  TLibraryBaselineModule& operator=(const TLibraryBaselineModule&) = delete;

  const TLibraryBaseline& Handlers() const { return *handlers_; }
  static std::string DefaultPath();

 private:
  void* handle_ = nullptr;
  const TLibraryBaseline* handlers_ = nullptr;
};

}  // namespace quarnel::bench

// The entry point the library defines (LibraryBaselineEntry.cpp), found with dlsym by the name
// LibraryBaselineEntryName.
extern "C" const quarnel::bench::TLibraryBaseline* QuarnelBenchBaseline();

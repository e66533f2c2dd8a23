/*
 * Loads the baseline library, calls its entry point once and keeps the handler table that returns
 * until the destructor closes the library.
 */
#include <dlfcn.h>

#include <filesystem>
#include <stdexcept>

#include "bench/LibraryBaseline.h"
#include "hostmodel/PluginLibrary.h"

namespace quarnel::bench {

std::string TLibraryBaselineModule::DefaultPath() {
  return (std::filesystem::path(quarnel::hostmodel::ExecutableDirectory()) /
          "libquarnel_bench_baseline.so")
      .string();
}

TLibraryBaselineModule::TLibraryBaselineModule(const std::string& path) {
  // As the host model loads the plugin library (quarnel::hostmodel::TPluginLibrary).
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* why = dlerror();
    throw std::runtime_error(path + ": cannot be loaded: " + (why ? why : "unknown error"));
  }
  auto* entry = reinterpret_cast<TLibraryBaselineEntry*>(dlsym(handle_, LibraryBaselineEntryName));
  if (!entry) {
    // The destructor does not run when a constructor throws, so the handle is closed here.
    dlclose(handle_);
    throw std::runtime_error(path + ": no entry point " + LibraryBaselineEntryName);
  }
  // The table lies inside the library, so it and the handlers copied from it are dead after
  // dlclose.
  handlers_ = entry();
}

TLibraryBaselineModule::~TLibraryBaselineModule() {
  dlclose(handle_);
}

}  // namespace quarnel::bench

/*
 * Takes one plugin library through registering, loading and unloading, and turns failures on the
 * way up into EPluginLoadError. Once registration has succeeded, loaded_ marks that one
 * UnloadPlugin call is owed, whether LoadPlugin fails, Unload is called or the session is
 * destroyed.
 */
#include "simulator/PluginSession.h"

#include <cstdio>
#include <exception>

#include "cli/Termination.h"
#include "simulator/Trace.h"

namespace quarnel::simulator {
namespace {

std::string Why(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "an exception of unknown type";
  }
}

}  // namespace

TPluginSession::TPluginSession(const std::string& path) : library_(path) {}

TPluginSession::~TPluginSession() {
  Unload();
}

void TPluginSession::Load() {
  try {
    VxPluginCore::UnicodeString name, version, vendor;
    const quarnel::cli::TPluginCall call("RegisterUserPlugin");
    library_.RegisterUserPlugin(name, version, vendor);
    Name = Utf8(name);
    Version = Utf8(version);
    Vendor = Utf8(vendor);
  } catch (...) {
    throw quarnel::hostmodel::EPluginLoadError(
        Path() + ": RegisterUserPlugin failed: " + Why(std::current_exception()));
  }
  // Set before LoadPlugin, or the Unload after a failed load would return without calling
  // UnloadPlugin.
  loaded_ = true;
  try {
    const quarnel::cli::TPluginCall call("LoadPlugin");
    library_.LoadPlugin();
  } catch (...) {
    const std::string why = Why(std::current_exception());
    Unload();
    throw quarnel::hostmodel::EPluginLoadError(Path() + ": LoadPlugin failed: " + why);
  }
}

void TPluginSession::Unload() {
  if (!loaded_)
    return;
  // Cleared first, so that an UnloadPlugin that throws is not called again by the destructor.
  loaded_ = false;
  try {
    const quarnel::cli::TPluginCall call("UnloadPlugin");
    library_.UnloadPlugin();
  } catch (...) {
    // Printed and not rethrown: this also runs in the destructor, where an escaping exception
    // would end the program.
    std::fprintf(stderr, "%s: UnloadPlugin failed: %s\n", Path().c_str(),
                 Why(std::current_exception()).c_str());
  }
}

}  // namespace quarnel::simulator

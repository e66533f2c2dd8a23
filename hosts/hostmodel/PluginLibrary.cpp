#include "hostmodel/PluginLibrary.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <filesystem>

namespace quarnel::hostmodel {

TPluginLibrary::TPluginLibrary(const std::string& path) : path_(path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec))
    throw EPluginLoadError(path + ": no such plugin library");
#if defined(_WIN32)
  handle_ = reinterpret_cast<void*>(LoadLibraryW(std::filesystem::path(path).wstring().c_str()));
  if (!handle_)
    throw EPluginLoadError(path + ": cannot be loaded (error " + std::to_string(GetLastError()) +
                           ")");
#else
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* why = dlerror();
    throw EPluginLoadError(path + ": cannot be loaded: " + (why ? why : "unknown error"));
  }
#endif
  try {
    RegisterUserPlugin = reinterpret_cast<VxPluginCore::TRegisterUserPlugin*>(
        Symbol(VxPluginCore::RegisterUserPluginName));
    LoadPlugin = reinterpret_cast<VxPluginCore::TLoadPlugin*>(Symbol(VxPluginCore::LoadPluginName));
    UnloadPlugin =
        reinterpret_cast<VxPluginCore::TUnloadPlugin*>(Symbol(VxPluginCore::UnloadPluginName));
  } catch (...) {
    Close();
    throw;
  }
}

void* TPluginLibrary::Symbol(const char* name) {
#if defined(_WIN32)
  void* symbol = reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
#else
  void* symbol = dlsym(handle_, name);
#endif
  if (!symbol)
    throw EPluginLoadError(path_ + ": does not export " + name);
  return symbol;
}

TPluginLibrary::~TPluginLibrary() {
  Close();
}

void TPluginLibrary::Close() {
  if (!handle_)
    return;
#if defined(_WIN32)
  FreeLibrary(static_cast<HMODULE>(handle_));
#else
  dlclose(handle_);
#endif
  handle_ = nullptr;
}

std::string ExecutableDirectory() {
#if defined(_WIN32)
  wchar_t buffer[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  return std::filesystem::path(std::wstring(buffer, n)).parent_path().string();
#else
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().string();
#endif
}

std::string PluginFileName(const std::string& package) {
#if defined(_WIN32)
  return package + ".dll";
#else
  return "lib" + package + ".so";
#endif
}

std::string DefaultPluginPath(const std::string& package) {
  return (std::filesystem::path(ExecutableDirectory()) / PluginFileName(package)).string();
}

}  // namespace quarnel::hostmodel

/*
 * Loads a plugin's shared library and finds its three entry points, through the Windows loader or
 * through dlopen. The constructor makes the path absolute, checks the file and its first bytes,
 * and only then maps it; a failure on the way is thrown as EPluginLoadError. Mapping and unmapping
 * can run the plugin's own code and are therefore marked with a TPluginCall. The entry points are
 * good only while the TPluginLibrary lives. The functions at the end form the default path, next
 * to the executable.
 */
#include "hostmodel/PluginLibrary.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "cli/ImageCheck.h"
#include "cli/Termination.h"

namespace quarnel::hostmodel {
namespace {

// Reads the start of `file` and checks it as a library of this platform, before it is mapped:
// "FILE: cannot be loaded: what is wrong".
void CheckImageFile(const std::filesystem::path& file) {
  // Only builds the exception; the throw stays at each place of use, where the end of the path is
  // plain to see.
  auto fail = [&](const std::string& what) {
    return EPluginLoadError(file.string() + ": cannot be loaded: " + what);
  };
  std::error_code ec;
  const std::uint64_t size = std::filesystem::file_size(file, ec);
  if (ec)
    throw fail(ec.message());
  // No more is asked for than the file has, since a short read would fail the stream: a 10-byte
  // file gets a 10-byte buffer.
  std::vector<unsigned char> head(
      static_cast<std::size_t>(size < cli::kImageHeadBytes ? size : cli::kImageHeadBytes));
  std::ifstream in(file, std::ios::binary);
  if (!in ||
      !in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size())))
    throw fail("the file cannot be read");
  // An empty string means that nothing is wrong. The full size goes along, as the head alone does
  // not show it.
  if (std::string problem = cli::ImageProblem(head, size, cli::NativeImageFormat());
      !problem.empty())
    throw fail(problem);
}

// `path` made absolute against the current directory, so that the loader takes it as it is.
std::string AbsolutePath(const std::string& path) {
  // Caught first, since the other messages begin with the path and would here begin with nothing.
  if (path.empty())
    throw EPluginLoadError("no plugin library named (an empty path)");
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec)
    throw EPluginLoadError(path + ": cannot be made an absolute path: " + ec.message());
  // Without its "." steps, which name nothing; ".." stays, since through a link it is not the
  // folder that the text before it names.
  std::filesystem::path file;
  // For example, /opt/./plugins/../a.so becomes /opt/plugins/../a.so.
  for (const std::filesystem::path& step : absolute)
    if (step != ".")
      file /= step;
  return file.string();
}

}  // namespace

TPluginLibrary::TPluginLibrary(const std::string& path) : path_(AbsolutePath(path)) {
  std::error_code ec;
  // Follows links, so a link to a library is accepted and one whose target is gone counts as
  // missing.
  const std::filesystem::file_status status = std::filesystem::status(path_, ec);
  if (!std::filesystem::exists(status))
    throw EPluginLoadError(path_ + ": no such plugin library");
  if (std::filesystem::is_directory(status))
    throw EPluginLoadError(path_ + ": is a directory, not a plugin library");
  if (!std::filesystem::is_regular_file(status))
    throw EPluginLoadError(path_ + ": is not a regular file, so not a plugin library");
  CheckImageFile(path_);
  // Mapping runs the library's initialisers: plugin code.
  const cli::TPluginCall mapping("the mapping of the library (its initialisers)");
#if defined(_WIN32)
  handle_ = reinterpret_cast<void*>(LoadLibraryW(std::filesystem::path(path_).wstring().c_str()));
  if (!handle_)
    throw EPluginLoadError(path_ + ": cannot be loaded (error " + std::to_string(GetLastError()) +
                           ")");
#else
  // With a slash in it, the path is opened as it is: no search.
  handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    // Fetched once and kept, because dlerror clears its message when read and a second call would
    // return null.
    const char* why = dlerror();
    throw EPluginLoadError(path_ + ": cannot be loaded: " + (why ? why : "unknown error"));
  }
#endif
  // A constructor that throws gets no destructor call, so the library has to be closed here when
  // an entry point is missing.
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

// Needs an open handle_. A missing export is an error, so the three entry points are non-null once
// the constructor has finished.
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

// Does nothing without a handle, and clears it at the end, so a second call cannot unmap the
// library twice.
void TPluginLibrary::Close() {
  if (!handle_)
    return;
  const cli::TPluginCall unmapping("the unmapping of the library (its finalisation)");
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
  // If the link cannot be read, the result is an empty string rather than an exception.
  return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().string();
#endif
}

// For the package "demo" this gives demo.dll on Windows and libdemo.so elsewhere.
std::string PluginFileName(const std::string& package) {
#if defined(_WIN32)
  return package + ".dll";
#else
  return "lib" + package + ".so";
#endif
}

// With an empty directory the join leaves the bare file name, which TPluginLibrary then resolves
// against the current directory.
std::string DefaultPluginPath(const std::string& package) {
  return (std::filesystem::path(ExecutableDirectory()) / PluginFileName(package)).string();
}

}  // namespace quarnel::hostmodel

// The sample plugin's library as a file: it exports exactly the three entry points and needs only
// the platform library and the C++ runtime. On Windows the DLL's own export and import tables are
// read from the loaded module; elsewhere the dynamic symbol table, through binutils.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "hostmodel/PluginLibrary.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <array>
#include <cstdio>
#include <memory>
#endif

namespace sample_test {
namespace {

// Each platform branch defines the same four names, ExportedNames, NeededLibraries, kRuntime and
// kPlatform, so the tests below are written once for both. The Windows branch maps the module and
// walks its tables in memory; the other runs a command and keeps the last word of each line
// printed. A module that cannot be mapped, or a command that prints nothing, yields an empty set,
// which fails the export test and the platform library check instead of slipping through.
std::string SampleLibrary() {
  return quarnel::hostmodel::DefaultPluginPath("SamplePlugin");
}

#if defined(_WIN32)
// The module mapped as the host maps it, for the time of a check.
class TMappedModule {
 public:
  explicit TMappedModule(const std::string& path)
      : module_(LoadLibraryW(std::filesystem::path(path).wstring().c_str())) {}
  ~TMappedModule() {
    if (module_)
      FreeLibrary(module_);
  }
  TMappedModule(const TMappedModule&) = delete;
  TMappedModule& operator=(const TMappedModule&) = delete;

  HMODULE Handle() const { return module_; }
  template <class T>
  const T* At(DWORD rva) const {
    // A module handle is the address the module is mapped at, so base plus relative address gives
    // the place in memory. This holds for the mapped image, not for offsets in the file on disk.
    return reinterpret_cast<const T*>(reinterpret_cast<const unsigned char*>(module_) + rva);
  }
  const IMAGE_DATA_DIRECTORY& Directory(int entry) const {
    const auto* dos = At<IMAGE_DOS_HEADER>(0);
    // The DOS header at offset 0 says where the NT headers start; reading them in the 64-bit
    // layout needs a 64-bit module.
    const auto* nt = At<IMAGE_NT_HEADERS64>(static_cast<DWORD>(dos->e_lfanew));
    return nt->OptionalHeader.DataDirectory[entry];
  }

 private:
  HMODULE module_;
};

std::set<std::string> ExportedNames(const std::string& path) {
  const TMappedModule module(path);
  std::set<std::string> names;
  if (!module.Handle())
    return names;
  const auto* exports = module.At<IMAGE_EXPORT_DIRECTORY>(
      module.Directory(IMAGE_DIRECTORY_ENTRY_EXPORT).VirtualAddress);
  // A table of relative addresses, one per name, so an entry goes through At again before it can
  // be read as text.
  const auto* nameRvas = module.At<DWORD>(exports->AddressOfNames);
  for (DWORD i = 0; i < exports->NumberOfNames; ++i)
    names.insert(module.At<char>(nameRvas[i]));
  // Every export has a name: nothing is reached by ordinal only.
  if (exports->NumberOfFunctions != exports->NumberOfNames)
    names.insert("(exports by ordinal only)");
  // With 4 functions but 3 names the marker is a fourth entry, and the comparison with the three
  // entry points fails.
  return names;
}

std::set<std::string> NeededLibraries(const std::string& path) {
  const TMappedModule module(path);
  std::set<std::string> names;
  if (!module.Handle())
    return names;
  // The import table carries no count: a descriptor whose Name is zero ends it.
  for (const auto* d = module.At<IMAGE_IMPORT_DESCRIPTOR>(
           module.Directory(IMAGE_DIRECTORY_ENTRY_IMPORT).VirtualAddress);
       d->Name; ++d) {
    std::string name = module.At<char>(d->Name);
    // Windows ignores case in library names while kRuntime is in lower case, so KERNEL32.dll must
    // become kernel32.dll to match.
    for (char& c : name)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    names.insert(name);
  }
  return names;
}

const std::set<std::string> kRuntime = {"vxplugincore.dll",   "libstdc++-6.dll",
                                        "libgcc_s_seh-1.dll", "libwinpthread-1.dll",
                                        "kernel32.dll",       "msvcrt.dll"};
const char* const kPlatform = "vxplugincore.dll";
#else
// The last word of each line `command` prints.
std::set<std::string> LastWords(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::set<std::string> words;
  if (!pipe)
    return words;
  std::array<char, 512> line{};
  while (fgets(line.data(), static_cast<int>(line.size()), pipe.get())) {
    std::string text(line.data());
    while (!text.empty() && (text.back() == '\n' || text.back() == ']'))
      text.pop_back();
    // A readelf line ending in "[libc.so.6]" has lost its newline and bracket by now, and the text
    // after "[" is libc.so.6. An nm line ending in " T LoadPlugin" is cut at the last space. With
    // neither character present, npos + 1 is 0 and the whole line is kept.
    words.insert(text.substr(text.find_last_of(" [") + 1));
  }
  return words;
}

std::set<std::string> ExportedNames(const std::string& path) {
  return LastWords("nm -D --defined-only '" + path + "'");
}

std::set<std::string> NeededLibraries(const std::string& path) {
  return LastWords("readelf -d '" + path + "' | grep NEEDED");
}

const std::set<std::string> kRuntime = {"libVxPluginCore.so", "libstdc++.so.6", "libgcc_s.so.1",
                                        "libc.so.6", "libm.so.6",
                                        // sanitizer builds
                                        "libasan.so.8", "libubsan.so.1"};
const char* const kPlatform = "libVxPluginCore.so";
#endif

TEST(SampleLibrary, ExportsExactlyTheThreeEntryPoints) {
  EXPECT_EQ(ExportedNames(SampleLibrary()),
            (std::set<std::string>{"LoadPlugin", "RegisterUserPlugin", "UnloadPlugin"}));
}

// kRuntime is a list of what is allowed, not of what is required: an entry the library does not
// need is no failure, an extra dependency is. The platform library alone must be there.
TEST(SampleLibrary, NeedsOnlyThePlatformLibraryAndTheRuntime) {
  const std::set<std::string> needed = NeededLibraries(SampleLibrary());
  EXPECT_TRUE(needed.count(kPlatform)) << "the platform library is not required";
  for (const std::string& library : needed)
    EXPECT_TRUE(kRuntime.count(library)) << library;
}

TEST(SampleLibrary, LoadsByItsPathAndResolvesItsEntryPoints) {
  EXPECT_EQ(std::filesystem::path(SampleLibrary()).filename(),
            quarnel::hostmodel::PluginFileName("SamplePlugin"));
  const quarnel::hostmodel::TPluginLibrary library(SampleLibrary());
  EXPECT_NE(library.RegisterUserPlugin, nullptr);
  EXPECT_NE(library.LoadPlugin, nullptr);
  EXPECT_NE(library.UnloadPlugin, nullptr);
  VxPluginCore::UnicodeString name, version, vendor;
  library.RegisterUserPlugin(name, version, vendor);
  EXPECT_EQ(name, u"SDK plugin sample");
}

}  // namespace
}  // namespace sample_test

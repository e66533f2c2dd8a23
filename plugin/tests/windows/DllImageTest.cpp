// The built DLLs and programs as files: what they export, and which DLLs they import from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <vector>

#include "PeImage.h"
#include "WindowsTestSupport.h"

namespace quarnel_test {
namespace {

constexpr std::uint16_t kMachineAmd64 = 0x8664;
// A bit in the characteristics field, tested with a mask because other bits may be set beside it.
constexpr std::uint16_t kImageDll = 0x2000;

// Windows ignores case in DLL names and import tables spell them differently, such as
// KERNEL32.dll, so names are folded before lookup. The set also merges repeated names.
std::set<std::string> Lower(const std::vector<std::string>& names) {
  std::set<std::string> out;
  for (std::string name : names) {
    // The cast through unsigned char matters: std::tolower is undefined for negative char values
    // other than EOF.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    out.insert(name);
  }
  return out;
}

// Keeps the order of the name table, which the test of the exact export list relies on.
std::vector<std::string> ExportNames(const TPeImage& image) {
  std::vector<std::string> names;
  for (const TPeExport& e : image.Exports)
    names.push_back(e.Name);
  return names;
}

TEST(PluginDll, IsA64BitDllNamedAfterThePackage) {
  const TPeImage image = ReadPeImage(PluginDll());
  EXPECT_EQ(std::filesystem::path(PluginDll()).filename(), "QuarnelPlugin.dll");
  EXPECT_EQ(image.Machine, kMachineAmd64);
  EXPECT_TRUE(image.Characteristics & kImageDll);
  // This name is stored inside the export directory and would survive a renamed file, so it is
  // checked apart from the file name.
  EXPECT_EQ(image.ExportedModuleName, "QuarnelPlugin.dll");
}

TEST(PluginDll, ExportsExactlyTheThreeEntryPoints) {
  const TPeImage image = ReadPeImage(PluginDll());
  // The export name table is sorted, as the loader's binary search needs.
  EXPECT_EQ(ExportNames(image),
            (std::vector<std::string>{"LoadPlugin", "RegisterUserPlugin", "UnloadPlugin"}));
  // Exports without a name do not appear in the list above, so they are counted separately to make
  // the list complete.
  EXPECT_EQ(image.ExportsByOrdinalOnly, 0u);
  for (const TPeExport& e : image.Exports)
    EXPECT_FALSE(e.Forwarded) << e.Name;
}

TEST(PluginDll, EntryPointsResolveToTheFunctionsTheTableNames) {
  const TPeImage image = ReadPeImage(PluginDll());
  HMODULE module = LoadLibraryW(Wide(PluginDll()).c_str());
  ASSERT_NE(module, nullptr) << "error " << GetLastError();
  // A module handle is the address the image is mapped at, so adding an export's RVA gives the
  // address the loader should return. A failed lookup yields 0 and fails the comparison.
  const auto base = reinterpret_cast<std::uintptr_t>(module);
  for (const TPeExport& e : image.Exports) {
    const auto address = reinterpret_cast<std::uintptr_t>(GetProcAddress(module, e.Name.c_str()));
    EXPECT_EQ(address, base + e.Rva) << e.Name;
  }
  // An internal C++ function, by its mangled name, must not be reachable from outside.
  EXPECT_EQ(GetProcAddress(module, "_ZN7Quarnel9HInstanceEv"), nullptr);
  FreeLibrary(module);
}

// Strings and exceptions cross module boundaries: every module uses the C++ runtime DLLs, so
// that there is one runtime in the process.
TEST(Modules, ShareTheCxxRuntimeDlls) {
  for (const std::string& file :
       {PluginDll(), BuiltModule("VxPluginCore.dll"), BuiltModule("windows_tests.exe")}) {
    // Each file is parsed from disk without being loaded, which lets the test program examine
    // itself too.
    const std::set<std::string> imports = Lower(ReadPeImage(file).Imports);
    EXPECT_TRUE(imports.count("libstdc++-6.dll")) << file;
    EXPECT_TRUE(imports.count("libgcc_s_seh-1.dll")) << file;
  }
  // The thread library is checked for presence beside the build but not demanded as a direct
  // import above.
  for (const char* dll : {"libstdc++-6.dll", "libgcc_s_seh-1.dll", "libwinpthread-1.dll"})
    EXPECT_TRUE(std::filesystem::is_regular_file(BuiltModule(dll)))
        << dll << " is not in the build";
}

TEST(PluginDll, NeedsOnlyThePlatformTheRuntimeAndTheSystem) {
  const std::set<std::string> imports = Lower(ReadPeImage(PluginDll()).Imports);
  EXPECT_TRUE(imports.count("vxplugincore.dll")) << "the platform DLL is not imported";
  // This is an upper bound: a listed DLL need not be imported, but an unlisted one fails the test
  // as a new dependency for the host's machine.
  const std::set<std::string> allowed = {"vxplugincore.dll",   "libstdc++-6.dll",
                                         "libgcc_s_seh-1.dll", "libwinpthread-1.dll",
                                         "kernel32.dll",       "msvcrt.dll"};
  for (const std::string& dll : imports)
    EXPECT_TRUE(allowed.count(dll)) << dll;
}

TEST(PlatformDll, ExportsItsInterfaceAndIsNamedAfterThePackage) {
  const TPeImage image = ReadPeImage(BuiltModule("VxPluginCore.dll"));
  EXPECT_EQ(image.ExportedModuleName, "VxPluginCore.dll");
  const std::vector<std::string> names = ExportNames(image);
  const std::set<std::string> exported(names.begin(), names.end());
  // The global slots the plugin imports as data, and the resource lookup.
  EXPECT_TRUE(exported.count("_ZN12VxPluginCore19ApplicationServicesE"));
  EXPECT_TRUE(exported.count("_ZN2Gl8glEnableE"));
  // Only the start is compared, since the rest of a mangled function name encodes its parameter
  // types.
  EXPECT_TRUE(std::any_of(names.begin(), names.end(), [](const std::string& n) {
    return n.rfind("_ZN12VxPluginCore16FindResourceData", 0) == 0;
  }));
}

TEST(PeImageReader, RejectsWhatIsNotA64BitImage) {
  const std::vector<unsigned char> image = [] {
    std::ifstream file(PluginDll(), std::ios::binary);
    return std::vector<unsigned char>{std::istreambuf_iterator<char>(file),
                                      std::istreambuf_iterator<char>()};
  }();
  // The cases below cut and patch the real DLL at fixed places, so it must be comfortably longer
  // than those offsets.
  ASSERT_GT(image.size(), 4096u);
  // Each call changes one byte of a fresh copy, so a rejection can be put down to that byte.
  auto with = [&](std::size_t offset, unsigned char value) {
    std::vector<unsigned char> copy = image;
    copy[offset] = value;
    return copy;
  };
  std::uint32_t pe = 0;
  // The four bytes at 0x3c hold the offset of the PE signature, from which the cases count.
  std::memcpy(&pe, image.data() + 0x3c, sizeof pe);
  const struct {
    const char* what;
    std::vector<unsigned char> bytes;
  } cases[] = {
      {"empty", {}},
      {"text", {'o', 'b', 'j', 'e', 'c', 't', ' '}},
      {"truncated headers", std::vector<unsigned char>(image.begin(), image.begin() + pe + 40)},
      {"truncated sections", std::vector<unsigned char>(image.begin(), image.begin() + 1024)},
      {"no PE signature", with(pe, 'X')},
      {"32-bit optional header", with(pe + 25, 0x01)},
  };
  for (const auto& c : cases)
    EXPECT_THROW(ParsePeImage(c.bytes), EPeFormat) << c.what;
  // The untouched image must parse, or the rejections above would prove nothing about the changes.
  EXPECT_NO_THROW(ParsePeImage(image));
}

}  // namespace
}  // namespace quarnel_test

// The stored form description as the plugin DLL carries it: an RCDATA resource of the DLL's own,
// found through the DLL's module handle.
#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <iterator>
#include <vector>

#include "WindowsTestSupport.h"
#include "sdk/Resources.h"

namespace quarnel_test {
namespace {

using VxPluginCore::FindResourceData;
using VxPluginCore::TModuleHandle;

std::vector<std::byte> StoredDescription() {
  std::ifstream file(QUARNEL_SOURCE_DIR "/plugin/ribbon/QuarnellResource.dfm", std::ios::binary);
  std::vector<std::byte> bytes;
  for (auto it = std::istreambuf_iterator<char>(file); it != std::istreambuf_iterator<char>(); ++it)
    bytes.push_back(static_cast<std::byte>(*it));
  return bytes;
}

class ModuleResources : public ::testing::Test {
 protected:
  void SetUp() override {
    plugin_ = LoadLibraryW(Wide(PluginDll()).c_str());
    ASSERT_NE(plugin_, nullptr) << "error " << GetLastError();
  }
  void TearDown() override {
    if (plugin_)
      FreeLibrary(plugin_);
  }
  TModuleHandle Plugin() const { return {plugin_}; }

  HMODULE plugin_ = nullptr;
};

TEST_F(ModuleResources, PluginDllCarriesTheStoredDescriptionByteForByte) {
  const std::vector<std::byte> expected = StoredDescription();
  ASSERT_FALSE(expected.empty()) << "cannot read the stored description's source";
  const auto data = FindResourceData(Plugin(), u"TFORMQUARNELLRESOURCE");
  ASSERT_EQ(data.size(), expected.size());
  EXPECT_TRUE(std::equal(data.begin(), data.end(), expected.begin()));
  // The bytes are the DLL's own: they lie inside its mapped image.
  MEMORY_BASIC_INFORMATION region{};
  ASSERT_NE(VirtualQuery(data.data(), &region, sizeof region), 0u);
  EXPECT_EQ(region.AllocationBase, plugin_);
}

TEST_F(ModuleResources, NamesAreFoundWhateverTheirCase) {
  const auto upper = FindResourceData(Plugin(), u"TFORMQUARNELLRESOURCE");
  for (const char16_t* name : {u"TFormQuarnellResource", u"tformquarnellresource"}) {
    const auto data = FindResourceData(Plugin(), name);
    EXPECT_EQ(data.data(), upper.data());
    EXPECT_EQ(data.size(), upper.size());
  }
}

TEST_F(ModuleResources, OnlyThatModuleNameAndKindAreFound) {
  const struct {
    const char* what;
    TModuleHandle module;
    std::u16string_view name;
  } cases[] = {
      // The host executable does not carry the plugin's resources.
      {"the executable's handle", {GetModuleHandleW(nullptr)}, u"TFORMQUARNELLRESOURCE"},
      {"the platform DLL's handle",
       {GetModuleHandleW(L"VxPluginCore.dll")},
       u"TFORMQUARNELLRESOURCE"},
      {"no module", {nullptr}, u"TFORMQUARNELLRESOURCE"},
      {"another name", Plugin(), u"TFORMOTHER"},
      {"a prefix of the name", Plugin(), u"TFORMQUARNELL"},
      {"the name with a NUL inside", Plugin(),
       std::u16string_view(u"TFORMQUARNELLRESOURCE\0X", 23)},
      {"an empty name", Plugin(), u""},
      // The version information is a resource of another kind, not raw data.
      {"the version resource's id", Plugin(), u"#1"},
  };
  for (const auto& c : cases)
    EXPECT_TRUE(FindResourceData(c.module, c.name).empty()) << c.what;
}

}  // namespace
}  // namespace quarnel_test

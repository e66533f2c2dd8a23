// The plugin DLL's version resource, read back the way Windows' file properties read it.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "WindowsTestSupport.h"
#include "sdk/PluginEntryPoints.h"

namespace quarnel_test {
namespace {

// Copies the DLL's version resource from its file into one buffer before each test; the DLL need
// not be loaded for that. Lookups go through Query, which returns pointers into this buffer, and
// String builds on it to copy out text. The tests compare the fixed binary part, the strings and
// the translation entry with expected values, and the last one sets the file version against the
// one the plugin reports when registered.
class VersionResource : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::wstring file = Wide(PluginDll());
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
    // A fatal failure in SetUp keeps the test body from running, so no query is made on an empty
    // buffer.
    ASSERT_GT(size, 0u) << "no version resource (error " << GetLastError() << ")";
    data_.resize(size);
    ASSERT_TRUE(GetFileVersionInfoW(file.c_str(), 0, size, data_.data()));
  }

  // The value at `block` of the resource, or null with size 0.
  const void* Query(const std::wstring& block, UINT& size) {
    void* value = nullptr;
    size = 0;
    if (!VerQueryValueW(data_.data(), block.c_str(), &value, &size))
      return nullptr;
    return value;
  }

  // A string of the "040904E4" block, or "<absent>".
  std::wstring String(const std::wstring& name) {
    UINT size = 0;
    // For string values the size counts characters, not bytes, so it serves directly as the length
    // below.
    const void* value = Query(L"\\StringFileInfo\\040904E4\\" + name, size);
    if (!value)
      return L"<absent>";
    std::wstring text(static_cast<const wchar_t*>(value), size);
    // The reported size includes the terminating NUL, which would make the comparison with a plain
    // literal fail.
    while (!text.empty() && text.back() == L'\0')
      text.pop_back();
    return text;
  }

  std::vector<unsigned char> data_;
};

TEST_F(VersionResource, FixedPartGivesFileAndProductVersion1000) {
  UINT size = 0;
  const auto* info = static_cast<const VS_FIXEDFILEINFO*>(Query(L"\\", size));
  ASSERT_NE(info, nullptr);
  ASSERT_EQ(size, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(info->dwSignature, 0xFEEF04BDu);
  // Each DWORD packs two 16-bit numbers, high word first: 0x00010000 is 1 and 0, so both halves
  // together read 1.0.0.0.
  EXPECT_EQ(info->dwFileVersionMS, 0x00010000u);  // 1.0
  EXPECT_EQ(info->dwFileVersionLS, 0x00000000u);  // .0.0
  EXPECT_EQ(info->dwProductVersionMS, 0x00010000u);
  EXPECT_EQ(info->dwProductVersionLS, 0x00000000u);
  EXPECT_EQ(info->dwFileType, static_cast<DWORD>(VFT_DLL));
  // Only flags whose bit is set in the mask are valid, so others are left out.
  EXPECT_EQ(info->dwFileFlags & info->dwFileFlagsMask, 0u) << "debug, pre-release or patched";
}

TEST_F(VersionResource, TheUsEnglishCodePage1252StringsNameThePackageAndVersion1000) {
  const struct {
    const wchar_t* name;
    const wchar_t* value;
  } cases[] = {
      {L"FileDescription", L"QuarnelPlugin"},
      {L"ProductName", L"QuarnelPlugin"},
      {L"FileVersion", L"1.0.0.0"},
      {L"ProductVersion", L"1.0.0.0"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(String(c.name), c.value) << std::wstring(c.name);
}

TEST_F(VersionResource, TranslationNamesTheStringBlock) {
  UINT size = 0;
  const auto* translation =
      static_cast<const std::uint16_t*>(Query(L"\\VarFileInfo\\Translation", size));
  ASSERT_NE(translation, nullptr);
  // Here the size is in bytes: two 16-bit values make 4, so a second pair would give 8.
  ASSERT_EQ(size, 4u) << "one language and code page pair";
  EXPECT_EQ(translation[0], 0x0409);  // U.S. English
  EXPECT_EQ(translation[1], 0x04E4);  // code page 1252
  // Only the block the translation names exists.
  UINT ignored = 0;
  EXPECT_EQ(Query(L"\\StringFileInfo\\040904B0\\ProductName", ignored), nullptr);
}

TEST_F(VersionResource, IsSeparateFromTheVersionTheHostIsTold) {
  quarnel::hostmodel::TPluginLibrary library(PluginDll());
  VxPluginCore::UnicodeString name, version, vendor;
  library.RegisterUserPlugin(name, version, vendor);
  EXPECT_EQ(version, u"13.1.3");
  EXPECT_EQ(String(L"FileVersion"), L"1.0.0.0");
}

}  // namespace
}  // namespace quarnel_test

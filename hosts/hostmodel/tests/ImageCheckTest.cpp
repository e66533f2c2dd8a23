// A library file is checked before it is mapped: damaged headers and anything the loader would map
// from beyond the end of the file are errors that name the file, and the file loaded is exactly
// the one named.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cli/ImageCheck.h"
#include "hostmodel/PluginLibrary.h"
#include "testsupport/ScratchFolder.h"

namespace quarnel::hostmodel {
namespace {

namespace fs = std::filesystem;
using cli::ImageProblem;
using cli::NativeImageFormat;
using cli::TImageFormat;
using TBytes = std::vector<unsigned char>;

#if defined(__x86_64__) || defined(_M_X64)
// A constant instead of leaving the tests out keeps them compiled on each architecture; where it
// is false, the made-up images are skipped when the test runs.
constexpr bool kX64 = true;
#else
constexpr bool kX64 = false;
#endif

// Writes the low `size` bytes of `value` in little-endian order, whatever the byte order of the
// machine: Put(b, 18, 62, 2) stores 3E 00. Nothing checks the range, so `at + size` must lie
// within `b`, and `size` may be at most 8, or the shift would reach the width of `value`.
void Put(TBytes& b, std::size_t at, std::uint64_t value, int size) {
  for (int i = 0; i < size; ++i)
    b[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(value >> (8 * i));
}

// A 64-bit x86-64 shared object of 0x3000 bytes: two loadable segments of 0x1000 bytes at 0 and
// 0x1000, a stack segment, three section headers at the end.
TBytes Elf() {
  // The vector starts zeroed, so a field not set below reads as 0.
  TBytes b(0x3000);
  // The literal is split after \x7F because E is a hexadecimal digit and would otherwise be taken
  // into the escape. The bytes after ELF are the class (2, 64-bit), the byte order (1,
  // little-endian) and the version; the cases ThirtyTwoBit, BadClass and BigEndian change the
  // first two.
  std::memcpy(b.data(),
              "\x7F"
              "ELF\x02\x01\x01",
              7);
  Put(b, 16, 3, 2);       // shared object
  Put(b, 18, 62, 2);      // x86-64
  Put(b, 20, 1, 4);       // version
  Put(b, 32, 64, 8);      // program headers
  // Three headers of 64 bytes from 0x2F40 (12096) end at 12288, exactly the end of the file, so
  // losing even one byte cuts the table.
  Put(b, 40, 0x2F40, 8);  // section headers
  Put(b, 52, 64, 2);      // header size
  Put(b, 54, 56, 2);      // program header size
  // Three headers of 56 bytes from byte 64 end at byte 232, the figure CutInProgramHeaders
  // expects.
  Put(b, 56, 3, 2);       // program headers
  Put(b, 58, 64, 2);      // section header size
  Put(b, 60, 3, 2);       // section headers
  for (std::size_t i = 0; i < 2; ++i) {
    const std::size_t at = 64 + 56 * i;
    Put(b, at, 1, 4);
    // File offset, then size in the file, then size in memory. Segment 1 covers bytes 4096 to
    // 8192, so a file cut to 6144 bytes ends inside it.
    Put(b, at + 8, 0x1000 * i, 8);
    Put(b, at + 32, 0x1000, 8);
    Put(b, at + 40, 0x1000, 8);
  }
  Put(b, 64 + 112, 0x6474E551, 4);  // the stack, nothing from the file
  return b;
}

// A PE32+ x86-64 DLL of 0x800 bytes: headers to 0x400, two sections of 0x200 bytes after them.
TBytes Pe() {
  TBytes b(0x800);
  b[0] = 'M';
  b[1] = 'Z';
  // The MZ header holds the offset of the PE signature at 0x3C. The signature and the file header
  // take 24 bytes, which puts the optional header at 0x98.
  Put(b, 0x3C, 0x80, 4);
  std::memcpy(b.data() + 0x80, "PE\0\0", 4);
  Put(b, 0x84, 0x8664, 2);  // x86-64
  Put(b, 0x86, 2, 2);       // sections
  // The section table follows the optional header: 0x98 + 0xF0 = 0x188, or 392. A change here must
  // be matched in the section offsets below.
  Put(b, 0x94, 0xF0, 2);    // optional header size
  Put(b, 0x96, 0x2022, 2);  // a DLL, executable
  Put(b, 0x98, 0x20B, 2);   // PE32+
  // The size of the header area. The first section's data starts where it ends.
  Put(b, 0x98 + 60, 0x400, 4);
  for (std::size_t i = 0; i < 2; ++i) {
    const std::size_t at = 0x188 + 40 * i;
    // Size in the file, then offset in the file. Section 1 covers 0x600 to 0x800, so the image
    // ends with its data.
    Put(b, at + 16, 0x200, 4);
    Put(b, at + 20, 0x400 + 0x200 * i, 4);
  }
  return b;
}

// One way of damaging a whole image and the exact message it must give. `Name` becomes part of the
// test's name, so it must be unique within its suite and made of letters and digits.
struct TImageCase {
  const char* Name;
  TImageFormat Format;
  std::function<void(TBytes&)> Damage;
  std::string Problem;        // empty: none
  std::size_t HeadBytes = 0;  // only this much of the start is given (0: all)
};

class ImageProblemTest : public ::testing::TestWithParam<TImageCase> {};

TEST_P(ImageProblemTest, NamesWhatIsWrong) {
  // The expected messages name x86-64 as the machine the program runs on, so they hold only there.
  // The format is passed explicitly, so ELF and PE images are both checked on either platform.
  if (!kX64)
    GTEST_SKIP() << "the images are made for x86-64";
  const TImageCase& c = GetParam();
  TBytes image = c.Format == TImageFormat::Elf ? Elf() : Pe();
  c.Damage(image);
  // Taken only after the damage, since resizing the vector changes the length a span must have.
  std::span<const unsigned char> head(image);
  if (c.HeadBytes)
    head = head.first(c.HeadBytes);
  // The full size goes in beside the possibly shorter head, so a table outside the bytes read can
  // be told from one beyond the end of the file.
  EXPECT_EQ(ImageProblem(head, image.size(), c.Format), c.Problem);
}

// The size is captured by value because the returned function runs long after this call has ended.
auto Cut(std::size_t size) {
  return [size](TBytes& b) { b.resize(size); };
}
// Overwrites one field of an otherwise whole image, so that the message can come only from that
// field.
auto Set(std::size_t at, std::uint64_t value, int size) {
  return [=](TBytes& b) { Put(b, at, value, size); };
}

const TImageFormat kElf = TImageFormat::Elf, kPe = TImageFormat::Pe;

// Several cases also fix which problem is reported when there is more than one. Cut to 0x1800
// bytes, the file loses its section headers too, yet segment 1 is named. In SegmentPastTheEnd,
// offset plus size passes 64 bits; the end is expected to stop at the largest value,
// 18446744073709551615, instead of wrapping round to a small number that would seem to fit.
// TablesBeyondTheStartRead leaves the file whole but hands over 100 bytes, fewer than the 232 the
// program headers need.
INSTANTIATE_TEST_SUITE_P(
    Elf, ImageProblemTest,
    ::testing::Values(
        TImageCase{"Whole", kElf, [](TBytes&) {}, ""},
        TImageCase{"Empty", kElf, Cut(0), "the file is empty"},
        TImageCase{"NotElf", kElf, Set(0, 0x464C457E, 4),
                   "not an ELF shared object (no ELF header)"},
        TImageCase{"CutInHeader", kElf, Cut(40),
                   "the file is truncated or damaged: the ELF header ends at byte 64, but the "
                   "file has 40 bytes"},
        TImageCase{"CutInProgramHeaders", kElf, Cut(100),
                   "the file is truncated or damaged: the program header table ends at byte 232, "
                   "but the file has 100 bytes"},
        TImageCase{"CutInSegment", kElf, Cut(0x1800),
                   "the file is truncated or damaged: loadable segment 1 ends at byte 8192, but "
                   "the file has 6144 bytes"},
        TImageCase{"CutInSectionHeaders", kElf, Cut(0x2FFF),
                   "the file is truncated or damaged: the section header table ends at byte "
                   "12288, but the file has 12287 bytes"},
        TImageCase{"ThirtyTwoBit", kElf, Set(4, 1, 1),
                   "a 32-bit library, and this program is 64-bit"},
        TImageCase{"BadClass", kElf, Set(4, 7, 1), "the ELF header is damaged (class 7)"},
        TImageCase{"BigEndian", kElf, Set(5, 2, 1),
                   "a big-endian library, which this machine cannot run"},
        TImageCase{"Executable", kElf, Set(16, 2, 2), "not a shared object (ELF type 2)"},
        TImageCase{"OtherMachine", kElf, Set(18, 183, 2),
                   "built for AArch64, and this program runs on x86-64"},
        TImageCase{"ProgramHeaderSize", kElf, Set(54, 32, 2),
                   "the ELF header is damaged (program header size 32)"},
        TImageCase{"NoProgramHeaders", kElf, Set(56, 0, 2), "no program headers: nothing to load"},
        TImageCase{"SegmentPastTheEnd", kElf, Set(64 + 56 + 8, 0xFFFFFFFFFFFFFF00, 8),
                   "the file is truncated or damaged: loadable segment 1 ends at byte "
                   "18446744073709551615, but the file has 12288 bytes"},
        TImageCase{"MoreFileThanMemory", kElf, Set(64 + 40, 0x10, 8),
                   "loadable segment 0 is damaged: it takes 4096 bytes of the file into 16 bytes "
                   "of memory"},
        TImageCase{"NothingLoadable", kElf,
                   [](TBytes& b) {
                     // Both loadable entries change type from 1 to 4; the third is the stack, so
                     // none is left to load.
                     Put(b, 64, 4, 4);
                     Put(b, 64 + 56, 4, 4);
                   },
                   "no loadable segment"},
        TImageCase{"TablesBeyondTheStartRead", kElf, [](TBytes&) {},
                   "the program header table lies beyond the first 100 bytes of the file", 100}),
    [](const auto& param) { return std::string(param.param.Name); });

// PeHeaderPastTheEnd needs arithmetic wider than 32 bits: 0xFFFFFFF0 + 24 is 4294967304, which
// would wrap to 8 and seem to lie inside the file. The cuts fall in successive parts of the
// layout: 0x100 is before the optional header's end at 392, 0x300 is past the section table but
// inside the 1024 bytes of headers, and 0x700 is inside section 1.
INSTANTIATE_TEST_SUITE_P(
    Pe, ImageProblemTest,
    ::testing::Values(
        TImageCase{"Whole", kPe, [](TBytes&) {}, ""},
        TImageCase{"NotPe", kPe, Set(0, 'Z', 1), "not a Windows DLL (no MZ header)"},
        TImageCase{"NoSignature", kPe, Set(0x80, 'X', 1), "not a Windows DLL (no PE signature)"},
        TImageCase{"CutInMzHeader", kPe, Cut(0x20),
                   "the file is truncated or damaged: the MZ header ends at byte 64, but the "
                   "file has 32 bytes"},
        TImageCase{"PeHeaderPastTheEnd", kPe, Set(0x3C, 0xFFFFFFF0, 4),
                   "the file is truncated or damaged: the PE header ends at byte 4294967304, "
                   "but the file has 2048 bytes"},
        TImageCase{"CutInOptionalHeader", kPe, Cut(0x100),
                   "the file is truncated or damaged: the optional header ends at byte 392, but "
                   "the file has 256 bytes"},
        TImageCase{"CutInHeaders", kPe, Cut(0x300),
                   "the file is truncated or damaged: the header area ends at byte 1024, but the "
                   "file has 768 bytes"},
        TImageCase{"CutInSection", kPe, Cut(0x700),
                   "the file is truncated or damaged: section 1 ends at byte 2048, but the file "
                   "has 1792 bytes"},
        TImageCase{"OtherMachine", kPe, Set(0x84, 0x14C, 2),
                   "built for x86 (32-bit), and this program runs on x86-64"},
        TImageCase{"Program", kPe, Set(0x96, 0x0022, 2), "not a DLL (an executable program)"},
        TImageCase{"ObjectFile", kPe, Set(0x96, 0x2000, 2),
                   "not an executable image (an object file?)"},
        TImageCase{"ThirtyTwoBit", kPe, Set(0x98, 0x10B, 2),
                   "a 32-bit DLL, and this program is 64-bit"},
        TImageCase{"BadMagic", kPe, Set(0x98, 0x999, 2),
                   "the PE header is damaged (optional header magic 2457)"},
        TImageCase{"NoSections", kPe, Set(0x86, 0, 2), "the PE header is damaged (0 sections)"}),
    [](const auto& param) { return std::string(param.param.Name); });

// The plugin library this build made, beside the test program.
fs::path BuiltPlugin() {
  return DefaultPluginPath();
}

std::string ReadAll(const fs::path& file) {
  return testsupport::ReadFile(file);
}

TEST(ImageCheck, TheBuiltPluginPassesAndEveryCutOfItFails) {
  const std::string whole = ReadAll(BuiltPlugin());
  // Makes each size below a real cut and keeps the spans within `whole`; the test stops here if
  // the library is smaller.
  ASSERT_GT(whole.size(), 8192u);
  const auto bytes = [&](std::size_t size) {
    return std::span(reinterpret_cast<const unsigned char*>(whole.data()), size);
  };
  EXPECT_EQ(ImageProblem(bytes(whole.size()), whole.size(), NativeImageFormat()), "");
  // The small sizes lie around the limits of the headers: 3 is short of the four-byte ELF mark, 63
  // and 64 are on either side of the end of a 64-byte header.
  std::vector<std::size_t> cuts = {0, 3, 16, 63, 64, 200, 4096, whole.size() / 2};
  if (NativeImageFormat() == TImageFormat::Elf)
    cuts.push_back(whole.size() - 1);  // the section headers come last
  for (std::size_t cut : cuts)
    EXPECT_NE(ImageProblem(bytes(cut), cut, NativeImageFormat()), "") << "cut at " << cut;
}

TEST(PluginLibrary, ADamagedLibraryIsAnErrorNamingTheFileNotACrash) {
  const testsupport::TScratchFolder dir("hostmodel-");
  const std::string whole = ReadAll(BuiltPlugin());
  const fs::path cut = dir.Write("cut.so", whole.substr(0, 4096));
  // These 14 bytes are fewer than a header, yet the expected message is about the kind of file:
  // the opening mark is judged before the length.
  const fs::path text = dir.Write("text.so", "not a library\n");
  fs::create_directories(dir / "folder.so");
  struct TCase {
    fs::path File;
    std::string Problem;
  };
  // Only the start of each message is given, since the rest depends on the platform and the build:
  // "not a" begins both the ELF and the PE wording.
  const TCase cases[] = {
      {cut, ": cannot be loaded: the file is truncated or damaged: "},
      {text, ": cannot be loaded: not a"},
      {dir / "folder.so", ": is a directory, not a plugin library"},
      {dir / "none.so", ": no such plugin library"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File.string());
    try {
      TPluginLibrary library(c.File.string());
      // Reached only if the constructor did not throw; without it, a library wrongly accepted
      // would pass unnoticed.
      ADD_FAILURE() << "loaded";
    } catch (const EPluginLoadError& e) {
      // rfind with position 0 looks only at the start, so this asks whether the message begins
      // with the path and the problem.
      EXPECT_EQ(std::string(e.what()).rfind(c.File.string() + c.Problem, 0), 0u) << e.what();
    }
  }
  EXPECT_THROW(TPluginLibrary(""), EPluginLoadError);
}

TEST(PluginLibrary, ARelativeNameIsTheFileInTheCurrentFolderNeverASearch) {
  // In a folder of its own, a name without a slash is that folder's file, even where the
  // loader would find a good library of the same name beside the program.
  const testsupport::TScratchFolder dir("hostmodel-");
  // The current folder belongs to the whole process, so it is kept here and put back before the
  // results are compared.
  const fs::path here = fs::current_path();
  const std::string name = BuiltPlugin().filename().string();
  const std::string whole = ReadAll(BuiltPlugin());
  fs::create_directories(dir / "broken");
  dir.Write("broken/" + name, whole.substr(0, 4096));
  fs::create_directories(dir / "good");
  dir.Write("good/" + name, whole);
  // What it needs, found beside it as beside the program.
  const std::string platform = PluginFileName("VxPluginCore");
  fs::copy_file(BuiltPlugin().parent_path() / platform, dir / "good" / platform);

  fs::current_path(dir / "broken");
  std::string error;
  try {
    TPluginLibrary library(name);
  } catch (const EPluginLoadError& e) {
    // Stays empty if the broken library loads after all, for instance through a search that found
    // the good one; the comparison at the end then fails.
    error = e.what();
  }
  fs::current_path(dir / "good");
  std::string loaded;
  try {
    TPluginLibrary library(name);
    // Copied out because the library is gone at the end of this block.
    loaded = library.Path();
    EXPECT_NE(library.RegisterUserPlugin, nullptr);
  } catch (const EPluginLoadError& e) {
    ADD_FAILURE() << e.what();
  }
  fs::current_path(here);
  EXPECT_EQ(error.rfind((dir / "broken" / name).string() + ": cannot be loaded: ", 0), 0u) << error;
  EXPECT_EQ(fs::path(loaded), dir / "good" / name);
}

}  // namespace
}  // namespace quarnel::hostmodel

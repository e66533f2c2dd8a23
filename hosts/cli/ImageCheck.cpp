/*
 * Judges, from the first bytes of a file and the file's full size, whether a native library can be
 * loaded into this program, and answers with the reason it cannot, or with an empty string.
 * ImageProblem picks the ELF or the PE path. Either path goes from the identification bytes to the
 * header and then to the tables that the header locates, and the first problem found is the
 * answer. The order matters: TReader::Get checks no bounds, so a step must have shown that bytes
 * lie in the head before a later one reads them. Nothing is kept between calls.
 */
#include "cli/ImageCheck.h"

#include <bit>
#include <cstring>
#include <fstream>
#include <optional>
#include <system_error>
#include <vector>

namespace quarnel::cli {
namespace {

// The machine this program is built for, in each format's numbering (0: not checked).
struct TNative {
  bool Is64;
  std::uint16_t ElfMachine;
  std::uint16_t PeMachine;
};

// In the last branch both machine numbers are 0, which turns the machine comparisons off; the
// bitness still comes from the pointer size and is still compared.
constexpr TNative kNative =
#if defined(__x86_64__) || defined(_M_X64)
    {true, 62, 0x8664};
#elif defined(__aarch64__) || defined(_M_ARM64)
    {true, 183, 0xAA64};
#elif defined(__i386__) || defined(_M_IX86)
    {false, 3, 0x14C};
#elif defined(__arm__) || defined(_M_ARM)
    {false, 40, 0x1C4};
#elif defined(__riscv) && __riscv_xlen == 64
    {true, 243, 0x5064};
#else
    {sizeof(void*) == 8, 0, 0};
#endif

std::string ElfMachineName(unsigned machine) {
  switch (machine) {
    case 3:
      return "x86 (32-bit)";
    case 8:
      return "MIPS";
    case 20:
      return "PowerPC";
    case 21:
      return "PowerPC 64";
    case 40:
      return "ARM (32-bit)";
    case 62:
      return "x86-64";
    case 183:
      return "AArch64";
    case 243:
      return "RISC-V";
  }
  // An unlisted number is shown in decimal: 22 becomes "machine 22".
  return "machine " + std::to_string(machine);
}

std::string PeMachineName(unsigned machine) {
  switch (machine) {
    case 0x14C:
      return "x86 (32-bit)";
    case 0x1C4:
      return "ARM (32-bit)";
    case 0x5064:
      return "RISC-V";
    case 0x8664:
      return "x86-64";
    case 0xAA64:
      return "ARM64";
  }
  return "machine " + std::to_string(machine);
}

// Little- or big-endian fields of the file, read only where they lie within `bytes`.
class TReader {
 public:
  TReader(std::span<const unsigned char> bytes, bool bigEndian) : bytes_(bytes), big_(bigEndian) {}
  // The first comparison keeps the subtraction from wrapping. With 64 bytes, Has(60, 4) holds
  // since 4 <= 4, and Has(61, 4) does not since 4 > 3.
  bool Has(std::uint64_t at, std::uint64_t count) const {
    return at <= bytes_.size() && count <= bytes_.size() - at;
  }
  // The caller must have shown that the bytes are there, through Has, TableProblem or a test of
  // the head's size. `size` is at most 8, the width of the result.
  std::uint64_t Get(std::uint64_t at, int size) const {
    std::uint64_t value = 0;
    for (int i = 0; i < size; ++i) {
      const std::uint64_t byte = bytes_[static_cast<std::size_t>(at) + static_cast<std::size_t>(i)];
      // The bytes 34 12 read as a 2-byte field give 0x1234 in little-endian order (shifts 0, then
      // 8) and 0x3412 in big-endian order (shifts 8, then 0).
      value |= byte << (8 * (big_ ? size - 1 - i : i));
    }
    return value;
  }

 private:
  std::span<const unsigned char> bytes_;
  bool big_;
};

// Whether bytes [offset, offset + count) lie within `size` bytes, without overflow.
bool Within(std::uint64_t offset, std::uint64_t count, std::uint64_t size) {
  // Adding offset and count could wrap to a small number and pass; subtracting after the first
  // test cannot. For a size of 100, offset 90 with count 10 fits and count 11 does not.
  return offset <= size && count <= size - offset;
}

std::string Truncated(const std::string& what, std::uint64_t offset, std::uint64_t count,
                      std::uint64_t size) {
  // Offset and count can be 64-bit values taken from a damaged file, so a sum that wraps is shown
  // as the largest number instead of a misleading small one.
  const std::uint64_t end = offset + count < offset ? UINT64_MAX : offset + count;
  return "the file is truncated or damaged: " + what + " ends at byte " + std::to_string(end) +
         ", but the file has " + std::to_string(size) + " bytes";
}

// Bytes of the table at `offset` (`count` entries of `entry` bytes) must be in `head` as well as
// in the file.
std::string TableProblem(const std::string& what, std::uint64_t offset, std::uint64_t count,
                         std::uint64_t entry, std::uint64_t headSize, std::uint64_t fileSize) {
  const std::uint64_t bytes = count * entry;  // both at most 16 bits
  // The file is tested first, so that a cut file is told apart from a table that is merely out of
  // reach. With a head of 4096 bytes and a file of 100000, a table of 560 bytes at 5000 passes
  // this test and fails the next.
  if (!Within(offset, bytes, fileSize))
    return Truncated(what, offset, bytes, fileSize);
  if (!Within(offset, bytes, headSize))
    return what + " lies beyond the first " + std::to_string(headSize) + " bytes of the file";
  return {};
}

// The identification bytes: class, byte order and version, as this program can load them.
std::string ElfIdentProblem(std::span<const unsigned char> head) {
  // The size test comes first because memcmp and the reads of bytes 4 to 6 below depend on it. The
  // literal is in two parts because a hex escape takes in every hex digit after it, and 'E' is
  // one.
  if (head.size() < 16 || std::memcmp(head.data(),
                                      "\x7F"
                                      "ELF",
                                      4) != 0)
    return "not an ELF shared object (no ELF header)";
  const unsigned elfClass = head[4], data = head[5];
  if (elfClass != 1 && elfClass != 2)
    return "the ELF header is damaged (class " + std::to_string(elfClass) + ")";
  if (data != 1 && data != 2)
    return "the ELF header is damaged (byte order " + std::to_string(data) + ")";
  const bool is64 = elfClass == 2;
  if (is64 != kNative.Is64)
    return std::string("a ") + (is64 ? "64" : "32") + "-bit library, and this program is " +
           (kNative.Is64 ? "64" : "32") + "-bit";
  const bool big = data == 2;
  // Past this point the file has the machine's own byte order.
  if (big != (std::endian::native == std::endian::big))
    return std::string("a ") + (big ? "big" : "little") +
           "-endian library, which this machine cannot run";
  if (head[6] != 1)
    return "the ELF header is damaged (version " + std::to_string(head[6]) + ")";
  return {};
}

// The fields of the ELF header that locate its tables.
struct TElfHeader {
  bool Is64 = false;
  std::uint64_t Type = 0, Machine = 0;
  std::uint64_t PhOff = 0, ShOff = 0, EhSize = 0;
  std::uint64_t PhEntSize = 0, PhNum = 0, ShEntSize = 0, ShNum = 0;
  // The entry sizes this code steps by. ElfProblem compares the header's own sizes with them
  // before it relies on a table.
  std::uint64_t PhSize() const { return Is64 ? 56 : 32; }
  std::uint64_t ShSize() const { return Is64 ? 64 : 40; }
};

// Needs the whole header in the head, 64 or 52 bytes, which ElfProblem checks first. The two
// layouts part after byte 24, where the entry address and then both table offsets take 8 bytes
// each instead of 4.
TElfHeader ReadElfHeader(const TReader& r, bool is64) {
  TElfHeader h;
  h.Is64 = is64;
  h.Type = r.Get(16, 2);
  h.Machine = r.Get(18, 2);
  h.PhOff = is64 ? r.Get(32, 8) : r.Get(28, 4);
  h.ShOff = is64 ? r.Get(40, 8) : r.Get(32, 4);
  h.EhSize = r.Get(is64 ? 52 : 40, 2);
  h.PhEntSize = r.Get(is64 ? 54 : 42, 2);
  h.PhNum = r.Get(is64 ? 56 : 44, 2);
  h.ShEntSize = r.Get(is64 ? 58 : 46, 2);
  h.ShNum = r.Get(is64 ? 60 : 48, 2);
  return h;
}

// Every segment within the file, and at least one loadable one.
std::string ElfSegmentsProblem(const TReader& r, const TElfHeader& h, std::uint64_t fileSize) {
  int loads = 0;
  for (std::uint64_t i = 0; i < h.PhNum; ++i) {
    // In range because ElfProblem has passed the whole table through TableProblem. With the table
    // at 64 in a 64-bit file, entry 2 starts at 64 + 2 * 56 = 176.
    const std::uint64_t at = h.PhOff + i * h.PhSize();
    const auto ptype = r.Get(at, 4);
    // The 64-bit entry keeps its flags right after the type, which moves the offset from +4 to +8.
    const std::uint64_t offset = h.Is64 ? r.Get(at + 8, 8) : r.Get(at + 4, 4);
    const std::uint64_t filesz = h.Is64 ? r.Get(at + 32, 8) : r.Get(at + 16, 4);
    const std::uint64_t memsz = h.Is64 ? r.Get(at + 40, 8) : r.Get(at + 20, 4);
    const std::string name = (ptype == 1 ? "loadable segment " : "segment ") + std::to_string(i);
    // Applies to segments of every type, not only to loadable ones.
    if (!Within(offset, filesz, fileSize))
      return Truncated(name, offset, filesz, fileSize);
    if (ptype == 1) {
      ++loads;
      // Memory may exceed the file's bytes, the rest being zero-filled as for uninitialized data,
      // but the reverse has no room to load into.
      if (filesz > memsz)
        return name + " is damaged: it takes " + std::to_string(filesz) +
               " bytes of the file into " + std::to_string(memsz) + " bytes of memory";
    }
  }
  if (loads == 0)
    return "no loadable segment";
  return {};
}

std::string ElfProblem(std::span<const unsigned char> head, std::uint64_t fileSize) {
  // Comes first because the header's size and byte order, used just below, are taken from bytes 4
  // and 5.
  if (std::string p = ElfIdentProblem(head); !p.empty())
    return p;
  const bool is64 = head[4] == 2;
  const std::uint64_t headerSize = is64 ? 64 : 52;
  if (fileSize < headerSize || head.size() < headerSize)
    return Truncated("the ELF header", 0, headerSize, fileSize);
  const TReader r(head, head[5] == 2);
  const TElfHeader h = ReadElfHeader(r, is64);
  // Type 3 is also what position-independent executables carry, so this test lets them through.
  if (h.Type != 3)
    return "not a shared object (ELF type " + std::to_string(h.Type) + ")";
  if (kNative.ElfMachine && h.Machine != kNative.ElfMachine)
    return "built for " + ElfMachineName(static_cast<unsigned>(h.Machine)) +
           ", and this program runs on " + ElfMachineName(kNative.ElfMachine);
  if (h.EhSize != headerSize)
    return "the ELF header is damaged (header size " + std::to_string(h.EhSize) + ")";
  if (h.PhNum == 0 || h.PhOff == 0)
    return "no program headers: nothing to load";
  // 0xFFFF is ELF's escape for a count kept elsewhere, so it is refused here and not walked as
  // 65535 entries.
  if (h.PhNum == 0xFFFF)
    return "the ELF header is damaged (program header count)";
  // ElfSegmentsProblem steps by PhSize(), which is right only when the file's entries have that
  // size.
  if (h.PhEntSize != h.PhSize())
    return "the ELF header is damaged (program header size " + std::to_string(h.PhEntSize) + ")";
  if (std::string p = TableProblem("the program header table", h.PhOff, h.PhNum, h.PhSize(),
                                   head.size(), fileSize);
      !p.empty())
    return p;
  if (std::string p = ElfSegmentsProblem(r, h, fileSize); !p.empty())
    return p;
  // Not mapped, but the end of the file: where a cut shows first.
  if (h.ShOff != 0) {
    if (h.ShEntSize != h.ShSize())
      return "the ELF header is damaged (section header size " + std::to_string(h.ShEntSize) + ")";
    // A count of 0 with a table means the count is in the first entry, which must be there.
    const std::uint64_t bytes = (h.ShNum == 0 ? 1 : h.ShNum) * h.ShSize();
    // Compared with the file alone, since the table is not read here and may lie far past the
    // head. A table of 30 entries of 64 bytes at 90000 ends at 91920, so a file cut to 91000 bytes
    // is caught.
    if (!Within(h.ShOff, bytes, fileSize))
      return Truncated("the section header table", h.ShOff, bytes, fileSize);
  }
  return {};
}

// The COFF header's machine and characteristics: a DLL for this program's machine.
std::string PeKindProblem(std::uint64_t machine, std::uint64_t characteristics) {
  if (kNative.PeMachine && machine != kNative.PeMachine)
    return "built for " + PeMachineName(static_cast<unsigned>(machine)) +
           ", and this program runs on " + PeMachineName(kNative.PeMachine);
  // An object file usually has neither bit, so this test goes first to give it the fitting
  // message. 0x2022 passes both tests, while 0x0022 stops at the second as a program.
  if (!(characteristics & 0x0002))
    return "not an executable image (an object file?)";
  if (!(characteristics & 0x2000))
    return "not a DLL (an executable program)";
  return {};
}

// The optional header at `opt`, of `optionalSize` bytes: its magic, its bitness against this
// program's, and the header area it gives.
std::string PeOptionalProblem(const TReader& r, std::uint64_t opt, std::uint64_t optionalSize,
                              std::size_t headSize, std::uint64_t fileSize) {
  if (std::string p = TableProblem("the optional header", opt, 1, optionalSize, headSize, fileSize);
      !p.empty())
    return p;
  // TableProblem vouched for `optionalSize` bytes only, so a header shorter than 2 bytes is not
  // read and counts as magic 0, which is refused below.
  const std::uint64_t magic = optionalSize >= 2 ? r.Get(opt, 2) : 0;
  const bool is64 = magic == 0x20B;
  if (magic != 0x10B && magic != 0x20B)
    return "the PE header is damaged (optional header magic " + std::to_string(magic) + ")";
  if (is64 != kNative.Is64)
    return std::string("a ") + (is64 ? "64" : "32") + "-bit DLL, and this program is " +
           (kNative.Is64 ? "64" : "32") + "-bit";
  // 112 and 96 are the sizes of the fixed part before the data directories. Passing here also puts
  // the field at +60 inside the checked bytes.
  if (optionalSize < (is64 ? 112u : 96u))
    return "the PE header is damaged (optional header of " + std::to_string(optionalSize) +
           " bytes)";
  // The size of all headers is at +60 in both layouts: the wider image base of the 64-bit one
  // takes the place of a field it drops.
  const std::uint64_t headers = r.Get(opt + 60, 4);
  if (!Within(0, headers, fileSize))
    return Truncated("the header area", 0, headers, fileSize);
  return {};
}

// The section table at `table`, and each section's raw data within the file.
std::string PeSectionsProblem(const TReader& r, std::uint64_t table, std::uint64_t sections,
                              std::size_t headSize, std::uint64_t fileSize) {
  // 96 is the documented limit of the Windows loader. The bound also keeps the loop below short.
  if (sections == 0 || sections > 96)
    return "the PE header is damaged (" + std::to_string(sections) + " sections)";
  if (std::string p = TableProblem("the section table", table, sections, 40, headSize, fileSize);
      !p.empty())
    return p;
  for (std::uint64_t i = 0; i < sections; ++i) {
    const std::uint64_t at = table + i * 40;
    const std::uint64_t raw = r.Get(at + 16, 4), pointer = r.Get(at + 20, 4);
    // A section without raw data, such as uninitialized data, takes nothing from the file, so its
    // pointer is not judged.
    if (raw && !Within(pointer, raw, fileSize))
      return Truncated("section " + std::to_string(i), pointer, raw, fileSize);
  }
  return {};
}

std::string PeProblem(std::span<const unsigned char> head, std::uint64_t fileSize) {
  if (head.size() < 2 || head[0] != 'M' || head[1] != 'Z')
    return "not a Windows DLL (no MZ header)";
  const TReader r(head, false);
  // The 4 bytes at 0x3C that locate the PE header are the last of these 0x40.
  if (!r.Has(0, 0x40) || fileSize < 0x40)
    return Truncated("the MZ header", 0, 0x40, fileSize);
  const std::uint64_t pe = r.Get(0x3C, 4);
  // 24 bytes are the 4-byte signature and the 20-byte COFF header, which covers the memcmp and the
  // reads up to pe + 23.
  if (std::string p = TableProblem("the PE header", pe, 1, 24, head.size(), fileSize); !p.empty())
    return p;
  if (std::memcmp(head.data() + pe, "PE\0\0", 4) != 0)
    return "not a Windows DLL (no PE signature)";
  const std::uint64_t machine = r.Get(pe + 4, 2), sections = r.Get(pe + 6, 2);
  const std::uint64_t optionalSize = r.Get(pe + 20, 2), characteristics = r.Get(pe + 22, 2);
  if (std::string p = PeKindProblem(machine, characteristics); !p.empty())
    return p;
  const std::uint64_t opt = pe + 24;
  if (std::string p = PeOptionalProblem(r, opt, optionalSize, head.size(), fileSize); !p.empty())
    return p;
  // The section table follows the optional header directly. With the PE header at 0x80 and an
  // optional header of 0xF0 bytes, `opt` is 0x98 and the table starts at 0x188.
  return PeSectionsProblem(r, opt + optionalSize, sections, head.size(), fileSize);
}

}  // namespace

TImageFormat NativeImageFormat() {
#if defined(_WIN32)
  return TImageFormat::Pe;
#else
  return TImageFormat::Elf;
#endif
}

std::string ImageProblem(std::span<const unsigned char> head, std::uint64_t fileSize,
                         TImageFormat format) {
  // A caller may pass a buffer larger than the file; what lies past the file's end must not be
  // taken for its content.
  if (head.size() > fileSize)
    head = head.first(static_cast<std::size_t>(fileSize));
  if (fileSize == 0)
    return "the file is empty";
  return format == TImageFormat::Elf ? ElfProblem(head, fileSize) : PeProblem(head, fileSize);
}

}  // namespace quarnel::cli

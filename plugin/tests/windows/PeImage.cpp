/*
 * Parses a 64-bit PE image from its raw bytes into its machine, flags, exports and imported DLL
 * names, without loading it. Parsing runs from the DOS header to the PE headers, then to the
 * section table, which is needed before any directory can be followed because directories hold
 * memory addresses and the bytes are in file order. Reads go through a bounds-checked reader, so a
 * truncated or inconsistent image ends in EPeFormat. Reading by path adds the file name to that
 * error.
 */
#include "PeImage.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace quarnel_test {
namespace {

constexpr std::uint16_t kOptionalHeaderPe32Plus = 0x20b;
constexpr std::uint32_t kExportDirectory = 0;
constexpr std::uint32_t kImportDirectory = 1;

// Where a section lies in memory and in the file. The two sizes can differ: the file part is
// padded, and a zero-filled tail has no file bytes.
struct TSection {
  std::uint32_t VirtualAddress, VirtualSize, RawOffset, RawSize;
};

// Keeps a reference to the bytes, not a copy, so they must outlive the reader.
class TReader {
 public:
  explicit TReader(const std::vector<unsigned char>& bytes) : bytes_(bytes) {}

  template <typename T>
  T At(std::size_t offset) const {
    // The offset is checked first so that the subtraction cannot wrap. With 10 bytes, a 4-byte
    // read at 8 leaves 10 - 8 = 2 and throws.
    if (offset > bytes_.size() || bytes_.size() - offset < sizeof(T))
      throw EPeFormat("truncated at offset " + std::to_string(offset));
    T value;
    // Fields may lie at unaligned offsets, where reading through a cast pointer would be
    // undefined.
    std::memcpy(&value, bytes_.data() + offset, sizeof(T));
    return value;
  }

  std::string StringAt(std::size_t offset) const {
    std::string s;
    for (;; ++offset) {
      if (offset >= bytes_.size())
        throw EPeFormat("unterminated name");
      if (bytes_[offset] == 0)
        return s;
      s.push_back(static_cast<char>(bytes_[offset]));
    }
  }

 private:
  const std::vector<unsigned char>& bytes_;
};

}  // namespace

TPeImage ParsePeImage(const std::vector<unsigned char>& bytes) {
  const TReader in(bytes);
  // The letters "MZ" read as a little-endian number: 'M' is 0x4d and 'Z' is 0x5a.
  if (in.At<std::uint16_t>(0) != 0x5a4d)
    throw EPeFormat("no MZ signature");
  const std::size_t pe = in.At<std::uint32_t>(0x3c);
  if (in.At<std::uint32_t>(pe) != 0x00004550)
    throw EPeFormat("no PE signature");

  TPeImage image;
  const std::size_t coff = pe + 4;
  image.Machine = in.At<std::uint16_t>(coff);
  const std::uint16_t sectionCount = in.At<std::uint16_t>(coff + 2);
  const std::uint16_t optionalSize = in.At<std::uint16_t>(coff + 16);
  image.Characteristics = in.At<std::uint16_t>(coff + 18);

  const std::size_t optional = coff + 20;
  // The 32-bit header places its later fields elsewhere, so the offsets below hold only after this
  // check.
  if (in.At<std::uint16_t>(optional) != kOptionalHeaderPe32Plus)
    throw EPeFormat("not a PE32+ (64-bit) image");
  const std::uint32_t directoryCount = in.At<std::uint32_t>(optional + 108);
  auto directory = [&](std::uint32_t index) {
    // An image may carry fewer directories than the format defines. A missing one reads as address
    // 0, which the callers take as absent.
    if (index >= directoryCount)
      return std::pair<std::uint32_t, std::uint32_t>{0, 0};
    // Entries of 8 bytes start at 112: the import directory, index 1, is at optional + 120.
    const std::size_t entry = optional + 112 + 8 * std::size_t{index};
    return std::pair{in.At<std::uint32_t>(entry), in.At<std::uint32_t>(entry + 4)};
  };

  std::vector<TSection> sections;
  // The section table follows the optional header at its declared size, which varies with the
  // number of directories.
  const std::size_t sectionTable = optional + optionalSize;
  for (std::size_t i = 0; i < sectionCount; ++i) {
    const std::size_t s = sectionTable + 40 * i;
    sections.push_back({in.At<std::uint32_t>(s + 12), in.At<std::uint32_t>(s + 8),
                        in.At<std::uint32_t>(s + 20), in.At<std::uint32_t>(s + 16)});
  }
  // Turns a memory address into a file offset. For a section at 0x3000 stored at 0x1400, address
  // 0x3010 becomes 0x1410.
  auto offsetOf = [&](std::uint32_t rva) -> std::size_t {
    for (const TSection& s : sections) {
      // A virtual size of zero falls back to the raw size, or the section would match no address.
      const std::uint32_t size = s.VirtualSize ? s.VirtualSize : s.RawSize;
      if (rva >= s.VirtualAddress && rva - s.VirtualAddress < size) {
        // The address belongs to the section but lies past its stored bytes, so there is nothing
        // in the file to read.
        if (rva - s.VirtualAddress >= s.RawSize)
          throw EPeFormat("address without file data");
        return std::size_t{s.RawOffset} + (rva - s.VirtualAddress);
      }
    }
    throw EPeFormat("address " + std::to_string(rva) + " outside every section");
  };

  if (const auto [rva, size] = directory(kExportDirectory); rva != 0) {
    const std::size_t dir = offsetOf(rva);
    image.ExportedModuleName = in.StringAt(offsetOf(in.At<std::uint32_t>(dir + 12)));
    const std::uint32_t addressCount = in.At<std::uint32_t>(dir + 20);
    const std::uint32_t nameCount = in.At<std::uint32_t>(dir + 24);
    const std::size_t addresses = offsetOf(in.At<std::uint32_t>(dir + 28));
    // Without names these tables may have no address, and offsetOf would throw; the offset 0 is
    // then never used.
    const std::size_t names = nameCount ? offsetOf(in.At<std::uint32_t>(dir + 32)) : 0;
    const std::size_t ordinals = nameCount ? offsetOf(in.At<std::uint32_t>(dir + 36)) : 0;
    std::vector<bool> named(addressCount, false);
    for (std::size_t i = 0; i < nameCount; ++i) {
      // Name i pairs with ordinal entry i, which is an index into the address table rather than
      // the public ordinal with its base added.
      const std::uint16_t index = in.At<std::uint16_t>(ordinals + 2 * i);
      if (index >= addressCount)
        throw EPeFormat("export ordinal out of range");
      named[index] = true;
      TPeExport e;
      e.Name = in.StringAt(offsetOf(in.At<std::uint32_t>(names + 4 * i)));
      e.Rva = in.At<std::uint32_t>(addresses + 4 * std::size_t{index});
      // An address inside the export directory itself points to a forwarder string such as
      // "OTHER.Function", not to code.
      e.Forwarded = e.Rva >= rva && e.Rva - rva < size;
      image.Exports.push_back(std::move(e));
    }
    // Zero addresses are gaps in the ordinal range and are not counted as exports.
    for (std::size_t i = 0; i < addressCount; ++i)
      if (!named[i] && in.At<std::uint32_t>(addresses + 4 * i) != 0)
        ++image.ExportsByOrdinalOnly;
  }

  if (const auto [rva, size] = directory(kImportDirectory); rva != 0) {
    // Descriptors take 20 bytes each and have no count; the list ends at one whose name address is
    // zero.
    for (std::size_t entry = offsetOf(rva);; entry += 20) {
      const std::uint32_t nameRva = in.At<std::uint32_t>(entry + 12);
      if (nameRva == 0)
        break;
      image.Imports.push_back(in.StringAt(offsetOf(nameRva)));
    }
  }
  return image;
}

TPeImage ReadPeImage(const std::string& path) {
  // Binary mode keeps Windows from translating line ends, which would shift the offsets.
  std::ifstream file(path, std::ios::binary);
  if (!file)
    throw EPeFormat(path + ": cannot be opened");
  const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(file),
                                         std::istreambuf_iterator<char>()};
  try {
    return ParsePeImage(bytes);
  } catch (const EPeFormat& e) {
    throw EPeFormat(path + ": " + e.what());
  }
}

}  // namespace quarnel_test

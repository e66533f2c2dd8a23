// Reads what a PE file (DLL or EXE) declares about linking, from the file itself: the names it
// exports and the DLLs it imports from.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace quarnel_test {

class EPeFormat : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TPeExport {
  std::string Name;
  std::uint32_t Rva = 0;
  bool Forwarded = false;  // the address points into the export directory: "OtherDll.Name"
};

struct TPeImage {
  std::uint16_t Machine = 0;
  std::uint16_t Characteristics = 0;
  std::string ExportedModuleName;  // the DLL's own name in its export directory
  std::vector<TPeExport> Exports;  // exports by name, in the table's (sorted) order
  std::uint32_t ExportsByOrdinalOnly = 0;
  std::vector<std::string> Imports;  // DLL names, in the import directory's order
};

// Throws EPeFormat when `bytes` are not a well-formed 64-bit PE image as far as read.
TPeImage ParsePeImage(const std::vector<unsigned char>& bytes);
TPeImage ReadPeImage(const std::string& path);

}  // namespace quarnel_test

// A look at a plugin library's file before it is mapped: a file the loader would map past its
// end (a truncated library) is a bus error in the host, not an error it can report, so the
// headers and the extent of what is mapped are checked first.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace quarnel::cli {

enum class TImageFormat {
  Elf,  // a shared object, as Linux loads it
  Pe,   // a DLL, as Windows loads it
};

// What this platform's loader maps, for the machine this program is built for.
TImageFormat NativeImageFormat();

// The most of a file's start that is read for the check: every header and table checked must
// lie within it.
inline constexpr std::size_t kImageHeadBytes = 64 << 10;

// What is wrong with a library file of `fileSize` bytes that starts with `head` (the whole file
// or its first kImageHeadBytes), as a library of `format` for this program's machine; empty when
// nothing is. Checked: the magic numbers; the class, byte order and machine (an ELF shared
// object, or a PE DLL) matching this program; every header and table within the file; and every
// part the loader maps from the file (ELF segments, PE sections) within it.
std::string ImageProblem(std::span<const unsigned char> head, std::uint64_t fileSize,
                         TImageFormat format);

}  // namespace quarnel::cli

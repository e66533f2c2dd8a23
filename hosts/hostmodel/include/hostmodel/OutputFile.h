// Output files that are whole or absent.
//
// TOutputFile writes to a temporary file beside the target and renames it into place only in
// Commit, once every write and the close have succeeded. Until then, and whenever anything
// fails, whatever was at the target before is left as it was; a file that is never committed
// (an error, an exception, a run that stops early) leaves no trace, its temporary removed.
#pragma once

#include <cstdio>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quarnel::hostmodel {

// An output that cannot be written. The message starts with the file as it was named.
class EOutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TOutputFile {
 public:
  // Creates the temporary file beside `path`. The target must be a regular file or not exist
  // (a symbolic link is followed: the file it names is replaced, the link kept); a directory,
  // a device such as /dev/full or a pipe is refused. Throws EOutputError "PATH: what is wrong".
  explicit TOutputFile(std::filesystem::path path);
  // Without Commit, removes the temporary and leaves the target untouched.
  ~TOutputFile();
  TOutputFile(const TOutputFile&) = delete;
  TOutputFile& operator=(const TOutputFile&) = delete;

  // The target, as it was named.
  const std::filesystem::path& Path() const { return path_; }

  // Appends `bytes`. Throws EOutputError naming the target when the write fails; after that the
  // file can only be abandoned.
  void Write(std::string_view bytes);
  // Appends `bytes` without throwing, for writers called from where an exception must not pass
  // (a trace written inside a host call): the first failure is kept, the temporary removed and
  // later appends dropped; Commit then throws it.
  void Append(std::string_view bytes) noexcept;
  // Whether a write has failed (the file can then only be abandoned).
  bool Failed() const { return !error_.empty(); }
  // The open stream, for writers that take one (such as an image encoder). What is written
  // through it is checked in Commit: an error on the stream makes Commit fail.
  std::FILE* Stream();

  // Flushes and closes the temporary file, checking both, and renames it over the target. Throws
  // EOutputError naming the target when anything fails; the temporary is removed and the target
  // left as it was. Called once.
  void Commit();
  bool Committed() const { return committed_; }

 private:
  [[noreturn]] void Fail(const std::string& what);
  void Discard() noexcept;

  std::filesystem::path path_;    // as named
  std::filesystem::path target_;  // where the rename goes: `path_` with links followed
  std::filesystem::path temporary_;
  std::FILE* file_ = nullptr;
  bool committed_ = false;
  std::string error_;  // the first failure, "cannot be written: why"
};

// Writes `bytes` to `path`, whole or not at all (TOutputFile, committed).
void WriteWholeFile(const std::filesystem::path& path, std::string_view bytes);

// Two outputs given the same file, which one of them would overwrite.
class EOutputConflict : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TNamedOutput {
  std::string Option;  // how it was given: "--trace"
  std::filesystem::path Path;
};

// Throws EOutputConflict "--trace and --record name the same file 'PATH'" when two of `outputs`
// name the same file: the same path once made absolute and normalised, or, for files that
// exist, the same file through a link. Outputs with an empty path are not given and are skipped.
void RefuseSharedOutputs(std::span<const TNamedOutput> outputs);

}  // namespace quarnel::hostmodel

// Output files that are whole or absent.
//
// TOutputFile writes to a temporary file beside the target and renames it into place only in
// Commit, once every write and the close have succeeded. Until then, and whenever anything
// fails, whatever was at the target before is left as it was; a file that is never committed
// (an error, an exception, a run that stops early, a signal: see Termination.h) leaves no trace,
// its temporary removed. The temporary is named ".NAME.tmp-PID-N"; one of that naming whose
// process is gone (it crashed) is removed when the next output of that name is made.
//
// While a TOutputSet is open, Commit only closes and checks the file: the set puts all of its
// files in place together, or none of them.
#pragma once

#include <cstdio>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel::cli {

// An output that cannot be written. The message starts with the file as it was named.
class EOutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TOutputFile {
 public:
  // Creates the temporary file beside `path`. The target must be a regular file or not exist
  // (a symbolic link is followed: the file it names is replaced, the link kept); a directory,
  // a device such as /dev/full, a pipe, a link that names no file or a loop of links is
  // refused. Throws EOutputError "PATH: what is wrong".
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

  // Flushes and closes the temporary file, checking both, and renames it over the target (with
  // a TOutputSet open: hands it to the set). Throws EOutputError naming the target when anything
  // fails; the temporary is removed and the target left as it was. Called once.
  void Commit();
  bool Committed() const { return committed_; }

 private:
  [[noreturn]] void Fail(const std::string& what);
  void Discard() noexcept;
  void Forget() noexcept;

  std::filesystem::path path_;    // as named
  std::filesystem::path target_;  // where the rename goes: `path_` with links followed
  std::filesystem::path temporary_;
  std::FILE* file_ = nullptr;
  bool committed_ = false;
  std::string error_;  // the first failure, "cannot be written: why"
};

// Writes `bytes` to `path`, whole or not at all (TOutputFile, committed).
void WriteWholeFile(const std::filesystem::path& path, std::string_view bytes);

// The outputs of one run, put in place all together or not at all. From construction to
// destruction it is the set that TOutputFile::Commit hands its closed files to (sets nest: the
// innermost one takes them). Destroyed without Place, it removes every file handed to it.
class TOutputSet {
 public:
  TOutputSet();
  ~TOutputSet();
  TOutputSet(const TOutputSet&) = delete;
  TOutputSet& operator=(const TOutputSet&) = delete;

  // Renames every file handed over into place, in the order they came. Throws EOutputError
  // naming the first that cannot be put in place (the files after it are removed). Called once.
  void Place();

  // For TOutputFile::Commit: a whole, closed temporary and where it goes.
  void Take(std::filesystem::path temporary, std::filesystem::path target,
            std::filesystem::path named);
  // The set files are handed to now, or null.
  static TOutputSet* Current();

 private:
  struct TStaged {
    std::filesystem::path Temporary, Target, Named;
  };
  std::vector<TStaged> staged_;
  TOutputSet* outer_;
};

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

// Throws EOutputConflict "--record names the file that --script reads, 'PATH'" when one of
// `outputs` is one of `inputs` (the same file however it is spelt: links and hard links
// included, by device and inode). Empty paths are skipped.
void RefuseOutputsOverInputs(std::span<const TNamedOutput> outputs,
                             std::span<const TNamedOutput> inputs);

}  // namespace quarnel::cli

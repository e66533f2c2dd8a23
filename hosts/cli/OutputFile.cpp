/*
 * Writes files so that the target name keeps its old content until the new content is complete:
 * bytes go to a temporary beside the target, which Commit renames over it. The temporary's name is
 * put on the list in Termination before the file exists and leaves it after the rename or removal,
 * so a signal handler can unlink it. While a TOutputSet is current, Commit only hands over the
 * closed temporary, and the set's Place does the renaming. A TOutputFile destroyed without Commit
 * removes its temporary. The functions at the end compare paths, to refuse outputs that would
 * overwrite each other or an input.
 */
#include "cli/OutputFile.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <system_error>

#include "cli/Termination.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quarnel::cli {
namespace fs = std::filesystem;
namespace {

// A stdio call can fail without setting errno, so callers set it to 0 first, and 0 here yields the
// general text.
std::string ErrnoText(int error) {
  return error ? std::generic_category().message(error) : "the write failed";
}

int ProcessId() {
#if defined(_WIN32)
  return _getpid();
#else
  return static_cast<int>(::getpid());
#endif
}

// Opens `path` for writing, only if it does not exist yet; nullptr with errno set otherwise.
std::FILE* CreateExclusive(const fs::path& path) {
#if defined(_WIN32)
  // Binary mode keeps the C library from turning "\n" into "\r\n".
  const int fd =
      _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (fd < 0)
    return nullptr;
  std::FILE* file = _fdopen(fd, "wb");
  if (!file)
    _close(fd);
#else
  // O_EXCL makes an existing name, even a symbolic link, fail with EEXIST. The umask narrows 0666,
  // and O_CLOEXEC keeps the descriptor from programs started meanwhile.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0)
    return nullptr;
  std::FILE* file = ::fdopen(fd, "wb");
  if (!file)
    ::close(fd);
#endif
  return file;
}

// Renames `from` over `to`, replacing it in one step.
bool Replace(const fs::path& from, const fs::path& to) {
#if defined(_WIN32)
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  // Callers read errno after a failure on either platform, so the Windows error is folded into two
  // errno values.
  errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
  return false;
#else
  return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

// A link that names no file, or a loop of links: nothing a file could be written through. Empty
// when `path` is no such link.
std::string BrokenLink(const fs::path& path) {
#if defined(_WIN32)
  static_cast<void>(path);
  return {};
#else
  struct stat info {};
  // lstat looks at the link itself and stat follows it, so the link is broken when only the first
  // succeeds. stat must come last, since the errno read below is its own.
  if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode) ||
      ::stat(path.c_str(), &info) == 0)
    return {};
  return errno == ELOOP ? "is a loop of symbolic links" : "is a symbolic link that names no file";
#endif
}

// Whether process `pid` is gone.
bool ProcessGone(long pid) {
#if defined(_WIN32)
  static_cast<void>(pid);
  // Nothing is known to be gone here, so RemoveStaleTemporaries deletes nothing on Windows.
  return false;
#else
  // Signal 0 delivers nothing and only tests for the process. ESRCH alone means gone; EPERM means
  // that it runs under another user, and its file stays.
  return pid > 0 && pid != ProcessId() && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
#endif
}

// Removes the temporaries ".NAME.tmp-PID-N" beside `target` that a process now gone left behind
// (it crashed or was killed before it could remove them).
void RemoveStaleTemporaries(const fs::path& target) {
  const std::string prefix = "." + target.filename().string() + ".tmp-";
  const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  std::error_code ec;
  // A folder that cannot be read just ends the loop: this cleanup is optional and must not stop
  // the writing.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
      continue;
    const std::string rest = name.substr(prefix.size());
    const std::size_t dash = rest.find('-');
    // For the target "a.txt", ".a.txt.tmp-4321-0" leaves "4321-0", with the dash at 4 and the
    // process 4321. A rest with other characters belongs to something else and is kept.
    if (dash == 0 || dash == std::string::npos ||
        rest.find_first_not_of("0123456789-") != std::string::npos)
      continue;
    long pid = 0;
    const auto [parsed, error] = std::from_chars(rest.data(), rest.data() + dash, pid);
    if (error == std::errc() && parsed == rest.data() + dash && ProcessGone(pid)) {
      // Separate from `ec`, which the loop tests, so that one failed removal does not end the
      // scan.
      std::error_code removed;
      fs::remove(it->path(), removed);
    }
  }
}

// The innermost living set, or null when Commit is to rename at once.
TOutputSet* g_currentSet = nullptr;

}  // namespace

// No destructor runs when a constructor throws, so cleaning up is left to Fail, which discards
// before it throws.
TOutputFile::TOutputFile(fs::path path) : path_(std::move(path)) {
  if (path_.empty())
    Fail("no file named");
  // fs::status follows links and would report such a path as missing; the rename would then
  // replace the link itself.
  if (const std::string broken = BrokenLink(path_); !broken.empty())
    Fail(broken);
  std::error_code ec;
  const fs::file_status status = fs::status(path_, ec);
  if (fs::exists(status)) {
    if (fs::is_directory(status))
      Fail("is a directory");
    // A device or pipe would be replaced by a plain file at the rename.
    if (!fs::is_regular_file(status))
      Fail("is not a regular file");
    // With links resolved, the rename replaces the file that a link names and leaves the link, and
    // the temporary lies in that file's own folder, where a rename need not cross file systems.
    target_ = fs::canonical(path_, ec);
    if (ec)
      Fail("cannot be resolved: " + ec.message());
  } else {
    target_ = path_;
  }
  if (target_.filename().empty() || target_.filename() == "." || target_.filename() == "..")
    Fail("is not a file name");
  RemoveStaleTemporaries(target_);
  // Shared by all objects in the process, so two outputs with the same target still get different
  // temporaries.
  static std::atomic<unsigned> counter{0};
  const fs::path folder = target_.parent_path();
  for (int attempt = 0; !file_; ++attempt) {
    const std::string name = "." + target_.filename().string() + ".tmp-" +
                             std::to_string(ProcessId()) + "-" + std::to_string(counter++);
    temporary_ = folder.empty() ? fs::path(name) : folder / name;
    // On the list before it exists, so that no signal leaves it behind.
    AddTemporary(temporary_.string());
    file_ = CreateExclusive(temporary_);
    if (!file_) {
      // Saved before RemoveTemporary can change it.
      const int error = errno;
      RemoveTemporary(temporary_.string());
      // Cleared before Fail, whose Discard would otherwise delete a file of that name that this
      // object did not create. Only a taken name is tried again, with the next counter value.
      temporary_.clear();
      if (error != EEXIST || attempt > 100)
        Fail("cannot be written: " + ErrnoText(error));
    }
  }
#if !defined(_WIN32)
  // A file that is replaced keeps its permissions.
  struct stat before {};
  if (::stat(target_.c_str(), &before) == 0)
    static_cast<void>(::fchmod(::fileno(file_), before.st_mode & 07777));
#endif
}

TOutputFile::~TOutputFile() {
  if (!committed_)
    Discard();
}

void TOutputFile::Write(std::string_view bytes) {
  // Throws what an earlier Append could only record.
  if (Failed())
    Fail(error_);
  if (!file_)
    Fail("cannot be written after an earlier error");
  if (bytes.empty())
    return;
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
    Fail("cannot be written: " + ErrnoText(errno));
}

// For callers that cannot take an exception: a failure is stored and the temporary dropped, later
// calls do nothing, and Write or Commit throws the stored error.
void TOutputFile::Append(std::string_view bytes) noexcept {
  if (!file_ || bytes.empty())
    return;
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size())
    return;
  try {
    error_ = "cannot be written: " + ErrnoText(errno);
  } catch (...) {
    error_ = "cannot write";  // short enough not to allocate
  }
  Discard();
}

// The stream stays owned by this object and must not be closed by the caller. Commit finds its
// write errors through ferror.
std::FILE* TOutputFile::Stream() {
  if (!file_)
    Fail("cannot be written after an earlier error");
  return file_;
}

void TOutputFile::Commit() {
  if (committed_)
    return;
  if (Failed())
    Fail(error_);
  if (!file_)
    Fail("cannot be written after an earlier error");
  errno = 0;
  const bool flushed = std::fflush(file_) == 0 && !std::ferror(file_);
  const int flushError = errno;
  // The member is cleared before fclose, so that Discard cannot close the stream a second time.
  // The close runs even after a failed flush and can itself report a late write error.
  std::FILE* file = file_;
  file_ = nullptr;
  errno = 0;
  const bool closed = std::fclose(file) == 0;
  const int closeError = errno;
  if (!flushed)
    Fail("cannot be written: " + ErrnoText(flushError));
  if (!closed)
    Fail("cannot be written: " + ErrnoText(closeError));
  if (TOutputSet* set = TOutputSet::Current()) {
    set->Take(temporary_, target_, path_);
    // Cleared without RemoveTemporary: the set owns the file now, and its name stays on the signal
    // list until the set places or removes it.
    temporary_.clear();
    committed_ = true;
    return;
  }
  if (!Replace(temporary_, target_)) {
    const int error = errno;
    Fail("cannot be put in place: " + ErrnoText(error));
  }
  // After the rename, so that at no moment an existing temporary is missing from the list.
  Forget();
  committed_ = true;
}

void TOutputFile::Fail(const std::string& what) {
  Discard();
  // Names the path as the caller gave it, not the resolved target.
  throw EOutputError(path_.string() + ": " + what);
}

void TOutputFile::Discard() noexcept {
  // Closed before the removal, since Windows does not delete a file that is open this way.
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!temporary_.empty()) {
    std::error_code ec;
    fs::remove(temporary_, ec);
    Forget();
  }
}

void TOutputFile::Forget() noexcept {
  try {
    RemoveTemporary(temporary_.string());
  } catch (...) {
    // Only the copy of the name can fail: the signal handler's unlink of a name that no longer
    // exists does no harm.
  }
  temporary_.clear();
}

// Sets nest: the new one hides the outer one until its destructor restores it, so they must end in
// the reverse order of their creation.
TOutputSet::TOutputSet() : outer_(g_currentSet) {
  g_currentSet = this;
}

TOutputSet::~TOutputSet() {
  g_currentSet = outer_;
  // Only files not placed are still here, so leaving without Place drops the set's outputs and
  // keeps the old files.
  for (const TStaged& file : staged_) {
    std::error_code ec;
    fs::remove(file.Temporary, ec);
    RemoveTemporary(file.Temporary.string());
  }
}

TOutputSet* TOutputSet::Current() {
  return g_currentSet;
}

void TOutputSet::Take(fs::path temporary, fs::path target, fs::path named) {
  staged_.push_back({std::move(temporary), std::move(target), std::move(named)});
}

void TOutputSet::Place() {
  std::vector<TStaged> staged = std::move(staged_);
  staged_.clear();
  // The files are renamed one by one, not as a unit. If the second of three fails, the first stays
  // in place, and the second and third return to `staged_` for the destructor to remove.
  for (std::size_t i = 0; i < staged.size(); ++i) {
    if (!Replace(staged[i].Temporary, staged[i].Target)) {
      const int error = errno;
      // What has not been placed goes with the set.
      staged_.assign(staged.begin() + static_cast<std::ptrdiff_t>(i), staged.end());
      throw EOutputError(staged[i].Named.string() +
                         ": cannot be put in place: " + ErrnoText(error));
    }
    RemoveTemporary(staged[i].Temporary.string());
  }
}

// If Write or Commit throws, the target is untouched. Within a TOutputSet the file appears only at
// Place.
void WriteWholeFile(const fs::path& path, std::string_view bytes) {
  TOutputFile file(path);
  file.Write(bytes);
  file.Commit();
}

namespace {

bool SameFile(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  // For two existing files the file system decides, which also sees through hard links and
  // symbolic links.
  if (fs::exists(a, ec) && fs::exists(b, ec)) {
    const bool same = fs::equivalent(a, b, ec);
    if (!ec)
      return same;
  }
  // An output often does not exist yet, so the paths are compared instead, with links resolved in
  // the part that exists. "./a.txt" and "a.txt" come out equal.
  auto normal = [](const fs::path& p) {
    std::error_code e;
    fs::path full = fs::absolute(p, e);
    if (e)
      full = p;
    const fs::path resolved = fs::weakly_canonical(full, e);
    return (e ? full : resolved).lexically_normal();
  };
  return normal(a) == normal(b);
}

}  // namespace

// An empty path stands for an output not asked for and is skipped. Starting `j` at i + 1 compares
// each pair once and no output with itself.
void RefuseSharedOutputs(std::span<const TNamedOutput> outputs) {
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    if (outputs[i].Path.empty())
      continue;
    for (std::size_t j = i + 1; j < outputs.size(); ++j)
      if (!outputs[j].Path.empty() && SameFile(outputs[i].Path, outputs[j].Path))
        throw EOutputConflict(outputs[i].Option + " and " + outputs[j].Option +
                              " name the same file '" + outputs[j].Path.string() + "'");
  }
}

void RefuseOutputsOverInputs(std::span<const TNamedOutput> outputs,
                             std::span<const TNamedOutput> inputs) {
  for (const TNamedOutput& output : outputs) {
    if (output.Path.empty())
      continue;
    for (const TNamedOutput& input : inputs)
      if (!input.Path.empty() && SameFile(output.Path, input.Path))
        throw EOutputConflict(output.Option + " names the same file as " + input.Option + " '" +
                              input.Path.string() + "'");
  }
}

}  // namespace quarnel::cli

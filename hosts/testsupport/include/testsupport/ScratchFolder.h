// What the hosts' tests share: a fresh scratch folder per test, removed when the test passes,
// files written into it and read back, and a program run in a shell with its status and output.
#pragma once

#include <gtest/gtest.h>
#ifdef _WIN32
#include <process.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace quarnel::testsupport {

// A program's exit status (-1: ended by a signal) and what it wrote.
struct TResult {
  int Status = -1;
  std::string Out, Err;
};

inline int ProcessId() {
#ifdef _WIN32
  return ::_getpid();
#else
  return static_cast<int>(::getpid());
#endif
}

// The exit status of a program that std::system ran, or -1 when a signal ended it.
inline int ExitStatus(int raw) {
#ifdef _WIN32
  return raw;
#else
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
#endif
}

// The whole of a file, or nothing when it cannot be read.
inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The folder `prefix` + "SUITE-TEST-PID" in the temporary folder, made empty when the test
// starts and removed when it ends, unless it failed (to look at what it left).
class TScratchFolder {
 public:
  explicit TScratchFolder(const std::string& prefix) {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    std::replace(name.begin(), name.end(), '/', '-');
    path_ = std::filesystem::temp_directory_path() /
            (prefix + name + "-" + std::to_string(ProcessId()));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TScratchFolder() {
    if (!::testing::Test::HasFailure()) {
      std::error_code ec;
      std::filesystem::remove_all(path_, ec);
    }
  }
  TScratchFolder(const TScratchFolder&) = delete;
  TScratchFolder& operator=(const TScratchFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  std::filesystem::path Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path_ / name, std::ios::binary) << bytes;
    return path_ / name;
  }
  // The names in the folder, sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Runs `command` in a shell, with its output and errors in the files "out" and "err" here.
  TResult Shell(const std::string& command) const {
    const std::string full =
        command + " >'" + (path_ / "out").string() + "' 2>'" + (path_ / "err").string() + "'";
    const int raw = std::system(full.c_str());
    TResult r;
    r.Status = ExitStatus(raw);
    r.Out = ReadFile(path_ / "out");
    r.Err = ReadFile(path_ / "err");
    return r;
  }

 private:
  std::filesystem::path path_;
};

// A test with its scratch folder `dir_`.
class TScratchTest : public ::testing::Test {
 protected:
  explicit TScratchTest(const std::string& prefix) : folder_(prefix), dir_(folder_.Path()) {}

  std::filesystem::path File(const std::string& name) const { return dir_ / name; }
  std::filesystem::path Write(const std::string& name, const std::string& bytes) const {
    return folder_.Write(name, bytes);
  }
  TResult Shell(const std::string& command) const { return folder_.Shell(command); }

  TScratchFolder folder_;
  std::filesystem::path dir_;
};

}  // namespace quarnel::testsupport

// Running the quarnel-sim program from a test: a scratch folder per test, the program's output
// and status, and files read back.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace quarnel::simulator::testing {

namespace fs = std::filesystem;

struct TResult {
  int Status = -1;
  std::string Out, Err;
};

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

class SimProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    for (char& c : name)
      if (c == '/')
        c = '-';
    dir_ = fs::temp_directory_path() / ("quarnel-sim-" + name + "-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (!HasFailure())
      fs::remove_all(dir_);
  }
  fs::path File(const std::string& name) const { return dir_ / name; }
  std::string Path(const std::string& name) const { return "'" + File(name).string() + "'"; }
  fs::path Write(const std::string& name, const std::string& text) const {
    std::ofstream(File(name), std::ios::binary) << text;
    return File(name);
  }
  std::string Read(const std::string& name) const { return ReadFile(File(name)); }
  // Runs `command` in a shell, with its output in files of the scratch folder.
  TResult Shell(const std::string& command) const {
    const std::string full =
        command + " >'" + File("out").string() + "' 2>'" + File("err").string() + "'";
    const int raw = std::system(full.c_str());
    TResult r;
    r.Status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.Out = Read("out");
    r.Err = Read("err");
    return r;
  }
  // Runs the program (behind `prefix`, such as xvfb-run) with `args`.
  TResult Run(const std::string& args, const std::string& prefix = "") const {
    return Shell(prefix + " '" QUARNEL_SIM_EXE "' " + args);
  }

  fs::path dir_;
};

}  // namespace quarnel::simulator::testing

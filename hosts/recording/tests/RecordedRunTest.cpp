// quarnel-recorded-run given the plugin library as a person names it: the file named is the one
// loaded and shown as an absolute path, never one found elsewhere by the loader's search, and a
// damaged file is an error naming it rather than a crash.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "hostmodel/ExitStatus.h"
#include "hostmodel/PluginLibrary.h"

namespace quarnel::recording {
namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class RecordedRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("quarnel-recorded-run-" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
            std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (!HasFailure())
      fs::remove_all(dir_);
  }
  fs::path dir_;
};

TEST_F(RecordedRunTest, TheLibraryNamedIsTheOneLoadedOrAnErrorNamingIt) {
  const fs::path built =
      fs::path(RECORDED_RUN_EXE).parent_path() / hostmodel::PluginFileName("QuarnelPlugin");
  const std::string name = built.filename().string();
  const std::string plugin = Read(built);
  // A folder with a good copy, one with a cut copy under the plugin's own name, a cut copy, a
  // text file and a folder under library names.
  fs::create_directories(dir_ / "good");
  fs::copy_file(built, dir_ / "good" / name);
  fs::create_directories(dir_ / "cut");
  std::ofstream(dir_ / "cut" / name, std::ios::binary) << plugin.substr(0, 4096);
  std::ofstream(dir_ / "cut.so", std::ios::binary) << plugin.substr(0, plugin.size() / 2);
  std::ofstream(dir_ / "text.so", std::ios::binary) << "not a library\n";
  fs::create_directories(dir_ / "folder.so");
  struct TCase {
    const char* Name;
    fs::path Cwd;
    std::string Plugin;
    int Status;
    std::string Out, Err;
  };
  const TCase cases[] = {
      {"GoodCopyByName", dir_ / "good", name, hostmodel::kExitDone,
       "(" + (dir_ / "good" / name).string() + ")\n", ""},
      {"GoodCopyWithDot", dir_ / "good", "./" + name, hostmodel::kExitDone,
       "(" + (dir_ / "good" / name).string() + ")\n", ""},
      // Not the good library beside the program, which the loader's search would find.
      {"CutCopyByName", dir_ / "cut", name, hostmodel::kExitFailed, "",
       (dir_ / "cut" / name).string() + ": cannot be loaded: the file is truncated or damaged: "},
      {"CutInHalf", dir_, "cut.so", hostmodel::kExitFailed, "",
       (dir_ / "cut.so").string() + ": cannot be loaded: the file is truncated or damaged: "},
      {"TextFile", dir_, "text.so", hostmodel::kExitFailed, "",
       (dir_ / "text.so").string() + ": cannot be loaded: not an ELF shared object"},
      {"Folder", dir_, "folder.so", hostmodel::kExitFailed, "",
       (dir_ / "folder.so").string() + ": is a directory, not a plugin library"},
      {"Missing", dir_, "none.so", hostmodel::kExitFailed, "",
       (dir_ / "none.so").string() + ": no such plugin library"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string command = "cd '" + c.Cwd.string() + "' && '" RECORDED_RUN_EXE "' '" +
                                c.Plugin + "' >'" + (dir_ / "out").string() + "' 2>'" +
                                (dir_ / "err").string() + "'";
    const int raw = std::system(command.c_str());
    const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    const std::string out = Read(dir_ / "out"), err = Read(dir_ / "err");
    EXPECT_EQ(status, c.Status) << out << err;
    if (c.Status == hostmodel::kExitDone) {
      EXPECT_NE(out.find(c.Out), std::string::npos) << out;
      EXPECT_NE(out.find("After unload: nothing left held"), std::string::npos) << out;
    } else {
      EXPECT_NE(err.find("quarnel-recorded-run: " + c.Err), std::string::npos) << err;
      EXPECT_EQ(out, "") << "nothing runs";
    }
  }
}

}  // namespace
}  // namespace quarnel::recording

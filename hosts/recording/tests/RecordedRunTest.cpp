// quarnel-recorded-run given the plugin library as a person names it: the file named is the one
// loaded and shown as an absolute path, never one found elsewhere by the loader's search, and a
// damaged file is an error naming it rather than a crash.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "cli/ExitStatus.h"
#include "hostmodel/PluginLibrary.h"
#include "testsupport/ScratchFolder.h"

namespace quarnel::recording {
namespace {

namespace fs = std::filesystem;

using testsupport::ReadFile;

class RecordedRunTest : public testsupport::TScratchTest {
 protected:
  RecordedRunTest() : TScratchTest("quarnel-recorded-run-") {}
};

TEST_F(RecordedRunTest, TheLibraryNamedIsTheOneLoadedOrAnErrorNamingIt) {
  const fs::path built =
      fs::path(RECORDED_RUN_EXE).parent_path() / hostmodel::PluginFileName("QuarnelPlugin");
  const std::string name = built.filename().string();
  const std::string plugin = ReadFile(built);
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
      {"GoodCopyByName", dir_ / "good", name, cli::kExitDone,
       "(" + (dir_ / "good" / name).string() + ")\n", ""},
      {"GoodCopyWithDot", dir_ / "good", "./" + name, cli::kExitDone,
       "(" + (dir_ / "good" / name).string() + ")\n", ""},
      // Not the good library beside the program, which the loader's search would find.
      {"CutCopyByName", dir_ / "cut", name, cli::kExitFailed, "",
       (dir_ / "cut" / name).string() + ": cannot be loaded: the file is truncated or damaged: "},
      {"CutInHalf", dir_, "cut.so", cli::kExitFailed, "",
       (dir_ / "cut.so").string() + ": cannot be loaded: the file is truncated or damaged: "},
      {"TextFile", dir_, "text.so", cli::kExitFailed, "",
       (dir_ / "text.so").string() + ": cannot be loaded: not an ELF shared object"},
      {"Folder", dir_, "folder.so", cli::kExitFailed, "",
       (dir_ / "folder.so").string() + ": is a directory, not a plugin library"},
      {"Missing", dir_, "none.so", cli::kExitFailed, "",
       (dir_ / "none.so").string() + ": no such plugin library"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const testsupport::TResult r =
        Shell("cd '" + c.Cwd.string() + "' && '" RECORDED_RUN_EXE "' '" + c.Plugin + "'");
    const int status = r.Status;
    const std::string &out = r.Out, &err = r.Err;
    EXPECT_EQ(status, c.Status) << out << err;
    if (c.Status == cli::kExitDone) {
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

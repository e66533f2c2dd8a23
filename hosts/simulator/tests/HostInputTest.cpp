// quarnel-sim given bad input as a person gives it: the plugin library named is the one loaded or
// an error naming it, a damaged library is an error rather than a crash, and a bad script (times
// past the longest run, a special file, odd bytes, a pause nothing resumes) is refused by line
// before anything runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "SimProgram.h"
#include "hostmodel/PluginLibrary.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

using quarnel::testsupport::ReadFile;
using quarnel::testsupport::TResult;

class HostInputTest : public quarnel::simulator::testing::SimProgramTest {
 protected:
  // Runs the program with `args` in the folder `cwd` (default: the test's), for at most 60 s.
  TResult Run(const std::string& args, const fs::path& cwd = {}) const {
    return Shell("cd '" + (cwd.empty() ? dir_ : cwd).string() +
                 "' && timeout 60 '" QUARNEL_SIM_EXE "' " + args);
  }
};

fs::path BuiltPlugin() {
  return fs::path(QUARNEL_SIM_EXE).parent_path() /
         quarnel::hostmodel::PluginFileName("QuarnelPlugin");
}

TEST_F(HostInputTest, ThePluginNamedIsTheOneLoadedOrAnErrorNamingIt) {
  const std::string name = BuiltPlugin().filename().string();
  const std::string plugin = ReadFile(BuiltPlugin());
  // A folder with a broken build of the plugin, one with a good copy, one with a cut copy.
  fs::create_directories(File("broken"));
  fs::copy_file(BAD_PLUGIN_NOENTRY, File("broken") / name);
  fs::create_directories(File("good"));
  fs::copy_file(BuiltPlugin(), File("good") / name);
  fs::copy_file(BuiltPlugin().parent_path() / quarnel::hostmodel::PluginFileName("VxPluginCore"),
                File("good") / quarnel::hostmodel::PluginFileName("VxPluginCore"));
  Write("cut.so", plugin.substr(0, 4096));
  fs::create_directories(File("folder.so"));
  struct TCase {
    const char* Name;
    fs::path Cwd;
    std::string Plugin;
    int Status;
    std::string Err, Out;
  };
  const TCase cases[] = {
      {"BrokenBuildInTheCurrentFolder", File("broken"), name, 1,
       (File("broken") / name).string() + ": does not export UnloadPlugin", ""},
      {"GoodCopyInTheCurrentFolder", File("good"), name, 0, "",
       "(" + (File("good") / name).string() + ")\n"},
      {"RelativePathWithDot", File("good"), "./" + name, 0, "",
       "(" + (File("good") / name).string() + ")\n"},
      {"Truncated", dir_, "cut.so", 1,
       File("cut.so").string() + ": cannot be loaded: the file is truncated or damaged: ", ""},
      {"Directory", dir_, "folder.so", 1,
       File("folder.so").string() + ": is a directory, not a plugin library", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TResult r = Run("--headless --seconds 0.1 '" + c.Plugin + "'", c.Cwd);
    EXPECT_EQ(r.Status, c.Status) << r.Err;
    EXPECT_NE(r.Err.find(c.Err), std::string::npos) << r.Err;
    EXPECT_NE(r.Out.find(c.Out), std::string::npos) << r.Out;
    if (c.Status != 0) {
      EXPECT_EQ(r.Out.find("simulated"), std::string::npos) << "nothing is run";
    }
  }
}

TEST_F(HostInputTest, ABadScriptIsRefusedByLineBeforeAnythingRuns) {
  fs::create_directories(File("folder"));
  struct TCase {
    const char* Name;
    std::string Script;  // the text, or the file when it starts with '/'
    std::string Err;
  };
  const TCase cases[] = {
      {"HugeTime", "1 click\n1e300 end\n",
       ":2: the time '1e300' is past the longest run a script can have, 1000000 s"},
      {"NeverEnds", "1e12 end\n", ":1: the time '1e12' is past the longest run"},
      {"HugeHold", "2 key LEFT 1e300\n", ":1: the hold time '1e300' releases the key past"},
      {"PauseKeyNothingResumes", "1 keydown P\n3 keydown P\n",
       ":2: never reached: the simulation is paused since line 1 (at 1 s)"},
      {"Nul", "1 cl\0ick\n"s, ":1: unknown command 'cl\\x00ick'\n"},
      {"HugeWord", "1 " + std::string(1 << 20, 'w') + "\n",
       ":1: unknown command '" + std::string(40, 'w') + "'... (1048576 bytes)\n"},
      {"Directory", File("folder").string(), ": is a directory, not a script"},
      {"Zero", "/dev/zero", ": is not a regular file, so not a script"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path script =
        c.Script.starts_with('/') ? fs::path(c.Script) : Write("script.txt", c.Script);
    const TResult r = Run("--headless --script '" + script.string() + "' --trace '" +
                          File("trace").string() + "'");
    EXPECT_EQ(r.Status, 2) << r.Err;
    EXPECT_NE(r.Err.find(script.string() + c.Err), std::string::npos) << r.Err.substr(0, 400);
    EXPECT_LT(r.Err.size(), 400u);
    EXPECT_EQ(r.Out.find("plugin:"), std::string::npos) << "the plugin is not even loaded";
    EXPECT_FALSE(fs::exists(File("trace")));
  }
}

TEST_F(HostInputTest, AScriptWithAByteOrderMarkRuns) {
  const fs::path script = Write("bom.txt",
                                "\xEF\xBB\xBF"
                                "seed 4\n0.1 click\n0.2 end\n");
  const TResult r = Run("--headless --script '" + script.string() + "'");
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_NE(r.Out.find("simulated 0.20 s in 10 steps (seed 4)"), std::string::npos) << r.Out;
}

}  // namespace

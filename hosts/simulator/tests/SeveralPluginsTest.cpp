// The quarnel-sim program with several plugin libraries, and reloading them while it runs: both
// real plugins named on the command line, one that fails to load among them, and --watch, which
// reloads a library whose file is replaced while the (headless, paced) run goes on.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "SimProgram.h"
#include "hostmodel/PluginLibrary.h"

namespace quarnel::simulator {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TResult;

std::string Quoted(const std::string& path) {
  return "'" + path + "'";
}
const std::string kQuarnel = hostmodel::DefaultPluginPath();
const std::string kSample = hostmodel::DefaultPluginPath("SamplePlugin");

class SeveralPluginsTest : public testing::SimProgramTest {};

TEST_F(SeveralPluginsTest, EachLibraryNamedIsLoadedInOrderAndUnloadedAtTheEnd) {
  const TResult r = Run("--headless --seconds 3 --trace " + Path("t.jsonl") + " " +
                        Quoted(kQuarnel) + " " + Quoted(kSample));
  ASSERT_EQ(r.Status, 0) << r.Err;
  const std::vector<std::string> lines = testing::Lines(r.Out);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "plugin: Quarnel plugin 13.1.3 by VEXMORA Co., Ltd. (" + kQuarnel + ")");
  EXPECT_EQ(lines[1].rfind("plugin: SDK plugin sample ", 0), 0u) << lines[1];
  EXPECT_NE(lines[1].find("(" + kSample + ")"), std::string::npos) << lines[1];
  EXPECT_NE(r.Out.find("vehicles taken over by the plugins (Quarnel plugin, SDK plugin sample): "
                       "car(108)"),
            std::string::npos)
      << r.Out;
  EXPECT_NE(r.Out.find("unloaded: nothing left held or installed in the host"), std::string::npos)
      << r.Out;
  // Both groups added to the one tab, and both removed at the end.
  const std::string trace = Read("t.jsonl");
  EXPECT_NE(
      trace.find(
          "IVxRibbonTab.AddGroup\",\"target\":\"tab(SDKPluginSample)\",\"args\":[\"Quarnel\""),
      std::string::npos);
  EXPECT_NE(trace.find(
                "IVxRibbonTab.AddGroup\",\"target\":\"tab(SDKPluginSample)\",\"args\":[\"Sample\""),
            std::string::npos);
  ASSERT_NE(trace.find("IVxRibbon.AddTab\""), std::string::npos);
  EXPECT_EQ(trace.find("IVxRibbon.AddTab\""), trace.rfind("IVxRibbon.AddTab\""))
      << "the tab is added once";
}

TEST_F(SeveralPluginsTest, OneThatFailsToLoadFailsTheRunAfterTheOthersAreUnloaded) {
  const TResult r = Run("--headless --seconds 1 " + Quoted(kSample) + " '" BAD_PLUGIN_THROWS "'");
  EXPECT_EQ(r.Status, 1);
  EXPECT_NE(r.Err.find("quarnel-sim: " BAD_PLUGIN_THROWS
                       ": LoadPlugin failed: the plugin refuses to start"),
            std::string::npos)
      << r.Err;
  EXPECT_NE(r.Out.find("plugin: SDK plugin sample"), std::string::npos) << r.Out;
  EXPECT_EQ(r.Out.find("simulated"), std::string::npos) << "nothing is run";
  EXPECT_EQ(r.Err.find("AddressSanitizer"), std::string::npos) << r.Err;
}

TEST_F(SeveralPluginsTest, OneThatCannotBeMappedFailsTheRunBeforeAnyIsLoaded) {
  const TResult r = Run("--headless " + Quoted(kQuarnel) + " '" BAD_PLUGIN_NOENTRY "'");
  EXPECT_EQ(r.Status, 1);
  EXPECT_NE(r.Err.find(BAD_PLUGIN_NOENTRY ": does not export UnloadPlugin"), std::string::npos)
      << r.Err;
  EXPECT_EQ(r.Out.find("plugin:"), std::string::npos) << r.Out;
}

// The run in the background, its files replaced while it goes on.
class WatchTest : public testing::SimProgramTest {
 protected:
  void StartInBackground(const std::string& args) {
    const std::string command = "( '" QUARNEL_SIM_EXE "' " + args + " >" + Path("out") + " 2>" +
                                Path("err") + "; echo $? >" + Path("status.new") + "; mv " +
                                Path("status.new") + " " + Path("status") + " ) &";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  // Waits until `file` holds `text`; false after `limit`.
  bool WaitFor(const std::string& file, const std::string& text, std::chrono::seconds limit = 60s) {
    for (auto end = std::chrono::steady_clock::now() + limit;
         std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(50ms))
      if (Read(file).find(text) != std::string::npos)
        return true;
    return false;
  }
  // Puts a copy of `from` (its first `bytes`, when given) in place of the watched file: written
  // beside it, then renamed over it.
  void Replace(const std::string& from, std::uintmax_t bytes = 0) {
    fs::copy_file(from, File("plugin.so.new"), fs::copy_options::overwrite_existing);
    if (bytes)
      fs::resize_file(File("plugin.so.new"), bytes);
    fs::rename(File("plugin.so.new"), File("plugin.so"));
  }
  int Status() { return WaitFor("status", "\n") ? std::stoi(Read("status")) : -1; }
};

TEST_F(WatchTest, AReplacedLibraryIsReloadedWhileTheRunGoesOnAndADamagedOneReported) {
  fs::copy_file(kSample, File("plugin.so"));
  const std::string watched = File("plugin.so").string();
  const auto started = std::chrono::steady_clock::now();
  StartInBackground("--headless --watch --seconds 8 --trace " + Path("t.jsonl") + " " +
                    Quoted(kQuarnel) + " " + Path("plugin.so"));
  ASSERT_TRUE(WaitFor("out", "plugin: SDK plugin sample")) << Read("err");

  // A damaged copy: reported, its slot left unloaded; the run goes on.
  Replace(kSample, fs::file_size(kSample) / 2);
  ASSERT_TRUE(WaitFor("err", watched + ": cannot be loaded: ")) << Read("err");
  // A good one: loaded again.
  Replace(kSample);
  ASSERT_TRUE(WaitFor("out", "plugin: reloaded SDK plugin sample")) << Read("out") << Read("err");
  EXPECT_NE(Read("out").find("(" + watched + ")"), std::string::npos) << Read("out");

  EXPECT_EQ(Status(), 0) << Read("err");
  // Headless and watching, the run kept to the wall clock.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 8s);
  const std::string out = Read("out");
  EXPECT_NE(out.find("simulated 8.00 s in 400 steps"), std::string::npos) << out;
  EXPECT_NE(out.find("unloaded: nothing left held or installed in the host"), std::string::npos)
      << out;
  EXPECT_EQ(Read("err").find("AddressSanitizer"), std::string::npos) << Read("err");
  // The sample's group went with the damaged copy and came back with the good one.
  const std::string trace = Read("t.jsonl");
  const std::size_t removed = trace.find(
      "IVxRibbonTab.RemoveGroup\",\"target\":\"tab(SDKPluginSample)\",\"args\":[\"group(Sample)"
      "\"]");
  ASSERT_NE(removed, std::string::npos);
  EXPECT_NE(
      trace.find("IVxRibbonTab.AddGroup\",\"target\":\"tab(SDKPluginSample)\",\"args\":[\"Sample\"",
                 removed),
      std::string::npos)
      << "the group added again";
}

}  // namespace
}  // namespace quarnel::simulator

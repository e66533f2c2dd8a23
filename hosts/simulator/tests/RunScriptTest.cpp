// The run command: packages in one line or the command to run as root, the build of what the run
// needs, why it runs headless, absolute paths, the demo's plot beside its screenshot, and a
// plugin library given to it.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <system_error>

#include "SimProgram.h"

namespace quarnel::simulator::testing {
namespace {

using RunScriptTest = SimProgramTest;

TEST_F(RunScriptTest, ForAUserWhoIsNotRootItPrintsTheLineToRunAsRoot) {
  const TResult r = Shell("cd '" QUARNEL_SOURCE_DIR
                          "' && bash -c 'source scripts/lib/deps.sh; "
                          "id() { echo 1000; }; sudo() { echo sudo called; }; "
                          "ensure_packages coreutils quarnel-no-such-package bash'");
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.Out, "");
  EXPECT_EQ(r.Err,
            "Missing Debian packages: quarnel-no-such-package\n"
            "Install them as root (su -, or sudo where it is set up), then run this again:\n"
            "  apt-get update && apt-get install -y --no-install-recommends "
            "quarnel-no-such-package\n");
}

TEST_F(RunScriptTest, AsRootItInstallsWithOneLineAndKeepsApisOutputInALog) {
  // apt-get stands in for itself: it notes its arguments and talks as much as the real one.
  const std::string fake = "id() { echo 0; }; apt-get() { echo \"apt-get $*\" >>'" +
                           File("calls").string() +
                           "'; for i in $(seq 100); do echo \"Unpacking $i\"; done; }; ";
  TResult r = Shell("cd '" QUARNEL_SOURCE_DIR "' && QUARNEL_PACKAGE_LOG='" +
                    File("packages.log").string() + "' bash -c 'source scripts/lib/deps.sh; " +
                    fake + "ensure_packages coreutils quarnel-no-such-a quarnel-no-such-b'");
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, "");
  EXPECT_EQ(r.Err, "Installing 2 Debian packages (quarnel-no-such-a quarnel-no-such-b), log in " +
                       File("packages.log").string() + " ... done\n");
  EXPECT_EQ(Read("calls"),
            "apt-get update -q\n"
            "apt-get install -y -q --no-install-recommends quarnel-no-such-a quarnel-no-such-b\n");
  EXPECT_EQ(Lines(Read("packages.log")).size(), 200u);
  // Nothing missing: not a word.
  r = Shell("cd '" QUARNEL_SOURCE_DIR "' && bash -c 'source scripts/lib/deps.sh; " + fake +
            "ensure_packages coreutils bash'");
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(r.Err, "");
  // A failing install shows the end of the log.
  r = Shell("cd '" QUARNEL_SOURCE_DIR "' && QUARNEL_PACKAGE_LOG='" + File("failed.log").string() +
            "' bash -c 'source scripts/lib/deps.sh; id() { echo 0; }; "
            "apt-get() { echo \"E: Unable to locate package $5\"; return 100; }; "
            "ensure_packages quarnel-no-such-a'");
  EXPECT_EQ(r.Status, 1);
  EXPECT_NE(r.Err.find("... failed:\nE: Unable to locate package"), std::string::npos) << r.Err;
}

// What is at a path: nothing, or when it was last written.
std::optional<fs::file_time_type> WrittenAt(const fs::path& path) {
  std::error_code ec;
  const fs::file_time_type t = fs::last_write_time(path, ec);
  return ec ? std::nullopt : std::optional(t);
}

TEST_F(RunScriptTest, WithoutADisplayItSaysSoAndWritesTheDemosScreenshotAndPlot) {
  // Into this test's folder (QUARNEL_DEMO_DIR): the build directory's own demo files, what
  // scripts/run last reported, stay as they are.
  const fs::path shot = File("quarnel-sim-demo.png");
  const fs::path plot = File("quarnel-sim-demo-plot.png");
  const fs::path builtShot = fs::path(QUARNEL_BINARY_DIR) / "quarnel-sim-demo.png";
  const fs::path builtPlot = fs::path(QUARNEL_BINARY_DIR) / "quarnel-sim-demo-plot.png";
  const auto shotBefore = WrittenAt(builtShot), plotBefore = WrittenAt(builtPlot);
  // Started from elsewhere, with the build already there: only the two targets are built.
  // In the sanitizer build, LeakSanitizer's tracer crashes at the exit of a run that has both the
  // GL driver and cairo loaded (on a dynamic TLS range it cannot read); the leak checks of those
  // paths are the screenshot's and the plot's own tests, so this run goes without.
  const TResult r =
      Shell("cd '" + dir_.string() +
            "' && ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:detect_leaks=0\" env -u DISPLAY "
            "-u WAYLAND_DISPLAY QUARNEL_BUILD_DIR='" QUARNEL_BINARY_DIR "' QUARNEL_DEMO_DIR='" +
            dir_.string() + "' '" QUARNEL_SOURCE_DIR "/scripts/run' --seconds 3");
  ASSERT_EQ(r.Status, 0) << r.Out << r.Err;
  EXPECT_NE(r.Err.find("Building quarnel-sim and the plugin in " QUARNEL_BINARY_DIR "\n"),
            std::string::npos)
      << r.Err;
  EXPECT_NE(r.Err.find("No display found (neither $DISPLAY nor $WAYLAND_DISPLAY is set): running "
                       "the demo headless.\n"),
            std::string::npos)
      << r.Err;
  EXPECT_NE(r.Out.find("screenshot: " + shot.string() + "\n"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("plot: " + plot.string() + "\n"), std::string::npos) << r.Out;
  EXPECT_TRUE(fs::exists(shot));
  EXPECT_TRUE(fs::exists(plot));
  EXPECT_NE(r.Out.find("plugin: Quarnel plugin 13.1.3"), std::string::npos) << r.Out;
  EXPECT_EQ(WrittenAt(builtShot), shotBefore);
  EXPECT_EQ(WrittenAt(builtPlot), plotBefore);
}

TEST_F(RunScriptTest, APluginLibraryGivenToItIsTheOneRun) {
  const TResult r = Shell(
      "env -u DISPLAY -u WAYLAND_DISPLAY QUARNEL_BUILD_DIR='" QUARNEL_BINARY_DIR
      "' QUARNEL_DEMO_DIR='" +
      dir_.string() + "' '" QUARNEL_SOURCE_DIR "/scripts/run' --seconds 1 '" BAD_PLUGIN_THROWS "'");
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.Err.find("more than one plugin library"), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find(std::string(BAD_PLUGIN_THROWS) +
                       ": LoadPlugin failed: the plugin refuses to start"),
            std::string::npos)
      << r.Err;
}

}  // namespace
}  // namespace quarnel::simulator::testing

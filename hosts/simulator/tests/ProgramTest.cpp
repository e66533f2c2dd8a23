// The quarnel-sim program as a person runs it: bad plugin libraries and scripts fail cleanly, a
// recorded session replays to the same trace, and the real window takes a mouse click.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "SimProgram.h"

namespace {

namespace fs = std::filesystem;

using quarnel::simulator::testing::TResult;
using ProgramTest = quarnel::simulator::testing::SimProgramTest;

// One way a library can fail to load. Path goes on the command line as it stands, and Message is a
// fragment that must occur somewhere in the error output, not the whole of it. Name ends up in the
// test's name, so it has to be unique and made of letters, digits or underscores.
struct TBadPlugin {
  const char* Name;
  const char* Path;
  const char* Message;
};

class BadPluginTest : public ProgramTest, public ::testing::WithParamInterface<TBadPlugin> {};

TEST_P(BadPluginTest, FailsWithAMessageNamingTheFileAndWhatIsMissing) {
  const TBadPlugin& c = GetParam();
  const TResult r = Run("--headless --trace '" + File("trace").string() + "' '" + c.Path + "'");
  // The exit status tells the failures apart: 1 here for a plugin that does not load, 2 in the
  // tests below for a bad script or option, 3 for a window that cannot be opened.
  EXPECT_EQ(r.Status, 1) << r.Err;
  EXPECT_NE(r.Err.find(c.Path), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find(c.Message), std::string::npos) << r.Err;
  // The sanitizer reports on the error stream, leaks at exit included, so this also fails a run
  // that prints the right message but leaks or corrupts memory on its way out.
  EXPECT_EQ(r.Err.find("AddressSanitizer"), std::string::npos) << r.Err;
  EXPECT_EQ(r.Out.find("simulated"), std::string::npos) << "nothing is run";
}

// The cases go from early to late failure: no file at all, a library lacking an entry point, a
// file that exists but is no library, and a LoadPlugin that is found, called and throws. The last
// expects the exception's own text after the prefix.
INSTANTIATE_TEST_SUITE_P(
    Loading, BadPluginTest,
    ::testing::Values(TBadPlugin{"MissingFile", "no/such/libPlugin.so", "no such plugin library"},
                      TBadPlugin{"MissingEntryPoint", BAD_PLUGIN_NOENTRY,
                                 "does not export UnloadPlugin"},
                      TBadPlugin{"NotALibrary", QUARNEL_FONTS_CONF, "cannot be loaded"},
                      TBadPlugin{"LoadFails", BAD_PLUGIN_THROWS,
                                 "LoadPlugin failed: the plugin refuses to start"}),
    [](const auto& param) { return std::string(param.param.Name); });

// The first two lines are valid and the third is not, hence the ":3:" in the expected message.
// Since the good lines come first, the test also shows that nothing is carried out before the
// whole script has been read.
TEST_F(ProgramTest, AMalformedScriptIsReportedWithFileAndLineAndNothingRuns) {
  const fs::path script = Write("bad.txt", "0.5 click\n1.0 keydown LEFT\n1.5 wiggle\n");
  const TResult r =
      Run("--headless --script '" + script.string() + "' --trace '" + File("trace").string() + "'");
  EXPECT_EQ(r.Status, 2);
  EXPECT_NE(r.Err.find(script.string() + ":3: unknown command 'wiggle'"), std::string::npos)
      << r.Err;
  // No trace file may exist even though one was asked for: the script has to be rejected before
  // the trace is opened.
  EXPECT_FALSE(fs::exists(File("trace")));
  EXPECT_EQ(r.Out.find("plugin:"), std::string::npos) << "the plugin is not even loaded";
}

TEST_F(ProgramTest, AMissingScriptAndABadOptionAreReported) {
  TResult r = Run("--headless --script '" + File("none.txt").string() + "'");
  EXPECT_EQ(r.Status, 2);
  EXPECT_NE(r.Err.find(File("none.txt").string() + ": cannot read the script"), std::string::npos)
      << r.Err;
  // The message must quote the rejected text, 'soon', along with the accepted range.
  r = Run("--headless --seconds soon");
  EXPECT_EQ(r.Status, 2);
  EXPECT_NE(r.Err.find("--seconds must be a number above 0, at most 1000000, not 'soon'"),
            std::string::npos)
      << r.Err;
}

// The second argument of Run is put in front of the program's command. Both settings are needed:
// removing WAYLAND_DISPLAY closes the way to a Wayland session, and display :9999 is one where no
// X server is expected to answer.
TEST_F(ProgramTest, WithoutAUsableDisplayTheWindowFailsWithItsOwnStatus) {
  const TResult r = Run("--seconds 1", "env -u WAYLAND_DISPLAY DISPLAY=:9999");
  EXPECT_EQ(r.Status, 3) << r.Out << r.Err;
  EXPECT_NE(r.Err.find("(try --headless)"), std::string::npos) << r.Err;
  EXPECT_EQ(r.Out.find("simulated"), std::string::npos);
}

// Each line is a time in seconds and a command. The three lines at 2.5 depend on their order: UP
// goes down while the run is paused and is let go at 3.0, after it has resumed. The adjacent
// literals join into one string, so each needs its own newline.
const char* const kSession =
    "0.3 click\n"
    "1.0 key LEFT 0.2\n"
    "2.0 key A 0.1\n"
    "2.5 pause\n"
    "2.5 keydown UP\n"
    "2.5 resume\n"
    "3.0 keyup UP\n"
    "3.2 key G 0.1\n"
    "3.5 speed 120\n"
    "4.0 key D 0.1\n"
    "4.5 click\n"
    "5.0 end\n";

TEST_F(ProgramTest, TheDemoRunsHeadlessAndSummarises) {
  const TResult r = Run("--headless --seconds 16 --screenshot '" + File("demo.png").string() + "'");
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_NE(r.Out.find("vehicles taken over by Quarnel plugin: car("), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("lane changes: 1 started, 1 completed"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("lateral shifts: 2 started, 2 completed"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("overlay: drawn in"), std::string::npos) << r.Out;
  // Unloaded with control still on: the plugin let go of everything.
  EXPECT_NE(r.Out.find("unloaded: nothing left held or installed in the host"), std::string::npos)
      << r.Out << r.Err;
  // file_size throws when the file is missing, which also fails the test.
  EXPECT_GT(fs::file_size(File("demo.png")), 10000u);
  const std::string png = Read("demo.png");
  // A PNG file starts with a byte that is not text, followed by the letters PNG, so the comparison
  // begins at index 1.
  EXPECT_EQ(png.substr(1, 3), "PNG");
}

// Progress goes to the error stream every 10 simulated seconds, the summary to standard output.
// The 2000 steps follow from the step length: 40 s / 0.02 s.
TEST_F(ProgramTest, ALongRunShowsItsProgress) {
  const TResult r = Run("--headless --seconds 40");
  EXPECT_EQ(r.Status, 0) << r.Err;
  for (const char* line : {"  10 / 40 s simulated\n", "  20 / 40 s simulated\n",
                           "  30 / 40 s simulated\n", "  40 / 40 s simulated\n"})
    EXPECT_NE(r.Err.find(line), std::string::npos) << r.Err;
  EXPECT_NE(r.Out.find("simulated 40.00 s in 2000 steps"), std::string::npos) << r.Out;
}

TEST_F(ProgramTest, ARecordedSessionReplaysToTheSameTrace) {
  const fs::path script = Write("session.txt", kSession);
  const TResult first =
      Run("--headless --seed 5 --script '" + script.string() + "' --record '" +
          File("recorded.txt").string() + "' --trace '" + File("first.jsonl").string() + "'");
  ASSERT_EQ(first.Status, 0) << first.Err;
  // No --seed is passed here: the replay is expected to match on the strength of the recorded file
  // alone.
  const TResult again = Run("--headless --script '" + File("recorded.txt").string() +
                            "' --trace '" + File("again.jsonl").string() + "'");
  ASSERT_EQ(again.Status, 0) << again.Err;
  const std::string a = Read("first.jsonl"), b = Read("again.jsonl");
  // These four searches keep the comparison below from passing on two traces that are equal but
  // empty or nearly so.
  EXPECT_NE(a.find("\"call\":\"IVxCarInstance.ChangeLane\""), std::string::npos);
  EXPECT_NE(a.find("\"call\":\"IVxCarInstance.SetLateralShift\""), std::string::npos);
  EXPECT_NE(a.find("\"event\":\"HostEvent\",\"args\":[208,0]"), std::string::npos);
  EXPECT_NE(a.find("\"call\":\"Vxgltext.VxTextOut\""), std::string::npos);
  // Comparing inside EXPECT_TRUE keeps a failure to one short message; EXPECT_EQ would print both
  // traces in full.
  EXPECT_TRUE(a == b) << "the traces differ";
  // A different seed is different traffic, and so a different trace.
  const TResult other = Run("--headless --seed 6 --script '" + script.string() + "' --trace '" +
                            File("other.jsonl").string() + "'");
  // Without this check a run that failed early would leave a differing trace, and the comparison
  // after it would pass for the wrong reason.
  ASSERT_EQ(other.Status, 0) << other.Err;
  EXPECT_NE(Read("other.jsonl"), a);
}

TEST_F(ProgramTest, LosingTheFocusReleasesEveryKeyReportedDown) {
  const fs::path script = Write("focus.txt",
                                "0.2 keydown LEFT\n0.2 keydown Q 1\n0.3 keyup LEFT\n0.3 keydown A\n"
                                "0.4 focuslost\n0.6 end\n");
  const TResult r = Run("--headless --script '" + script.string() + "' --trace '" +
                        File("focus.jsonl").string() + "'");
  ASSERT_EQ(r.Status, 0) << r.Err;
  std::vector<std::string> keyUps;
  std::istringstream lines(Read("focus.jsonl"));
  // Keeps just the key releases (event 31), in the order they were traced, so a surplus or
  // misplaced release shows up as well as a lost one.
  for (std::string line; std::getline(lines, line);)
    if (line.find("\"event\":\"HostEvent\",\"args\":[31,") != std::string::npos)
      keyUps.push_back(line);
  // LEFT (37) is released by the script at 0.3 and must not be released again at 0.4. The focus
  // loss then lets go of the two keys still down, A (65) before Q (81) although Q was pressed
  // first. Q went down with a 1 after it, yet its release carries 0.
  const std::vector<std::string> expected = {
      R"({"t":0.3,"event":"HostEvent","args":[31,37,0]})",
      R"({"t":0.4,"event":"HostEvent","args":[31,65,0]})",
      R"({"t":0.4,"event":"HostEvent","args":[31,81,0]})",
  };
  EXPECT_EQ(keyUps, expected);
}

TEST_F(ProgramTest, InTheRealWindowAClickOnTheButtonTogglesItsCaption) {
  // A machine without Xvfb skips the test rather than failing it.
  if (std::system("command -v Xvfb >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "Xvfb is not installed";
  // S is pressed and has no keyup, so a release of it in the trace can come only from the focus
  // loss at 1.3. The single click leaves control on until the end, which the caption checked below
  // relies on.
  const fs::path script = Write("window.txt",
                                "0.3 click\n"
                                "0.8 key LEFT 0.2\n"
                                "1.2 keydown S\n"
                                "1.3 focuslost\n"
                                "1.5 screenshot " +
                                    File("on.png").string() +
                                    "\n"
                                    "2.0 end\n");
  // In a window the leak checker's thread tracer cannot always stop the GL driver's threads at
  // exit (it fails with "Tracer caught signal 11"): leaks are checked by the headless runs.
  const std::string xvfb = "ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:detect_leaks=0\" '" QUARNEL_SOURCE_DIR
                           "/hosts/simulator/tests/own-x-server' 1024x1100x24";
  // The recording and the trace are taken from the same run, so that the headless replay below can
  // be held against exactly what happened in the window.
  const TResult r =
      Run("--view 640x920 --script '" + script.string() + "' --record '" +
              File("recorded.txt").string() + "' --trace '" + File("window.jsonl").string() + "'",
          xvfb);
  ASSERT_EQ(r.Status, 0) << r.Out << r.Err;
  // Shows that the run really went through an X11 window.
  EXPECT_NE(r.Out.find("video: x11"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("button: \"Stop control of vehicle in front\""), std::string::npos) << r.Out;
  EXPECT_TRUE(fs::exists(File("on.png")));
  const std::string trace = Read("window.jsonl");
  EXPECT_NE(trace.find("\"event\":\"Click\""), std::string::npos);
  // The focus loss came through the window's events: S was let go.
  EXPECT_NE(trace.find("\"event\":\"HostEvent\",\"args\":[31,83,0]"), std::string::npos);
  // The recorded window session replays headless to the same trace.
  const TResult replay = Run("--headless --script '" + File("recorded.txt").string() +
                             "' --trace '" + File("replay.jsonl").string() + "'");
  ASSERT_EQ(replay.Status, 0) << replay.Err;
  EXPECT_TRUE(Read("replay.jsonl") == trace) << "the traces differ";
  // A second click through the window turns it back.
  const fs::path twice = Write("twice.txt", "0.3 click\n0.6 click\n1.0 end\n");
  // This is a new process with its own X server command, so it starts with control off: the click
  // at 0.3 turns it on and the one at 0.6 off again.
  const TResult back = Run("--view 640x920 --script '" + twice.string() + "'", xvfb);
  ASSERT_EQ(back.Status, 0) << back.Err;
  EXPECT_NE(back.Out.find("button: \"Start control of vehicle in front\""), std::string::npos)
      << back.Out;
}

}  // namespace

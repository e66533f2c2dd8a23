// Recordings of whole runs: a session recorded in a run, headless or in a real window driven by
// real key presses, is a compact script, and replays to the very trace of the run recorded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "SimProgram.h"
#include "testsupport/Pattern.h"

namespace quarnel::simulator::testing {
namespace {

using quarnel::testsupport::TPattern;

long Count(const std::string& text, const std::string& what) {
  long n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++n;
  return n;
}

using RecordingTest = SimProgramTest;

TEST_F(RecordingTest, ARunIsRecordedCompactlyAndReplaysToTheSameTraceToTheLastKeyUp) {
  Write("live.txt",
        "0.3 click\n"
        "1 keydown LEFT\n"
        "4 keyup LEFT\n"
        "4.5 keydown P\n"
        "4.5 keyup P\n"
        "4.5 keydown P\n"
        "4.6 keyup P\n"
        "5 resize 1024 640\n"
        "5.5 key S 0.3\n"
        "6 keydown ESC\n"
        "7 end\n");
  const TResult live = Run("--headless --seed 5 --script " + Path("live.txt") + " --record " +
                           Path("rec.txt") + " --trace " + Path("live.jsonl"));
  ASSERT_EQ(live.Status, 0) << live.Err;
  EXPECT_EQ(Read("rec.txt"),
            "# recorded session\n"
            "seed 5\n"
            "view 1280 960\n"
            "0.3 click\n"
            "1 key LEFT 3\n"
            "4.5 pause P\n"
            "4.5 resume P 0.1\n"
            "5 resize 1024 640\n"
            "5.5 key S 0.3\n"
            "6 keydown ESC\n"
            "6 keyup ESC\n"
            "6 end\n");
  const std::string trace = Read("live.jsonl");
  // Held 3 s: the down and 63 repeats, 0.5 s after it and every 40 ms.
  EXPECT_EQ(Count(trace, R"("event":"HostEvent","args":[32,37,0])"), 64);
  EXPECT_EQ(Count(trace, R"("event":"HostEvent","args":[31,37,0])"), 1);
  EXPECT_EQ(Count(trace, R"("event":"HostEvent","args":[208,0])"), 1);
  EXPECT_EQ(Count(trace, R"("event":"HostEvent","args":[208,1])"), 1);
  // The resized view in the plugins' units (960 high, and the pixels' aspect) from the next frame.
  EXPECT_NE(
      trace.find(
          R"({"t":5.02,"call":"Vxgltext.VxText2DModeBegin","target":"Vxgltext","args":[1536,960]})"),
      std::string::npos);
  // The run ends with Esc let go, before the plugin is unloaded.
  const auto lines = Lines(trace);
  const auto lastKey = std::find_if(lines.rbegin(), lines.rend(), [](const std::string& l) {
    return l.find(R"("event":"HostEvent","args":[3)") != std::string::npos;
  });
  ASSERT_NE(lastKey, lines.rend());
  EXPECT_EQ(*lastKey, R"({"t":6,"event":"HostEvent","args":[31,27,0]})");

  const TResult replay = Run("--headless --script " + Path("rec.txt") + " --record " +
                             Path("again.txt") + " --trace " + Path("replay.jsonl"));
  ASSERT_EQ(replay.Status, 0) << replay.Err;
  EXPECT_TRUE(Read("replay.jsonl") == trace) << "the traces differ";
  EXPECT_EQ(Read("again.txt"), Read("rec.txt")) << "a replay records itself";
}

TEST_F(RecordingTest, InARealWindowAHeldKeyAndThePauseKeyAreRecordedAsOneLineEach) {
  if (std::system("command -v Xvfb >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1"))
    GTEST_SKIP() << "Xvfb or xdotool is not installed";
  // Real key events through the X server, whose own auto-repeat the simulator leaves aside.
  Write("drive.sh", "'" QUARNEL_SIM_EXE "' --view 800x500 --seconds 20 --record '" +
                        File("rec.txt").string() + "' --trace '" + File("live.jsonl").string() +
                        "' >'" + File("sim.out").string() +
                        "' 2>&1 &\n"
                        "sim=$!\n"
                        "w=$(xdotool search --sync --name quarnel-sim | head -1)\n"
                        "for i in $(seq 100); do grep -q 'video: x11' '" +
                        File("sim.out").string() +
                        "' && break; sleep 0.2; done\n"
                        "sleep 0.5\n"
                        "xdotool windowfocus --sync \"$w\"\n"
                        "xdotool mousemove --window \"$w\" 50 44 click 1\n"
                        "sleep 0.5\n"
                        "xdotool keydown Left; sleep 1.5; xdotool keyup Left\n"
                        "sleep 0.3\n"
                        "xdotool key p; sleep 0.3; xdotool key p\n"
                        "sleep 0.3\n"
                        "xdotool key Escape\n"
                        "wait $sim\n");
  const TResult r =
      // Leaks are checked by the headless runs: in a window the leak checker's thread tracer
      // cannot always stop the GL driver's threads at exit.
      Shell("ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:detect_leaks=0\" timeout 60 '" QUARNEL_SOURCE_DIR
            "/hosts/simulator/tests/own-x-server' 1024x768x24 bash " +
            Path("drive.sh"));
  ASSERT_EQ(r.Status, 0) << r.Out << r.Err << Read("sim.out");
  const std::string recording = Read("rec.txt");
  // Frames run at real time when they can: a slow machine makes the hold shorter in simulation
  // time, not longer.
  const TPattern expected(
      "# recorded session\nseed 1\nview 800 500\n"
      "[0-9.]+ click\n"  // the plugin's button is there
      "[0-9.]+ key LEFT ([0-9.]+)\n"
      "([0-9.]+) pause P\n"
      "\\2 resume P(?: [0-9.]+)?\n"
      "([0-9.]+) keydown ESC\n\\3 keyup ESC\n\\3 end\n");
  std::vector<std::string> m;
  ASSERT_TRUE(expected.Match(recording, &m)) << recording;
  EXPECT_NE(Read("sim.out").find("button: \"Stop control of vehicle in front\""),
            std::string::npos);
  // The down and the simulator's repeats over the hold: 0.5 s after the down, every 40 ms.
  const long held = std::lround(std::stod(m[1]) / 0.02);
  const long repeats = held > 25 ? (held - 26) / 2 + 1 : 0;
  const std::string trace = Read("live.jsonl");
  EXPECT_EQ(Count(trace, R"("event":"HostEvent","args":[32,37,0])"), 1 + repeats) << held;
  const TResult replay =
      Run("--headless --script " + Path("rec.txt") + " --trace " + Path("replay.jsonl"));
  ASSERT_EQ(replay.Status, 0) << replay.Err;
  EXPECT_TRUE(Read("replay.jsonl") == trace) << "the traces differ";
}

}  // namespace
}  // namespace quarnel::simulator::testing

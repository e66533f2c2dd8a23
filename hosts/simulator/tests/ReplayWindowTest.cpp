// Time and replay in a real window on an X server of the test's own (Xvfb), driven by xdotool:
// a key held for 4 s of wall time at 3840x2160 is 4 s of simulation; a replay is labelled, plays
// at 4x, pauses, steps, seeks back to its start and holds at its end. Screenshots are checked by
// their pixels.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Picture.h"
#include "SimProgram.h"
#include "XWindow.h"
#include "graphics/ReplayBar.h"
#include "graphics/RibbonPainter.h"
#include "graphics/RibbonView.h"
#include "testsupport/Pattern.h"

namespace quarnel::simulator::testing {
namespace {

using namespace std::chrono_literals;
using quarnel::testsupport::TPattern;

// The replay's screenshots are compared more strictly than the view's.
constexpr int kTolerance = 2;

double Seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The replay bar's box in a picture at scale 1 (ReplayBarSize), found by its label: rows of 60
// and more of the label's pixels side by side (a vehicle may share its colour), 8 pixels inside
// the bar's corner. Empty when there is none.
struct TBarBox {
  int X = 0, Y = 0, W = 0, H = 0;
};
TBarBox FindBar(const TPicture& p) {
  for (int y = 0; y < p.Height; ++y)
    for (int x = 0, run = 0; x < p.Width; ++x) {
      run = p.Is(x, y, kReplayLabel, kTolerance) ? run + 1 : 0;
      if (run == 60)
        return {x - 59 - 8, y - 8, ReplayBarSize().W, ReplayBarSize().H};
    }
  return {};
}
int CountIn(const TPicture& p, const TBarBox& b, std::uint32_t rgba) {
  return p.Count(rgba, std::max(b.X, 0), std::max(b.Y, 0), std::min(b.X + b.W, p.Width),
                 std::min(b.Y + b.H, p.Height), kTolerance);
}

class ReplayWindowTest : public SimProgramTest {
 protected:
  void SetUp() override {
    SimProgramTest::SetUp();
    if (!TXWindow::Available())
      GTEST_SKIP() << "Xvfb or xdotool is not installed";
    ASSERT_TRUE(x_.StartServer(File("display"))) << "the X server did not start";
  }
  void TearDown() override {
    x_.Stop();
    SimProgramTest::TearDown();
  }
  // Starts the simulator in a window and waits until the plugin is loaded and the window has
  // the focus.
  void Start(const std::string& args) {
    ASSERT_TRUE(x_.StartProgram(QUARNEL_SIM_EXE, args, File("out"), File("err"))) << Read("err");
    Xdo("windowfocus --sync " + x_.Window());
  }
  std::string Xdo(const std::string& args) const { return x_.Xdo(args); }
  void Key(const std::string& keys) const { Xdo("key --delay 60 " + keys); }
  TPicture WaitFor(const std::string& name) const {
    TPicture p;
    if (!WaitUntil([&] { return fs::exists(File(name)) && ReadPng(File(name), p); }, 60s))
      ADD_FAILURE() << name << " never came: " << Read("err");
    return p;
  }
  bool Quit() const {
    Key("Escape");
    return x_.WaitForEnd();
  }
  // The times of the lines of a recording that press `key`.
  std::vector<double> Presses(const std::string& recording, const std::string& key) const {
    std::vector<double> times;
    const TPattern line("^([0-9.]+) key(?:down)? " + key + "(?: .*)?$");
    for (const std::string& l : Lines(Read(recording))) {
      std::vector<std::string> m;
      if (line.Match(l, &m))
        times.push_back(std::stod(m[1]));
    }
    return times;
  }

  TXWindow x_;
};

TEST_F(ReplayWindowTest, AKeyHeldFourSecondsIsFourSecondsOfSimulationAt3840x2160) {
  Start("--view 3840x2160 --record " + Path("rec.txt") + " --screenshot " + Path("last.png"));
  std::this_thread::sleep_for(1s);
  // The hold as the test sees it: from the middle of the key-down's command to the middle of the
  // key-up's.
  const double downStart = Seconds();
  Xdo("keydown Left");
  const double downEnd = Seconds();
  std::this_thread::sleep_until(std::chrono::steady_clock::now() + 4s - (Seconds() - downEnd) * 1s);
  const double upStart = Seconds();
  Xdo("keyup Left");
  const double upEnd = Seconds();
  const double held = (upStart + upEnd) / 2 - (downStart + downEnd) / 2;
  ASSERT_TRUE(Quit());
  const std::string recording = Read("rec.txt");
  std::vector<std::string> m;
  ASSERT_TRUE(TPattern("\n[0-9.]+ key LEFT ([0-9.]+)\n").Search(recording, &m)) << recording;
  EXPECT_NEAR(std::stod(m[1]), 4.0, 0.1) << "held for " << held << " s of wall time";
  EXPECT_NEAR(std::stod(m[1]), held, 0.1);
  // The status line, with the frame rate, drawn in the tab row.
  TPicture last;
  ASSERT_TRUE(ReadPng(File("last.png"), last));
  ASSERT_EQ(last.Width, 3840);
  EXPECT_GT(
      last.Count(StatusText, last.Width / 2, 0, last.Width, 2 * TRibbonView::TabRow, kTolerance),
      50)
      << "the status line's text";
}

TEST_F(ReplayWindowTest, AReplayIsLabelledPlaysAtFourTimesItsSpeedPausesAndSteps) {
  const fs::path script =
      Write("s.txt", "0.5 click\n20 screenshot " + File("fast.png").string() + "\n60 end\n");
  Start("--replay '" + script.string() + "' --record " + Path("again.txt") + " --screenshot " +
        Path("last.png"));
  Key("equal equal");  // 4x (= is + without the shift key)
  // A key the plugin does not use, twice, about 2 s of wall time apart: the wall time between
  // them is taken from the middle of one key command to the middle of the other, so that how
  // long xdotool takes to start on a busy machine does not count.
  const double firstStart = Seconds();
  Key("z");
  const double firstEnd = Seconds();
  std::this_thread::sleep_for(2s);
  const double secondStart = Seconds();
  Key("z");
  const double wall = (secondStart + Seconds()) / 2 - (firstStart + firstEnd) / 2;
  TPicture fast = WaitFor("fast.png");
  ASSERT_GT(fast.Width, 0);
  // Paused: no simulation time passes between two presses 1.5 s apart.
  Key("space");
  std::this_thread::sleep_for(300ms);
  Key("z");
  std::this_thread::sleep_for(1500ms);
  Key("z");
  // Five steps on, one at a time, still paused.
  Key("period period period period period");
  std::this_thread::sleep_for(500ms);
  Key("z");
  ASSERT_TRUE(Quit());
  const std::vector<double> z = Presses("again.txt", "Z");
  ASSERT_EQ(z.size(), 5u) << Read("again.txt");
  EXPECT_NEAR(z[1] - z[0], 4 * wall, 0.5) << wall << " s of wall time at 4x";
  EXPECT_EQ(z[3], z[2]) << "paused";
  EXPECT_NEAR(z[4] - z[3], 5 * 0.02, 1e-9) << "five steps";
  EXPECT_GT(z[2], 20) << "the screenshot at 20 s came before the pause";
  EXPECT_NE(Read("again.txt").find(" click\n"), std::string::npos) << "the replay's click";
  // The replay's keys went no further: the plugin got the click, Z and Esc, nothing else.
  const TPattern delivered(
      "# .*|seed .*|view .*|[0-9.]+ (click|key Z .*|keydown Z|keyup Z|keydown ESC|keyup ESC|end)");
  for (const std::string& line : Lines(Read("again.txt")))
    EXPECT_TRUE(delivered.Match(line)) << line;

  // At 4x: the label, the time bar in its playing colour, the fifth of the six speeds marked.
  const TBarBox bar = FindBar(fast);
  ASSERT_GT(bar.W, 0) << "the replay bar";
  EXPECT_GT(CountIn(fast, bar, kReplayLabel), 1000);
  EXPECT_GT(CountIn(fast, bar, kReplayPlaying), 100);
  EXPECT_EQ(CountIn(fast, bar, kReplayPaused), 0);
  int row = -1;
  for (int y = bar.Y; y < bar.Y + bar.H && row < 0; ++y)
    for (int x = bar.X; x < bar.X + bar.W && row < 0; ++x)
      if (fast.Is(x, y, kReplaySpeedShown, kTolerance))
        row = y;
  ASSERT_GE(row, 0) << "the marked speed";
  std::vector<bool> boxes;  // the speed boxes along the row, marked or not
  bool inBox = false;
  for (int x = bar.X; x < bar.X + bar.W; ++x) {
    const bool shown = fast.Is(x, row + 2, kReplaySpeedShown, kTolerance),
               plain = fast.Is(x, row + 2, kReplaySpeed, kTolerance);
    if ((shown || plain) && !inBox)
      boxes.push_back(shown);
    inBox = shown || plain;
  }
  ASSERT_EQ(boxes.size(), 6u);
  EXPECT_EQ(boxes, std::vector<bool>({false, false, false, false, true, false}));
  // Paused: the bar in its paused colour.
  TPicture last;
  ASSERT_TRUE(ReadPng(File("last.png"), last));
  const TBarBox held = FindBar(last);
  ASSERT_GT(held.W, 0) << "the replay bar";
  EXPECT_GT(CountIn(last, held, kReplayPaused), 100);
  EXPECT_EQ(CountIn(last, held, kReplayPlaying), 0);
}

TEST_F(ReplayWindowTest, ASeekBackStartsTheRunAgainAndTheReplayHoldsAtItsEnd) {
  const fs::path script =
      Write("s.txt", "0.5 click\n1 key LEFT 0.2\n3 key S 0.3\n4 key DOWN 0.5\n6 end\n");
  // The trace, but for the paint passes (one a frame) and the Esc that closed the window.
  auto trace = [&](const std::string& name) {
    std::string kept;
    for (const std::string& line : Lines(Read(name)))
      if (line.find("\"args\":[32,27,") == std::string::npos &&
          line.find("\"args\":[31,27,") == std::string::npos)
        kept += line + "\n";
    return kept;
  };
  auto start = [&](const std::string& name) {
    Start("--replay '" + script.string() + "' --trace-filter paint --trace " + Path(name) +
          " --screenshot " + Path("last.png"));
  };
  // Played through at 8x.
  start("once.jsonl");
  Key("equal equal equal");
  std::this_thread::sleep_for(2s);
  EXPECT_TRUE(x_.Running()) << "the replay holds at its end";
  ASSERT_TRUE(Quit());
  // On to the end at once, where it holds; then from the start again, at 8x, to the end.
  start("seeked.jsonl");
  Key("bracketright bracketright");
  std::this_thread::sleep_for(1500ms);
  EXPECT_TRUE(x_.Running()) << "the replay holds at its end";
  Key("equal equal equal Home");
  std::this_thread::sleep_for(2s);
  EXPECT_TRUE(x_.Running()) << "the replay holds at its end";
  ASSERT_TRUE(Quit());
  const std::string out = Read("out");
  EXPECT_NE(out.find("simulated 6.00 s in 300 steps"), std::string::npos) << out;
  // Unloaded for the start again, and at the end: each time nothing was left.
  const std::string unloaded = "unloaded: nothing left held or installed in the host\n";
  EXPECT_NE(out.find(unloaded), out.rfind(unloaded)) << out;
  // The run from its start again is the same run, the plugin loaded afresh.
  const std::string once = trace("once.jsonl");
  EXPECT_TRUE(trace("seeked.jsonl") == once) << "the traces differ";
  EXPECT_NE(once.find("IVxCarInstance.ChangeLane"), std::string::npos);
  TPicture last;
  ASSERT_TRUE(ReadPng(File("last.png"), last));
  EXPECT_GT(CountIn(last, FindBar(last), kReplayPaused), 100) << "the bar at its end";
}

}  // namespace
}  // namespace quarnel::simulator::testing

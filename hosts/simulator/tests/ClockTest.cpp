// The window's clock and the replay's controls without a window: the steps a frame runs for the
// wall time since the last (the cap, the rest carried over, the speed, a hold), the frame rate
// and real-time factor, the replay's pause, speeds and seeks, the progress of a long run by the
// wall clock; and the status line's fields and the replay bar as drawn.
#include <gtest/gtest.h>

#include <SDL_keycode.h>

#include <cmath>

#include "graphics/Canvas.h"
#include "graphics/Display.h"
#include "graphics/FontEngine.h"
#include "graphics/FrameClock.h"
#include "graphics/Renderer.h"
#include "graphics/Replay.h"
#include "graphics/ReplayBar.h"
#include "graphics/RibbonPainter.h"
#include "simulator/Progress.h"
#include "simulator/Simulation.h"

namespace quarnel::simulator {
namespace {

constexpr double kClockDt = 0.02;

// Frames `frame` seconds apart for `seconds` of wall time: the steps they run in all.
std::int64_t StepsOver(TFrameClock& clock, double& now, double frame, double seconds,
                       double speed = 1) {
  std::int64_t steps = 0;
  for (const double end = now + seconds - 1e-9; now < end;) {
    now += frame;
    steps += clock.StepsDue(now, speed, false);
    clock.FrameShown(now);
  }
  return steps;
}

TEST(FrameClockTest, SimulationTimeKeepsToTheWallClockAtAnyFrameRateUpToTheCap) {
  // Frame times from fast to 0.26 s (the cap, about 4 frames a second), some not a whole number of
  // steps: the wall time's steps, give or take the one carried over.
  for (const double frame : {0.005, 0.016, 0.02, 0.033, 0.07, 0.1, 0.25, 0.26}) {
    TFrameClock clock(kClockDt, 100);
    double now = 100;
    const std::int64_t steps = StepsOver(clock, now, frame, 10);
    EXPECT_NEAR(static_cast<double>(steps), (now - 100) / kClockDt, 1) << frame;
    EXPECT_FALSE(clock.Behind()) << frame;
    EXPECT_NEAR(clock.RealTimeFactor(), 1, 0.05) << frame;
    EXPECT_NEAR(clock.FramesPerSecond(), 1 / frame, 1 / frame * 0.05 + 0.5) << frame;
  }
}

TEST(FrameClockTest, FramesSlowerThanTheCapFallBehindAndSaySo) {
  TFrameClock clock(kClockDt, 0);
  EXPECT_EQ(clock.MaxSteps(1), 13);
  EXPECT_EQ(clock.MaxSteps(8), 100);
  EXPECT_EQ(clock.MaxSteps(0.25), 4);
  double now = 0;
  // Half a second a frame: 13 steps each, 0.26 s of simulation, nothing owed afterwards.
  EXPECT_EQ(StepsOver(clock, now, 0.5, 4), 8 * 13);
  EXPECT_TRUE(clock.Behind());
  EXPECT_NEAR(clock.RealTimeFactor(), 0.52, 0.01);
  EXPECT_NEAR(clock.FramesPerSecond(), 2, 0.01);
  // Fast frames again: real time, and the warning goes once a measurement is clean.
  StepsOver(clock, now, 0.02, 1.5);
  EXPECT_FALSE(clock.Behind());
  EXPECT_NEAR(clock.RealTimeFactor(), 1, 0.05);
  EXPECT_EQ(StepsOver(clock, now, 0.02, 1), 50) << "the slow frames left nothing owed";
}

TEST(FrameClockTest, SpeedMultipliesTheStepsAndAHoldOwesNothing) {
  TFrameClock clock(kClockDt, 0);
  double now = 0;
  EXPECT_EQ(StepsOver(clock, now, 0.04, 2, 4), 400);
  EXPECT_EQ(StepsOver(clock, now, 0.04, 2, 0.25), 25);
  // Held for 3 s: no steps, and none owed when it ends.
  for (int i = 0; i < 30; ++i)
    EXPECT_EQ(clock.StepsDue(now += 0.1, 1, true), 0);
  EXPECT_EQ(clock.StepsDue(now += 0.02, 1, false), 1);
  EXPECT_NEAR(clock.UntilNextStep(1), 0.02, 1e-9);
  EXPECT_NEAR(clock.UntilNextStep(4), 0.005, 1e-9);
}

TEST(ReplayTest, SpeedsDoubleOrHalveWithinTheirRangeAndAStepMovesOnOneStepPaused) {
  TReplay replay(1000, kClockDt);
  EXPECT_FALSE(replay.Paused());
  EXPECT_EQ(replay.Speed(), 1);
  for (double expected : {2.0, 4.0, 8.0, 8.0}) {
    replay.Act(TReplayAction::Faster, 10);
    EXPECT_EQ(replay.Speed(), expected);
  }
  for (int i = 0; i < 6; ++i)
    replay.Act(TReplayAction::Slower, 10);
  EXPECT_EQ(replay.Speed(), 0.25);
  replay.Act(TReplayAction::PlayPause, 10);
  EXPECT_TRUE(replay.Paused());
  // A step: one step on from where the simulation is, still paused; twice before it ran: two.
  replay.Act(TReplayAction::Step, 10);
  replay.Act(TReplayAction::Step, 10);
  EXPECT_EQ(replay.Target(), 12);
  EXPECT_FALSE(replay.TakeRestart());
  EXPECT_TRUE(replay.Paused());
  replay.Reached();
  replay.Act(TReplayAction::PlayPause, 12);
  EXPECT_FALSE(replay.Paused());
}

TEST(ReplayTest, SeeksBackStartAgainAndNoSeekLeavesTheReplay) {
  struct TCase {
    TReplayAction Action;
    std::int64_t From, Target;
    bool Restart;
  };
  for (const TCase& c :
       {TCase{TReplayAction::Ahead, 100, 350, false},
        TCase{TReplayAction::Ahead, 900, 1000, false},  // to the end
        TCase{TReplayAction::Back, 600, 350, true}, TCase{TReplayAction::Back, 100, 0, true},
        TCase{TReplayAction::Restart, 600, 0, true}, TCase{TReplayAction::Restart, 0, 0, false},
        TCase{TReplayAction::Step, 1000, 1000, false}}) {
    TReplay replay(1000, kClockDt);
    replay.Act(c.Action, c.From);
    EXPECT_EQ(replay.Target(), c.Target) << c.From;
    EXPECT_EQ(replay.TakeRestart(), c.Restart) << c.From;
    EXPECT_FALSE(replay.TakeRestart()) << "taken once";
  }
  // A seek while one is under way goes on from where that one is heading.
  TReplay replay(1000, kClockDt);
  replay.Act(TReplayAction::Ahead, 100);
  replay.Act(TReplayAction::Ahead, 120);
  EXPECT_EQ(replay.Target(), 600);
  replay.Act(TReplayAction::Back, 130);
  EXPECT_EQ(replay.Target(), 350);
  EXPECT_FALSE(replay.TakeRestart()) << "still ahead of the simulation";
  EXPECT_TRUE(replay.AtEnd(1000));
  EXPECT_FALSE(replay.AtEnd(999));
}

TEST(ReplayTest, TheKeysAreKeysNoPluginUses) {
  EXPECT_EQ(ReplayKeyAction(SDLK_SPACE), TReplayAction::PlayPause);
  EXPECT_EQ(ReplayKeyAction(SDLK_PERIOD), TReplayAction::Step);
  EXPECT_EQ(ReplayKeyAction(SDLK_KP_PLUS), TReplayAction::Faster);
  EXPECT_EQ(ReplayKeyAction(SDLK_EQUALS), TReplayAction::Faster);
  EXPECT_EQ(ReplayKeyAction(SDLK_MINUS), TReplayAction::Slower);
  EXPECT_EQ(ReplayKeyAction(SDLK_LEFTBRACKET), TReplayAction::Back);
  EXPECT_EQ(ReplayKeyAction(SDLK_RIGHTBRACKET), TReplayAction::Ahead);
  EXPECT_EQ(ReplayKeyAction(SDLK_HOME), TReplayAction::Restart);
  const std::string help = ReplayKeysHelp();
  for (const TReplayKey& key : ReplayKeys())
    EXPECT_NE(help.find(std::string("  ") + key.Name), std::string::npos) << key.Name;
  // The plugin's keys, the simulator's own and Esc are not the replay's.
  for (SDL_Keycode key :
       {SDLK_LEFT, SDLK_RIGHT, SDLK_UP, SDLK_DOWN, SDLK_q, SDLK_w, SDLK_a, SDLK_g, SDLK_s, SDLK_f,
        SDLK_d, SDLK_p, SDLK_c, SDLK_F1, SDLK_ESCAPE, SDLK_PAGEUP, SDLK_PAGEDOWN})
    EXPECT_FALSE(ReplayKeyAction(key).has_value()) << key;
}

TEST(ProgressTest, ALineEveryFewSecondsOfWallTimeAndNoneForAShortRun) {
  TProgress progress(10);
  int lines = 0;
  for (double now = 10; now < 11.9; now += 0.001)
    lines += progress.Due(now) ? 1 : 0;
  EXPECT_EQ(lines, 0) << "a run of under 2 s";
  for (double now = 11.9; now < 20.05; now += 0.001)
    lines += progress.Due(now) ? 1 : 0;
  EXPECT_EQ(lines, 5) << "at 12, 14, 16, 18 and 20 s";
}

TEST(ClockFieldsTest, AreEmptyHeadlessAndShowTheFrameRateTheRealTimeFactorAndTheReplayState) {
  std::string rate, warning, replay;
  TClockView clock;
  ClockFieldsInto(clock, rate, warning, replay);
  EXPECT_EQ(rate + warning + replay, "") << "headless: nothing";
  clock.FramesPerSecond = 31.2;
  ClockFieldsInto(clock, rate, warning, replay);
  EXPECT_EQ(rate, "31 fps");
  EXPECT_EQ(warning, "");
  clock.Behind = true;
  clock.RealTimeFactor = 0.618;
  clock.Replay = true;
  clock.SpeedIndex = 4;
  ClockFieldsInto(clock, rate, warning, replay);
  EXPECT_EQ(rate, "31 fps real time \u00D70.62");
  EXPECT_EQ(warning, "real time \u00D70.62");
  EXPECT_EQ(replay, "REPLAY 4\u00D7");
  clock.Paused = true;
  ClockFieldsInto(clock, rate, warning, replay);
  EXPECT_EQ(replay, "REPLAY paused");
}

// The status line and the bar drawn headless, found by their colours.
class ReplayBarTest : public ::testing::Test {
 protected:
  static constexpr int W = 1280, H = 400;
  ReplayBarTest()
      : fonts_(FontAliasFile()),
        display_(true, W, H + TRibbonView::Height, "test"),
        renderer_(fonts_, W, H) {}

  TRect Box() const {
    const TSize size = ReplayBarSize();
    return {W - 10 - size.W, TRibbonView::Height + 10, size.W, size.H};
  }
  TImage Draw(const TClockView& clock) {
    renderer_.BeginFrame();
    TCanvas canvas(renderer_);
    DrawReplayBar(canvas, clock, Box(), 1);
    return renderer_.Read();
  }
  static int Count(const TImage& image, std::uint32_t rgba, int x0 = 0, int x1 = W) {
    int n = 0;
    for (int y = 0; y < image.Height; ++y)
      for (int x = x0; x < x1; ++x) {
        const std::uint8_t* p =
            &image.Rgba[(static_cast<std::size_t>(y) * W + static_cast<std::size_t>(x)) * 4];
        if (std::abs(p[0] - static_cast<int>(rgba & 0xFF)) <= 2 &&
            std::abs(p[1] - static_cast<int>((rgba >> 8) & 0xFF)) <= 2 &&
            std::abs(p[2] - static_cast<int>((rgba >> 16) & 0xFF)) <= 2)
          ++n;
      }
    return n;
  }

  TFontEngine fonts_;
  TDisplay display_;
  TRenderer renderer_;
};

TEST_F(ReplayBarTest, TheRealTimeFactorIsDrawnInTheWarningColour) {
  TSimulation sim{TSimOptions{}};
  TRibbonView ribbon(&fonts_);
  ribbon.Layout(sim.Host().Ribbon(), W);
  const std::string warning = "real time \u00D70.62";
  const std::string line = "t 1.0 s   31 fps " + warning + "   ego 100 km/h (set 100)";
  auto status = [&](std::string_view part) {
    renderer_.BeginFrame();
    renderer_.DrawRibbon(ribbon, line, part);
    return renderer_.Read();
  };
  EXPECT_EQ(Count(status({}), StatusWarning), 0);
  const TImage behind = status(warning);
  EXPECT_GT(Count(behind, StatusWarning, W / 2, W), 15);
  EXPECT_GT(Count(behind, StatusText, W / 2, W), 15) << "the rest of the line in its colour";
}

TEST_F(ReplayBarTest, TheBarShowsTheLabelTheStateAndTheSpeedInItsBox) {
  TClockView clock;
  clock.Replay = true;
  clock.Time = 5;
  clock.EndTime = 20;
  clock.SpeedIndex = 4;  // 4x
  const TImage playing = Draw(clock);
  EXPECT_GT(Count(playing, kReplayLabel, W / 2, W), 1000);
  EXPECT_GT(Count(playing, kReplayPlaying), 100);
  EXPECT_EQ(Count(playing, kReplayPaused), 0);
  EXPECT_GT(Count(playing, kReplaySpeedShown), 300);
  const TRect box = Box();
  for (std::uint32_t part : {kReplayLabel, kReplayPlaying, kReplaySpeed, kReplaySpeedShown}) {
    EXPECT_EQ(Count(playing, part, 0, box.X), 0);
    EXPECT_EQ(Count(playing, part, box.X + box.W, W), 0);
  }
  clock.Paused = true;
  const TImage paused = Draw(clock);
  EXPECT_EQ(Count(paused, kReplayPlaying), 0);
  EXPECT_GT(Count(paused, kReplayPaused), 100);
  // A quarter of the way: the bar's filled part is a quarter of what the end fills.
  clock.Time = 20;
  const double whole = Count(Draw(clock), kReplayPaused);
  EXPECT_NEAR(Count(paused, kReplayPaused) / whole, 0.25, 0.03);
}

}  // namespace
}  // namespace quarnel::simulator

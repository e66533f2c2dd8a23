// What the window shows of its clock and of a replay: the frame rate at the right end of the
// status line (and, when frames are too slow for the simulation to keep to the wall clock, the
// real-time factor in a warning colour), and for a replay the replay bar: the "REPLAY" label, the
// state, the speed, the time and the replay's keys.
#pragma once

#include <cstddef>
#include <cstdint>

#include "simulator/Canvas.h"
#include "simulator/RibbonView.h"

namespace quarnel::simulator {

struct TClockView {
  double FramesPerSecond = 0;  // 0: no frame rate to show (headless)
  bool Behind = false;         // the simulation fell behind the wall clock
  double RealTimeFactor = 1;   // seconds of simulation per wall second
  bool Replay = false;
  bool Paused = false, Seeking = false, AtEnd = false;
  std::size_t SpeedIndex = 2;  // in TReplay::Speeds
  double Time = 0, EndTime = 0;
};

// The colours a test looks for.
inline constexpr std::uint32_t kReplayLabel = Rgba(190, 40, 150);       // the "REPLAY" label's box
inline constexpr std::uint32_t kReplayPlaying = Rgba(80, 200, 110);     // the time bar, playing
inline constexpr std::uint32_t kReplayPaused = Rgba(250, 180, 40);      // ... paused or at the end
inline constexpr std::uint32_t kReplaySpeed = Rgba(70, 74, 86);         // a speed's box
inline constexpr std::uint32_t kReplaySpeedShown = Rgba(80, 150, 255);  // the speed played at
inline constexpr std::uint32_t kClockText = Rgba(60, 60, 64);           // the frame rate
inline constexpr std::uint32_t kClockWarning = Rgba(255, 160, 0);       // the real-time factor

// The replay bar's box with its top-right corner at (`right`, `top`), for a layout to place it.
TRect ReplayBarBox(int right, int top, double scale);
// The width the frame-rate field takes at the right end of the status line (0 without one).
int ClockFieldWidth(TCanvas& canvas, const TClockView& clock);
// Draws the frame-rate field ending at `fieldRight` on the baseline `fieldBaseline`, and, for a
// replay, the replay bar with its top-right corner at (`barRight`, `barTop`); `scale` sizes the
// bar.
void DrawClockAndReplay(TCanvas& canvas, const TClockView& clock, int fieldRight, int fieldBaseline,
                        int barRight, int barTop, double scale);

}  // namespace quarnel::simulator

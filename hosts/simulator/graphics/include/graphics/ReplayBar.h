// What the window shows of its clock and of a replay: the frame rate in the status line (and,
// when frames are too slow for the simulation to keep to the wall clock, the real-time factor in
// the warning colour), and for a replay its field there and the replay bar: the "REPLAY" label,
// the state, the speed, the time and the replay's keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "graphics/Canvas.h"
#include "graphics/RibbonView.h"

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

// The status line's fields of the clock and the replay: `rate` "31 fps" (while the simulation is
// behind the wall clock followed by "real time ×0.62", which `warning` holds alone, to be drawn
// in the warning colour), empty without a frame rate (headless); `replay` "REPLAY 4×",
// "REPLAY paused", ..., empty when the run is not one. The strings keep their storage.
void ClockFieldsInto(const TClockView& clock, std::string& rate, std::string& warning,
                     std::string& replay);
// The replay bar's size at scale 1, for the layout to place it.
TSize ReplayBarSize();
// Draws the replay bar in `box`, ReplayBarSize() times `scale`.
void DrawReplayBar(TCanvas& canvas, const TClockView& clock, const TRect& box, double scale);

}  // namespace quarnel::simulator

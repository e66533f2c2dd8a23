// The window's clock: how many fixed simulation steps a frame runs so that simulation time keeps
// to the wall clock whatever the frame rate. Wall time accumulates (times the replay's speed),
// each frame runs the whole steps it holds and keeps the rest for the next. A frame makes up at
// least MaxCatchUp seconds of wall time and at most a step more (13 steps of 20 ms at real time,
// 100 at 8x): beyond that
// the simulation falls behind the wall clock rather than spending ever longer frames catching up,
// and the clock says so (the real-time factor is shown in a warning colour). It also counts the
// frames shown, for the frame rate.
#pragma once

#include <cstdint>

namespace quarnel::simulator {

class TFrameClock {
 public:
  // Wall seconds a frame makes up at most.
  static constexpr double MaxCatchUp = 0.25;
  // How long the frame rate and the real-time factor are measured over, in wall seconds.
  static constexpr double RateWindow = 1.0;

  // `dt`: the simulation's step; `now`: the wall clock's seconds at the start.
  TFrameClock(double dt, double now);

  // The steps due at wall time `now`, at `speed` times real time; none while `hold` (paused), and
  // the wall time held does not accumulate.
  int StepsDue(double now, double speed, bool hold);
  // Wall seconds until the next step is due at `speed`.
  double UntilNextStep(double speed) const;
  // The most steps a frame runs at `speed`.
  int MaxSteps(double speed) const;
  // A frame was shown at `now`.
  void FrameShown(double now);

  // Frames per second over the last measurement; 0 before the first.
  double FramesPerSecond() const { return fps_; }
  // Seconds of simulation per wall second over the last measurement.
  double RealTimeFactor() const { return factor_; }
  // Whether a frame of the last measurement (or the one under way) hit the cap: the simulation
  // fell behind the wall clock.
  bool Behind() const { return behind_ || cappedNow_; }

 private:
  double dt_;
  double last_;             // wall time of the last call of StepsDue
  double accumulated_ = 0;  // simulation seconds owed, less than a step after a frame
  // The measurement under way and the last one.
  double windowStart_;
  int frames_ = 0;
  std::int64_t steps_ = 0;
  bool cappedNow_ = false;
  double fps_ = 0, factor_ = 0;
  bool behind_ = false;
};

}  // namespace quarnel::simulator

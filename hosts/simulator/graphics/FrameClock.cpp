#include "graphics/FrameClock.h"

#include <algorithm>
#include <cmath>

namespace quarnel::simulator {

namespace {
// Step counts are taken from sums of wall times: a hair of rounding must not lose a step.
constexpr double kRounding = 1e-9;
}  // namespace

TFrameClock::TFrameClock(double dt, double now) : dt_(dt), last_(now), windowStart_(now) {}

int TFrameClock::MaxSteps(double speed) const {
  return std::max(1, static_cast<int>(std::ceil(MaxCatchUp * speed / dt_ - kRounding)));
}

int TFrameClock::StepsDue(double now, double speed, bool hold) {
  const double elapsed = std::max(0.0, now - last_);
  last_ = now;
  if (hold) {
    accumulated_ = 0;
    return 0;
  }
  accumulated_ += elapsed * speed;
  int steps = static_cast<int>(std::floor(accumulated_ / dt_ + kRounding));
  const int most = MaxSteps(speed);
  if (steps > most) {
    // The rest is dropped: the simulation falls behind the wall clock.
    steps = most;
    accumulated_ = 0;
    cappedNow_ = true;
  } else {
    accumulated_ = std::max(0.0, accumulated_ - steps * dt_);
  }
  steps_ += steps;
  return steps;
}

double TFrameClock::UntilNextStep(double speed) const {
  return std::max(0.0, (dt_ - accumulated_) / speed);
}

void TFrameClock::FrameShown(double now) {
  ++frames_;
  const double span = now - windowStart_;
  if (span < RateWindow)
    return;
  fps_ = frames_ / span;
  factor_ = static_cast<double>(steps_) * dt_ / span;
  behind_ = cappedNow_;
  windowStart_ = now;
  frames_ = 0;
  steps_ = 0;
  cappedNow_ = false;
}

}  // namespace quarnel::simulator

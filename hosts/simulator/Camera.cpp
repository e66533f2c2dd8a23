/*
 * Places the view over the simulated road and eases it between modes and vehicles. Update picks
 * the vehicle to follow, works out the wanted pose for the mode, and moves the current pose to it,
 * directly or as a blend from where the last change began. SetMode only starts such a glide; later
 * updates carry it out.
 */
#include "simulator/Camera.h"

#include <algorithm>
#include <cmath>

#include "simulator/Simulation.h"

namespace quarnel::simulator {
namespace {

// Zero slope at both ends, so a glide starts and stops gently: 0.25 gives 0.15625, 0.5 gives 0.5.
double Smooth(double t) {
  t = std::clamp(t, 0.0, 1.0);
  return t * t * (3 - 2 * t);
}

TCameraPose Blend(const TCameraPose& a, const TCameraPose& b, double t) {
  TCameraPose p;
  for (int i = 0; i < 3; ++i) {
    p.Eye[i] = a.Eye[i] + (b.Eye[i] - a.Eye[i]) * t;
    p.Centre[i] = a.Centre[i] + (b.Centre[i] - a.Centre[i]) * t;
  }
  p.FovY = a.FovY + (b.FovY - a.FovY) * t;
  return p;
}

}  // namespace

const char* CameraModeName(TCameraMode mode) {
  switch (mode) {
    case TCameraMode::Overview:
      return "overview";
    case TCameraMode::Chase:
      return "chase";
    case TCameraMode::Ego:
      return "ego";
  }
  return "?";
}

void TCamera::SetMode(TCameraMode mode) {
  if (mode == mode_)
    return;
  mode_ = mode;
  from_ = pose_;
  // Before the first Update there is no pose to glide from, so the change counts as finished.
  transition_ = started_ ? 0 : 1;
}

void TCamera::NextMode() {
  SetMode(static_cast<TCameraMode>((static_cast<int>(mode_) + 1) % CameraModes));
}

TCameraPose TCamera::Target(TCameraMode mode, double x, double laneY) {
  TCameraPose p;
  switch (mode) {
    case TCameraMode::Overview:
      p = {{x - 24.0, laneY * 0.8, 9.0}, {x + 6.0, laneY, 0.0}, 40};
      break;
    case TCameraMode::Chase:
      p = {{x - 13.0, laneY, 5.0}, {x + 6.0, laneY, 0.0}, 50};
      break;
    case TCameraMode::Ego:
      p = {{x - 14.0, laneY * 0.5, 5.5}, {x + 28.0, laneY * 0.5, 0.0}, 50};
      break;
  }
  return p;
}

void TCamera::Update(TSimulation& sim, double dt) {
  TTraffic& traffic = sim.Traffic();
  const TVehicle* v = &traffic.Ego();
  if (mode_ != TCameraMode::Ego) {
    if (const TVehicle* driven = sim.ControlledVehicle())
      v = driven;
    else if (const TVehicle* front = sim.CarInFront())
      v = front;
  }
  // The ego view looks from the ego's own position, as it always has.
  const double wantedY =
      mode_ == TCameraMode::Ego ? v->Y : traffic.Road().LaneCentre(v->TargetLane());
  if (v->Id() != followed_ && started_) {
    from_ = pose_;
    transition_ = 0;
  }
  followed_ = v->Id();
  if (!started_ || mode_ == TCameraMode::Ego) {
    laneY_ = wantedY;
  } else {
    // Exponential approach, independent of how time is cut into steps: after LaneFollowSeconds
    // about 63% of the gap to a fixed lane is closed.
    laneY_ += (wantedY - laneY_) * (1 - std::exp(-dt / LaneFollowSeconds));
  }
  // Without this the first drift would be the ego's whole position along the road.
  if (!started_)
    lastEgoX_ = traffic.Ego().X;
  started_ = true;
  target_ = Target(mode_, v->X, laneY_);
  // The pose it glides from moves along the road with the traffic, so that a glide is only the
  // change of view.
  const double drift = traffic.Ego().X - lastEgoX_;
  lastEgoX_ = traffic.Ego().X;
  from_.Eye[0] += drift;
  from_.Centre[0] += drift;
  if (transition_ < 1) {
    transition_ = std::min(1.0, transition_ + dt / TransitionSeconds);
    pose_ = Blend(from_, target_, Smooth(transition_));
  } else {
    pose_ = target_;
  }
}

// Jumps to the target of the last Update; a mode set since then is not in it yet.
void TCamera::Settle() {
  transition_ = 1;
  pose_ = target_;
}

}  // namespace quarnel::simulator

/*
 * Works out where the eye stands, what it looks at and how wide it sees, for three views of the
 * traffic, and turns world points into view coordinates for a given pose. Update runs once per
 * frame: it picks the vehicle to follow, eases the lane position towards it, builds a target pose
 * and blends from the pose held when the mode or the vehicle last changed. SetMode only starts
 * such a glide, so a new mode shows from the next Update on. Project depends on no camera state.
 */
#include "graphics/Camera.h"

#include <algorithm>
#include <cmath>

#include "simulator/Simulation.h"

namespace quarnel::simulator {
namespace {

// Eases in and out: the slope is 0 at both ends, so a glide starts and stops without a jerk. A t
// of 0.25 gives 0.0625 * 2.5 = 0.156, and 0.5 stays 0.5. Values outside 0 to 1 are clamped.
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

// Asking for the current mode leaves a running glide alone. A change in the middle of a glide
// starts from the pose reached so far, so the view does not jump. Before the first Update there is
// no pose to leave, so the transition counts as finished.
void TCamera::SetMode(TCameraMode mode) {
  if (mode == mode_)
    return;
  mode_ = mode;
  from_ = pose_;
  transition_ = started_ ? 0 : 1;
}

// Wraps from the last mode to the first, which needs the enum values to run from 0 to CameraModes
// - 1.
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
  if (mode_ != TCameraMode::Ego)
    if (const TVehicle* driven = sim.ControlledVehicle())
      v = driven;
  // The ego view looks from the ego's own position, as it always has; the chase view follows the
  // vehicle itself, the overview its lane.
  const double wantedY =
      mode_ == TCameraMode::Overview ? traffic.Road().LaneCentre(v->TargetLane()) : v->Y;
  // A new vehicle to follow starts a glide just as a new mode does; the first vehicle does not,
  // since no pose precedes it.
  if (v->Id() != followed_ && started_) {
    from_ = pose_;
    transition_ = 0;
  }
  followed_ = v->Id();
  if (!started_ || mode_ == TCameraMode::Ego) {
    laneY_ = wantedY;
  } else {
    // Exponential approach, so the pace does not depend on the frame rate: a dt equal to
    // LaneFollowSeconds closes about 63% of the gap, whether in one step or in many.
    laneY_ += (wantedY - laneY_) * (1 - std::exp(-dt / LaneFollowSeconds));
  }
  // Makes the drift below 0 on the first call instead of the ego's whole distance along the road.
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

// Gives coordinates that run from -1 to 1 across the view, with x to the right and y up. The eye
// and the centre must differ, and the line between them must not be vertical, or the divisions by
// fn and sn have a zero divisor.
TViewPoint Project(const TCameraPose& pose, double aspect, double x, double y, double z) {
  // The renderer's camera: world y to the right is GL's -y.
  const double eye[3] = {pose.Eye[0], -pose.Eye[1], pose.Eye[2]};
  const double centre[3] = {pose.Centre[0], -pose.Centre[1], pose.Centre[2]};
  double f[3] = {centre[0] - eye[0], centre[1] - eye[1], centre[2] - eye[2]};
  const double fn = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
  for (double& c : f)
    c /= fn;
  // side = f x up (up is z), then up' = side x f.
  double s[3] = {f[1], -f[0], 0};
  const double sn = std::sqrt(s[0] * s[0] + s[1] * s[1]);
  for (double& c : s)
    c /= sn;
  const double u[3] = {s[1] * f[2] - s[2] * f[1], s[2] * f[0] - s[0] * f[2],
                       s[0] * f[1] - s[1] * f[0]};
  const double d[3] = {x - eye[0], -y - eye[1], z - eye[2]};
  const double cx = s[0] * d[0] + s[1] * d[1] + s[2] * d[2];
  const double cy = u[0] * d[0] + u[1] * d[1] + u[2] * d[2];
  const double depth = f[0] * d[0] + f[1] * d[1] + f[2] * d[2];
  // A point level with the eye or behind it has no place in the view; the false flag says so, and
  // the two numbers are then plain camera offsets, not view coordinates.
  if (depth <= 1e-6)
    return {cx, cy, false};
  // Half the view's height at depth 1. With a FovY of 50, t is 0.466, so a point at depth 10 and
  // 4.66 above the axis lands at y = 1, the top edge.
  const double t = std::tan(pose.FovY / 2 * M_PI / 180.0);
  return {cx / (depth * t * aspect), cy / (depth * t), true};
}

// Ends a glide at once. It takes the target of the last Update, so after SetMode an Update has to
// come first, or the pose stays that of the previous mode.
void TCamera::Settle() {
  transition_ = 1;
  pose_ = target_;
}

}  // namespace quarnel::simulator

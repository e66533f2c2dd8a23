// The 3-D view's camera. Three views:
//   Overview (the default): behind and above the followed vehicle, far enough back to show the
//     lanes and the traffic around it, near enough that the vehicle is about 70 pixels wide in a
//     view 580 pixels high (a 0.5 m sideways shift moves it by about 12 pixels);
//   Chase: close behind the followed vehicle, low, as if driving after it;
//   Ego: behind and above the ego, looking down the road.
// The followed vehicle is the one the plugin drives, else the ego (so that before a takeover the
// overview shows the ego and, ahead of it, the vehicle in front). The camera follows its position
// along the road at once; the overview follows its lane smoothly (a sideways shift moves the
// vehicle in the picture, a lane change pans the view), the chase view the vehicle itself, so
// that it stays in the middle of the picture. A change of view or of the followed vehicle glides
// from the old pose to the new one.
#pragma once

#include <cstdint>
#include <string>

namespace quarnel::simulator {

class TSimulation;

enum class TCameraMode { Overview, Chase, Ego };
inline constexpr int CameraModes = 3;

const char* CameraModeName(TCameraMode mode);  // "overview", "chase", "ego"

struct TCameraPose {
  double Eye[3] = {0, 0, 0};     // world coordinates: x along the road, y to the right, z up
  double Centre[3] = {0, 0, 0};  // the point looked at
  double FovY = 50;              // vertical field of view, degrees
};

// Where a world point appears in a view of `aspect` (width / height) seen from `pose`, as the
// renderer projects it: for a point in front of the camera, X and Y are its normalised device
// coordinates (-1 to 1 across the view, y up; outside that range it is off the picture); for a
// point behind the camera (InFront false), X and Y are the direction towards it across the
// picture's plane (x right, y up), not scaled.
struct TViewPoint {
  double X = 0, Y = 0;
  bool InFront = false;
  bool InView() const { return InFront && X >= -1 && X <= 1 && Y >= -1 && Y <= 1; }
};
TViewPoint Project(const TCameraPose& pose, double aspect, double x, double y, double z);

class TCamera {
 public:
  static constexpr double TransitionSeconds = 0.8;
  static constexpr double LaneFollowSeconds = 0.7;  // time constant of the lateral following

  TCameraMode Mode() const { return mode_; }
  void SetMode(TCameraMode mode);
  void NextMode();
  // The vehicle the camera follows at the last update (0: none yet).
  std::uint64_t Followed() const { return followed_; }
  bool InTransition() const { return transition_ < 1; }

  // Moves the camera on by `dt` seconds of frame time (it moves on while the simulation is
  // paused, too).
  void Update(TSimulation& sim, double dt);
  // Jumps to where the camera is heading.
  void Settle();
  const TCameraPose& Pose() const { return pose_; }

  // The pose of `mode` following a vehicle at (x, laneY, 0); exposed for tests.
  static TCameraPose Target(TCameraMode mode, double x, double laneY);

 private:
  TCameraMode mode_ = TCameraMode::Overview;
  std::uint64_t followed_ = 0;
  bool started_ = false;
  double laneY_ = 0;  // the followed lateral position, smoothed
  double lastEgoX_ = 0;
  double transition_ = 1;
  TCameraPose from_, target_, pose_;
};

}  // namespace quarnel::simulator

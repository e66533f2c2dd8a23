/*
 * Watches which vehicle is under control and, when that changes, provides a short notice and a
 * marker that glides from the old vehicle to the new one. Update must run each frame before
 * Notice, NoticeOpacity and Marker are read, since it advances their ages and remembers the last
 * position. An id of 0 stands for no vehicle.
 */
#include "graphics/DrivenCar.h"

#include <algorithm>
#include <cmath>

#include "simulator/CarName.h"
#include "simulator/Simulation.h"

namespace quarnel::simulator {

void TDrivenCarWatch::Update(TSimulation& sim, double dt) {
  noticeAge_ += dt;
  glideAge_ += dt;
  // The point the marker glides from travels on with the traffic.
  const double egoX = sim.Traffic().Ego().X;
  fromX_ += egoX - lastEgoX_;
  lastX_ += egoX - lastEgoX_;
  lastEgoX_ = egoX;
  const TVehicle* v = sim.ControlledVehicle();
  const std::uint64_t id = v ? v->Id() : 0;
  if (id != driven_) {
    const std::string lane = v ? " in lane " + std::to_string(v->Lane() + 1) : "";
    // Only a move from one vehicle to another glides. lastX_ still holds the old vehicle's place
    // here, because it is overwritten at the end of Update.
    if (driven_ && v) {
      notice_ = "Control moved to " + CarName(id) + lane;
      fromX_ = lastX_;
      fromY_ = lastY_;
      glideAge_ = 0;
      ++switches_;
    } else if (v) {
      notice_ = "Driving " + CarName(id) + lane;
    } else {
      notice_ = "Control of " + CarName(driven_) + " ended";
    }
    noticeAge_ = 0;
    driven_ = id;
  }
  if (v) {
    lastX_ = v->X;
    lastY_ = v->Y;
  }
}

// The view points into notice_, so it must not be kept past an Update that changes the text.
std::optional<std::string_view> TDrivenCarWatch::Notice() const {
  if (noticeAge_ >= NoticeSeconds || notice_.empty())
    return std::nullopt;
  return notice_;
}

// Full until the last 0.6 seconds, then falling evenly: 0.3 seconds before the end it is 0.5.
double TDrivenCarWatch::NoticeOpacity() const {
  const double fade = 0.6;
  return std::clamp((NoticeSeconds - noticeAge_) / fade, 0.0, 1.0);
}

std::optional<TMarker> TDrivenCarWatch::Marker(TSimulation& sim) const {
  const TVehicle* v = sim.ControlledVehicle();
  if (!v)
    return std::nullopt;
  TMarker m{v->X, v->Y, 2.2};
  if (glideAge_ < GlideSeconds) {
    const double t = glideAge_ / GlideSeconds;
    // Eased at both ends. Halfway, t and s are both 0.5, so the marker is midway between the
    // vehicles and at its highest, 2.2 + 6.0 = 8.2.
    const double s = t * t * (3 - 2 * t);
    m.X = fromX_ + (v->X - fromX_) * s;
    m.Y = fromY_ + (v->Y - fromY_) * s;
    m.Z = 2.2 + 6.0 * std::sin(M_PI * t);  // an arc over the traffic in between
  }
  return m;
}

}  // namespace quarnel::simulator

// Makes a change of the driven vehicle an event the person notices: a notice in the view naming
// the vehicle and its lane (lanes counted from 1 at the left), and the yellow marker gliding in an
// arc from the vehicle control left to the one it went to.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarnel::simulator {

class TSimulation;

struct TMarker {
  double X = 0, Y = 0, Z = 0;  // the tip of the marker, world coordinates
};

class TDrivenCarWatch {
 public:
  static constexpr double NoticeSeconds = 3.5;
  static constexpr double GlideSeconds = 0.7;

  // Looks at the driven vehicle after `dt` seconds of frame time.
  void Update(TSimulation& sim, double dt);

  // The notice to show now, or none: a view of the text the watch keeps, until its next update.
  std::optional<std::string_view> Notice() const;
  // 1 while the notice is fresh, falling to 0 as it goes.
  double NoticeOpacity() const;
  // Where the marker is drawn now; none when no vehicle is driven.
  std::optional<TMarker> Marker(TSimulation& sim) const;
  std::uint64_t Driven() const { return driven_; }
  int Switches() const { return switches_; }

 private:
  std::uint64_t driven_ = 0;
  double lastX_ = 0, lastY_ = 0;  // where the driven vehicle was last seen
  std::string notice_;
  double noticeAge_ = 1e9;
  double glideAge_ = 1e9;
  double fromX_ = 0, fromY_ = 0;
  double lastEgoX_ = 0;
  int switches_ = 0;
};

}  // namespace quarnel::simulator

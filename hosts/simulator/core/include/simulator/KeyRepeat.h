// Auto-repeat, made by the simulator in simulation time as Windows makes it with its default
// settings: the key pressed last repeats, while it is held, 0.5 s after it went down and then
// every 40 ms; pressing another key ends it. Being the simulator's, the repeats come at the same
// steps in a run and in its replay, and a recording need not hold them.
#pragma once

#include <cstdint>
#include <optional>

namespace quarnel::simulator {

class TKeyRepeat {
 public:
  static constexpr double Delay = 0.5;
  static constexpr double Interval = 0.04;
  struct TRepeat {
    std::uint16_t Key = 0;
    std::uint16_t Shift = 0;
  };

  explicit TKeyRepeat(double dt);
  // A key going down (not a repeat) before `step`.
  void Down(std::uint16_t key, std::uint16_t shift, std::int64_t step);
  void Up(std::uint16_t key);
  // The repeat due before `step`, once per step.
  std::optional<TRepeat> Due(std::int64_t step);

 private:
  std::int64_t delay_, interval_;
  std::optional<TRepeat> key_;
  std::int64_t down_ = 0;
  std::int64_t last_ = -1;
};

}  // namespace quarnel::simulator

/*
 * Turns a held key into repeats counted in simulation steps: Down starts the count afresh, Up
 * stops it for that key alone, and Due tells whether a repeat falls on a step.
 */
#include "simulator/KeyRepeat.h"

#include <algorithm>
#include <cmath>

namespace quarnel::simulator {

TKeyRepeat::TKeyRepeat(double dt)
    : delay_(std::llround(Delay / dt)),
      interval_(std::max<std::int64_t>(1, std::llround(Interval / dt))) {}

void TKeyRepeat::Down(std::uint16_t key, std::uint16_t shift, std::int64_t step) {
  key_ = TRepeat{key, shift};
  down_ = step;
}

void TKeyRepeat::Up(std::uint16_t key) {
  if (key_ && key_->Key == key)
    key_.reset();
}

std::optional<TKeyRepeat::TRepeat> TKeyRepeat::Due(std::int64_t step) {
  if (!key_ || step == last_)
    return std::nullopt;
  const std::int64_t held = step - down_;
  // With a delay of 30 steps and an interval of 5, repeats fall on held steps 30, 35, 40.
  if (held < delay_ || (held - delay_) % interval_ != 0)
    return std::nullopt;
  // A second call for the same step then gives nothing.
  last_ = step;
  return key_;
}

}  // namespace quarnel::simulator

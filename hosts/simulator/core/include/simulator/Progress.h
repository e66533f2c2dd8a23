// The progress of a long run, reported by the wall clock: a run over within FirstAfter seconds
// reports none, a longer one a line every Every seconds, however much it simulates meanwhile.
#pragma once

namespace quarnel::simulator {

class TProgress {
 public:
  static constexpr double FirstAfter = 2;
  static constexpr double Every = 2;

  // `now`: the wall clock's seconds as the run starts.
  explicit TProgress(double now) : next_(now + FirstAfter) {}
  // Whether a line is due at wall time `now`; once it is, the next is Every seconds on.
  bool Due(double now) {
    if (now < next_)
      return false;
    next_ = now + Every;
    return true;
  }

 private:
  double next_;
};

}  // namespace quarnel::simulator

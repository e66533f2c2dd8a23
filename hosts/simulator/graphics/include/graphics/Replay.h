// A replay in the window (--replay): paused and resumed, played at 0.25x to 8x, stepped one
// simulation step at a time, and seeked. A seek ahead runs the simulation on fast; a seek back
// starts it again from the start (the plugin loaded afresh) and runs it on fast to the time asked
// for, which the deterministic simulation makes the same run. At its end the replay holds until
// Esc. Its keys are the simulator's own and do not reach the plugins.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarnel::simulator {

enum class TReplayAction { PlayPause, Step, Slower, Faster, Back, Ahead, Restart };

struct TReplayKey {
  const char* Name;  // as the help shows it
  const char* What;
  TReplayAction Action;
};

// The replay's keys, for the help.
const std::vector<TReplayKey>& ReplayKeys();
// The action of a key (an SDL key code), if it is one of the replay's.
std::optional<TReplayAction> ReplayKeyAction(std::int32_t sdlKey);
// The replay's keys as `--help` lists them, one a line.
std::string ReplayKeysHelp();

class TReplay {
 public:
  static constexpr std::array<double, 6> Speeds = {0.25, 0.5, 1, 2, 4, 8};
  static constexpr double SeekSeconds = 5;

  // The replay ends before step `endStep`; `dt` is the simulation's step.
  TReplay(std::int64_t endStep, double dt);

  // An action asked for while the simulation is before `step`.
  void Act(TReplayAction action, std::int64_t step);

  bool Paused() const { return paused_; }
  double Speed() const { return Speeds[speed_]; }
  std::size_t SpeedIndex() const { return speed_; }
  std::int64_t EndStep() const { return end_; }
  bool AtEnd(std::int64_t step) const { return step >= end_; }
  // A seek back asks for the run to start again first; true once, then it is taken.
  bool TakeRestart();
  // The step a seek runs on to, while one is under way.
  std::optional<std::int64_t> Target() const { return target_; }
  void Reached() { target_.reset(); }

 private:
  void SeekTo(std::int64_t target, std::int64_t step);

  std::int64_t end_;
  std::int64_t seekSteps_;
  bool paused_ = false;
  std::size_t speed_ = 2;  // 1x
  bool restart_ = false;
  std::optional<std::int64_t> target_;
};

}  // namespace quarnel::simulator

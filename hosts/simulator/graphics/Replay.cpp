/*
 * Maps keys to replay actions and keeps what those actions change: the pause flag, the speed
 * index, the seek target and a restart flag. Act is the entry point for an action, and moves in
 * time go on through SeekTo, which bounds the target. A target behind the current step also raises
 * the restart flag, which TakeRestart hands out once.
 */
#include "graphics/Replay.h"

#include <SDL_keycode.h>

#include <algorithm>
#include <cmath>

namespace quarnel::simulator {

const std::vector<TReplayKey>& ReplayKeys() {
  // A row for a pair of keys carries the action of one of them: "- / +" holds Faster and "[ / ]"
  // holds Ahead. ReplayKeyAction is what tells the two keys apart.
  static const std::vector<TReplayKey> keys = {
      {"Space", "pause / play the replay", TReplayAction::PlayPause},
      {".", "one step (20 ms) on, paused", TReplayAction::Step},
      {"- / +", "slower / faster: 0.25x, 0.5x, 1x, 2x, 4x, 8x", TReplayAction::Faster},
      {"[ / ]", "5 s back / on", TReplayAction::Ahead},
      {"Home", "back to the start", TReplayAction::Restart},
  };
  return keys;
}

std::string ReplayKeysHelp() {
  std::string text = "keys in a replay's window (--replay; they do not reach the plugin):\n";
  for (const TReplayKey& k : ReplayKeys()) {
    std::string name = k.Name;
    // The max keeps a name longer than 18 characters from being cut; "Space" gets 13 blanks.
    name.resize(std::max<std::size_t>(name.size(), 18), ' ');
    text += "  " + name + "  " + k.What + "\n";
  }
  return text;
}

std::optional<TReplayAction> ReplayKeyAction(std::int32_t sdlKey) {
  switch (sdlKey) {
    case SDLK_SPACE:
      return TReplayAction::PlayPause;
    case SDLK_PERIOD:
    case SDLK_KP_PERIOD:
      return TReplayAction::Step;
    case SDLK_MINUS:
    case SDLK_KP_MINUS:
      return TReplayAction::Slower;
    case SDLK_PLUS:
    case SDLK_EQUALS:
    case SDLK_KP_PLUS:
      return TReplayAction::Faster;
    case SDLK_LEFTBRACKET:
      return TReplayAction::Back;
    case SDLK_RIGHTBRACKET:
      return TReplayAction::Ahead;
    case SDLK_HOME:
      return TReplayAction::Restart;
    default:
      return std::nullopt;
  }
}

// dt must not be zero. Rounding absorbs floating-point error in the division: 5 s at 0.02 s a step
// gives 250 steps, where truncation could give 249.
TReplay::TReplay(std::int64_t endStep, double dt)
    : end_(std::max<std::int64_t>(endStep, 0)), seekSteps_(std::llround(SeekSeconds / dt)) {}

void TReplay::SeekTo(std::int64_t target, std::int64_t step) {
  target = std::clamp<std::int64_t>(target, 0, end_);
  // A seek under way goes on from where it is heading.
  if (target < step)
    restart_ = true;
  target_ = target;
}

void TReplay::Act(TReplayAction action, std::int64_t step) {
  // Moves add up while a seek is pending: with 250 steps a seek, Back twice at step 1000 targets
  // 750 and then 500.
  const std::int64_t from = target_.value_or(step);
  switch (action) {
    case TReplayAction::PlayPause:
      paused_ = !paused_;
      break;
    case TReplayAction::Step:
      paused_ = true;
      SeekTo(from + 1, step);
      break;
    case TReplayAction::Slower:
      // The index is unsigned, so taking one from zero would wrap to a huge value.
      speed_ = speed_ > 0 ? speed_ - 1 : 0;
      break;
    case TReplayAction::Faster:
      speed_ = std::min(speed_ + 1, Speeds.size() - 1);
      break;
    case TReplayAction::Back:
      SeekTo(from - seekSteps_, step);
      break;
    case TReplayAction::Ahead:
      SeekTo(from + seekSteps_, step);
      break;
    case TReplayAction::Restart:
      SeekTo(0, step);
      break;
  }
}

bool TReplay::TakeRestart() {
  const bool restart = restart_;
  restart_ = false;
  return restart;
}

}  // namespace quarnel::simulator

// The simulator's own keys and what they do. Every key, these included, also reaches the plugins
// as host events.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarnel::simulator {

enum class TAction {
  Pause,  // pause or resume
  SpeedUp,
  SpeedDown,
  CameraNext,
  CameraOverview,
  CameraChase,
  CameraEgo,
  Help,
  ReloadPlugins,  // every plugin library unloaded, unmapped, mapped and loaded again
  Quit,
};

struct TSimulatorKey {
  std::uint16_t Key;  // Windows virtual-key code
  const char* Name;   // as the help shows it
  const char* What;
  TAction Action;
};

const std::vector<TSimulatorKey>& SimulatorKeys();
std::optional<TAction> SimulatorKeyAction(std::uint16_t key);
// The keys as `--help` lists them, one a line.
std::string SimulatorKeysHelp();

inline constexpr double SpeedStep = 10 / 3.6;  // a cruise control step, m/s

}  // namespace quarnel::simulator

/*
 * One table ties each key code to its display name, its help line and its action. The lookup and
 * the help text both walk that table, so a row added there takes effect in both.
 */
#include "simulator/SimulatorKeys.h"

#include <algorithm>

#include "sdk/VirtualKeys.h"
#include "simulator/Script.h"

namespace quarnel::simulator {

const std::vector<TSimulatorKey>& SimulatorKeys() {
  // Built on the first call and shared from then on, so the returned reference stays valid for
  // callers that keep it.
  static const std::vector<TSimulatorKey> keys = {
      {kPauseKey, "P", "pause / resume the simulation", TAction::Pause},
      {VxPluginCore::VK_PRIOR, "Page Up", "ego's cruise control set speed +10 km/h",
       TAction::SpeedUp},
      {VxPluginCore::VK_NEXT, "Page Down", "ego's cruise control set speed -10 km/h",
       TAction::SpeedDown},
      {'C', "C", "next camera: overview, chase, ego", TAction::CameraNext},
      {VxPluginCore::VK_F1, "F1", "show / hide this key help", TAction::Help},
      {VxPluginCore::VK_F1 + 4, "F5", "reload the plugin libraries (unload, unmap, map, load)",
       TAction::ReloadPlugins},
      {VxPluginCore::VK_ESCAPE, "Esc", "quit", TAction::Quit},
  };
  return keys;
}

// Searches in table order, so the first row with the code wins. A key without a row gives nullopt.
std::optional<TAction> SimulatorKeyAction(std::uint16_t key) {
  for (const TSimulatorKey& k : SimulatorKeys())
    if (k.Key == key)
      return k.Action;
  return std::nullopt;
}

std::string SimulatorKeysHelp() {
  std::string text = "keys in the window (the simulator's own):\n";
  for (const TSimulatorKey& k : SimulatorKeys()) {
    std::string name = k.Name;
    // Pads to 18 columns, while the max keeps a longer name whole: "Esc" gets 15 spaces.
    name.resize(std::max<std::size_t>(name.size(), 18), ' ');
    text += "  " + name + "  " + k.What + "\n";
  }
  text +=
      "  mouse               selects ribbon tabs, clicks ribbon buttons\n"
      "every key, these included, also reaches the plugin (host events 32 down, 31 up); the\n"
      "plugin's own keys are in its key help, shown while its control is on\n";
  return text;
}

}  // namespace quarnel::simulator

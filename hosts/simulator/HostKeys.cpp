/*
 * A single table of the simulator's own keys feeds both the action lookup and the help text, so a
 * row added here reaches both.
 */
#include "simulator/HostKeys.h"

#include <algorithm>

namespace quarnel::simulator {

// The table lives until the program ends, so the reference stays valid. Letters are upper-case
// codes: a lower-case 'p' would be 112, the code of F1.
const std::vector<THostKey>& HostKeys() {
  static const std::vector<THostKey> keys = {
      {'P', "P", "pause / resume the simulation", TAction::Pause},
      {33, "Page Up", "ego's cruise control set speed +10 km/h", TAction::SpeedUp},
      {34, "Page Down", "ego's cruise control set speed -10 km/h", TAction::SpeedDown},
      {'C', "C", "next camera: overview, chase, ego", TAction::CameraNext},
      {112, "F1", "show / hide this key help", TAction::Help},
      {27, "Esc", "quit", TAction::Quit},
  };
  return keys;
}

std::optional<TAction> HostKeyAction(std::uint16_t key) {
  for (const THostKey& k : HostKeys())
    if (k.Key == key)
      return k.Action;
  return std::nullopt;
}

std::string HostKeysHelp() {
  std::string text = "keys in the window (the simulator's own):\n";
  for (const THostKey& k : HostKeys()) {
    std::string name = k.Name;
    // Pads to 18 but does not cut a longer name; with the blanks around it, the description starts
    // at column 22.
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

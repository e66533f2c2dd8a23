// One run of the simulator, in a window or headless: the plugin mapped, the simulation and its
// outputs made, the window opened and the plugin loaded; the script played step by step with
// the person's input; then the keys let go, the summary printed, the outputs put in place
// together, the plugin unloaded and what it left in the host checked.
#pragma once

#include "ProgramOptions.h"
#include "simulator/Script.h"

namespace quarnel::simulator {

// Runs the script under the options (`window`: in a window, else headless); returns the exit
// status.
int RunSimulator(const TProgramOptions& options, TScript script, bool window);

}  // namespace quarnel::simulator

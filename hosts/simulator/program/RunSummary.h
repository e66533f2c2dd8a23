// What a run reports at its end, on standard output: the time simulated, the vehicles the plugin
// took over, the lane changes, shifts and driving-input overrides the traffic carried out, the
// overlay drawn, the vehicles that left and entered the stretch of road, and the plugin's button.
#pragma once

#include <string>

#include "graphics/OverlayCheck.h"
#include "simulator/Simulation.h"

namespace quarnel::simulator {

void PrintRunSummary(TSimulation& sim, const std::string& pluginName, const TOverlayCheck& check);

}  // namespace quarnel::simulator

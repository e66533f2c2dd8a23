// A picture of a run: the driven vehicle's speed (with the ego's), its lateral offset and its
// pedals over time, with the spans of control shaded and every switch of the driven vehicle
// marked. Drawn with cairo as PNG or SVG, after the file name's extension.
#pragma once

#include <string>

#include "simulator/Telemetry.h"

namespace quarnel::simulator {

// Whether `path` names a file the plot can be written as (".png" or ".svg").
bool PlotFormatKnown(const std::string& path);
// Writes the plot; `title` goes at its top. Throws std::runtime_error naming the file when it
// cannot be written.
void WritePlot(const std::string& path, const TTelemetry& telemetry, const std::string& title);

}  // namespace quarnel::simulator

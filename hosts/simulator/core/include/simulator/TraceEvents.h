// A run's telemetry as a trace-event file (the JSON object format with a "traceEvents" array
// that the common trace viewers open), on simulation time in microseconds:
//   thread 1 "control"     a span while a plugin is in control, instants where it starts and ends
//   thread 2 "driven car"  a span per vehicle driven, an instant at every switch
//   thread 3 "commands"    a span per command the plugin keeps giving ("change left slow", ...)
//   thread 4 "input"       a span per key held, instants for clicks, pauses and resumes
// and counters of the driven car's speed, lateral offset and pedals as it drove with them.
#pragma once

#include <string>

#include "simulator/Telemetry.h"

namespace quarnel::simulator {

// The file's text; `name` names the process.
std::string TraceEventsJson(const TTelemetry& telemetry, const std::string& name);
// Writes it, whole or not at all (cli::WriteWholeFile); throws cli::EOutputError
// naming the file when it cannot be written.
void WriteTraceEvents(const std::string& path, const TTelemetry& telemetry,
                      const std::string& name);

}  // namespace quarnel::simulator

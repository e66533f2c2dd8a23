// The simulator program's command line: its options, read and checked, and the checks of the
// options against the script the run plays. A bad option says what is wrong, with the usage, and
// ends the program with the bad-input status; --help prints the usage and the keys and ends it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "simulator/Script.h"
#include "simulator/Trace.h"

namespace quarnel::simulator {

struct TProgramOptions {
  bool Headless = false;
  bool Replay = false;  // the script is a replay to steer in the window
  std::string Script, Screenshot, Trace, Record, TraceEvents, Telemetry, TelemetryAll, Plot;
  TTraceFilter TraceFilter;
  std::optional<double> Seconds;
  std::optional<std::uint64_t> Seed;
  // The plugin libraries, in the order they are loaded; at least one.
  std::vector<std::string> Plugins;
  bool Watch = false;  // reload a library when its file is replaced
  int Width = 1280, Height = 960;
  bool ViewGiven = false;
  std::optional<double> Scale;  // none: automatic
};

// The options of the command line; the plugin library beside the program when none is named.
// Exits on --help and on a bad option.
TProgramOptions ParseProgramOptions(int argc, char** argv);

// The simulation time of a step.
inline double TimeOf(std::int64_t step, double dt) {
  return static_cast<double>(step) * dt;
}

// The step the run ends before: at --seconds when given, else at the script's end (headless, or
// with a script); -1 for a window that runs until it is closed.
std::int64_t EndStep(const TProgramOptions& o, const TScript& script, bool window, double dt);

// Every file the run writes, the script's screenshots included: no two may be the same file,
// and none may be a file the run reads (a plugin library, the script). Throws
// cli::EOutputConflict.
void RefuseSharedFiles(const TProgramOptions& o, const TScript& script);

// A headless run has no one to press P: a pause that nothing in the script resumes before the
// run's end is a script error. Throws EScriptError naming the line.
void RefuseEndlessPause(const TProgramOptions& o, const TScript& script, double dt);

}  // namespace quarnel::simulator

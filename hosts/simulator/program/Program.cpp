#include "Program.h"

#include <cstdio>
#include <exception>
#include <utility>

#include "ProgramOptions.h"
#include "SimulatorRun.h"
#include "cli/ExitStatus.h"
#include "cli/Termination.h"
#include "simulator/Script.h"
#include "simulator/Simulation.h"

namespace quarnel::simulator {

const char* const DemoScript =
    R"(# The demo: take over the vehicle in front, change it one lane to the left, shift it
# sideways and back, brake it and speed it up.
1.0 click
2.0 key LEFT 0.2
7.0 key S 0.3
9.0 key D 0.2
10.5 key DOWN 2.0
13.0 key UP 1.0
15.0 end
)";

int Main(int argc, char** argv) {
  // Before the plugin is mapped: a signal removes the temporary outputs, and a plugin that ends
  // the process is a failure.
  cli::EndCleanlyOnSignals();
  cli::FailExitsFromPluginCalls("quarnel-sim");
  const TProgramOptions options = ParseProgramOptions(argc, argv);
  const bool window = !options.Headless;
  const double dt = TSimOptions{}.Dt;
  TScript script;
  try {
    if (!options.Script.empty())
      script = LoadScript(options.Script, dt);
    else if (!window)
      script = ParseScript(DemoScript, "demo", dt);
    RefuseSharedFiles(options, script);
    if (!window)
      RefuseEndlessPause(options, script, dt);
  } catch (const std::exception& e) {
    // A malformed script, or two outputs in one file: nothing runs.
    std::fprintf(stderr, "quarnel-sim: %s\n", e.what());
    return cli::kExitBadInput;
  }
  return RunSimulator(options, std::move(script), window);
}

}  // namespace quarnel::simulator

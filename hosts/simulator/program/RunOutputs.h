// The files a run writes: the trace, the recording and the telemetry (of the driven vehicle and
// of every vehicle), written as the simulation runs; the trace events and the plot, made from the
// telemetry at the end; and the screenshots. They are put in place together when the run ends,
// or, when one of them cannot be written, none of them, and what was at every file stays.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ProgramOptions.h"
#include "cli/OutputFile.h"
#include "simulator/Script.h"
#include "simulator/SessionRecorder.h"
#include "simulator/Simulation.h"
#include "simulator/Telemetry.h"
#include "simulator/Trace.h"
#include "simulator/TrafficLog.h"

namespace quarnel::simulator {

class TRunOutputs {
 public:
  // The outputs the options name, fed by `sim` until Detach. The files written later (the
  // screenshots, the script's among them, the plot, the trace events) are tried now, so that one
  // that cannot be written (a directory, a device, a folder that takes no file) fails the run
  // before it starts. The recording starts with the seed and the view's size. Throws
  // cli::EOutputError naming the file.
  TRunOutputs(const TProgramOptions& options, const TScript& script, TSimulation& sim,
              std::uint64_t seed, int viewWidth, int viewHeight);
  ~TRunOutputs();
  TRunOutputs(const TRunOutputs&) = delete;
  TRunOutputs& operator=(const TRunOutputs&) = delete;

  // The recording, when the options ask for one.
  TSessionRecorder* Recorder() const { return recorder_.get(); }
  // A write has failed: an output can no longer be whole, and putting it in place says why.
  bool Failed() const;
  // The simulation no longer feeds the outputs.
  void Detach();

  // The run is at its end: the outputs made from here on (the screenshots of its last frame) are
  // put in place with the others.
  void CollectFromHere();
  // A screenshot written to `path`: named with the outputs when they are collected, at once
  // otherwise (it is in place already).
  void Screenshot(const std::string& path);

  // Each output made whole; then all of them put in place together and named, or, when one
  // cannot be written, none of them: that one is named with why. `failed`: the run ended as an
  // output failed. The plot's title and the trace events name the plugin; the plot also has the
  // seed and the time simulated. Returns the exit status.
  int Place(bool failed, const std::string& pluginName, const TSimulation& sim);

 private:
  const TProgramOptions& options_;
  TSimulation* sim_;  // while attached
  std::unique_ptr<TTracer> tracer_;
  std::unique_ptr<TTelemetry> telemetry_;
  std::unique_ptr<TTrafficLog> trafficLog_;
  std::unique_ptr<TSessionRecorder> recorder_;
  // From CollectFromHere until Place: the set the outputs are handed to, and what is said of
  // each once they are in place.
  std::optional<cli::TOutputSet> collected_;
  std::vector<std::string> written_;
};

}  // namespace quarnel::simulator

/*
 * Makes the writers the options ask for, connects them to the simulation and finishes them in two
 * phases: each output is first completed under its own error handling, and only if all succeed is
 * the collected set put in place. The expected order is construction, the run, CollectFromHere,
 * the last screenshots, Detach and then Place. Two members carry the state between these calls:
 * collected_ marks that outputs are being gathered, and written_ holds the lines to print once
 * they are in place.
 */
#include "RunOutputs.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <system_error>

#include "cli/ExitStatus.h"
#include "graphics/Plot.h"
#include "simulator/TraceEvents.h"

namespace quarnel::simulator {
namespace {

// The files a run writes are named with absolute paths, wherever it was started.
std::string Absolute(const std::string& path) {
  // The error-code overload does not throw, so a path that cannot be made absolute is shown as it
  // was given. Normalising works on the text alone: /runs/a/../b.csv becomes /runs/b.csv.
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.lexically_normal().string();
}

}  // namespace

// A constructor that throws does not get its destructor run, so Detach could not undo an
// attachment made before a failure. That is why sim_ starts null and the simulation is given its
// pointers last.
TRunOutputs::TRunOutputs(const TProgramOptions& options, const TScript& script, TSimulation& sim,
                         std::uint64_t seed, int viewWidth, int viewHeight)
    : options_(options), sim_(nullptr) {
  if (!options_.Trace.empty())
    tracer_ = std::make_unique<TTracer>(options_.Trace, options_.TraceFilter);
  // The plot and the trace events are drawn from the telemetry, so it is collected for them too,
  // with an empty path when no CSV was asked for.
  if (!options_.Telemetry.empty() || !options_.Plot.empty() || !options_.TraceEvents.empty())
    telemetry_ = std::make_unique<TTelemetry>(options_.Telemetry);
  if (!options_.TelemetryAll.empty())
    trafficLog_ = std::make_unique<TTrafficLog>(options_.TelemetryAll);
  if (!options_.Record.empty()) {
    recorder_ = std::make_unique<TSessionRecorder>(options_.Record, sim.Options().Dt);
    recorder_->Header(seed, viewWidth, viewHeight);
  }
  std::vector<std::string> later = {options_.Screenshot, options_.Plot, options_.TraceEvents};
  for (const TScriptEvent& e : script.Events)
    if (e.Command == TCommand::Screenshot)
      later.push_back(e.File);
  for (const std::string& path : later)
    if (!path.empty()) {
      const cli::TOutputFile probe(path);  // removed again, the file left as it was
    }
  // Attached once all of them are made, so that none is left attached when one fails.
  sim_ = &sim;
  if (tracer_)
    sim.SetTracer(tracer_.get());
  if (telemetry_)
    sim.AddObserver(telemetry_.get());
  if (trafficLog_)
    sim.AddObserver(trafficLog_.get());
}

// The simulation holds plain pointers to the writers, so they are withdrawn before the members are
// destroyed. The simulation must therefore outlive this object while attached.
TRunOutputs::~TRunOutputs() {
  Detach();
}

// Covers the outputs written during the run; the plot and the trace events are made in Place and
// report their errors there.
bool TRunOutputs::Failed() const {
  return (tracer_ && tracer_->Failed()) || (recorder_ && recorder_->Failed()) ||
         (telemetry_ && telemetry_->Failed()) || (trafficLog_ && trafficLog_->Failed());
}

// A null sim_ makes a second call do nothing, as when the destructor follows an explicit Detach.
void TRunOutputs::Detach() {
  if (!sim_)
    return;
  sim_->SetTracer(nullptr);
  if (telemetry_)
    sim_->RemoveObserver(telemetry_.get());
  if (trafficLog_)
    sim_->RemoveObserver(trafficLog_.get());
  sim_ = nullptr;
}

void TRunOutputs::CollectFromHere() {
  collected_.emplace();
}

void TRunOutputs::Screenshot(const std::string& path) {
  // Held back because Place may still discard the picture; the line is printed only if the whole
  // set succeeds.
  if (collected_)
    written_.push_back("screenshot: " + Absolute(path));
  else
    std::printf("screenshot: %s\n", Absolute(path).c_str());
}

// With `failed` set the outputs are still completed, so that their errors are printed, but the
// status is already a failure and nothing is placed.
int TRunOutputs::Place(bool failed, const std::string& pluginName, const TSimulation& sim) {
  int status = failed ? cli::kExitFailed : cli::kExitDone;
  if (!collected_)
    collected_.emplace();  // the run ended before its last screenshots
  // An exception is reported and the next output is still tried, so one run names every output
  // that fails. If the trace succeeds and the plot throws, written_ has the trace's line, yet
  // neither file is placed.
  auto write = [&](const std::function<std::string()>& commit) {
    try {
      written_.push_back(commit());
    } catch (const std::exception& e) {
      std::fprintf(stderr, "quarnel-sim: %s\n", e.what());
      status = cli::kExitFailed;
    }
  };
  if (tracer_)
    write([&] {
      tracer_->Commit();
      return "trace: " + std::to_string(tracer_->Lines()) + " lines in " +
             Absolute(options_.Trace) +
             (tracer_->LeftOut()
                  ? " (" + std::to_string(tracer_->LeftOut()) + " left out by the filter)"
                  : "");
    });
  if (recorder_)
    write([&] {
      recorder_->Commit();
      return "recording: " + Absolute(options_.Record);
    });
  // Tests the option and not telemetry_, which also exists when only a plot or trace events were
  // requested.
  if (!options_.Telemetry.empty())
    write([&] {
      telemetry_->Commit();
      return "telemetry: " + std::to_string(telemetry_->Rows().size()) + " steps in " +
             Absolute(options_.Telemetry);
    });
  if (trafficLog_)
    write([&] {
      trafficLog_->Commit();
      return "telemetry of every vehicle: " + std::to_string(trafficLog_->Rows()) + " rows in " +
             Absolute(options_.TelemetryAll);
    });
  // The constructor made telemetry_ for this option and for the plot, so dereferencing it is valid
  // in both.
  if (!options_.TraceEvents.empty())
    write([&] {
      WriteTraceEvents(options_.TraceEvents, *telemetry_, "quarnel-sim: " + pluginName);
      return "trace events: " + Absolute(options_.TraceEvents);
    });
  if (!options_.Plot.empty())
    write([&] {
      char title[160];
      // A title over 159 characters is cut at its end, so a very long plugin name can push out the
      // seed and the time.
      std::snprintf(title, sizeof title, "%s in quarnel-sim, seed %llu, %.1f s", pluginName.c_str(),
                    static_cast<unsigned long long>(sim.Options().Seed), sim.Time());
      WritePlot(options_.Plot, *telemetry_, title);
      return "plot: " + Absolute(options_.Plot);
    });
  if (status != cli::kExitDone) {
    collected_.reset();  // what was made whole goes too
    if (!written_.empty())
      std::fprintf(stderr, "quarnel-sim: none of the run's outputs was put in place\n");
    return status;
  }
  try {
    collected_->Place();
  } catch (const std::exception& e) {
    // Only a rename can fail here (the folder gone, say): those before it are in place.
    std::fprintf(stderr, "quarnel-sim: %s; the outputs after it were not put in place\n", e.what());
    status = cli::kExitFailed;
  }
  // The set is released before the report, and the lines are printed only when every output
  // arrived, so a name on standard output means a file in place.
  collected_.reset();
  if (status == cli::kExitDone)
    for (const std::string& line : written_)
      std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  return status;
}

}  // namespace quarnel::simulator

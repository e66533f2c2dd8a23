// Telemetry of a run: per simulation step the vehicle a plugin drives, where it is and how fast,
// its pedals as the host calculated them and as it drove with them, and the commands the plugin
// gave; and the input the host delivered (keys, clicks, pauses). The CSV file, the plot and the
// trace-event export are made from it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/OutputFile.h"
#include "simulator/Simulation.h"

namespace quarnel::simulator {

struct TTelemetryRow {
  std::int64_t Step = 0;  // the step's number, counted from 1
  double Begin = 0;       // seconds of simulation at the start of the step
  double Time = 0;        // ... and at its end
  // A plugin is in control: one of its log handlers is logging the vehicle in front.
  bool Control = false;
  std::uint64_t Car = 0;  // the driven vehicle (the one with a driving-input handler), or 0
  int Lane = 0;           // its lane, 1 the leftmost
  double Offset = 0;      // metres from its lane's centre, negative to the left
  double Speed = 0;       // km/h
  double Gap = 0;         // metres from the ego's front to its rear (negative: behind)
  float AcceleratorComputed = 0, AcceleratorApplied = 0;
  float BrakeComputed = 0, BrakeApplied = 0;
  double EgoSpeed = 0;  // km/h
  std::string Command;  // what the plugin commanded in this step, "" for nothing
  // The driven vehicle on the road: its centre in metres, x along the road and y across it from
  // the road's centre line (negative: left; continuous through a lane change), its heading from
  // the road's direction in degrees and its sideways speed in m/s (both negative to the left).
  double X = 0, Y = 0, Heading = 0, LateralSpeed = 0;
  // The vehicle ahead of it in its lane (0: none), the gap from its front to that vehicle's rear
  // in metres, and from these the time headway (the gap at its speed) and the time to collision
  // (the gap at the speed it closes in), in seconds; none where not defined.
  std::uint64_t Ahead = 0;
  double AheadGap = 0;
  std::optional<double> Headway, TimeToCollision;
  // The ego: its centre and lane, as the driven vehicle's.
  double EgoX = 0, EgoY = 0;
  int EgoLane = 0;
};

struct TInputMark {
  enum TKind { KeyDown, KeyUp, Click, Pause, Resume } Kind;
  double Time = 0;
  std::uint16_t Key = 0;
  std::string Label;  // the control clicked
};

class TTelemetry final : public ISimObserver {
 public:
  // With `csvPath` not empty, each row is written as it is made to a temporary file beside it
  // (cli::TOutputFile), put in place by Commit; throws cli::EOutputError naming the
  // file when it cannot be written there.
  explicit TTelemetry(const std::string& csvPath);
  ~TTelemetry();
  TTelemetry(const TTelemetry&) = delete;
  TTelemetry& operator=(const TTelemetry&) = delete;

  const std::vector<TTelemetryRow>& Rows() const { return rows_; }
  const std::vector<TInputMark>& Inputs() const { return inputs_; }
  // The road's lane lines and edges across it (y, metres), as of the first step.
  const std::vector<double>& LaneLines() const { return laneLines_; }
  // A write of the CSV file has failed: it cannot be whole, and Commit says why.
  bool Failed() const { return csv_ && csv_->Failed(); }
  // Puts the CSV file in place (when there is one); throws cli::EOutputError naming it.
  void Commit();

  // ISimObserver
  void OnCall(double time, std::string_view target, std::string_view operation,
              const quarnel::hostmodel::TCallArgs& args) override;
  void OnEvent(double time, std::string_view event,
               const quarnel::hostmodel::TCallArgs& args) override;
  void OnStep(TSimulation& sim) override;

  static const char* const CsvHeader;

 private:
  std::unique_ptr<quarnel::cli::TOutputFile> csv_;
  std::vector<TTelemetryRow> rows_;
  std::vector<TInputMark> inputs_;
  std::vector<double> laneLines_;
  std::vector<std::string> commands_;  // of the step under way
};

// A telemetry value to the thousandth, as the shortest text that reads back as it ("-0.85").
std::string ThousandthText(double value);

// The commands a call on a vehicle gives, in words: "change left slow", "shift -0.85"; empty
// for calls that command nothing.
std::string CommandText(std::string_view operation, const quarnel::hostmodel::TCallArgs& args);

}  // namespace quarnel::simulator

// Telemetry of a run: per simulation step the vehicle a plugin drives, where it is and how fast,
// its pedals as the host calculated them and as it drove with them, and the commands the plugin
// gave; and the input the host delivered (keys, clicks, pauses). The CSV file, the plot and the
// trace-event export are made from it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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
};

struct TInputMark {
  enum TKind { KeyDown, KeyUp, Click, Pause, Resume } Kind;
  double Time = 0;
  std::uint16_t Key = 0;
  std::string Label;  // the control clicked
};

class TTelemetry final : public ISimObserver {
 public:
  // With `csvPath` not empty, each row is written there as it is made; throws
  // std::runtime_error naming the file when it cannot be opened.
  explicit TTelemetry(const std::string& csvPath);
  ~TTelemetry();
  TTelemetry(const TTelemetry&) = delete;
  TTelemetry& operator=(const TTelemetry&) = delete;

  const std::vector<TTelemetryRow>& Rows() const { return rows_; }
  const std::vector<TInputMark>& Inputs() const { return inputs_; }

  // ISimObserver
  void OnCall(double time, std::string_view target, std::string_view operation,
              const quarnel::hostmodel::TCallArgs& args) override;
  void OnEvent(double time, std::string_view event,
               const quarnel::hostmodel::TCallArgs& args) override;
  void OnStep(TSimulation& sim) override;

  static const char* const CsvHeader;

 private:
  std::FILE* csv_ = nullptr;
  std::vector<TTelemetryRow> rows_;
  std::vector<TInputMark> inputs_;
  std::vector<std::string> commands_;  // of the step under way
};

// The commands a call on a vehicle gives, in words: "change left slow", "shift -0.85"; empty
// for calls that command nothing.
std::string CommandText(std::string_view operation, const quarnel::hostmodel::TCallArgs& args);

}  // namespace quarnel::simulator

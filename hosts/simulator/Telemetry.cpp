/*
 * Collects what happens between simulation steps and condenses it into one row per step, kept in
 * memory and, if a path was given, written as a CSV line too. OnCall gathers command texts and
 * OnEvent gathers input marks as they arrive. OnStep then reads the simulation, joins the gathered
 * commands into its row and empties the list, so it has to run once after each step for commands
 * to land in the right row. Input marks are not tied to rows and keep their own times.
 */
#include "simulator/Telemetry.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "simulator/Trace.h"

namespace quarnel::simulator {
namespace {

// Reads an argument as a number whichever numeric type it holds. A missing or non-numeric one
// reads as 0, so callers need no check of the argument count.
double ArgNumber(const quarnel::hostmodel::TCallArgs& args, std::size_t i) {
  if (i >= args.size())
    return 0;
  if (const auto* n = std::get_if<std::int64_t>(&args[i]))
    return static_cast<double>(*n);
  if (const auto* d = std::get_if<double>(&args[i]))
    return *d;
  if (const auto* f = std::get_if<float>(&args[i]))
    return static_cast<double>(*f);
  return 0;
}

// To the thousandth, as the shortest text.
std::string Rounded(double value) {
  // Adding 0.0 turns a negative zero into a plain one: -0.0004 rounds to -0.0 and would otherwise
  // keep its minus sign in the text.
  return NumberText(std::round(value * 1000) / 1000 + 0.0);
}

}  // namespace

// The column order is repeated by hand in OnStep, both for a driven vehicle and for the empty
// case, so all three have to change together.
const char* const TTelemetry::CsvHeader =
    "time_s,control,car,lane,offset_m,speed_kmh,gap_m,accelerator_computed,accelerator_applied,"
    "brake_computed,brake_applied,ego_speed_kmh,command";

// An empty result means the call is no driving command, and OnCall drops it on that sign.
std::string CommandText(std::string_view operation, const quarnel::hostmodel::TCallArgs& args) {
  if (operation == "ChangeLane")
    return std::string("change ") + (ArgNumber(args, 0) != 0 ? "left" : "right") +
           (ArgNumber(args, 2) != 0 ? " quick" : " slow");
  // The two arguments are the ends of a range and its middle is shown: 0.4 and 0.6 give "shift
  // 0.5".
  if (operation == "SetLateralShift")
    return "shift " + Rounded((ArgNumber(args, 0) + ArgNumber(args, 1)) / 2);
  return "";
}

// Without a path csv_ is left alone and rows are still collected. With one, failing to open it
// throws, so a running instance never lacks the file it was asked for.
TTelemetry::TTelemetry(const std::string& csvPath) {
  if (csvPath.empty())
    return;
  csv_ = std::fopen(csvPath.c_str(), "w");
  if (!csv_)
    throw std::runtime_error(csvPath + ": cannot write the telemetry");
  std::fprintf(csv_, "%s\n", CsvHeader);
}

TTelemetry::~TTelemetry() {
  if (csv_)
    std::fclose(csv_);
}

void TTelemetry::OnCall(double, std::string_view, std::string_view operation,
                        const quarnel::hostmodel::TCallArgs& args) {
  std::string command = CommandText(operation, args);
  // A command repeated within a step is listed once, at the place where it first came.
  if (!command.empty() && std::find(commands_.begin(), commands_.end(), command) == commands_.end())
    commands_.push_back(std::move(command));
}

void TTelemetry::OnEvent(double time, std::string_view event,
                         const quarnel::hostmodel::TCallArgs& args) {
  if (event == "HostEvent") {
    // Ids 32 and 31 are a key going down and up, with the key code in the second argument. Id 208
    // carries a flag there instead, non-zero for resume. Other ids leave no mark.
    const auto id = static_cast<int>(ArgNumber(args, 0));
    if (id == 32 || id == 31)
      inputs_.push_back({id == 32 ? TInputMark::KeyDown : TInputMark::KeyUp, time,
                         static_cast<std::uint16_t>(ArgNumber(args, 1)), ""});
    else if (id == 208)
      inputs_.push_back(
          {ArgNumber(args, 1) != 0 ? TInputMark::Resume : TInputMark::Pause, time, 0, ""});
  } else if (event == "Click") {
    const auto* label =
        args.empty() ? nullptr : std::get_if<quarnel::hostmodel::TObjectLabel>(&args[0]);
    inputs_.push_back({TInputMark::Click, time, 0, label ? label->Label : std::string()});
  }
}

void TTelemetry::OnStep(TSimulation& sim) {
  TTelemetryRow row;
  row.Step = sim.StepIndex();
  row.Time = sim.Time();
  row.Begin = row.Time - sim.Options().Dt;
  // Control counts as on as soon as one subscription is both logging and subscribed to this kind.
  for (const auto& s : sim.Host().LogServer().Subscriptions())
    row.Control = row.Control || (s.Logging && s.Kinds.Contains(VxPluginCore::LogKindCarInFront));
  const TVehicle& ego = sim.Traffic().Ego();
  row.EgoSpeed = ego.Speed * 3.6;
  if (const TVehicle* v = sim.ControlledVehicle()) {
    row.Car = v->Id();
    row.Lane = v->Lane() + 1;
    row.Offset = v->LateralOffset();
    row.Speed = v->Speed * 3.6;
    row.Gap = v->X - ego.X - (v->Length + ego.Length) / 2;
    row.AcceleratorComputed = v->Calculated.Accelerator;
    row.AcceleratorApplied = v->Applied.Accelerator;
    row.BrakeComputed = v->Calculated.Brake;
    row.BrakeApplied = v->Applied.Brake;
    // A pedal counts as commanded when the applied value differs from the computed one, so
    // overriding with exactly the computed value leaves no command. These texts follow those from
    // OnCall.
    if (row.AcceleratorApplied != row.AcceleratorComputed)
      commands_.push_back("accelerator " + Rounded(row.AcceleratorApplied));
    if (row.BrakeApplied != row.BrakeComputed)
      commands_.push_back("brake " + Rounded(row.BrakeApplied));
  }
  for (const std::string& c : commands_)
    row.Command += (row.Command.empty() ? "" : "; ") + c;
  commands_.clear();
  if (csv_) {
    // With no vehicle driven, its nine columns are written as bare commas so that the ego speed
    // and the command keep their places. Commands are joined with semicolons, which adds no
    // column.
    std::string line = TimeText(row.Time) + "," + (row.Control ? "1" : "0") + ",";
    if (row.Car)
      line += "car(" + std::to_string(row.Car) + ")," + std::to_string(row.Lane) + "," +
              Rounded(row.Offset) + "," + Rounded(row.Speed) + "," + Rounded(row.Gap) + "," +
              Rounded(row.AcceleratorComputed) + "," + Rounded(row.AcceleratorApplied) + "," +
              Rounded(row.BrakeComputed) + "," + Rounded(row.BrakeApplied) + ",";
    else
      line += ",,,,,,,,,";
    line += Rounded(row.EgoSpeed) + "," + row.Command;
    std::fprintf(csv_, "%s\n", line.c_str());
  }
  // Has to come last, since the move empties the row that the CSV line is built from.
  rows_.push_back(std::move(row));
}

}  // namespace quarnel::simulator

/*
 * Turns the calls, events and steps of a simulation into one telemetry row per step, kept in
 * memory and, if a path was given, also appended to a CSV file. Calls leave their command texts in
 * commands_ until the next OnStep, which adds changed pedals, joins the texts into its row and
 * clears the list, so a call counts for the step that is reported after it. Key, menu and click
 * events are kept apart from the rows, with their own times.
 */
#include "simulator/Telemetry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>

#include "sdk/HostEvents.h"
#include "simulator/CarName.h"
#include "simulator/Trace.h"

namespace quarnel::simulator {
namespace {

// Accepts whichever numeric type the argument holds. A missing argument or one of another type
// reads as 0, so callers cannot tell it from a real zero.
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

// An empty cell keeps "no value" apart from a measured 0.
std::string Optional(const std::optional<double>& value) {
  return value ? ThousandthText(*value) : "";
}

// The vehicle ahead of `v` in its lane and the gap, headway and time to collision to it.
void MeasureAhead(const TTraffic& traffic, const TVehicle& v, TTelemetryRow& row) {
  // The infinite range makes the nearest vehicle ahead count however far away it is.
  const TVehicle* ahead = traffic.Ahead(v, v.Lane(), std::numeric_limits<double>::infinity());
  if (!ahead)
    return;
  row.Ahead = ahead->Id();
  // Positions are vehicle centres, so half of each length comes off: centres 30 m apart with
  // lengths of 4 m and 6 m leave 25 m.
  row.AheadGap = ahead->X - v.X - (ahead->Length + v.Length) / 2;
  // A standing vehicle gets no headway, which also avoids dividing by zero.
  if (v.Speed > 0)
    row.Headway = row.AheadGap / v.Speed;
  // There is a time to collision only while closing in: 25 m at 30 m/s behind a leader at 20 m/s
  // gives 2.5 s.
  if (v.Speed > ahead->Speed)
    row.TimeToCollision = row.AheadGap / (v.Speed - ahead->Speed);
}

void MeasureDriven(const TTraffic& traffic, const TVehicle& v, TTelemetryRow& row) {
  const TVehicle& ego = traffic.Ego();
  row.Car = v.Id();
  // The traffic counts lanes from 0, the row from 1.
  row.Lane = v.Lane() + 1;
  row.Offset = v.LateralOffset();
  row.Speed = v.Speed * 3.6;
  row.Gap = v.X - ego.X - (v.Length + ego.Length) / 2;
  row.AcceleratorComputed = v.Calculated.Accelerator;
  row.AcceleratorApplied = v.Applied.Accelerator;
  row.BrakeComputed = v.Calculated.Brake;
  row.BrakeApplied = v.Applied.Brake;
  row.X = v.X;
  row.Y = v.Y;
  row.Heading = v.Heading() * 180 / std::numbers::pi;
  row.LateralSpeed = v.LateralSpeed();
  MeasureAhead(traffic, v, row);
}

// The row as a line of the CSV file, its columns as in the header.
std::string CsvLine(const TTelemetryRow& row) {
  std::string line = TimeText(row.Time) + "," + (row.Control ? "1" : "0") + ",";
  // Car 0 stands for no driven car. Its nine cells are then left empty but keep their commas, so
  // that the later columns stay in place; the block of eight further down does the same.
  if (row.Car)
    line += CarName(row.Car) + "," + std::to_string(row.Lane) + "," + ThousandthText(row.Offset) +
            "," + ThousandthText(row.Speed) + "," + ThousandthText(row.Gap) + "," +
            ThousandthText(row.AcceleratorComputed) + "," + ThousandthText(row.AcceleratorApplied) +
            "," + ThousandthText(row.BrakeComputed) + "," + ThousandthText(row.BrakeApplied) + ",";
  else
    line += ",,,,,,,,,";
  line += ThousandthText(row.EgoSpeed) + "," + row.Command + ",";
  if (row.Car) {
    line += ThousandthText(row.X) + "," + ThousandthText(row.Y) + "," +
            ThousandthText(row.Heading) + "," + ThousandthText(row.LateralSpeed) + ",";
    line += row.Ahead ? CarName(row.Ahead) + "," + ThousandthText(row.AheadGap) + "," : ",,";
    line += Optional(row.Headway) + "," + Optional(row.TimeToCollision) + ",";
  } else {
    line += ",,,,,,,,";
  }
  return line + ThousandthText(row.EgoX) + "," + ThousandthText(row.EgoY) + "," +
         std::to_string(row.EgoLane) + "\n";
}

}  // namespace

std::string ThousandthText(double value) {
  // Adding 0.0 turns -0 into +0: -0.0004 rounds to -0 and is written as "0".
  return NumberText(std::round(value * 1000) / 1000 + 0.0);
}

// CsvLine writes its values by position, so a column added or moved here has to change there too,
// in both the filled and the empty branch.
const char* const TTelemetry::CsvHeader =
    "time_s,control,car,lane,offset_m,speed_kmh,gap_m,accelerator_computed,accelerator_applied,"
    "brake_computed,brake_applied,ego_speed_kmh,command,x_m,y_m,heading_deg,lateral_speed_ms,"
    "ahead,ahead_gap_m,headway_s,ttc_s,ego_x_m,ego_y_m,ego_lane";

// An empty result means that the operation is not a command to record; OnCall relies on that.
std::string CommandText(std::string_view operation, const quarnel::hostmodel::TCallArgs& args) {
  if (operation == "ChangeLane")
    return std::string("change ") + (ArgNumber(args, 0) != 0 ? "left" : "right") +
           (ArgNumber(args, 2) != 0 ? " quick" : " slow");
  // A shift is named by the middle of its band: 0.5 and 1 give "shift 0.75".
  if (operation == "SetLateralShift")
    return "shift " + ThousandthText((ArgNumber(args, 0) + ArgNumber(args, 1)) / 2);
  return "";
}

TTelemetry::TTelemetry(const std::string& csvPath) {
  // Without a path there is no file, and rows are still collected in memory.
  if (csvPath.empty())
    return;
  csv_ = std::make_unique<quarnel::cli::TOutputFile>(csvPath);
  csv_->Append(std::string(CsvHeader) + "\n");
}

TTelemetry::~TTelemetry() = default;

void TTelemetry::Commit() {
  if (csv_)
    csv_->Commit();
}

void TTelemetry::OnCall(double, std::string_view, std::string_view operation,
                        const quarnel::hostmodel::TCallArgs& args) {
  std::string command = CommandText(operation, args);
  // The same command given repeatedly within a step is listed once, at its first place.
  if (!command.empty() && std::find(commands_.begin(), commands_.end(), command) == commands_.end())
    commands_.push_back(std::move(command));
}

void TTelemetry::OnEvent(double time, std::string_view event,
                         const quarnel::hostmodel::TCallArgs& args) {
  if (event == "HostEvent") {
    const auto id = static_cast<int>(ArgNumber(args, 0));
    if (id == VxPluginCore::HostEventKeyDown || id == VxPluginCore::HostEventKeyUp)
      inputs_.push_back(
          {id == VxPluginCore::HostEventKeyDown ? TInputMark::KeyDown : TInputMark::KeyUp, time,
           static_cast<std::uint16_t>(ArgNumber(args, 1)), ""});
    else if (id == VxPluginCore::HostEventAbleMenus)
      inputs_.push_back(
          {ArgNumber(args, 1) != 0 ? TInputMark::Resume : TInputMark::Pause, time, 0, ""});
  } else if (event == "Click") {
    // A click whose first argument is not a label is still recorded, with an empty label.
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
  // One logging subscription that includes the car-in-front kind is enough to count as control
  // being on.
  for (const auto& s : sim.Host().LogServer().Subscriptions())
    row.Control = row.Control || (s.Logging && s.Kinds.Contains(VxPluginCore::LogKindCarInFront));
  const TVehicle& ego = sim.Traffic().Ego();
  // Filled on the first step only. A road has one line more than it has lanes, hence the <=: three
  // lanes give four lines.
  if (laneLines_.empty()) {
    const TRoad& road = sim.Traffic().Road();
    for (int line = 0; line <= road.Lanes; ++line)
      laneLines_.push_back(road.LeftEdge() + line * road.LaneWidth);
  }
  row.EgoSpeed = ego.Speed * 3.6;
  row.EgoX = ego.X;
  row.EgoY = ego.Y;
  row.EgoLane = ego.Lane() + 1;
  if (const TVehicle* v = sim.ControlledVehicle()) {
    MeasureDriven(sim.Traffic(), *v, row);
    // The applied pedals start each step as a copy of the computed ones, so an exact comparison
    // shows whether a handler changed them.
    if (row.AcceleratorApplied != row.AcceleratorComputed)
      commands_.push_back("accelerator " + ThousandthText(row.AcceleratorApplied));
    if (row.BrakeApplied != row.BrakeComputed)
      commands_.push_back("brake " + ThousandthText(row.BrakeApplied));
  }
  // Joined with "; " because the CSV cell is not quoted and a comma would split it.
  for (const std::string& c : commands_)
    row.Command += (row.Command.empty() ? "" : "; ") + c;
  commands_.clear();
  // The line has to be written before the row is moved into rows_.
  if (csv_)
    csv_->Append(CsvLine(row));
  rows_.push_back(std::move(row));
}

}  // namespace quarnel::simulator

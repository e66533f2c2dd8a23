/*
 * Converts recorded telemetry into JSON in the Trace Event format that Chrome's tracing viewer and
 * Perfetto open. TraceEventsJson names four tracks, walks the rows once to turn runs of equal
 * values into spans, then adds counters and key presses from two helpers. All of them append to
 * one TWriter, which holds the growing text and wraps it at the end. Args strings are pasted in as
 * raw JSON throughout, so whoever builds one has to escape it.
 */
#include "simulator/TraceEvents.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <stdexcept>

#include "simulator/Keys.h"
#include "simulator/Trace.h"

namespace quarnel::simulator {
namespace {

// The values are the track ids in the output, and they have to match the order of the names in
// TraceEventsJson, where id t takes entry t - 1.
enum TThread { kControl = 1, kCar = 2, kCommands = 3, kInput = 4 };

// The format counts in microseconds. Rounding rather than truncating keeps a time just below a
// whole number from losing one: 0.02 s gives 20000.
std::string Micros(double seconds) {
  return std::to_string(std::llround(seconds * 1e6));
}

class TWriter {
 public:
  // The separator goes before an event and not after it, so the list never ends in a comma, which
  // JSON forbids.
  void Add(const std::string& event) {
    out_ += first_ ? "\n" : ",\n";
    out_ += event;
    first_ = false;
  }
  // A complete event, with its start and duration in one entry, so it can be written only once the
  // end is known. An end before the begin gives a duration of 0.
  void Span(TThread thread, const std::string& name, double begin, double end,
            const std::string& args = "{}") {
    Add("{\"name\":" + JsonString(name) + ",\"cat\":\"sim\",\"ph\":\"X\",\"pid\":1,\"tid\":" +
        std::to_string(thread) + ",\"ts\":" + Micros(begin) +
        ",\"dur\":" + Micros(std::max(0.0, end - begin)) + ",\"args\":" + args + "}");
  }
  void Instant(TThread thread, const std::string& name, double time,
               const std::string& args = "{}") {
    Add("{\"name\":" + JsonString(name) +
        ",\"cat\":\"sim\",\"ph\":\"i\",\"s\":\"t\",\"pid\":1,"
        "\"tid\":" +
        std::to_string(thread) + ",\"ts\":" + Micros(time) + ",\"args\":" + args + "}");
  }
  // Carries no thread id, as the format ties counters to the process and their name.
  void Counter(const std::string& name, double time, const std::string& args) {
    Add("{\"name\":" + JsonString(name) + ",\"cat\":\"sim\",\"ph\":\"C\",\"pid\":1,\"ts\":" +
        Micros(time) + ",\"args\":" + args + "}");
  }
  // Thread 0 stands for the process as a whole and leaves the tid out. The name is not escaped
  // here.
  void Meta(const std::string& what, int thread, const std::string& args) {
    Add("{\"name\":\"" + what + "\",\"ph\":\"M\",\"pid\":1" +
        (thread ? ",\"tid\":" + std::to_string(thread) : std::string()) + ",\"args\":" + args +
        "}");
  }
  std::string Text() const {
    return "{\"traceEvents\":[" + out_ + "\n],\"displayTimeUnit\":\"ms\"}\n";
  }

 private:
  std::string out_;
  bool first_ = true;
};

std::string CarName(std::uint64_t id) {
  return "car(" + std::to_string(id) + ")";
}

// The driven vehicle's speed, offset and pedals, where they change.
void Counters(TWriter& w, const std::vector<TTelemetryRow>& rows) {
  // Start values that no first row is expected to hold, so the first driven row writes all three
  // counters.
  double lastSpeed = -1, lastOffset = 1e300;
  float lastAccelerator = -1, lastBrake = -1;
  for (const TTelemetryRow& r : rows) {
    // The last values survive a stretch without a driven vehicle, so one taken over later at the
    // same values adds no new sample.
    if (!r.Car)
      continue;
    // The exact values are compared and the rounded ones written, so two samples in a row may show
    // the same number.
    if (r.Speed != lastSpeed)
      w.Counter("speed (km/h)", r.Time,
                "{\"driven car\":" + NumberText(std::round(r.Speed * 100) / 100) + "}");
    if (r.Offset != lastOffset)
      w.Counter("lateral offset (m)", r.Time,
                "{\"driven car\":" + NumberText(std::round(r.Offset * 1000) / 1000 + 0.0) + "}");
    if (r.AcceleratorApplied != lastAccelerator || r.BrakeApplied != lastBrake)
      w.Counter("pedals", r.Time,
                "{\"accelerator\":" + NumberText(r.AcceleratorApplied) +
                    ",\"brake\":" + NumberText(r.BrakeApplied) + "}");
    lastSpeed = r.Speed;
    lastOffset = r.Offset;
    lastAccelerator = r.AcceleratorApplied;
    lastBrake = r.BrakeApplied;
  }
}

// Pairs the downs and ups of each key into spans, and relies on the marks being in time order.
void Inputs(TWriter& w, const std::vector<TInputMark>& inputs, double end) {
  // Keys held, from their first down (repeats are further downs) to their up.
  std::map<std::uint16_t, double> down;
  for (const TInputMark& m : inputs) {
    switch (m.Kind) {
      case TInputMark::KeyDown:
        // emplace leaves an existing entry alone, which is what keeps the time of the first down
        // through key repeat.
        down.emplace(m.Key, m.Time);
        break;
      case TInputMark::KeyUp:
        // An up without a known down, such as for a key held before recording began, is ignored.
        if (auto at = down.find(m.Key); at != down.end()) {
          w.Span(kInput, "key " + KeyName(m.Key), at->second, m.Time,
                 "{\"code\":" + std::to_string(m.Key) + "}");
          down.erase(at);
        }
        break;
      case TInputMark::Click:
        w.Instant(kInput, "click " + m.Label, m.Time);
        break;
      case TInputMark::Pause:
        w.Instant(kInput, "pause", m.Time);
        break;
      case TInputMark::Resume:
        w.Instant(kInput, "resume", m.Time);
        break;
    }
  }
  // Keys still held when the recording stops get a span up to its end.
  for (const auto& [key, at] : down)
    w.Span(kInput, "key " + KeyName(key), at, end, "{\"code\":" + std::to_string(key) + "}");
}

}  // namespace

std::string TraceEventsJson(const TTelemetry& telemetry, const std::string& name) {
  TWriter w;
  w.Meta("process_name", 0, "{\"name\":" + JsonString(name) + "}");
  const char* const threads[] = {"control", "driven car", "commands", "input"};
  for (int t = 1; t <= 4; ++t) {
    w.Meta("thread_name", t, "{\"name\":\"" + std::string(threads[t - 1]) + "\"}");
    w.Meta("thread_sort_index", t, "{\"sort_index\":" + std::to_string(t) + "}");
  }
  const auto& rows = telemetry.Rows();
  // The time of the last row closes every run that is still open. With no rows it is 0.
  const double end = rows.empty() ? 0 : rows.back().Time;

  // Runs of equal values over the rows: control, the car driven, the command given.
  double controlFrom = -1, carFrom = 0, commandFrom = 0;
  // Id 0 means no vehicle, as in the rows.
  std::uint64_t car = 0;
  std::string command;
  for (const TTelemetryRow& r : rows) {
    // A row holds the step that ends at its time, so a change shows from the step's start.
    const double at = r.Begin;
    // A negative controlFrom means control is off, so this depends on Begin not being negative.
    // With steps of 0.02 s, control on in the rows ending at 1.00 to 1.50 gives a span from 0.98
    // to 1.50, the latter being the begin of the first row without it.
    if (r.Control && controlFrom < 0) {
      controlFrom = at;
      w.Instant(kControl, "control on", at);
    } else if (!r.Control && controlFrom >= 0) {
      w.Span(kControl, "control", controlFrom, at);
      w.Instant(kControl, "control off", at);
      controlFrom = -1;
    }
    // The span of the old vehicle is written before car is overwritten, since its id and start are
    // needed for it. Changing from one vehicle straight to another gives one "switch" mark instead
    // of a release and a new start.
    if (r.Car != car) {
      if (car)
        w.Span(kCar, CarName(car), carFrom, at);
      const std::string args = r.Car ? "{\"lane\":" + std::to_string(r.Lane) + "}" : "{}";
      w.Instant(kCar,
                r.Car ? (car ? "switch " + CarName(car) + " to " + CarName(r.Car)
                             : "driving " + CarName(r.Car))
                      : "let go of " + CarName(car),
                at, args);
      car = r.Car;
      carFrom = at;
    }
    // The same command in neighbouring rows becomes one span, and a row without a command ends it.
    // Rows are compared by their whole joined text, so a second command joining in starts a new
    // span.
    if (r.Command != command) {
      if (!command.empty())
        w.Span(kCommands, command, commandFrom, at);
      command = r.Command;
      commandFrom = at;
    }
  }
  // A run is otherwise written only when its value changes, so those that last to the final row
  // are closed here.
  if (controlFrom >= 0)
    w.Span(kControl, "control", controlFrom, end);
  if (car)
    w.Span(kCar, CarName(car), carFrom, end);
  if (!command.empty())
    w.Span(kCommands, command, commandFrom, end);

  Counters(w, rows);
  Inputs(w, telemetry.Inputs(), end);
  return w.Text();
}

void WriteTraceEvents(const std::string& path, const TTelemetry& telemetry,
                      const std::string& name) {
  // The text is complete in memory before the file is touched.
  quarnel::cli::WriteWholeFile(path, TraceEventsJson(telemetry, name));
}

}  // namespace quarnel::simulator

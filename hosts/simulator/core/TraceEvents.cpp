/*
 * Turns collected telemetry into JSON in the Trace Event format, for a timeline viewer. TWriter
 * gathers the events as text. Three run trackers are fed the rows in order; each holds an open run
 * until its value changes, then writes it as a span, and End closes what is still open after the
 * last row. Counters and input marks follow, so the events are grouped by kind and not sorted by
 * time.
 */
#include "simulator/TraceEvents.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <stdexcept>

#include "simulator/CarName.h"
#include "simulator/KeyNames.h"
#include "simulator/Trace.h"

namespace quarnel::simulator {
namespace {

// These values are the thread ids in the output. The names array in TraceEventsJson has to keep
// the same order, since it is indexed by id less 1.
enum TThread { kControl = 1, kCar = 2, kCommands = 3, kInput = 4 };

std::string Micros(double seconds) {
  // The format counts time in microseconds: 0.05 s becomes 50000.
  return std::to_string(std::llround(seconds * 1e6));
}

class TWriter {
 public:
  void Add(const std::string& event) {
    // The separator goes before each event, so that no comma trails the last one, which JSON would
    // reject.
    out_ += first_ ? "\n" : ",\n";
    out_ += event;
    first_ = false;
  }
  void Span(TThread thread, const std::string& name, double begin, double end,
            const std::string& args = "{}") {
    // Phase "X" is a complete event, a start with a duration. The name is escaped here, but args
    // goes in as it is and must already be valid JSON. An end before the begin gives a duration of
    // 0, not a negative one.
    Add("{\"name\":" + JsonString(name) + ",\"cat\":\"sim\",\"ph\":\"X\",\"pid\":1,\"tid\":" +
        std::to_string(thread) + ",\"ts\":" + Micros(begin) +
        ",\"dur\":" + Micros(std::max(0.0, end - begin)) + ",\"args\":" + args + "}");
  }
  void Instant(TThread thread, const std::string& name, double time,
               const std::string& args = "{}") {
    // Phase "i" is an instant, and scope "t" ties it to its thread.
    Add("{\"name\":" + JsonString(name) +
        ",\"cat\":\"sim\",\"ph\":\"i\",\"s\":\"t\",\"pid\":1,"
        "\"tid\":" +
        std::to_string(thread) + ",\"ts\":" + Micros(time) + ",\"args\":" + args + "}");
  }
  void Counter(const std::string& name, double time, const std::string& args) {
    // Counters carry no thread id, as the format keeps them per process and name.
    Add("{\"name\":" + JsonString(name) + ",\"cat\":\"sim\",\"ph\":\"C\",\"pid\":1,\"ts\":" +
        Micros(time) + ",\"args\":" + args + "}");
  }
  // Thread 0 means the entry is about the whole process, so the thread id is left out. Unlike the
  // names above, `what` is not escaped.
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

// The driven vehicle's speed, offset and pedals, where they change.
void Counters(TWriter& w, const std::vector<TTelemetryRow>& rows) {
  // No driven car can have these values, as speeds and pedals are never below 0, so the first row
  // with a car writes every counter.
  double lastSpeed = -1, lastOffset = 1e300;
  float lastAccelerator = -1, lastBrake = -1;
  for (const TTelemetryRow& r : rows) {
    if (!r.Car)
      continue;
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
    // Rows without a car do not get here, so the last values outlive a stretch without one, and an
    // equal value after it is not written again.
    lastSpeed = r.Speed;
    lastOffset = r.Offset;
    lastAccelerator = r.AcceleratorApplied;
    lastBrake = r.BrakeApplied;
  }
}

void Inputs(TWriter& w, const std::vector<TInputMark>& inputs, double end) {
  // Keys held, from their first down (repeats are further downs) to their up.
  std::map<std::uint16_t, double> down;
  for (const TInputMark& m : inputs) {
    switch (m.Kind) {
      case TInputMark::KeyDown:
        // emplace leaves an existing entry alone, so key repeats do not move the start of the
        // span.
        down.emplace(m.Key, m.Time);
        break;
      case TInputMark::KeyUp:
        // An up without a recorded down has no start and is dropped.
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
  // Keys still held when the telemetry ends get a span up to that end.
  for (const auto& [key, at] : down)
    w.Span(kInput, "key " + KeyName(key), at, end, "{\"code\":" + std::to_string(key) + "}");
}

// Control on and off: an instant at each change, and a span while it is on.
class TControlRuns {
 public:
  // from_ is both the start of the run and the flag for it, so this relies on times that are not
  // negative.
  void Row(TWriter& w, const TTelemetryRow& r, double at) {
    if (r.Control && from_ < 0) {
      from_ = at;
      w.Instant(kControl, "control on", at);
    } else if (!r.Control && from_ >= 0) {
      w.Span(kControl, "control", from_, at);
      w.Instant(kControl, "control off", at);
      from_ = -1;
    }
  }
  void End(TWriter& w, double end) const {
    if (from_ >= 0)
      w.Span(kControl, "control", from_, end);
  }

 private:
  double from_ = -1;  // when control went on; negative while it is off
};

// The car driven: an instant at each change (taken, switched, let go), and a span for each car.
class TCarRuns {
 public:
  void Row(TWriter& w, const TTelemetryRow& r, double at) {
    if (r.Car == car_)
      return;
    // The old car's span has to be written before car_ and from_ are overwritten below.
    if (car_)
      w.Span(kCar, CarName(car_), from_, at);
    const std::string args = r.Car ? "{\"lane\":" + std::to_string(r.Lane) + "}" : "{}";
    // With car_ at 0 and a new car 5 this is "driving"; from 5 to 7 it is "switch"; from 7 to 0 it
    // is "let go of". Both being 0 was ruled out by the return above.
    w.Instant(kCar,
              r.Car ? (car_ ? "switch " + CarName(car_) + " to " + CarName(r.Car)
                            : "driving " + CarName(r.Car))
                    : "let go of " + CarName(car_),
              at, args);
    car_ = r.Car;
    from_ = at;
  }
  void End(TWriter& w, double end) const {
    if (car_)
      w.Span(kCar, CarName(car_), from_, end);
  }

 private:
  std::uint64_t car_ = 0;
  double from_ = 0;
};

// The command given: a span for each.
class TCommandRuns {
 public:
  // Equal commands in successive rows merge into one span, and an empty command ends it without
  // opening another. Rows beginning at 0, 0.1, 0.2 and 0.3 s, with the same command in the middle
  // two, give one span from 0.1 to 0.3.
  void Row(TWriter& w, const TTelemetryRow& r, double at) {
    if (r.Command == command_)
      return;
    if (!command_.empty())
      w.Span(kCommands, command_, from_, at);
    command_ = r.Command;
    from_ = at;
  }
  void End(TWriter& w, double end) const {
    if (!command_.empty())
      w.Span(kCommands, command_, from_, end);
  }

 private:
  std::string command_;
  double from_ = 0;
};

}  // namespace

std::string TraceEventsJson(const TTelemetry& telemetry, const std::string& name) {
  TWriter w;
  w.Meta("process_name", 0, "{\"name\":" + JsonString(name) + "}");
  const char* const threads[] = {"control", "driven car", "commands", "input"};
  for (int t = 1; t <= 4; ++t) {
    w.Meta("thread_name", t, "{\"name\":\"" + std::string(threads[t - 1]) + "\"}");
    // The sort index asks the viewer to show the threads in this order.
    w.Meta("thread_sort_index", t, "{\"sort_index\":" + std::to_string(t) + "}");
  }
  const auto& rows = telemetry.Rows();
  // Runs and keys still open are closed at the end of the last step, or at 0 if there are no rows.
  const double end = rows.empty() ? 0 : rows.back().Time;

  // Runs of equal values over the rows: control, the car driven, the command given.
  TControlRuns control;
  TCarRuns cars;
  TCommandRuns commands;
  for (const TTelemetryRow& r : rows) {
    // A row holds the step that ends at its time, so a change shows from the step's start.
    const double at = r.Begin;
    control.Row(w, r, at);
    cars.Row(w, r, at);
    commands.Row(w, r, at);
  }
  // Without these calls, a run that lasts through the final row would be missing from the output.
  control.End(w, end);
  cars.End(w, end);
  commands.End(w, end);

  Counters(w, rows);
  Inputs(w, telemetry.Inputs(), end);
  return w.Text();
}

void WriteTraceEvents(const std::string& path, const TTelemetry& telemetry,
                      const std::string& name) {
  quarnel::cli::WriteWholeFile(path, TraceEventsJson(telemetry, name));
}

}  // namespace quarnel::simulator

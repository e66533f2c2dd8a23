// The trace of a run: one JSON line per call a plugin made on the host (host interfaces, text
// overlay, GL) and per event the host delivered, each with the simulation time. Method references
// are numbered in order of first appearance ("&1"), so that two runs compare equal line by line.
// Numbers are written as the shortest text that reads back as the same value; the time `t` to the
// millisecond.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cli/OutputFile.h"
#include "cli/Text.h"
#include "hostmodel/Host.h"

namespace quarnel::simulator {

// What a trace leaves out.
struct TTraceFilter {
  // The paint events (SetupCamera, PaintScene, PaintHUD) and every call made while painting:
  // the text overlay, GL and the host calls of the paint passes.
  bool Paint = false;
  // The driving-input handler's deliveries, one per step and vehicle handled (the calls the
  // handler makes stay in).
  bool Inputs = false;
};
// "paint", "inputs" or both, comma-separated (a leading '-' on each is allowed); throws
// std::invalid_argument naming what it does not know.
TTraceFilter ParseTraceFilter(std::string_view text);

class TTracer {
 public:
  // Writes to a temporary file beside `path` (cli::TOutputFile), put in place by Commit;
  // throws cli::EOutputError naming the file when it cannot be written there.
  explicit TTracer(const std::string& path, TTraceFilter filter = {});
  ~TTracer();
  TTracer(const TTracer&) = delete;
  TTracer& operator=(const TTracer&) = delete;

  void Call(double time, std::string_view interface, std::string_view operation,
            std::string_view target, const quarnel::hostmodel::TCallArgs& args);
  void Event(double time, std::string_view event, const quarnel::hostmodel::TCallArgs& args);
  // Calls and events between these belong to a frame's paint passes.
  void BeginPaint() { painting_ = true; }
  void EndPaint() { painting_ = false; }
  long Lines() const { return lines_; }
  // A write has failed: the trace cannot be whole, and Commit says why.
  bool Failed() const { return file_.Failed(); }
  // Puts the trace in place once it is whole; throws cli::EOutputError naming the file.
  void Commit() { file_.Commit(); }
  long LeftOut() const { return leftOut_; }

 private:
  std::string Render(const quarnel::hostmodel::TCallArgs& args);
  std::string Method(const VxPluginCore::TMethod& method);
  quarnel::cli::TOutputFile file_;
  TTraceFilter filter_;
  bool painting_ = false;
  std::vector<VxPluginCore::TMethod> methods_;
  long lines_ = 0;
  long leftOut_ = 0;
};

// UTF-16 to UTF-8.
using quarnel::cli::Utf8;
// A JSON string literal.
std::string JsonString(std::string_view utf8);
// The shortest text that reads back as the same value ("39.92", "1e-07", "-0"); not-a-number
// and the infinities, which JSON has no number for, as the strings "nan", "inf" and "-inf".
std::string NumberText(double value);
std::string NumberText(float value);
// A time in seconds to the millisecond, as the shortest text: "0.3", "12", "1.02".
std::string TimeText(double seconds);

}  // namespace quarnel::simulator

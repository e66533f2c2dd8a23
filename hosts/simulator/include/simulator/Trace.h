// The trace of a run: one JSON line per call a plugin made on the host (host interfaces, text
// overlay, GL) and per event the host delivered, each with the simulation time. Method references
// are numbered in order of first appearance ("&1"), so that two runs compare equal line by line.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "hostmodel/Host.h"
#include "hostmodel/Text.h"

namespace quarnel::simulator {

class TTracer {
 public:
  // Writes to `path`; throws std::runtime_error naming the file when it cannot be opened.
  explicit TTracer(const std::string& path);
  ~TTracer();
  TTracer(const TTracer&) = delete;
  TTracer& operator=(const TTracer&) = delete;

  void Call(double time, std::string_view interface, std::string_view operation,
            std::string_view target, const quarnel::hostmodel::TCallArgs& args);
  void Event(double time, std::string_view event, const quarnel::hostmodel::TCallArgs& args);
  long Lines() const { return lines_; }

 private:
  std::string Render(const quarnel::hostmodel::TCallArgs& args);
  std::string Method(const VxPluginCore::TMethod& method);
  std::FILE* file_;
  std::vector<VxPluginCore::TMethod> methods_;
  long lines_ = 0;
};

// UTF-16 to UTF-8.
using quarnel::hostmodel::Utf8;
// A JSON string literal.
std::string JsonString(std::string_view utf8);

}  // namespace quarnel::simulator

/*
 * Writes calls and events as one JSON object per line, and provides the number and time formatting
 * that the telemetry output uses as well. Call and Event first ask the filter, counting what they
 * skip in leftOut_ and what they write in lines_, and then Render turns the arguments into a JSON
 * array.
 */
#include "simulator/Trace.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

namespace quarnel::simulator {

std::string JsonString(std::string_view utf8) {
  std::string out = "\"";
  for (char c : utf8) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and taken for control
    // characters. As unsigned values they pass through unchanged.
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", u);
      out += buffer;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

namespace {

// Gives the shortest text that reads back as the same T. Being a template, it keeps a float a
// float: 0.1f is written as 0.1, not with the long tail of digits it has as a double.
template <typename T>
std::string Shortest(T value) {
  // JSON has no numbers for NaN and the infinities, so they are written as strings.
  if (std::isnan(value))
    return "\"nan\"";
  if (std::isinf(value))
    return value < 0 ? "\"-inf\"" : "\"inf\"";
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, ec == std::errc() ? end : buffer);
}

}  // namespace

std::string NumberText(double value) {
  return Shortest(value);
}

std::string NumberText(float value) {
  return Shortest(value);
}

std::string TimeText(double seconds) {
  const double ms = std::round(seconds * 1000);
  // The comparison also holds for -0, so a tiny negative time is written as "0".
  return Shortest(ms / 1000 == 0 ? 0.0 : ms / 1000);
}

TTraceFilter ParseTraceFilter(std::string_view text) {
  TTraceFilter filter;
  std::size_t start = 0;
  // With <= an empty item after a final comma is still looked at, and it throws like an unknown
  // name; so does an empty text.
  while (start <= text.size()) {
    std::size_t end = text.find(',', start);
    if (end == std::string_view::npos)
      end = text.size();
    std::string_view item = text.substr(start, end - start);
    start = end + 1;
    // The minus sign is optional: "-paint,inputs" sets both flags.
    if (!item.empty() && item[0] == '-')
      item.remove_prefix(1);
    if (item == "paint")
      filter.Paint = true;
    else if (item == "inputs")
      filter.Inputs = true;
    else
      throw std::invalid_argument("unknown trace category '" + std::string(item) +
                                  "' (known: paint, inputs)");
  }
  return filter;
}

TTracer::TTracer(const std::string& path, TTraceFilter filter) : file_(path), filter_(filter) {}

TTracer::~TTracer() = default;

// Numbers methods in order of first appearance, starting at "&1". Entries are not removed here, so
// a method keeps its number for the rest of the trace.
std::string TTracer::Method(const VxPluginCore::TMethod& method) {
  if (method.IsEmpty())
    return "\"{}\"";
  auto at = std::find(methods_.begin(), methods_.end(), method);
  // insert may reallocate the list, so the iterator is taken anew from its result.
  if (at == methods_.end())
    at = methods_.insert(methods_.end(), method);
  return "\"&" + std::to_string(at - methods_.begin() + 1) + "\"";
}

std::string TTracer::Render(const quarnel::hostmodel::TCallArgs& args) {
  std::string out = "[";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i)
      out += ',';
    const quarnel::hostmodel::TCallArg& a = args[i];
    if (const auto* n = std::get_if<std::int64_t>(&a)) {
      out += std::to_string(*n);
    } else if (const auto* d = std::get_if<double>(&a)) {
      out += NumberText(*d);
    } else if (const auto* f = std::get_if<float>(&a)) {
      out += NumberText(*f);
    } else if (const auto* s = std::get_if<VxPluginCore::UnicodeString>(&a)) {
      out += JsonString(Utf8(*s));
    } else if (const auto* m = std::get_if<VxPluginCore::TMethod>(&a)) {
      out += Method(*m);
    } else if (const auto* ms = std::get_if<std::vector<VxPluginCore::TMethod>>(&a)) {
      out += '[';
      for (std::size_t j = 0; j < ms->size(); ++j)
        out += (j ? "," : "") + Method((*ms)[j]);
      out += ']';
    } else if (const auto* l = std::get_if<quarnel::hostmodel::TObjectLabel>(&a)) {
      out += JsonString(l->Label);
    }
  }
  return out + "]";
}

void TTracer::Call(double time, std::string_view interface, std::string_view operation,
                   std::string_view target, const quarnel::hostmodel::TCallArgs& args) {
  // A set filter flag leaves its category out; it does not select it.
  if (filter_.Paint && painting_) {
    ++leftOut_;
    return;
  }
  std::string line = "{\"t\":" + TimeText(time) + ",\"call\":\"";
  line.append(interface).append(".").append(operation);
  line += "\",\"target\":" + JsonString(target) + ",\"args\":" + Render(args) + "}\n";
  file_.Append(line);
  ++lines_;
}

void TTracer::Event(double time, std::string_view event,
                    const quarnel::hostmodel::TCallArgs& args) {
  // Paint drops whatever arrives while painting_ is set, whereas Inputs drops just this one event
  // by name.
  if ((filter_.Paint && painting_) || (filter_.Inputs && event == "OnCalculateDrivingInputs")) {
    ++leftOut_;
    return;
  }
  file_.Append("{\"t\":" + TimeText(time) + ",\"event\":" + JsonString(event) +
               ",\"args\":" + Render(args) + "}\n");
  ++lines_;
}

}  // namespace quarnel::simulator

/*
 * Writes a trace as one JSON object per line, each holding a time, a call or an event, and its
 * arguments. Call and Event both pass their arguments through Render, which picks a text form by
 * the type each one holds. Methods have no printable value, so they are replaced by numbers from a
 * list that lives as long as the tracer, which makes the same method recognisable across lines.
 */
#include "simulator/Trace.h"

#include <algorithm>
#include <stdexcept>

namespace quarnel::simulator {

std::string JsonString(std::string_view utf8) {
  std::string out = "\"";
  for (char c : utf8) {
    // Where char is signed, bytes of multi-byte UTF-8 characters are negative and would pass for
    // control characters below 0x20. As unsigned they go through unchanged.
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

// Throws if the file can't be opened, so the other methods and the destructor use file_ without a
// check.
TTracer::TTracer(const std::string& path) : file_(std::fopen(path.c_str(), "w")) {
  if (!file_)
    throw std::runtime_error(path + ": cannot write the trace");
}

TTracer::~TTracer() {
  std::fclose(file_);
}

// Numbers methods from 1 in the order they are first seen: the first is "&1", and it stays "&1"
// whenever it comes again. The numbers therefore depend on the order of the calls, and an empty
// method takes none.
std::string TTracer::Method(const VxPluginCore::TMethod& method) {
  if (method.IsEmpty())
    return "\"{}\"";
  auto at = std::find(methods_.begin(), methods_.end(), method);
  // The iterator is taken from insert because growing the vector invalidates the old one, and the
  // position is computed from it.
  if (at == methods_.end())
    at = methods_.insert(methods_.end(), method);
  return "\"&" + std::to_string(at - methods_.begin() + 1) + "\"";
}

std::string TTracer::Render(const quarnel::hostmodel::TCallArgs& args) {
  std::string out = "[";
  char buffer[40];
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i)
      out += ',';
    const quarnel::hostmodel::TCallArg& a = args[i];
    if (const auto* n = std::get_if<std::int64_t>(&a)) {
      out += std::to_string(*n);
    } else if (const auto* d = std::get_if<double>(&a)) {
      // 17 significant digits bring a double back exactly, and 9 are enough for a float, which is
      // why the two are told apart. With 17 digits, 0.1f would show as 0.10000000149011612.
      std::snprintf(buffer, sizeof buffer, "%.17g", *d);
      out += buffer;
    } else if (const auto* f = std::get_if<float>(&a)) {
      std::snprintf(buffer, sizeof buffer, "%.9g", static_cast<double>(*f));
      out += buffer;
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
  const std::string rendered = Render(args);
  // The precision arguments are needed because a string_view need not end in a null. Interface and
  // operation are put between the quotes as they are, so they have to be names that need no
  // escaping, while the target goes through JsonString.
  std::fprintf(file_, "{\"t\":%.3f,\"call\":\"%.*s.%.*s\",\"target\":%s,\"args\":%s}\n", time,
               static_cast<int>(interface.size()), interface.data(),
               static_cast<int>(operation.size()), operation.data(), JsonString(target).c_str(),
               rendered.c_str());
  ++lines_;
}

void TTracer::Event(double time, std::string_view event,
                    const quarnel::hostmodel::TCallArgs& args) {
  const std::string rendered = Render(args);
  std::fprintf(file_, "{\"t\":%.3f,\"event\":%s,\"args\":%s}\n", time, JsonString(event).c_str(),
               rendered.c_str());
  ++lines_;
}

}  // namespace quarnel::simulator

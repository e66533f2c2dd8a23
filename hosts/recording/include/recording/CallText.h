// The one text form of a call, as journals and reports show it: `target.Operation(arg, ...)`.
// Numbers in decimal (GL capabilities in hex: 0x0B50), strings in quotes as UTF-8, host objects
// by their label; what else an argument may be (method references, the handler roles a model
// expects) is written by the caller's own functions.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "cli/Text.h"
#include "hostmodel/HostObject.h"
#include "sdk/Gl.h"

namespace quarnel::recording {

// The caller's writers for the alternatives this formatter does not know, one overload each.
template <class... F>
struct TArgText : F... {
  using F::operator()...;
};
template <class... F>
TArgText(F...) -> TArgText<F...>;

inline std::string GlCapabilityText(std::int64_t v) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%04llX", static_cast<unsigned long long>(v));
  return buffer;
}

template <class T>
std::string NumberText(T v) {
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  return ec == std::errc() ? std::string(buffer, end) : std::string("?");
}

// `interface` and `operation` as text: those of an operation, or a host delivery's.
template <class Args, class Other>
std::string FormatCall(std::string_view interface, std::string_view target,
                       std::string_view operation, const Args& args, const Other& other) {
  std::string line;
  line.append(target).append(".").append(operation).append("(");
  bool first = true;
  for (const auto& arg : args) {
    if (!first)
      line += ", ";
    first = false;
    std::visit(
        [&](const auto& v) {
          using V = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<V, std::int64_t>)
            line += interface == Gl::ModuleName ? GlCapabilityText(v) : std::to_string(v);
          else if constexpr (std::is_same_v<V, double> || std::is_same_v<V, float>)
            line += NumberText(v);
          else if constexpr (std::is_same_v<V, VxPluginCore::UnicodeString>)
            line += "\"" + quarnel::cli::Utf8(v) + "\"";
          else if constexpr (std::is_same_v<V, quarnel::hostmodel::TObjectLabel>)
            line += v.Label;
          else
            line += other(v);
        },
        arg);
  }
  return line + ")";
}

template <class Args, class Other>
std::string FormatCall(VxPluginCore::TOperationId operation, std::string_view target,
                       const Args& args, const Other& other) {
  return FormatCall(operation.Interface(), target, operation.Name(), args, other);
}

}  // namespace quarnel::recording

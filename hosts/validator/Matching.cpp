#include "validator/Matching.h"

#include <bit>
#include <cstdint>
#include <type_traits>
#include <variant>

namespace quarnel::validator {

using quarnel::hostmodel::TObjectLabel;
using VxPluginCore::TMethod;
using VxPluginCore::UnicodeString;

void TBindings::AppendName(std::string& out, const TMethod& m, bool object) const {
  if (m.IsEmpty()) {
    out += "{}";
    return;
  }
  for (std::size_t r = 1; r < kRoleCount; ++r)
    if (Codes[r] == m.Code) {
      out += RoleName(static_cast<TRole>(r));
      if (!object)
        return;
      for (const auto& [number, address] : Objects)
        if (address == m.Data) {
          out += '#';
          out += std::to_string(number);
          return;
        }
      out += "#?";
      return;
    }
  out += "<unknown method>";
}

namespace {

bool SameArg(const TExpectedArg& expected, const quarnel::hostmodel::TCallArg& seen, TBindings& b) {
  if (const auto* n = std::get_if<std::int64_t>(&expected)) {
    const auto* s = std::get_if<std::int64_t>(&seen);
    return s && *s == *n;
  }
  if (const auto* d = std::get_if<double>(&expected)) {
    const auto* s = std::get_if<double>(&seen);
    return s && std::bit_cast<std::uint64_t>(*s) == std::bit_cast<std::uint64_t>(*d);
  }
  if (const auto* f = std::get_if<float>(&expected)) {
    const auto* s = std::get_if<float>(&seen);
    return s && std::bit_cast<std::uint32_t>(*s) == std::bit_cast<std::uint32_t>(*f);
  }
  if (const auto* u = std::get_if<UnicodeString>(&expected)) {
    const auto* s = std::get_if<UnicodeString>(&seen);
    return s && *s == *u;
  }
  if (const auto* r = std::get_if<TRoleArg>(&expected)) {
    const auto* s = std::get_if<TMethod>(&seen);
    return s && b.Match(*r, *s);
  }
  if (const auto* rs = std::get_if<std::vector<TRoleArg>>(&expected)) {
    const auto* s = std::get_if<std::vector<TMethod>>(&seen);
    if (!s || s->size() != rs->size())
      return false;
    for (std::size_t i = 0; i < rs->size(); ++i)
      if (!b.Match((*rs)[i], (*s)[i]))
        return false;
    return true;
  }
  const auto& l = std::get<TObjectLabel>(expected);
  const auto* s = std::get_if<TObjectLabel>(&seen);
  return s && *s == l;
}

bool SameCall(const TExpectedCall& expected, const quarnel::recording::TJournalEntry& seen,
              TBindings& b) {
  if (seen.Call != expected.Operation || expected.Target != seen.Target ||
      expected.Args.size() != seen.Args.size())
    return false;
  for (std::size_t i = 0; i < expected.Args.size(); ++i)
    if (!SameArg(expected.Args[i], seen.Args[i], b))
      return false;
  return true;
}

}  // namespace

std::size_t FirstDifference(const std::vector<TExpectedCall>& expected,
                            const std::vector<quarnel::recording::TJournalEntry>& seen,
                            TBindings& b) {
  const std::size_t n = std::min(expected.size(), seen.size());
  for (std::size_t i = 0; i < n; ++i)
    if (!SameCall(expected[i], seen[i], b))
      return i;
  return expected.size() == seen.size() ? std::string::npos : n;
}

std::string RenderSeen(const quarnel::recording::TJournalEntry& e, const TBindings& b) {
  TExpectedCall call{*e.Call, e.Target, {}};
  for (const quarnel::hostmodel::TCallArg& a : e.Args) {
    if (const auto* m = std::get_if<TMethod>(&a)) {
      call.Args.emplace_back(std::in_place_type<TObjectLabel>, TObjectLabel{b.Name(*m)});
    } else if (const auto* ms = std::get_if<std::vector<TMethod>>(&a)) {
      std::string list = "[";
      for (std::size_t i = 0; i < ms->size(); ++i)
        list += (i ? ", " : "") + b.Name((*ms)[i]);
      call.Args.emplace_back(std::in_place_type<TObjectLabel>, TObjectLabel{list + "]"});
    } else {
      std::visit(
          [&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (!std::is_same_v<V, TMethod> && !std::is_same_v<V, std::vector<TMethod>>)
              call.Args.emplace_back(std::in_place_type<V>, v);
          },
          a);
    }
  }
  return Render(call);
}

TPrediction* MatchPrediction(std::vector<TPrediction>& predictions,
                             const std::vector<quarnel::recording::TJournalEntry>& seen, bool threw,
                             const TBindings& bindings, TBindings& bound) {
  for (TPrediction& p : predictions) {
    bound = bindings;
    if (FirstDifference(p.Calls, seen, bound) == std::string::npos && p.Throws == threw)
      return &p;
  }
  return nullptr;
}

TViolation CallsViolation(const std::vector<TPrediction>& predictions,
                          const std::vector<quarnel::recording::TJournalEntry>& seen, bool threw,
                          const TBindings& bindings) {
  const TPrediction& p = predictions.front();
  TBindings trial = bindings;
  const std::size_t difference = FirstDifference(p.Calls, seen, trial);
  TViolation v = Violation("calls", "[" + p.Context + "] ");
  if (difference == std::string::npos) {
    v.Message += p.Throws ? "the injected error did not pass on to the host"
                          : "an error passed on to the host that no fault explains";
  } else {
    const std::string expected =
        difference < p.Calls.size() ? Render(p.Calls[difference]) : "no further call";
    const std::string got =
        difference < seen.size() ? RenderSeen(seen[difference], bindings) : "no further call";
    v.Message +=
        "call " + std::to_string(difference + 1) + ": expected " + expected + ", seen " + got;
  }
  for (std::size_t i = 0; i < predictions.size(); ++i) {
    v.Details.push_back(predictions.size() > 1 ? "expected (choice " + std::to_string(i + 1) + "):"
                                               : "expected:");
    for (const TExpectedCall& c : predictions[i].Calls)
      v.Details.push_back("  " + Render(c));
    if (predictions[i].Throws)
      v.Details.push_back("  (error passes on to the host)");
  }
  v.Details.push_back("seen:");
  for (const quarnel::recording::TJournalEntry& s : seen)
    v.Details.push_back("  " + RenderSeen(s, bindings));
  if (threw)
    v.Details.push_back("  (error passed on to the host)");
  return v;
}

}  // namespace quarnel::validator

/*
 * Compares the calls the host recorded during an event with the calls the model predicted, and
 * turns a mismatch into a readable violation. The comparison goes from whole sequences to single
 * calls to single arguments, stopping at the first difference. Method references are compared
 * through a TBindings that is passed along by reference, so each prediction is tried on its own
 * copy. The same bindings give method references their names in the report text.
 */
#include "validator/Matching.h"

#include <bit>
#include <cstdint>
#include <string_view>
#include <variant>

#include "recording/CallText.h"

namespace quarnel::validator {

using quarnel::hostmodel::TObjectLabel;
using VxPluginCore::TMethod;
using VxPluginCore::UnicodeString;

// The code address selects the role, the lowest index winning if two roles share one, and the data
// address then selects the object number. A known role on an unlisted address still gets its role
// name, with kUnknown as object.
TBindings::TName TBindings::NameOf(const TMethod& m) const {
  if (m.IsEmpty())
    return {"{}", TName::kNone};
  for (std::size_t r = 1; r < kRoleCount; ++r)
    if (Codes[r] == m.Code) {
      for (const auto& [number, address] : Objects)
        if (address == m.Data)
          return {RoleName(static_cast<TRole>(r)), number};
      return {RoleName(static_cast<TRole>(r)), TName::kUnknown};
    }
  return {"<unknown method>", TName::kNone};
}

// A role bound to object 2 gets the suffix "#2", one on an unlisted address gets "#?", and a
// method with no role gets no suffix even when object is true.
void TBindings::AppendName(std::string& out, const TMethod& m, bool object) const {
  const TName name = NameOf(m);
  out += name.Role;
  if (!object || name.Object == TName::kNone)
    return;
  if (name.Object == TName::kUnknown) {
    out += "#?";
    return;
  }
  out += '#';
  out += std::to_string(name.Object);
}

namespace {

bool SameArg(const TExpectedArg& expected, const quarnel::hostmodel::TCallArg& seen, TBindings& b) {
  if (const auto* n = std::get_if<std::int64_t>(&expected)) {
    const auto* s = std::get_if<std::int64_t>(&seen);
    return s && *s == *n;
  }
  // Comparing bits makes a NaN equal to an identical NaN and keeps 0.0 apart from -0.0, the
  // reverse of what == does.
  if (const auto* d = std::get_if<double>(&expected)) {
    const auto* s = std::get_if<double>(&seen);
    return s && std::bit_cast<std::uint64_t>(*s) == std::bit_cast<std::uint64_t>(*d);
  }
  if (const auto* f = std::get_if<float>(&expected)) {
    const auto* s = std::get_if<float>(&seen);
    return s && std::bit_cast<std::uint32_t>(*s) == std::bit_cast<std::uint32_t>(*f);
  }
  if (const auto* u = std::get_if<std::u16string_view>(&expected)) {
    const auto* s = std::get_if<UnicodeString>(&seen);
    return s && *s == *u;
  }
  if (const auto* r = std::get_if<TRoleArg>(&expected)) {
    const auto* s = std::get_if<TMethod>(&seen);
    return s && b.Match(*r, *s);
  }
  if (const auto* rs = std::get_if<TRoleArgs>(&expected)) {
    const auto* s = std::get_if<std::vector<TMethod>>(&seen);
    // The sizes must agree before the loop, which indexes both lists by the expected one's length.
    if (!s || s->size() != rs->size())
      return false;
    for (std::size_t i = 0; i < rs->size(); ++i)
      if (!b.Match((*rs)[i], (*s)[i]))
        return false;
    return true;
  }
  // With the other kinds handled above, a label is what remains; std::get throws if a kind added
  // to the variant has no branch here.
  const auto& l = std::get<TLabelArg>(expected);
  const auto* s = std::get_if<TObjectLabel>(&seen);
  return s && s->Label == l.Label;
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

// Returns npos when both sequences agree in full. If one is a prefix of the other, the result is
// the shorter length: three expected calls and two matching seen ones give 2, which is out of
// range for seen. Callers must therefore check the index against each sequence.
std::size_t FirstDifference(const std::vector<TExpectedCall>& expected,
                            std::span<const quarnel::recording::TJournalEntry> seen, TBindings& b) {
  const std::size_t n = std::min(expected.size(), seen.size());
  for (std::size_t i = 0; i < n; ++i)
    if (!SameCall(expected[i], seen[i], b))
      return i;
  return expected.size() == seen.size() ? std::string::npos : n;
}

std::string RenderSeen(const quarnel::recording::TJournalEntry& e, const TBindings& b) {
  // As the model writes its calls (Render), method references by the roles bound.
  return quarnel::recording::FormatCall(
      *e.Call, e.Target, e.Args,
      quarnel::recording::TArgText{[&](const TMethod& m) { return b.Name(m); },
                                   [&](const std::vector<TMethod>& ms) {
                                     std::string list = "[";
                                     for (std::size_t i = 0; i < ms.size(); ++i)
                                       list += (i ? ", " : "") + b.Name(ms[i]);
                                     return list + "]";
                                   }});
}

TPrediction* MatchPrediction(std::vector<TPrediction>& predictions,
                             std::span<const quarnel::recording::TJournalEntry> seen, bool threw,
                             const TBindings& bindings, TBindings& bound) {
  for (TPrediction& p : predictions) {
    // Starting again from the original bindings keeps a failed trial from influencing the next
    // prediction. The first fit wins, and bound then belongs to it; after a nullptr result, bound
    // may hold the remains of the last trial.
    bound = bindings;
    if (FirstDifference(p.Calls, seen, bound) == std::string::npos && p.Throws == threw)
      return &p;
  }
  return nullptr;
}

// Needs at least one prediction. The message is built from the first one alone, while the details
// list the calls of all choices, followed by those seen.
TViolation CallsViolation(const std::vector<TPrediction>& predictions, const std::string& context,
                          std::span<const quarnel::recording::TJournalEntry> seen, bool threw,
                          const TBindings& bindings) {
  const TPrediction& p = predictions.front();
  TBindings trial = bindings;
  const std::size_t difference = FirstDifference(p.Calls, seen, trial);
  TViolation v = Violation("calls", "[" + context + "] ");
  // With no difference in the calls, a mismatch can only lie in whether an error passed on, so the
  // message follows from p.Throws.
  if (difference == std::string::npos) {
    v.Message += p.Throws ? "the injected error did not pass on to the host"
                          : "an error passed on to the host that no fault explains";
  } else {
    const std::string expected =
        difference < p.Calls.size() ? Render(p.Calls[difference]) : "no further call";
    // Names come from the bindings as passed in, not from trial, which the comparison above may
    // have changed.
    const std::string got =
        difference < seen.size() ? RenderSeen(seen[difference], bindings) : "no further call";
    // The index counts from zero and the message from one, so a difference at index 2 is reported
    // as "call 3".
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

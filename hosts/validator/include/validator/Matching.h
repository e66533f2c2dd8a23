// Matching the calls the recording host journalled against the model's predictions: which of the
// behaviours the model allows the plugin showed, and, when none, how its calls differ.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "recording/RecordingHost.h"
#include "validator/Model.h"
#include "validator/Session.h"
#include "validator/Violation.h"

namespace quarnel::validator {

// Which code each role carries (for the mapping) and which of the model's objects each plugin
// object is (for one run). Learnt from the first call that hands a role or an object over;
// every later one must agree, two roles never share a code and two live objects never an address.
struct TBindings {
  TRoleCodes Codes{};
  // By object number, in order: a handful, copied for every prediction tried.
  std::vector<std::pair<int, void*>> Objects;

  bool MatchObject(int object, void* data) {
    auto at = std::lower_bound(Objects.begin(), Objects.end(), object,
                               [](const auto& entry, int number) { return entry.first < number; });
    if (at != Objects.end() && at->first == object)
      return at->second == data;
    for (const auto& [other, address] : Objects)
      if (address == data)
        return false;
    Objects.emplace(at, object, data);
    return true;
  }

  bool Match(const TRoleArg& role, const VxPluginCore::TMethod& m) {
    if (role.Role == TRole::Empty)
      return m.IsEmpty();
    if (m.IsEmpty() || m.Code == nullptr)
      return false;
    VxPluginCore::TMethod::TCode& code = Codes[static_cast<std::size_t>(role.Role)];
    if (code) {
      if (code != m.Code)
        return false;
    } else {
      for (VxPluginCore::TMethod::TCode other : Codes)
        if (other == m.Code)
          return false;
      code = m.Code;
    }
    return MatchObject(role.Object, m.Data);
  }

  // A method reference by its role and the model's number of the object it is bound to.
  struct TName {
    static constexpr int kNone = -1;     // no object to name: an empty or unknown reference
    static constexpr int kUnknown = -2;  // a role's, on an object the run has not met
    std::string_view Role;               // "OnLog", or "{}", "<unknown method>"
    int Object = kNone;
  };
  TName NameOf(const VxPluginCore::TMethod& m) const;
  // The role's name, and with `object` the model's number of the object it is bound to
  // ("OnLog#0", "OnLog#?").
  std::string Name(const VxPluginCore::TMethod& m, bool object = false) const {
    std::string name;
    AppendName(name, m, object);
    return name;
  }
  void AppendName(std::string& out, const VxPluginCore::TMethod& m, bool object) const;
};

// Index of the first call that differs, or npos when all agree.
std::size_t FirstDifference(const std::vector<TExpectedCall>& expected,
                            std::span<const quarnel::recording::TJournalEntry> seen, TBindings& b);

// A journalled call as the model writes its calls, method references by the roles bound.
std::string RenderSeen(const quarnel::recording::TJournalEntry& e, const TBindings& b);

// The first prediction whose calls all agree with `seen` and whose error passing matches
// `threw`, starting from `bindings`; its bindings in `bound`. Null when none does.
TPrediction* MatchPrediction(std::vector<TPrediction>& predictions,
                             std::span<const quarnel::recording::TJournalEntry> seen, bool threw,
                             const TBindings& bindings, TBindings& bound);

// No prediction matched: the first call that differs from the first prediction, and every
// prediction beside the calls seen; `context` is what the plugin was doing (DescribeContext).
TViolation CallsViolation(const std::vector<TPrediction>& predictions, const std::string& context,
                          std::span<const quarnel::recording::TJournalEntry> seen, bool threw,
                          const TBindings& bindings);

}  // namespace quarnel::validator

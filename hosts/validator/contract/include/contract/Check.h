// A named check of the contract level: a rule that holds for every plugin written against the
// SDK, checked by running the plugin library in a worker process of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "validator/Options.h"

namespace quarnel::validator::contract {

// What a check found: passed or not, one line saying what (for a failure: the finding), and the
// lines that show it (calls seen, the event list, ...).
struct TVerdict {
  bool Passed = false;
  std::string Line;
  std::vector<std::string> Details;
};

// Where a check has got to, for the validator that waits on its worker: each mark also proves
// the worker alive, so the time limit is for one step, not the whole check.
class IProgress {
 public:
  virtual void Step(std::string_view what) = 0;

 protected:
  ~IProgress() = default;
};

// What a check runs on: the validator's options (Options.Plugin is the plugin checked), and the
// further plugin libraries given (--plugin again) to load into the same host beside it.
struct TCheckInput {
  TOptions Options;
  std::vector<std::string> Others;
};

struct TCheck {
  std::string_view Name;
  std::string_view Summary;  // one line, as --list-checks shows it
  std::function<TVerdict(const TCheckInput&, IProgress&)> Run;
  // The check keeps its own time limits (it runs workers itself): the worker it runs in has none.
  bool OwnTimeLimits = false;
};

inline TVerdict Pass(std::string line) {
  return {true, std::move(line), {}};
}
inline TVerdict Fail(std::string line, std::vector<std::string> details = {}) {
  return {false, std::move(line), std::move(details)};
}

}  // namespace quarnel::validator::contract

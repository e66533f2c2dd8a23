/*
 * Prepares the recording host for one event, with its planned failures and call-backs, and
 * afterwards checks that the number of failures injected equals the number the chosen prediction
 * lists.
 */
#include "validator/Inject.h"

#include <string>

namespace quarnel::validator {

void Inject(quarnel::recording::TRecordingHost& rec, quarnel::hostmodel::TCallingBack& callBacks,
            const TEvent& event, const std::function<void(const TCallBack&)>& callBack) {
  // Rules or journal entries left from an earlier event would otherwise mix with those of this
  // one.
  rec.ClearFailureRules();
  rec.ClearJournal();
  for (const TPlannedFailure& planned : event.Failures) {
    const TOperationFailure& failure = OperationFailures()[planned.OperationFailure];
    rec.AddFailureRule({failure.Operation, failure.Failure, planned.Skip, 1});
  }
  callBacks.Clear();
  // The lambda copies callBack and c, so it does not depend on this function's arguments still
  // existing when it is called.
  for (const TCallBack& c : event.CallBacks)
    callBacks.At(std::nullopt, c.At, [callBack, c] { callBack(c); });
}

int InjectedSoFar(const quarnel::recording::TRecordingHost& rec) {
  int injected = 0;
  for (const auto& [op, n] : rec.InjectedFailures())
    injected += n;
  return injected;
}

std::optional<TViolation> CheckFailuresInjected(const TPrediction& chosen, int injected) {
  if (injected == static_cast<int>(chosen.Injected.size()))
    return std::nullopt;
  return Violation("faults", "the host injected " + std::to_string(injected) +
                                 " fault(s), the model expected " +
                                 std::to_string(chosen.Injected.size()));
}

}  // namespace quarnel::validator

// A host that calls back: real hosts deliver key events, log entries, destroys and clicks
// synchronously, also from inside a call a plugin is making on them. TCallingBack stands between
// the host and its monitor and, from inside chosen calls, runs a call-back of the host's own
// before the host acts on the call.
#pragma once

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "hostmodel/Host.h"

namespace quarnel::hostmodel {

class TCallingBack final : public IHostMonitor {
 public:
  // Stands in front of the monitor `host` has now (which keeps seeing every call first), until
  // destroyed.
  explicit TCallingBack(THost& host) : host_(host), inner_(host.Monitor()) {
    host.SetMonitor(this);
  }
  ~TCallingBack() { host_.SetMonitor(inner_); }
  TCallingBack(const TCallingBack&) = delete;
  TCallingBack& operator=(const TCallingBack&) = delete;

  // From inside the `skip`-th call (from 0) of `operation`, or of any operation when it is
  // empty, runs `callBack` once. An error it raises passes on out of the plugin's call, as one
  // the host raises there would.
  void At(std::optional<TOperationId> operation, int skip, std::function<void()> callBack) {
    rules_.push_back({operation, skip, std::move(callBack)});
  }
  // Forgets the call-backs not made yet.
  void Clear() { rules_.clear(); }
  // Call-backs made so far.
  int Made() const { return made_; }

  TCallFailure OnCall(const TCall& call) override {
    const TCallFailure fault =
        inner_ && inner_->SeesCall(call.Operation) ? inner_->OnCall(call) : TCallFailure::None;
    for (TRule& rule : rules_) {
      if (!rule.CallBack || (rule.Operation && *rule.Operation != call.Operation))
        continue;
      if (rule.Skip-- > 0)
        continue;
      std::function<void()> callBack = std::exchange(rule.CallBack, nullptr);
      ++made_;
      callBack();
    }
    return fault;
  }
  void OnDelivery(std::string_view event, const TCallArgs& args) override {
    if (inner_ && inner_->SeesDeliveries())
      inner_->OnDelivery(event, args);
  }

 private:
  struct TRule {
    std::optional<TOperationId> Operation;
    int Skip = 0;
    std::function<void()> CallBack;
  };

  THost& host_;
  IHostMonitor* inner_;
  std::vector<TRule> rules_;
  int made_ = 0;
};

}  // namespace quarnel::hostmodel

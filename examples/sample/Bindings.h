// What a plugin has bound in the host, and how it lets go of it when host calls may fail.
//
// Every thing the plugin hands to the host (its object, an event handler, a ribbon group, a
// button) is one binding: recorded once the host call that handed it over has succeeded, together
// with the call that withdraws it and the host references that call needs. The tear-down releases
// the bindings newest first, each one also when an earlier one threw; a withdrawal that threw
// stays recorded, so that releasing again is the retry. Copy this header as it is.
#pragma once

#include <algorithm>
#include <exception>
#include <functional>
#include <utility>
#include <vector>

namespace Sample {

// Runs steps one after the other, each also when an earlier one threw, and keeps the first error:
// the one the host is to get.
class TFirstError {
 public:
  // Runs `step`; returns whether it completed.
  template <class F>
  bool Try(F&& step) noexcept {
    try {
      std::forward<F>(step)();
      return true;
    } catch (...) {
      if (!first_)
        first_ = std::current_exception();
      return false;
    }
  }
  // Passes the first error on, if there was one.
  void Rethrow() const {
    if (first_)
      std::rethrow_exception(first_);
  }

 private:
  std::exception_ptr first_;
};

// The plugin's bindings, in the order they were made. Made only during start-up; released only
// by the tear-down, while every handler the host may call back is already inert, so that no
// call-back adds or releases one during a release.
class TBindings {
 public:
  using TWithdrawal = std::function<void()>;

  // `on` is the host object the binding is made on (see DropOn). `withdrawal` holds its own
  // references to the host objects it calls.
  void Add(const void* on, TWithdrawal withdrawal) {
    items_.push_back({on, std::move(withdrawal)});
  }
  bool Empty() const { return items_.empty(); }

  // Makes the withdrawal calls, newest first, each also when an earlier one threw; the first
  // error goes to `error`, and the bindings whose call threw stay for the next release.
  void ReleaseAll(TFirstError& error) {
    for (auto it = items_.rbegin(); it != items_.rend(); ++it)
      if (it->Withdrawal && error.Try(it->Withdrawal))
        it->Withdrawal = nullptr;
    std::erase_if(items_, [](const TBinding& b) { return !b.Withdrawal; });
  }
  // Forgets, with no call, the bindings made on `on`: its host object took them along (a group
  // removed from its tab takes the controls it hosts). Called from inside a withdrawal.
  void DropOn(const void* on) {
    for (TBinding& b : items_)
      if (b.On == on)
        b.Withdrawal = nullptr;
  }

 private:
  struct TBinding {
    const void* On;
    TWithdrawal Withdrawal;  // empty once released or dropped
  };
  std::vector<TBinding> items_;
};

}  // namespace Sample

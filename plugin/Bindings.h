// What the plugin has bound in the host, one binding per thing handed over, and how it is let go
// of when the host's calls may fail or call back.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "sdk/Interface.h"

namespace Quarnel {

// Runs the steps of a withdrawal one after the other, each also when an earlier one threw, and
// keeps the first error: the one the host is to get.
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
  explicit operator bool() const noexcept { return static_cast<bool>(first_); }
  // Passes the first error on, if there was one.
  void Rethrow() const {
    if (first_)
      std::rethrow_exception(first_);
  }

 private:
  std::exception_ptr first_;
};

// One thing handed to the host: made once the host call that handed it over has succeeded, it
// holds exactly what its withdrawal needs. The host objects it needs it borrows from the
// plugin's fields while they hold them; before a field lets go of one, Hold gives each binding
// still set that needs it a reference of its own (so that a host whose calls do not fail sees
// the references it always saw). release() makes the withdrawal call; when that throws,
// the error goes to the caller's TFirstError and the binding stays set, so that releasing it
// again is the retry. A binding whose host object withdraws it on its own (a vehicle destroyed, a
// group removed with its controls) is dropped, with no call.
class TBinding {
 public:
  // Where a binding goes in its set's declared order.
  enum class TSlot : std::uint8_t {
    // Start-up's, in the order the tear-down withdraws them.
    HandOver,   // the plugin object, handed over with AddPlugin
    HostEvent,  // a handler subscribed to a host event (31, 32, 208, in that order)
    Button,     // the button hosted in the plugin's group
    Group,      // the plugin's group on the tab
    // Control mode's, in the order the stop withdraws them.
    Vehicle,     // the vehicle's driving-input handler, then its destroy listener
    Logging,     // logging started with [OnLog]
    LogHandler,  // OnLog added to a log server
  };
  using TWithdrawal = std::function<void()>;
  using TNeeds = std::array<VxPluginCore::IInterface*, 2>;

  // `on` is the host object the binding is made on: dropping the bindings on it drops this one.
  // `needs` are the host objects its withdrawal calls (or passes), borrowed until held.
  TBinding(TSlot slot, const void* on, TNeeds needs, TWithdrawal withdrawal)
      : slot_(slot), on_(on), needs_(needs), withdrawal_(std::move(withdrawal)) {}
  TBinding(const TBinding&) = delete;
  TBinding& operator=(const TBinding&) = delete;

  TSlot Slot() const { return slot_; }
  const void* On() const { return on_; }
  bool IsSet() const { return set_; }
  bool Releasing() const { return releasing_; }

  // Makes the withdrawal call, unless the binding is no longer set or its withdrawal is already
  // under way further up (a call-back from inside it); returns false when the call threw.
  bool release(TFirstError& error) {
    if (!set_ || releasing_)
      return true;
    releasing_ = true;
    const bool done = error.Try(withdrawal_);
    releasing_ = false;
    if (done || !set_)
      Drop();
    return done;
  }
  // Forgets the binding with no call; its references go once no withdrawal of it is under way.
  void Drop() {
    set_ = false;
    if (!releasing_) {
      withdrawal_ = nullptr;
      owned_.clear();
    }
  }
  // Takes a reference of its own to `object`, if its withdrawal needs it.
  void Hold(VxPluginCore::IInterface* object) {
    if (!set_ || !object || std::find(needs_.begin(), needs_.end(), object) == needs_.end())
      return;
    for (const auto& ref : owned_)
      if (ref.get() == object)
        return;
    owned_.emplace_back(object);
  }
  // Lets go of its own reference to `object`: a field of the plugin holds it again.
  void Borrow(VxPluginCore::IInterface* object) {
    std::erase_if(owned_, [object](const auto& ref) { return ref.get() == object; });
  }

 private:
  TSlot slot_;
  const void* on_;
  TNeeds needs_;
  std::vector<VxPluginCore::TIntfRef<VxPluginCore::IInterface>> owned_;
  TWithdrawal withdrawal_;
  bool set_ = true;
  bool releasing_ = false;
};

// Bindings in their declared order (by slot, and in the order made within a slot). A pass that
// releases them releases those that were set when it began; bindings dropped meanwhile leave the
// set once no pass is under way, so that call-backs may add and drop bindings at any time.
class TBindingSet {
 public:
  void Add(TBinding::TSlot slot, const void* on, TBinding::TNeeds needs,
           TBinding::TWithdrawal withdrawal) {
    auto at = std::find_if(items_.begin(), items_.end(),
                           [slot](const auto& b) { return b->Slot() > slot; });
    items_.insert(at, std::make_unique<TBinding>(slot, on, needs, std::move(withdrawal)));
  }
  // Before a field of the plugin lets go of `object`: the bindings that need it hold it.
  void Hold(VxPluginCore::IInterface* object) {
    for (const auto& b : items_)
      b->Hold(object);
  }
  // A field of the plugin holds `object` again: the bindings borrow it from there.
  void Borrow(VxPluginCore::IInterface* object) {
    for (const auto& b : items_)
      b->Borrow(object);
  }
  bool Empty() const {
    return std::none_of(items_.begin(), items_.end(), [](const auto& b) { return b->IsSet(); });
  }
  // Whether a binding of `slot` on `on` is set.
  bool Holds(TBinding::TSlot slot, const void* on) const {
    return std::any_of(items_.begin(), items_.end(), [&](const auto& b) {
      return b->IsSet() && b->Slot() == slot && b->On() == on;
    });
  }
  // The host objects that set bindings of `slot` are made on, in order, each once.
  std::vector<const void*> ObjectsOf(TBinding::TSlot slot) const {
    std::vector<const void*> out;
    for (const auto& b : items_)
      if (b->IsSet() && b->Slot() == slot &&
          std::find(out.begin(), out.end(), b->On()) == out.end())
        out.push_back(b->On());
    return out;
  }

  // Releases, in order, the set bindings that `pick` chooses; with `stopAtError`, none after the
  // first whose call threw. Returns false when a call threw.
  template <class Pick>
  bool Release(TFirstError& error, Pick&& pick, bool stopAtError = false) {
    std::vector<TBinding*> pass;
    for (const auto& b : items_)
      if (b->IsSet() && pick(*b))
        pass.push_back(b.get());
    ++passes_;
    bool done = true;
    for (TBinding* b : pass) {
      done = b->release(error) && done;
      if (!done && stopAtError)
        break;
    }
    --passes_;
    Purge();
    return done;
  }
  bool ReleaseAll(TFirstError& error) {
    return Release(error, [](const TBinding&) { return true; });
  }
  // Drops every binding made on `on`: its host object has withdrawn them itself.
  void DropOn(const void* on) {
    for (const auto& b : items_)
      if (b->On() == on)
        b->Drop();
    Purge();
  }

 private:
  void Purge() {
    if (passes_ == 0)
      std::erase_if(items_, [](const auto& b) { return !b->IsSet() && !b->Releasing(); });
  }

  std::vector<std::unique_ptr<TBinding>> items_;
  int passes_ = 0;
};

}  // namespace Quarnel

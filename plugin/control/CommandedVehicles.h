// TCommandedVehicles: keeps a vehicle let go of from inside one of the held keys' commands alive
// until the walk over the keys is over, so that no vehicle is released while its own command is
// still under way.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "sdk/IVxCarInstance.h"

namespace Quarnel {

class TCommandedVehicles {
 public:
  using TCarRef = VxPluginCore::TIntfRef<VxPluginCore::IVxCarInstance>;

  // Empties `car`: at once, or from inside a walk by keeping its reference until the outermost
  // walk is over.
  void LetGo(TCarRef& car) {
    if (state_ == kIdle) [[likely]] {
      car = nullptr;
      return;
    }
    kept_.push_back(std::move(car));
    state_ = kKept;
  }

  // A walk begins; true for the outermost one (a host call-back may start one inside another's
  // command). Only constants are stored, so that one walk's state does not wait for the last's.
  bool Enter() {
    if (state_ != kIdle) [[unlikely]]
      return false;
    state_ = kWalking;
    return true;
  }
  // The outermost walk is over: the vehicles kept meanwhile are released.
  void LeaveOutermost() {
    const bool kept = state_ != kWalking;
    state_ = kIdle;
    if (kept) [[unlikely]]
      ReleaseKept();
  }

 private:
  enum : std::uint8_t { kIdle, kWalking, kKept };

  // Released with no walk under way, so that a release that calls back sees none.
  [[gnu::cold, gnu::noinline]] void ReleaseKept() {
    std::vector<TCarRef> kept = std::exchange(kept_, {});
    kept.clear();
  }

  std::uint8_t state_ = kIdle;
  std::vector<TCarRef> kept_;
};

}  // namespace Quarnel

// What a plugin needs when the host's calls fail: running every step of a withdrawal while
// passing the first error on, and the withdrawals whose call threw, kept to be tried again.
#pragma once

#include <cstdint>
#include <exception>
#include <utility>

#include "ribbon/QuarnellResource.h"
#include "sdk/VxPluginCore.h"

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

// A host call that withdraws something the plugin handed over, which threw: what is still bound
// in the host, and the references needed to withdraw it.
struct TPendingWithdrawal {
  enum class TKind : std::uint8_t {
    RemovePlugin,            // Services.RemovePlugin(the plugin object)
    UnregisterEventHandler,  // Services.UnregisterEventHandler(Event, its handler)
    RemoveControl,           // Group.RemoveControl(the button), then the form is freed
    RemoveGroup,             // Tab.RemoveGroup(Group)
    ClearDrivingInputs,      // Car.SetOnCalculateDrivingInputs(empty)
    RemoveOnDestroy,         // Car.RemoveOnDestroy(onDestroy)
    StopLogging,             // LogServer.StopLogging([OnLog])
    RemoveLogHandler,        // LogServer.RemoveLogHandler(OnLog)
  };

  TKind Kind = TKind::RemovePlugin;
  VxPluginCore::TIntfRef<VxPluginCore::IVxApplicationServices> Services = {};
  VxPluginCore::THostEvent Event = 0;
  VxPluginCore::TIntfRef<VxPluginCore::IVxRibbonTab> Tab = {};
  VxPluginCore::TIntfRef<VxPluginCore::IVxRibbonGroup> Group = {};
  // The form whose button is still hosted: it lives until the button is out of the group.
  VxPluginCore::TOwned<TFormQuarnellResource> Form = {};
  VxPluginCore::TIntfRef<VxPluginCore::IVxCarInstance> Car = {};
  VxPluginCore::TIntfRef<VxPluginCore::IVxLogServer> LogServer = {};
};

}  // namespace Quarnel

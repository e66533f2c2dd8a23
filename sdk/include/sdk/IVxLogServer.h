// IVxLogServer: the host's log server. Handlers subscribe for a set of log kinds and receive
// entries while logging is started for them. A plugin may call it while it holds a reference
// (from IVxApplicationServices::GetLogServer). Every call may throw, and then had no effect.
#pragma once

#include <vector>

#include "IVxObject.h"
#include "Interface.h"
#include "LogInstance.h"
#include "Method.h"
#include "Operation.h"

namespace VxPluginCore {

// A log handler, added with AddLogHandler.
using TLogEvent = void(double Time, IVxObject* Object, const TLogInstanceIdInformation& Info);

struct IVxLogServer : IInterface {
  static constexpr TGUID IID = MakeGUID("{9211A75F-E466-44E0-A113-46B6C3131521}");
  static constexpr std::string_view IName = "IVxLogServer";

  // Starts delivering entries to the listed handlers, those added with AddLogHandler; others
  // are ignored.
  virtual void StartLogging(const std::vector<TMethod>& Handlers) = 0;
  // Stops delivering entries to the listed handlers. When it throws, they may still receive
  // entries.
  virtual void StopLogging(const std::vector<TMethod>& Handlers) = 0;
  // Subscribes `Handler` (type TLogEvent) for the kinds in `Kinds`; `Interval` is the longest
  // time in milliseconds between two entries of a kind while its subject stays the same. Adding
  // a handler again updates its kinds and interval. Its object must stay alive until the handler
  // is withdrawn; when this throws, nothing was added.
  virtual void AddLogHandler(TMethod Handler, TLogKinds Kinds, double Interval) = 0;
  // Withdraws a handler, matched by equal method reference; one never added is ignored. When it
  // throws, the handler may still be called.
  virtual void RemoveLogHandler(TMethod Handler) = 0;

  struct Op;

 protected:
  ~IVxLogServer() = default;
};

// The operations' identifiers, as hosts journal and fail them.
struct IVxLogServer::Op {
  VX_OPERATION(IVxLogServer, StartLogging);
  VX_OPERATION(IVxLogServer, StopLogging);
  VX_OPERATION(IVxLogServer, AddLogHandler);
  VX_OPERATION(IVxLogServer, RemoveLogHandler);
};

}  // namespace VxPluginCore

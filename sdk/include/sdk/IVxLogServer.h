// IVxLogServer: the host's log server. Handlers subscribe for a set of log kinds and receive
// entries while logging is started for them.
#pragma once

#include <vector>

#include "IVxObject.h"
#include "Interface.h"
#include "LogInstance.h"
#include "Method.h"

namespace VxPluginCore {

// A log handler, added with AddLogHandler.
using TLogEvent = void(double Time, IVxObject* Object, const TLogInstanceIdInformation& Info);

struct IVxLogServer : IInterface {
  static constexpr TGUID IID = MakeGUID("{9211A75F-E466-44E0-A113-46B6C3131521}");

  // Starts delivering entries to the listed handlers.
  virtual void StartLogging(const std::vector<TMethod>& Handlers) = 0;
  // Stops delivering entries to the listed handlers.
  virtual void StopLogging(const std::vector<TMethod>& Handlers) = 0;
  // Subscribes `Handler` (type TLogEvent) for the kinds in `Kinds`; `Interval` is the longest
  // time in milliseconds between two entries of a kind while its subject stays the same.
  virtual void AddLogHandler(TMethod Handler, TLogKinds Kinds, double Interval) = 0;
  // Withdraws a handler, matched by equal method reference; one never added is ignored.
  virtual void RemoveLogHandler(TMethod Handler) = 0;

 protected:
  ~IVxLogServer() = default;
};

}  // namespace VxPluginCore

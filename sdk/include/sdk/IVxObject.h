// IVxObject: any object of the simulation that the host reports to plugins (log entries carry one).
#pragma once

#include "Interface.h"

namespace VxPluginCore {

struct IVxObject : IInterface {
  static constexpr TGUID IID = MakeGUID("{44BCF18B-B94A-4E54-BF96-2F59550E2454}");
  static constexpr std::string_view IName = "IVxObject";
  // No operations of its own: a plugin only asks it for other interfaces.

 protected:
  ~IVxObject() = default;
};

}  // namespace VxPluginCore

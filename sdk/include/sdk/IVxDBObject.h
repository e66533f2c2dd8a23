// IVxDBObject: a simulation object as its destroy listeners see it.
#pragma once

#include "IVxObject.h"

namespace VxPluginCore {

struct IVxDBObject : IVxObject {
  static constexpr TGUID IID = MakeGUID("{9D169711-0577-4E64-BC07-369D5197BCE1}");
  static constexpr std::string_view IName = "IVxDBObject";
  // No operations of its own: a plugin only asks it for other interfaces.

 protected:
  ~IVxDBObject() = default;
};

}  // namespace VxPluginCore

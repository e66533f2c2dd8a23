// IVxRibbon: the ribbon bar of the host's main window, from IVxMainForm::GetRibbon. A plugin may
// call it while it holds a reference. Every call may throw, and then had no effect.
#pragma once

#include <cstdint>

#include "IVxRibbonTab.h"
#include "Interface.h"
#include "Operation.h"

namespace VxPluginCore {

struct IVxRibbon : IInterface {
  static constexpr TGUID IID = MakeGUID("{2FFB344E-3A9C-4119-B33E-EAFB3B92EDB3}");
  static constexpr std::string_view IName = "IVxRibbon";

  // Adds a tab; tabs stand in ascending placement, equal placements in the order added. A tab of
  // that name that is already there is yielded instead. May be empty (no tab could be added).
  // The tab stays when the plugin lets go of it: tabs are shared among plugins.
  virtual TIntfRef<IVxRibbonTab> AddTab(const UnicodeString& Name, std::uint16_t Placement) = 0;

  struct Op;

 protected:
  ~IVxRibbon() = default;
};

// The operations' identifiers, as hosts journal and fail them.
struct IVxRibbon::Op {
  VX_OPERATION(IVxRibbon, AddTab);
};

}  // namespace VxPluginCore

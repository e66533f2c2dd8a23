// IVxRibbon: the ribbon bar of the host's main window.
#pragma once

#include <cstdint>

#include "IVxRibbonTab.h"
#include "Interface.h"

namespace VxPluginCore {

struct IVxRibbon : IInterface {
  static constexpr TGUID IID = MakeGUID("{2FFB344E-3A9C-4119-B33E-EAFB3B92EDB3}");

  // Adds a tab; tabs stand in ascending placement, equal placements in the order added.
  virtual TIntfRef<IVxRibbonTab> AddTab(const UnicodeString& Name, std::uint16_t Placement) = 0;

 protected:
  ~IVxRibbon() = default;
};

}  // namespace VxPluginCore

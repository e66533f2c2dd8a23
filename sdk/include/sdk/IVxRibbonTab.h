// IVxRibbonTab: one tab of the host's ribbon, shared by the plugins that find it by name.
#pragma once

#include <cstdint>

#include "IVxRibbonGroup.h"
#include "Interface.h"

namespace VxPluginCore {

struct IVxRibbonTab : IInterface {
  static constexpr TGUID IID = MakeGUID("{A65CCE7E-0DD7-45B8-8EAB-C89D178A62B6}");

  virtual void SetCaption(const UnicodeString& Caption) = 0;
  // Adds a group; groups stand in ascending placement, equal placements in the order added.
  virtual TIntfRef<IVxRibbonGroup> AddGroup(const UnicodeString& Name, std::uint16_t Placement) = 0;
  // Removes `Group` from the tab. An empty reference, or a group of another tab, is ignored.
  virtual void RemoveGroup(TIntfRef<IVxRibbonGroup>& Group) = 0;

 protected:
  ~IVxRibbonTab() = default;
};

}  // namespace VxPluginCore

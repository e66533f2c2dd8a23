// IVxRibbonTab: one tab of the host's ribbon, shared by the plugins that find it by name
// (IVxMainForm::FindRibbonTab) or add it (IVxRibbon::AddTab). A plugin may call it while it holds
// a reference. Every call may throw, and then had no effect.
#pragma once

#include <cstdint>

#include "IVxRibbonGroup.h"
#include "Interface.h"
#include "Operation.h"

namespace VxPluginCore {

struct IVxRibbonTab : IInterface {
  static constexpr TGUID IID = MakeGUID("{A65CCE7E-0DD7-45B8-8EAB-C89D178A62B6}");
  static constexpr std::string_view IName = "IVxRibbonTab";

  virtual void SetCaption(const UnicodeString& Caption) = 0;
  // Adds a group; groups stand in ascending placement, equal placements in the order added. May
  // be empty (no group could be added).
  virtual TIntfRef<IVxRibbonGroup> AddGroup(const UnicodeString& Name, std::uint16_t Placement) = 0;
  // Removes `Group` from the tab. An empty reference, or a group of another tab, is ignored.
  // The reference itself is left to the caller to clear. When it throws, the group stays.
  virtual void RemoveGroup(TIntfRef<IVxRibbonGroup>& Group) = 0;

  struct Op;

 protected:
  ~IVxRibbonTab() = default;
};

// The operations' identifiers, as hosts journal and fail them.
struct IVxRibbonTab::Op {
  VX_OPERATION(IVxRibbonTab, SetCaption);
  VX_OPERATION(IVxRibbonTab, AddGroup);
  VX_OPERATION(IVxRibbonTab, RemoveGroup);
};

}  // namespace VxPluginCore

// IVxRibbonGroup: a group of controls on a ribbon tab, from IVxRibbonTab::AddGroup. A plugin may
// call it while it holds a reference, until it removes the group. Every call may throw, and then
// had no effect.
#pragma once

#include <cstdint>

#include "Interface.h"
#include "Operation.h"
#include "VclControls.h"

namespace VxPluginCore {

struct IVxRibbonGroup : IInterface {
  static constexpr TGUID IID = MakeGUID("{223E87E5-411B-4D95-8FA7-9F6121C21A24}");
  static constexpr std::string_view IName = "IVxRibbonGroup";

  virtual void SetCaption(const UnicodeString& Caption) = 0;
  // Width of the group in pixels.
  virtual void SetWidth(std::int32_t Width) = 0;
  // Hosts `Control` in the group; the plugin keeps owning it and removes it before freeing it.
  // The host clicks it (TControl::Click) while it is hosted; when this throws, it is not hosted.
  virtual void AddControl(Vcl::TControl* Control) = 0;
  // Takes a hosted control out of the group; one not hosted is ignored. When it throws, the
  // control may still be hosted and clicked: keep it alive.
  virtual void RemoveControl(Vcl::TControl* Control) = 0;

  struct Op;

 protected:
  ~IVxRibbonGroup() = default;
};

// The operations' identifiers, as hosts journal and fail them.
struct IVxRibbonGroup::Op {
  VX_OPERATION(IVxRibbonGroup, SetCaption);
  VX_OPERATION(IVxRibbonGroup, SetWidth);
  VX_OPERATION(IVxRibbonGroup, AddControl);
  VX_OPERATION(IVxRibbonGroup, RemoveControl);
};

}  // namespace VxPluginCore

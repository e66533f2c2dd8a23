// IVxRibbonGroup: a group of controls on a ribbon tab.
#pragma once

#include <cstdint>

#include "Interface.h"
#include "VclControls.h"

namespace VxPluginCore {

struct IVxRibbonGroup : IInterface {
  static constexpr TGUID IID = MakeGUID("{223E87E5-411B-4D95-8FA7-9F6121C21A24}");

  virtual void SetCaption(const UnicodeString& Caption) = 0;
  // Width of the group in pixels.
  virtual void SetWidth(std::int32_t Width) = 0;
  // Hosts `Control` in the group; the plugin keeps owning it and removes it before freeing it.
  virtual void AddControl(Vcl::TControl* Control) = 0;
  virtual void RemoveControl(Vcl::TControl* Control) = 0;

 protected:
  ~IVxRibbonGroup() = default;
};

}  // namespace VxPluginCore

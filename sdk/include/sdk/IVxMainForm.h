// IVxMainForm: the host's main window.
#pragma once

#include "IVxRibbon.h"
#include "IVxRibbonTab.h"
#include "Interface.h"
#include "VclControls.h"

namespace VxPluginCore {

struct IVxMainForm : IInterface {
  static constexpr TGUID IID = MakeGUID("{94869E2F-E6FA-49C1-BA33-408636A4A26D}");

  // The control that shows the 3-D view; the window keeps owning it (never hold it). Its Width
  // and Height are the view's size in pixels. Null while there is no view.
  virtual Vcl::TControl* GetViewControl() = 0;
  virtual TIntfRef<IVxRibbon> GetRibbon() = 0;
  // The tab of that name, or empty.
  virtual TIntfRef<IVxRibbonTab> FindRibbonTab(const UnicodeString& Name) = 0;

 protected:
  ~IVxMainForm() = default;
};

}  // namespace VxPluginCore

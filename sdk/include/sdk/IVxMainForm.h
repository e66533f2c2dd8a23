// IVxMainForm: the host's main window, from IVxApplicationServices::GetMainForm. A plugin may
// call it while it holds a reference. Every call may throw, and then had no effect.
#pragma once

#include "IVxRibbon.h"
#include "IVxRibbonTab.h"
#include "Interface.h"
#include "Operation.h"
#include "VclControls.h"

namespace VxPluginCore {

struct IVxMainForm : IInterface {
  static constexpr TGUID IID = MakeGUID("{94869E2F-E6FA-49C1-BA33-408636A4A26D}");
  static constexpr std::string_view IName = "IVxMainForm";

  // The control that shows the 3-D view; the window keeps owning it (never hold it). Its Width
  // and Height are the view's size in pixels, read them while painting. Null while there is no
  // view.
  virtual Vcl::TControl* GetViewControl() = 0;
  // The ribbon bar. May be empty (a window without one).
  virtual TIntfRef<IVxRibbon> GetRibbon() = 0;
  // The tab of that name, or empty (none such yet, or none to be had).
  virtual TIntfRef<IVxRibbonTab> FindRibbonTab(const UnicodeString& Name) = 0;

  struct Op;

 protected:
  ~IVxMainForm() = default;
};

// The operations' identifiers, as hosts journal and fail them.
struct IVxMainForm::Op {
  VX_OPERATION(IVxMainForm, GetViewControl);
  VX_OPERATION(IVxMainForm, GetRibbon);
  VX_OPERATION(IVxMainForm, FindRibbonTab);
};

}  // namespace VxPluginCore

// The host plugin interface (package VxPluginCore), as a plugin includes it.
#pragma once

#include <string_view>

#include "HostEvents.h"
#include "IVxApplicationServices.h"
#include "IVxCarInstance.h"
#include "IVxDBObject.h"
#include "IVxLogServer.h"
#include "IVxMainForm.h"
#include "IVxObject.h"
#include "IVxOpenGLPlugin.h"
#include "IVxRibbon.h"
#include "IVxRibbonGroup.h"
#include "IVxRibbonTab.h"
#include "Interface.h"
#include "LogInstance.h"
#include "Method.h"
#include "System.h"
#include "TVxPluginClass.h"
#include "VxApi.h"
#include "VxOpenGL.h"

namespace VxPluginCore {

// The host's global services object, queried for IVxApplicationServices. The host sets it before
// it loads plugins and clears it after it has unloaded them; it may be empty.
extern VX_API TIntfRef<IInterface> ApplicationServices;

// Every interface of the plugin interface, each with its identifier (IID) and name (IName).
template <class... Interfaces>
struct TInterfaceList {
  // The name of the interface `iid` identifies, or empty when it is none of these.
  static constexpr std::string_view NameOf(const TGUID& iid) {
    std::string_view name;
    static_cast<void>(((iid == Interfaces::IID && (name = Interfaces::IName, true)) || ...));
    return name;
  }
};
using TPluginInterfaces = TInterfaceList<IInterface, IVxObject, IVxDBObject, IVxCarInstance,
                                         IVxLogServer, IVxApplicationServices, IVxMainForm,
                                         IVxRibbon, IVxRibbonTab, IVxRibbonGroup, IVxOpenGLPlugin>;

// "IVxCarInstance" for that interface's identifier; empty for one the plugin interface lacks.
constexpr std::string_view InterfaceNameOf(const TGUID& iid) {
  return TPluginInterfaces::NameOf(iid);
}
static_assert(InterfaceNameOf(IVxRibbonTab::IID) == "IVxRibbonTab");

}  // namespace VxPluginCore

// The host plugin interface (package VxPluginCore), as a plugin includes it.
#pragma once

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

}  // namespace VxPluginCore

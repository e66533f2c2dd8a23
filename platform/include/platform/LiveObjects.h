// The host side of the object model: the platform's account of every object (TObject) that is
// alive, whichever module built it. Hosts audit it after a plugin has been unloaded: an object
// still alive then is one the plugin kept on purpose (one that is still bound in the host) or a
// leak. The account also keeps such objects reachable after their library has been unmapped.
#pragma once

#include <cstddef>
#include <vector>

#include "sdk/System.h"

namespace VxPluginCore {

// The objects alive now, in the order they were built.
VX_API std::vector<const TObject*> LiveObjects();

}  // namespace VxPluginCore

// The plugin library as a module of its own, for looking up the resources it carries.
#pragma once

#include "sdk/Resources.h"

namespace Quarnel {

// This module (the plugin library, not the host executable that loaded it).
VxPluginCore::TModuleHandle HInstance();

}  // namespace Quarnel

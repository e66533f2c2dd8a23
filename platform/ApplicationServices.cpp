/*
 * Defines the global `ApplicationServices` reference, default-constructed and given no target
 * here.
 */
#include "sdk/VxPluginCore.h"

namespace VxPluginCore {

TIntfRef<IInterface> ApplicationServices;

}  // namespace VxPluginCore

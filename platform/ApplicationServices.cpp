#include "host/VxPluginCore.h"

namespace VxPluginCore {

TIntfRef<IInterface> ApplicationServices;

}  // namespace VxPluginCore

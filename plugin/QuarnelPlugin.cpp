// The package's own module: identifies the plugin library to the platform's resource lookup.
#include "Module.h"

#if defined(_WIN32)
#include <windows.h>
extern "C" IMAGE_DOS_HEADER __ImageBase;
#endif

namespace Quarnel {

#if defined(_WIN32)
VxPluginCore::TModuleHandle HInstance() {
  return {&__ImageBase};
}
#else
namespace {
const char kModuleAnchor = 0;
}  // namespace
VxPluginCore::TModuleHandle HInstance() {
  return {&kModuleAnchor};
}
#endif

}  // namespace Quarnel

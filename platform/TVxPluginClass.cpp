#include "sdk/TVxPluginClass.h"

namespace VxPluginCore {

TVxPluginClass::~TVxPluginClass() = default;

bool TVxPluginClass::GetInterface(const TGUID& iid, void** object) noexcept {
  return QueryInterface(iid, object);
}

bool TVxPluginClass::QueryInterface(const TGUID& iid, void** object) noexcept {
  if (iid == IInterface::IID) {
    *object = static_cast<IInterface*>(this);
    return true;
  }
  *object = nullptr;
  return false;
}

// The package owns its plugin object; references to it are not counted.
std::int32_t TVxPluginClass::_AddRef() noexcept {
  return -1;
}
std::int32_t TVxPluginClass::_Release() noexcept {
  return -1;
}

}  // namespace VxPluginCore

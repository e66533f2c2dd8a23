// TVxPluginClass: base class of plugin objects. It answers interface queries for the interfaces a
// descendant implements; interface references to a plugin object are not counted and never free
// it: the plugin's package owns its object from LoadPlugin to UnloadPlugin.
#pragma once

#include "Interface.h"
#include "System.h"

namespace VxPluginCore {

class VX_API TVxPluginClass : public TObject, public IInterface {
 public:
  ~TVxPluginClass() override;

  bool GetInterface(const TGUID& iid, void** object) noexcept override;
  bool QueryInterface(const TGUID& iid, void** object) noexcept override;
  std::int32_t _AddRef() noexcept override;
  std::int32_t _Release() noexcept override;
};

// Derive a plugin class from TVxPluginClassWith<IFaceA, IFaceB, ...> to implement those
// interfaces: a query for any of them (or for IInterface) reaches the object.
template <class... Interfaces>
class TVxPluginClassWith : public TVxPluginClass, public Interfaces... {
 public:
  bool QueryInterface(const TGUID& iid, void** object) noexcept override {
    void* found = nullptr;
    // The first of the interfaces with that identifier answers.
    static_cast<void>(
        ((iid == Interfaces::IID && (found = static_cast<Interfaces*>(this), true)) || ...));
    if (found == nullptr)
      return TVxPluginClass::QueryInterface(iid, object);
    *object = found;
    return true;
  }
  std::int32_t _AddRef() noexcept override { return TVxPluginClass::_AddRef(); }
  std::int32_t _Release() noexcept override { return TVxPluginClass::_Release(); }
};

}  // namespace VxPluginCore

// Raw-data resources carried inside a module (RT_RCDATA), looked up by module and name.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "VxApi.h"

namespace VxPluginCore {

// Identifies the module (plugin library) that carries a resource. On Windows it holds the
// module's HMODULE; elsewhere the address of a module-local anchor.
struct TModuleHandle {
  const void* Handle = nullptr;
  friend constexpr bool operator==(TModuleHandle, TModuleHandle) = default;
};

// The bytes of the raw-data resource `name` (case-insensitive, as on Windows) of `module`,
// or an empty span when the module carries none of that name.
VX_API std::span<const std::byte> FindResourceData(TModuleHandle module, std::u16string_view name);

// Where the module format has no resource section of its own, a module registers its resources
// when it is loaded and withdraws them when it is unloaded, through one of these.
class VX_API TResourceRegistration {
 public:
  TResourceRegistration(TModuleHandle module, std::u16string_view name,
                        std::span<const std::byte> data);
  ~TResourceRegistration();
  TResourceRegistration(const TResourceRegistration&) = delete;
  TResourceRegistration& operator=(const TResourceRegistration&) = delete;

 private:
  TModuleHandle module_;
  std::u16string_view name_;
};

}  // namespace VxPluginCore

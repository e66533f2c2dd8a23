#include "sdk/System.h"

namespace VxPluginCore {

TObject::~TObject() = default;
void TObject::AfterConstruction() {}
void TObject::BeforeDestruction() {}

bool TObject::GetInterface(const TGUID&, void** object) noexcept {
  *object = nullptr;
  return false;
}

}  // namespace VxPluginCore

#include "sdk/System.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/LiveObjects.h"

namespace VxPluginCore {
namespace {

struct TLiveObjects {
  std::mutex Lock;
  std::vector<const TObject*> Objects;
};

// Never destroyed: objects may outlive the platform's own finalisation (those of a package
// that was not unloaded).
TLiveObjects& Live() {
  static TLiveObjects* const live = new TLiveObjects;
  return *live;
}

}  // namespace

TObject::TObject() {
  TLiveObjects& live = Live();
  const std::lock_guard<std::mutex> hold(live.Lock);
  live.Objects.push_back(this);
}

TObject::~TObject() {
  TLiveObjects& live = Live();
  const std::lock_guard<std::mutex> hold(live.Lock);
  // Most objects go in the reverse order of their building.
  auto at = std::find(live.Objects.rbegin(), live.Objects.rend(), this);
  if (at != live.Objects.rend())
    live.Objects.erase(std::next(at).base());
}

void TObject::AfterConstruction() {}
void TObject::BeforeDestruction() {}

bool TObject::GetInterface(const TGUID&, void** object) noexcept {
  *object = nullptr;
  return false;
}

std::vector<const TObject*> LiveObjects() {
  TLiveObjects& live = Live();
  const std::lock_guard<std::mutex> hold(live.Lock);
  return live.Objects;
}

}  // namespace VxPluginCore

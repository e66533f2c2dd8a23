#include "sdk/System.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/LiveObjects.h"

namespace VxPluginCore {
namespace {

// The objects alive, in the order they were built: a slot each, emptied when its object goes
// and taken out when it is the last or when most slots are empty, and each object's slot by its
// address, so that an object found in any order costs the same.
struct TLiveObjects {
  std::mutex Lock;
  std::vector<const TObject*> Slots;
  std::unordered_map<const TObject*, std::size_t> SlotOf;
  std::size_t Empty = 0;

  void Add(const TObject* object) {
    SlotOf.emplace(object, Slots.size());
    Slots.push_back(object);
  }

  void Remove(const TObject* object) {
    const auto found = SlotOf.find(object);
    if (found == SlotOf.end())
      return;
    Slots[found->second] = nullptr;
    SlotOf.erase(found);
    ++Empty;
    while (!Slots.empty() && Slots.back() == nullptr) {
      Slots.pop_back();
      --Empty;
    }
    if (Empty > 64 && Empty > Slots.size() / 2)
      Compact();
  }

  void Compact() {
    std::size_t kept = 0;
    for (std::size_t slot = 0; slot < Slots.size(); ++slot) {
      const TObject* const object = Slots[slot];
      if (object == nullptr)
        continue;
      const auto found = SlotOf.find(object);
      if (found != SlotOf.end() && found->second == slot)
        found->second = kept;
      Slots[kept++] = object;
    }
    Slots.resize(kept);
    Empty = 0;
  }

  std::vector<const TObject*> InOrder() const {
    std::vector<const TObject*> objects;
    objects.reserve(Slots.size() - Empty);
    std::copy_if(Slots.begin(), Slots.end(), std::back_inserter(objects),
                 [](const TObject* object) { return object != nullptr; });
    return objects;
  }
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
  live.Add(this);
}

TObject::~TObject() {
  TLiveObjects& live = Live();
  const std::lock_guard<std::mutex> hold(live.Lock);
  live.Remove(this);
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
  return live.InOrder();
}

}  // namespace VxPluginCore

// The reference-counted base interface, the interface reference that keeps its counting
// straight, and Supports, the typed interface query.
#pragma once

#include <cstddef>
#include <string_view>
#include <type_traits>
#include <utility>

#include "Operation.h"
#include "System.h"

namespace VxPluginCore {

struct IInterface {
  static constexpr TGUID IID = MakeGUID("{00000000-0000-0000-C000-000000000046}");
  static constexpr std::string_view IName = "IInterface";

  // On success stores the requested interface with one reference added and returns true;
  // otherwise stores null and returns false. Never throws: a host that cannot answer refuses,
  // so a plugin treats a refusal like an interface the object does not have (Supports).
  virtual bool QueryInterface(const TGUID& iid, void** object) noexcept = 0;
  // The counting never throws; use TIntfRef rather than calling these.
  virtual std::int32_t _AddRef() noexcept = 0;
  virtual std::int32_t _Release() noexcept = 0;

  struct Op;

 protected:
  // Interfaces are released, never deleted.
  ~IInterface() = default;
};

// The operations' identifiers, as hosts journal and fail them. Every interface has these; they
// are named after IInterface wherever a host reports them.
struct IInterface::Op {
  VX_OPERATION(IInterface, QueryInterface);
  VX_OPERATION(IInterface, _AddRef);
  VX_OPERATION(IInterface, _Release);
};

// A counted reference to an interface. Copying adds a reference, clearing or destroying
// releases it, a default-constructed reference is empty (null).
template <class T>
class TIntfRef {
 public:
  using element_type = T;

  constexpr TIntfRef() noexcept = default;
  constexpr TIntfRef(std::nullptr_t) noexcept {}
  // Adds a reference to `intf`.
  explicit TIntfRef(T* intf) noexcept : p_(intf) {
    if (p_)
      p_->_AddRef();
  }
  TIntfRef(const TIntfRef& other) noexcept : TIntfRef(other.p_) {}
  TIntfRef(TIntfRef&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  template <class U>
  requires std::is_convertible_v<U*, T*> TIntfRef(const TIntfRef<U>& other)
  noexcept : TIntfRef(static_cast<T*>(other.get())) {}
  ~TIntfRef() { Clear(); }

  TIntfRef& operator=(TIntfRef other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  TIntfRef& operator=(std::nullptr_t) noexcept {
    Clear();
    return *this;
  }

  // Takes over a reference that has already been counted for the caller.
  static TIntfRef Adopt(T* intf) noexcept {
    TIntfRef r;
    r.p_ = intf;
    return r;
  }

  // Releases the reference; the field reads empty before the release runs.
  void Clear() noexcept {
    if (T* p = std::exchange(p_, nullptr))
      p->_Release();
  }

  T* get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  T& operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }

  friend bool operator==(const TIntfRef& a, const TIntfRef& b) noexcept { return a.p_ == b.p_; }
  friend bool operator==(const TIntfRef& a, std::nullptr_t) noexcept { return a.p_ == nullptr; }

 private:
  T* p_ = nullptr;
};

// Asks `object` for interface T. On success fills `target` and returns true; on failure leaves
// `target` empty and returns false. An empty object answers no query.
template <class T, class U>
requires std::is_base_of_v<IInterface, U>
bool Supports(U* object, TIntfRef<T>& target) {
  target.Clear();
  void* found = nullptr;
  if (object == nullptr || !static_cast<IInterface*>(object)->QueryInterface(T::IID, &found) ||
      found == nullptr)
    return false;
  target = TIntfRef<T>::Adopt(static_cast<T*>(found));
  return true;
}

template <class T, class U>
bool Supports(const TIntfRef<U>& object, TIntfRef<T>& target) {
  return Supports(object.get(), target);
}

// The same query asked of an object (a plugin object handed to the host, for instance).
template <class T>
bool Supports(TObject* object, TIntfRef<T>& target) {
  target.Clear();
  void* found = nullptr;
  if (object == nullptr || !object->GetInterface(T::IID, &found) || found == nullptr)
    return false;
  target = TIntfRef<T>::Adopt(static_cast<T*>(found));
  return true;
}

}  // namespace VxPluginCore

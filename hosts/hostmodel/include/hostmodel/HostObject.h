// The host's side of its objects: reference counting with an account of the references the host
// holds itself, and the hook through which every call a plugin makes on a host object is seen
// (journalled, traced, answered with an injected fault) before the host acts on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "sdk/VxPluginCore.h"

namespace quarnel::hostmodel {

using VxPluginCore::IInterface;
using VxPluginCore::TGUID;
using VxPluginCore::TIntfRef;
using VxPluginCore::TMethod;
using VxPluginCore::TOperationId;
using VxPluginCore::UnicodeString;

class THost;
class TCar;

// One argument of a call, kept as it was passed so that a journal can render it and a check can
// compare it.
struct TObjectLabel {
  std::string Label;
  friend bool operator==(const TObjectLabel&, const TObjectLabel&) = default;
};
using TCallArg = std::variant<std::int64_t, double, float, UnicodeString, TMethod,
                              std::vector<TMethod>, TObjectLabel>;
using TCallArgs = std::vector<TCallArg>;

// A call from a plugin into the host.
struct TCall {
  TOperationId Operation;   // IVxRibbon::Op::AddTab, Vxgltext::Op::VxTextOut, ...
  std::string_view Target;  // the object's label: "ribbon", "car(7)"
  TCallArgs Args;
};

// What the host does with a call a monitor has seen.
enum class TCallFailure : std::uint8_t {
  None,   // act normally
  Empty,  // yield an empty reference (operations that return one; others act normally)
  Throw,  // raise EHostFault instead of acting
};

class EHostFault : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Sees every call a plugin makes on the host and every event the host delivers to a plugin.
class IHostMonitor {
 public:
  virtual TCallFailure OnCall(const TCall& call) = 0;
  // `Event` names the delivery ("HostEvent", "OnCalculateDrivingInputs", ...).
  virtual void OnDelivery(std::string_view Event, const TCallArgs& Args) = 0;
  // Whether the monitor is to be shown calls of `Operation` now. One it is not shown is neither
  // built nor reported, and the host acts on it as if the monitor had answered TCallFailure::None:
  // a monitor that watches nothing for the moment costs nothing per call.
  virtual bool SeesCall(TOperationId) const { return true; }
  // Whether it is to be shown the host's deliveries now; those it is not are not built.
  virtual bool SeesDeliveries() const { return true; }

 protected:
  ~IHostMonitor() = default;
};

// Base of every object the host hands out as an interface. Counts references, and separately
// those the host holds itself, so that an audit can tell what a plugin still holds.
class THostObject {
 public:
  THostObject(const THostObject&) = delete;
  THostObject& operator=(const THostObject&) = delete;

  const std::string& Label() const { return label_; }
  THost& Host() const { return host_; }
  std::int32_t RefCount() const { return refs_; }
  std::int32_t HostRefs() const { return hostRefs_; }
  // References held by anyone but the host: what a plugin holds.
  std::int32_t ForeignRefs() const { return refs_ - hostRefs_; }

  // Host-side counting (see THeld).
  void AddHostRef() {
    ++refs_;
    ++hostRefs_;
  }
  void ReleaseHostRef() {
    --hostRefs_;
    ReleaseRef();
  }
  // Counts `delta` references already taken (through an interface reference the host keeps in
  // a slot of its own) as the host's.
  void AdjustHostRefs(std::int32_t delta) { hostRefs_ += delta; }

  // The vehicle this object is, if it is one: cheaper than a cast for the host's own walks.
  virtual const TCar* AsCar() const { return nullptr; }

 protected:
  THostObject(THost& host, std::string label);
  virtual ~THostObject();

  std::int32_t AddRef() { return ++refs_; }
  std::int32_t ReleaseRef() {
    std::int32_t left = --refs_;
    if (left == 0)
      delete this;
    return left;
  }

  // Lets the monitor see a call; throws EHostFault when it says so. `args` builds the arguments
  // only when a monitor is attached.
  template <class MakeArgs>
  TCallFailure Enter(TOperationId operation, MakeArgs&& args) {
    IHostMonitor* monitor = Monitor(operation);
    if (!monitor)
      return TCallFailure::None;
    return Report(*monitor, operation, args());
  }
  TCallFailure Enter(TOperationId operation) {
    return Enter(operation, [] { return TCallArgs{}; });
  }
  // Lets the monitor see an interface query; a fault makes the object refuse it.
  bool QueryRefused(const TGUID& iid) noexcept;

 private:
  // The host's monitor if it is to see `operation` (THost is complete only in Host.h), and the
  // call shown to it.
  IHostMonitor* Monitor(TOperationId operation) const;
  TCallFailure Report(IHostMonitor& monitor, TOperationId operation, TCallArgs args) const;

  friend class THost;

  THost& host_;
  std::string label_;
  std::int32_t refs_ = 0;
  std::int32_t hostRefs_ = 0;
  std::size_t registryIndex_ = 0;  // the object's place in the host's registry
};

// Implements IInterface for a host object that offers `Interfaces`. A query for IVxObject reaches
// any of them derived from it.
template <class... Interfaces>
class THostObjectWith : public THostObject, public Interfaces... {
 public:
  bool QueryInterface(const TGUID& iid, void** object) noexcept override {
    void* found = nullptr;
    if (QueryRefused(iid)) {
      *object = nullptr;
      return false;
    }
    ((found == nullptr && Matches<Interfaces>(iid) && (found = static_cast<Interfaces*>(this))) ||
     ...);
    *object = found;
    if (found)
      AddRef();
    return found != nullptr;
  }
  std::int32_t _AddRef() noexcept override { return AddRef(); }
  std::int32_t _Release() noexcept override { return ReleaseRef(); }

 protected:
  using THostObject::THostObject;

 private:
  template <class I>
  static bool Matches(const TGUID& iid) {
    if (iid == I::IID || iid == IInterface::IID)
      return true;
    if constexpr (std::is_base_of_v<VxPluginCore::IVxObject, I>)
      return iid == VxPluginCore::IVxObject::IID;
    return false;
  }
};

// A reference the host holds to one of its own objects. Counted as a host reference, so that
// the audit does not take it for a plugin's.
template <class T>
class THeld {
 public:
  THeld() = default;
  explicit THeld(T* object) : p_(object) {
    if (p_)
      p_->AddHostRef();
  }
  THeld(const THeld& other) : THeld(other.p_) {}
  THeld(THeld&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  THeld& operator=(THeld other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~THeld() { Clear(); }
  void Clear() {
    if (T* p = std::exchange(p_, nullptr))
      p->ReleaseHostRef();
  }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// Makes a new host object held by the host.
template <class T, class... Args>
THeld<T> MakeHeld(Args&&... args) {
  return THeld<T>(new T(std::forward<Args>(args)...));
}

// A counted interface reference to a host object, as handed to a plugin.
template <class I, class T>
TIntfRef<I> Hand(T* object) {
  return TIntfRef<I>(static_cast<I*>(object));
}
template <class I, class T>
TIntfRef<I> Hand(const THeld<T>& object) {
  return Hand<I>(object.get());
}

// "IVxCarInstance" for the identifiers of the host interface, the GUID's text otherwise.
std::string InterfaceName(const TGUID& iid);

inline UnicodeString Widen(std::string_view ascii) {
  return UnicodeString(ascii.begin(), ascii.end());
}

// Arguments of a call, in the form monitors see them.
inline TCallArg Arg(std::int64_t v) {
  return v;
}
inline TCallArg Arg(double v) {
  return v;
}
inline TCallArg Arg(float v) {
  return v;
}
inline TCallArg Arg(const UnicodeString& v) {
  return v;
}
inline TCallArg Arg(const TMethod& v) {
  return v;
}
inline TCallArg Arg(const std::vector<TMethod>& v) {
  return v;
}
inline TCallArg Arg(const THostObject* object) {
  return TObjectLabel{object ? object->Label() : std::string("nil")};
}

}  // namespace quarnel::hostmodel

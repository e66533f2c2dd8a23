// The platform's basic types: GUIDs, strings, the object base class with its construction hooks,
// and the owning pointer that frees an object through those hooks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "VxApi.h"

namespace VxPluginCore {

// Every caption, name and overlay line the host and its plugins exchange is UTF-16.
using UnicodeString = std::u16string;

struct TGUID {
  std::uint32_t D1 = 0;
  std::uint16_t D2 = 0;
  std::uint16_t D3 = 0;
  std::uint8_t D4[8] = {};

  friend constexpr bool operator==(const TGUID&, const TGUID&) = default;
};

namespace detail {
consteval std::uint32_t HexDigit(char c) {
  if (c >= '0' && c <= '9')
    return static_cast<std::uint32_t>(c - '0');
  if (c >= 'A' && c <= 'F')
    return static_cast<std::uint32_t>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f')
    return static_cast<std::uint32_t>(c - 'a' + 10);
  throw "not a hexadecimal digit";  // a compile-time error: consteval cannot throw
}
consteval std::uint32_t Hex(const char* s, int digits) {
  std::uint32_t v = 0;
  for (int i = 0; i < digits; ++i)
    v = v * 16 + HexDigit(s[i]);
  return v;
}
}  // namespace detail

// Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" at compile time.
template <std::size_t N>
consteval TGUID MakeGUID(const char (&s)[N]) {
  static_assert(N == 39, "a GUID is written as {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}");
  if (s[0] != '{' || s[9] != '-' || s[14] != '-' || s[19] != '-' || s[24] != '-' || s[37] != '}')
    throw "malformed GUID";
  TGUID g;
  g.D1 = detail::Hex(s + 1, 8);
  g.D2 = static_cast<std::uint16_t>(detail::Hex(s + 10, 4));
  g.D3 = static_cast<std::uint16_t>(detail::Hex(s + 15, 4));
  g.D4[0] = static_cast<std::uint8_t>(detail::Hex(s + 20, 2));
  g.D4[1] = static_cast<std::uint8_t>(detail::Hex(s + 22, 2));
  for (int i = 0; i < 6; ++i)
    g.D4[2 + i] = static_cast<std::uint8_t>(detail::Hex(s + 25 + 2 * i, 2));
  return g;
}

// Base of every object that is created and freed as a whole: plugin objects, forms, controls.
// Create() runs AfterConstruction once the object is fully built; freeing runs BeforeDestruction
// before anything is torn down.
class VX_API TObject {
 public:
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject();

  virtual void AfterConstruction();
  virtual void BeforeDestruction();

  // Asks the object for one of the interfaces it implements. On success stores the interface
  // with one reference added and returns true; otherwise stores null and returns false.
  virtual bool GetInterface(const TGUID& iid, void** object) noexcept;

 protected:
  // The platform keeps account of every object alive (see platform/LiveObjects.h).
  TObject();
};

// Frees an object the way the platform does: tear-down hook first, then the storage.
struct TObjectFree {
  void operator()(TObject* object) const noexcept {
    object->BeforeDestruction();
    delete object;
  }
};

// Owning pointer to a TObject. Clearing it (reset, assignment, destruction) frees the object.
// For objects whose tear-down cannot fail: use FreeAndNil for the others.
template <class T>
using TOwned = std::unique_ptr<T, TObjectFree>;

// A package-level variable that owns one object. It is constant-initialised and has no
// destructor, so that a module's finalisation does no work with it: a host that unmaps the
// library, or exits, without unloading the package reaches none of the object (which is then
// simply not freed). The package fills it from Create and empties it with FreeAndNil.
template <class T>
class TPackageOwned {
 public:
  constexpr TPackageOwned() noexcept = default;
  TPackageOwned(const TPackageOwned&) = delete;
  TPackageOwned& operator=(const TPackageOwned&) = delete;

  // Takes over a newly created object; the variable must be empty.
  TPackageOwned& operator=(TOwned<T> object) noexcept {
    p_ = object.release();
    return *this;
  }
  // Empties the variable and hands its object (if any) to the caller, still alive.
  T* Release() noexcept { return std::exchange(p_, nullptr); }

  T* get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// Builds a T and runs its AfterConstruction. If start-up fails, the object's tear-down runs so
// that whatever start-up had already set up is withdrawn, and the start-up error passes on. The
// storage is freed only when that tear-down completes: a tear-down that throws left something
// in the host bound to the object, which therefore stays alive (its class keeps account of it).
template <class T, class... Args>
TOwned<T> Create(Args&&... args) {
  std::unique_ptr<T> built(new T(std::forward<Args>(args)...));
  try {
    built->AfterConstruction();
  } catch (...) {
    try {
      built->BeforeDestruction();
    } catch (...) {
      static_cast<void>(built.release());  // still bound in the host: not freed
    }
    throw;  // the start-up error is the one the caller needs to see
  }
  return TOwned<T>(built.release());
}

// Empties the variable first, then runs the object's tear-down, so that it already sees the
// variable empty, and frees the storage once the tear-down has completed. When the tear-down
// throws, the error passes on and the object is not freed: the host may still hold what could
// not be withdrawn, and must reach a live object (its class keeps account of it).
namespace detail {
template <class T>
void FreeAfterTearDown(T* released) {
  std::unique_ptr<T> object(released);
  if (!object)
    return;
  try {
    object->BeforeDestruction();
  } catch (...) {
    static_cast<void>(object.release());
    throw;
  }
}
}  // namespace detail

template <class T>
void FreeAndNil(TOwned<T>& variable) {
  detail::FreeAfterTearDown(variable.release());
}
template <class T>
void FreeAndNil(TPackageOwned<T>& variable) {
  detail::FreeAfterTearDown(variable.Release());
}
// Frees an object that no variable owns any more, by the same rule.
template <class T>
void Free(T* object) {
  detail::FreeAfterTearDown(object);
}

}  // namespace VxPluginCore

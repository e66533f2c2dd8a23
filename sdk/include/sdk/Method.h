// TMethod: the method reference every callback between host and plugin travels as. It is a pair
// of a code pointer and the object the code runs on, so a host can store it, compare it against a
// later withdrawal and call it, without knowing the plugin's classes.
#pragma once

#include <type_traits>
#include <utility>

#include "System.h"

namespace VxPluginCore {

namespace detail {
template <class Sig>
struct TMethodSignature;

template <class R, class... A>
struct TMethodSignature<R(A...)> {
  using Thunk = R (*)(void*, A...);

  // One thunk per bound member function: the same member always yields the same code pointer.
  template <auto Member, class C>
  static R Call(void* data, A... args) {
    C* self = static_cast<C*>(static_cast<TObject*>(data));
    return (self->*Member)(std::forward<A>(args)...);
  }

  template <class M>
  struct Matches : std::false_type {};
  template <class C>
  struct Matches<R (C::*)(A...)> : std::true_type {};
  template <class C>
  struct Matches<R (C::*)(A...) noexcept> : std::true_type {};
};
}  // namespace detail

struct TMethod {
  using TCode = void (*)();

  TCode Code = nullptr;
  void* Data = nullptr;

  constexpr bool IsEmpty() const noexcept { return Code == nullptr && Data == nullptr; }
  friend constexpr bool operator==(const TMethod&, const TMethod&) = default;

  // The object the method runs on, as the object the host was handed.
  TObject* Object() const noexcept { return static_cast<TObject*>(Data); }

  // Binds member function `Member`, whose signature must be exactly `Sig`, to `object`. Binding
  // the same member to the same object always gives an equal pair.
  template <class Sig, auto Member, class C>
  static TMethod Bind(C* object) noexcept {
    static_assert(std::is_base_of_v<TObject, C>, "methods are bound to objects (TObject)");
    static_assert(detail::TMethodSignature<Sig>::template Matches<decltype(Member)>::value,
                  "the member function does not have the handler's signature");
    typename detail::TMethodSignature<Sig>::Thunk thunk =
        &detail::TMethodSignature<Sig>::template Call<Member, C>;
    return TMethod{reinterpret_cast<TCode>(thunk),
                   static_cast<void*>(static_cast<TObject*>(object))};
  }

  // Calls the method as a handler of signature `Sig`. The caller makes sure the method was bound
  // with that signature: each host slot documents the one it takes. An empty method is not called.
  template <class Sig, class... A>
  auto Invoke(A&&... args) const {
    auto thunk = reinterpret_cast<typename detail::TMethodSignature<Sig>::Thunk>(Code);
    return thunk(Data, std::forward<A>(args)...);
  }
};

}  // namespace VxPluginCore

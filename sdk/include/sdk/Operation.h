// TOperationId: one operation of the plugin interface, named the way hosts name it: the name of
// the interface (or module) it belongs to and its own. Each SDK header declares the identifiers of
// its operations beside them, in a struct `Op` (IVxRibbon::Op::AddTab, Vxgltext::Op::VxTextOut),
// so that a host that journals, traces or fails calls by operation uses typed constants, and a
// misspelt operation does not compile.
#pragma once

#include <compare>
#include <string>
#include <string_view>

namespace VxPluginCore {

class TOperationId;

namespace detail {
consteval TOperationId DeclareOperation(std::string_view scope, std::string_view name);
}  // namespace detail

class TOperationId {
 public:
  // "IVxRibbon", or the module of a free function: "Vxgltext", "Gl".
  constexpr std::string_view Interface() const noexcept { return interface_; }
  // "AddTab".
  constexpr std::string_view Name() const noexcept { return name_; }
  // "IVxRibbon.AddTab".
  std::string Text() const {
    std::string text(interface_);
    text += '.';
    text += name_;
    return text;
  }

  friend constexpr bool operator==(const TOperationId&, const TOperationId&) = default;
  // Orders as Text() does (names are identifiers, which sort after the '.').
  friend constexpr std::strong_ordering operator<=>(const TOperationId&,
                                                    const TOperationId&) = default;
  template <class Stream>
  friend Stream& operator<<(Stream& out, const TOperationId& id) {
    out << id.interface_ << '.' << id.name_;
    return out;
  }

 private:
  constexpr TOperationId(std::string_view scope, std::string_view name) noexcept
      : interface_(scope), name_(name) {}
  friend consteval TOperationId detail::DeclareOperation(std::string_view, std::string_view);

  std::string_view interface_;
  std::string_view name_;
};

namespace detail {
consteval TOperationId DeclareOperation(std::string_view scope, std::string_view name) {
  return TOperationId(scope, name);
}
}  // namespace detail

}  // namespace VxPluginCore

// Inside `struct Interface::Op`: the identifier of the interface's member function `Operation`,
// named after it (the interface's name is its IName).
#define VX_OPERATION(Interface, Operation)                  \
  static_assert(sizeof(&Interface::Operation) != 0);        \
  static constexpr ::VxPluginCore::TOperationId Operation = \
      ::VxPluginCore::detail::DeclareOperation(Interface::IName, #Operation)

// Inside `struct Op` of namespace `Module`: the identifier of the module's function (or function
// variable) `Operation` (the module's name is its ModuleName).
#define VX_MODULE_OPERATION(Module, Operation)              \
  static_assert(sizeof(&Module::Operation) != 0);           \
  static constexpr ::VxPluginCore::TOperationId Operation = \
      ::VxPluginCore::detail::DeclareOperation(Module::ModuleName, #Operation)

// The visual components plugins place in the host's user interface: a control base, the bitmap
// button and the form that carries controls, created from a stored description in the module.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Method.h"
#include "Resources.h"
#include "System.h"

namespace Vcl {

using VxPluginCore::TMethod;
using VxPluginCore::TObject;
using VxPluginCore::UnicodeString;

// A click handler: the sender is the control that was clicked.
using TNotifyEvent = void(TObject* Sender);

using TColor = std::int32_t;
inline constexpr TColor clWindowText = static_cast<TColor>(0xFF000008);
inline constexpr TColor clBtnFace = static_cast<TColor>(0xFF00000F);
inline constexpr std::uint8_t DEFAULT_CHARSET = 1;

class VX_API TControl : public TObject {
 public:
  ~TControl() override;

  UnicodeString Name;
  std::int32_t Left = 0;
  std::int32_t Top = 0;
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  UnicodeString Caption;
  bool Enabled = true;
  bool Visible = false;
  std::int32_t TabOrder = -1;
  // Handler of type TNotifyEvent; empty when nothing is attached.
  TMethod OnClick;

  // What a mouse click does: runs OnClick with the control as sender, only while enabled.
  // Returns whether the handler ran.
  bool Click();
};

class VX_API TBitBtn : public TControl {
 public:
  ~TBitBtn() override;
};

struct TFont {
  std::uint8_t Charset = DEFAULT_CHARSET;
  TColor Color = clWindowText;
  std::int32_t Height = 0;
  UnicodeString Name;
  std::uint8_t Style = 0;  // set of font styles, bit n for style n
};

class VX_API TForm : public TControl {
 public:
  ~TForm() override;

  std::int32_t ClientHeight = 0;
  std::int32_t ClientWidth = 0;
  TColor Color = clBtnFace;
  TFont Font;
  bool OldCreateOrder = false;
  std::int32_t PixelsPerInch = 96;
  std::int32_t TextHeight = 0;

  // The controls the form owns, in the order its description lists them.
  std::span<const std::unique_ptr<TControl>> Controls() const { return controls_; }

 private:
  friend class TFormLoader;
  std::vector<std::unique_ptr<TControl>> controls_;
};

// A stored description that cannot be read: names the line and what is wrong with it.
class VX_API EReadError : public std::runtime_error {
 public:
  EReadError(int line, const std::string& what);
  ~EReadError() override;
  int Line() const noexcept { return line_; }

 private:
  int line_;
};

// A published member of a form class: a component of the stored description with this name and
// class is stored through Assign.
struct TPublishedField {
  std::string_view Name;
  std::string_view ClassName;
  void (*Assign)(TForm& form, TControl& component);
};

// Reads the stored description `text` into `form`: the root object must be of class
// `formClass`, and every component must match one of `published` and every one of those must be
// present. Either the whole form is built or it is left untouched and EReadError is thrown.
VX_API void ReadForm(TForm& form, std::string_view text, std::string_view formClass,
                     std::span<const TPublishedField> published);

// The raw-data resource of the form class: the class name in capitals.
VX_API std::u16string FormResourceName(std::string_view formClass);

// Creates a form of class F, with no owner, from its stored description: the raw-data resource
// named after F's class in `module`. F names its class in F::ClassName and lists its published
// components in F::Published. The form is not shown.
template <class F>
VxPluginCore::TOwned<F> CreateForm(VxPluginCore::TModuleHandle module) {
  auto form = VxPluginCore::Create<F>();
  auto data = VxPluginCore::FindResourceData(module, FormResourceName(F::ClassName));
  if (data.empty())
    throw EReadError(0, "no stored description " + std::string(F::ClassName) + " in the module");
  ReadForm(*form, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()),
           F::ClassName, F::Published);
  return form;
}

}  // namespace Vcl

/*
 * Runs a control's click handler when it is enabled and has one, and supplies the error text and
 * resource names for stored forms.
 */
#include "sdk/VclControls.h"

namespace Vcl {

TControl::~TControl() = default;

bool TControl::Click() {
  if (!Enabled || OnClick.IsEmpty())
    return false;
  OnClick.Invoke<TNotifyEvent>(static_cast<TObject*>(this));
  return true;
}

TBitBtn::~TBitBtn() = default;
TForm::~TForm() = default;

EReadError::EReadError(int line, const std::string& what)
    : std::runtime_error(line > 0 ? "line " + std::to_string(line) + ": " + what : what),
      line_(line) {}
EReadError::~EReadError() = default;

std::u16string FormResourceName(std::string_view formClass) {
  std::u16string name;
  for (char c : formClass)
    name.push_back(static_cast<char16_t>(c >= 'a' && c <= 'z' ? c - 32 : c));
  return name;
}

}  // namespace Vcl

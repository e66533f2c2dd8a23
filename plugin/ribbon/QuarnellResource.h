// The resource form that carries the plugin's ribbon button. It is never shown: the button is
// hosted by the plugin's ribbon group.
#pragma once

#include <string_view>

#include "sdk/VclControls.h"

namespace Quarnel {

class TFormQuarnellResource : public Vcl::TForm {
 public:
  static constexpr std::string_view ClassName = "TFormQuarnellResource";
  static const Vcl::TPublishedField Published[1];

  Vcl::TBitBtn* buttonQuarnel = nullptr;
};

// The form, owned from CreateRibbons to FreeRibbons; empty otherwise.
extern VxPluginCore::TPackageOwned<TFormQuarnellResource> FormQuarnellResource;

}  // namespace Quarnel

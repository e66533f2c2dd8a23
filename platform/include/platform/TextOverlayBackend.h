// The host side of the text overlay: the running host installs the backend that the nine
// Vxgltext functions forward to (a renderer, a recorder). With none installed they do nothing.
#pragma once

#include <cstdint>

#include "sdk/Vxgltext.h"

namespace Vxgltext {

class ITextOverlayBackend {
 public:
  virtual void ResetSettings() = 0;
  virtual void SetFontName(const UnicodeString& Name) = 0;
  virtual void SetFontSize(std::int32_t Size) = 0;
  virtual void SetFontColor(TVxColor Colour) = 0;
  virtual void Begin2DMode(std::int32_t Width, std::int32_t Height) = 0;
  virtual void SetAlignment(alignmentType Alignment) = 0;
  virtual void StartFrom(double X, double Y) = 0;
  virtual void Out(const UnicodeString& Text) = 0;
  virtual void End2DMode() = 0;

 protected:
  ~ITextOverlayBackend() = default;
};

// Installs `backend` (null: none) and returns the one installed before.
VX_API ITextOverlayBackend* SetTextOverlayBackend(ITextOverlayBackend* backend);

}  // namespace Vxgltext

// The library baseline's handler classes, shared by the two sources of the library: the bodies
// (LibraryBaselineHandlers.cpp) are kept apart from where they are bound
// (LibraryBaselineEntry.cpp) so that the thunk cannot inline them, as with the plugin's.
#pragma once

#include <cstdint>

#include "sdk/VxPluginCore.h"

namespace quarnel::bench::library_baseline {

using VxPluginCore::IInterface;
using VxPluginCore::IVxObject;
using VxPluginCore::IVxOpenGLPlugin;
using VxPluginCore::TGUID;
using VxPluginCore::TLogInstanceIdInformation;
using VxPluginCore::TObject;
using VxPluginCore::TShiftState;
using VxPluginCore::ViewType;

class TEmptyHandlers final : public TObject {
 public:
  void OnCalculateDrivingInputs(double Time, float& Accelerator, float& Brake, float& Third,
                                float& Fourth);
  void OnKey(TObject* Sender, std::uint16_t& Key, TShiftState Shift);
  void OnLog(double Time, IVxObject* Object, const TLogInstanceIdInformation& Information);
};

class TEmptyOpenGLPlugin final : public IVxOpenGLPlugin {
 public:
  bool QueryInterface(const TGUID& iid, void** object) noexcept override;
  std::int32_t _AddRef() noexcept override { return -1; }
  std::int32_t _Release() noexcept override { return -1; }
  void PaintScene(VxPluginControls::TVxOpenGL* View, ViewType Kind) override;
  void PaintHUD(VxPluginControls::TVxOpenGL* View, ViewType Kind) override;
  void SetupCamera(VxPluginControls::TVxOpenGL* View, ViewType Kind) override;
};

}  // namespace quarnel::bench::library_baseline

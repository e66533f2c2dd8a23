// The one installation of a host into the platform: for as long as it lives, the platform's
// ApplicationServices slot holds the host's services, the text overlay forwards to the host's
// overlay backend and the GL functions to the host's GL; it puts back what was there before.
// Every overlay and GL call a plugin makes passes the host's monitor first, as every other call
// a plugin makes on the host does, and may be made to throw there.
#pragma once

#include <cstdint>
#include <string_view>

#include "hostmodel/Host.h"
#include "platform/TextOverlayBackend.h"
#include "sdk/Gl.h"
#include "sdk/Interface.h"

namespace quarnel::hostmodel {

// The host's GL, for the two capability switches a plugin may make.
class IGlBackend {
 public:
  virtual void Enable(Gl::GLenum Capability) = 0;
  virtual void Disable(Gl::GLenum Capability) = 0;

 protected:
  ~IGlBackend() = default;
};

struct TInstallOptions {
  // False: the ApplicationServices slot stays empty, as in a host that offers plugins no services.
  bool Services = true;
  // What draws the overlay and takes the GL calls; null: nothing (the calls still pass the
  // monitor).
  Vxgltext::ITextOverlayBackend* TextOverlay = nullptr;
  IGlBackend* Gl = nullptr;
};

// One at a time: the platform's slots are process-wide.
class THostInstallation final : private Vxgltext::ITextOverlayBackend {
 public:
  explicit THostInstallation(THost& host, TInstallOptions options = {});
  ~THostInstallation();
  THostInstallation(const THostInstallation&) = delete;
  THostInstallation& operator=(const THostInstallation&) = delete;

  // The installation the platform forwards to now, or null.
  static THostInstallation* Current();

 private:
  void ResetSettings() override;
  void SetFontName(const VxPluginCore::UnicodeString& Name) override;
  void SetFontSize(std::int32_t Size) override;
  void SetFontColor(Vxgltext::TVxColor Colour) override;
  void Begin2DMode(std::int32_t Width, std::int32_t Height) override;
  void SetAlignment(Vxgltext::alignmentType Alignment) override;
  void StartFrom(double X, double Y) override;
  void Out(const VxPluginCore::UnicodeString& Text) override;
  void End2DMode() override;
  static void GlEnable(Gl::GLenum Capability);
  static void GlDisable(Gl::GLenum Capability);

  // Shows the call to the host's monitor; throws EHostFault when the monitor says so.
  template <class MakeArgs>
  void Pass(VxPluginCore::TOperationId Operation, MakeArgs&& Args) const;

  THost& host_;
  TInstallOptions options_;
  VxPluginCore::TIntfRef<VxPluginCore::IInterface> previousServices_;
  Vxgltext::ITextOverlayBackend* previousText_ = nullptr;
  Gl::TglCapability previousEnable_ = nullptr;
  Gl::TglCapability previousDisable_ = nullptr;
  THostInstallation* previousInstallation_ = nullptr;
};

}  // namespace quarnel::hostmodel

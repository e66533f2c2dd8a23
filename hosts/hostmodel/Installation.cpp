#include "hostmodel/Installation.h"

#include <utility>

#include "sdk/VxPluginCore.h"

namespace quarnel::hostmodel {
namespace {

// The GL functions are plain function variables: they reach the installation through this.
THostInstallation* g_installed = nullptr;

constexpr std::string_view kText = "Vxgltext";
constexpr std::string_view kGl = "Gl";

}  // namespace

THostInstallation::THostInstallation(THost& host, TInstallOptions options)
    : host_(host), options_(options), previousInstallation_(g_installed) {
  previousServices_ = std::move(VxPluginCore::ApplicationServices);
  if (options_.Services) {
    VxPluginCore::ApplicationServices = Hand<VxPluginCore::IInterface>(
        static_cast<VxPluginCore::IVxApplicationServices*>(&host_.Services()));
    host_.Services().AdjustHostRefs(+1);
  }
  previousText_ = Vxgltext::SetTextOverlayBackend(this);
  previousEnable_ = std::exchange(Gl::glEnable, &GlEnable);
  previousDisable_ = std::exchange(Gl::glDisable, &GlDisable);
  g_installed = this;
}

THostInstallation::~THostInstallation() {
  g_installed = previousInstallation_;
  Gl::glEnable = previousEnable_;
  Gl::glDisable = previousDisable_;
  Vxgltext::SetTextOverlayBackend(previousText_);
  VxPluginCore::ApplicationServices = std::move(previousServices_);
  if (options_.Services)
    host_.Services().AdjustHostRefs(-1);
}

THostInstallation* THostInstallation::Current() {
  return g_installed;
}

template <class MakeArgs>
void THostInstallation::Pass(std::string_view Interface, std::string_view Operation,
                             MakeArgs&& Args) const {
  // Without a monitor nothing is built: a host that watches nothing pays nothing per call.
  IHostMonitor* monitor = host_.Monitor();
  if (!monitor)
    return;
  if (monitor->OnCall(TCall{Interface, Operation, Interface, Args()}) == TFault::Throw)
    throw EHostFault(std::string(Interface) + "." + std::string(Operation) + " failed");
}

// ---- Text overlay ------------------------------------------------------------------------------

void THostInstallation::ResetSettings() {
  Pass(kText, "VxTextResetSettings", [] { return TCallArgs{}; });
  if (options_.TextOverlay)
    options_.TextOverlay->ResetSettings();
}
void THostInstallation::SetFontName(const VxPluginCore::UnicodeString& Name) {
  Pass(kText, "VxTextSetFontName", [&] { return TCallArgs{Arg(Name)}; });
  if (options_.TextOverlay)
    options_.TextOverlay->SetFontName(Name);
}
void THostInstallation::SetFontSize(std::int32_t Size) {
  Pass(kText, "VxTextSetFontSize", [&] { return TCallArgs{Arg(std::int64_t{Size})}; });
  if (options_.TextOverlay)
    options_.TextOverlay->SetFontSize(Size);
}
void THostInstallation::SetFontColor(Vxgltext::TVxColor Colour) {
  Pass(kText, "VxTextSetFontColor", [&] { return TCallArgs{Arg(std::int64_t{Colour})}; });
  if (options_.TextOverlay)
    options_.TextOverlay->SetFontColor(Colour);
}
void THostInstallation::Begin2DMode(std::int32_t Width, std::int32_t Height) {
  Pass(kText, "VxText2DModeBegin", [&] {
    return TCallArgs{Arg(std::int64_t{Width}), Arg(std::int64_t{Height})};
  });
  if (options_.TextOverlay)
    options_.TextOverlay->Begin2DMode(Width, Height);
}
void THostInstallation::SetAlignment(Vxgltext::alignmentType Alignment) {
  Pass(kText, "VxTextSetAlignment", [&] { return TCallArgs{Arg(std::int64_t{Alignment})}; });
  if (options_.TextOverlay)
    options_.TextOverlay->SetAlignment(Alignment);
}
void THostInstallation::StartFrom(double X, double Y) {
  Pass(kText, "VxTextStartFrom", [&] { return TCallArgs{Arg(X), Arg(Y)}; });
  if (options_.TextOverlay)
    options_.TextOverlay->StartFrom(X, Y);
}
void THostInstallation::Out(const VxPluginCore::UnicodeString& Text) {
  Pass(kText, "VxTextOut", [&] { return TCallArgs{Arg(Text)}; });
  if (options_.TextOverlay)
    options_.TextOverlay->Out(Text);
}
void THostInstallation::End2DMode() {
  Pass(kText, "VxText2DModeEnd", [] { return TCallArgs{}; });
  if (options_.TextOverlay)
    options_.TextOverlay->End2DMode();
}

// ---- GL ----------------------------------------------------------------------------------------

void THostInstallation::GlEnable(Gl::GLenum Capability) {
  if (!g_installed)
    return;
  g_installed->Pass(kGl, "glEnable", [&] { return TCallArgs{Arg(std::int64_t{Capability})}; });
  if (g_installed->options_.Gl)
    g_installed->options_.Gl->Enable(Capability);
}
void THostInstallation::GlDisable(Gl::GLenum Capability) {
  if (!g_installed)
    return;
  g_installed->Pass(kGl, "glDisable", [&] { return TCallArgs{Arg(std::int64_t{Capability})}; });
  if (g_installed->options_.Gl)
    g_installed->options_.Gl->Disable(Capability);
}

}  // namespace quarnel::hostmodel

/*
 * Makes a THost the one that the plugin-facing globals lead to: the ApplicationServices reference,
 * the text overlay backend and the glEnable and glDisable variables. The constructor saves the
 * previous values and the destructor puts them back, so installations can nest but must end in
 * reverse order. In between, an overlay or GL call goes first to the host's monitor through Pass
 * and then to the backend in options_, if there is one.
 */
#include "hostmodel/Installation.h"

#include <utility>

#include "sdk/VxPluginCore.h"

namespace quarnel::hostmodel {
namespace {

// The GL functions are plain function variables: they reach the installation through this.
THostInstallation* g_installed = nullptr;

using Text = Vxgltext::Op;
using GlOp = Gl::Op;

}  // namespace

THostInstallation::THostInstallation(THost& host, TInstallOptions options)
    : host_(host), options_(options), previousInstallation_(g_installed) {
  // Saved even when this installation offers no services, because the destructor restores it in
  // either case.
  previousServices_ = std::move(VxPluginCore::ApplicationServices);
  if (options_.Services) {
    VxPluginCore::ApplicationServices = Hand<VxPluginCore::IInterface>(
        static_cast<VxPluginCore::IVxApplicationServices*>(&host_.Services()));
    // Counts the reference now held by the global as one of the host's own, so that it is not
    // taken for a plugin's.
    host_.Services().AdjustHostRefs(+1);
  }
  previousText_ = Vxgltext::SetTextOverlayBackend(this);
  previousEnable_ = std::exchange(Gl::glEnable, &GlEnable);
  previousDisable_ = std::exchange(Gl::glDisable, &GlDisable);
  g_installed = this;
}

// With A installed and then B, ending B brings A back, and ending A brings back what was there
// before. Ended the other way round, B would restore pointers to an A that is gone. The host must
// still be alive here.
THostInstallation::~THostInstallation() {
  g_installed = previousInstallation_;
  Gl::glEnable = previousEnable_;
  Gl::glDisable = previousDisable_;
  Vxgltext::SetTextOverlayBackend(previousText_);
  // Lets go of the global's reference first; only then is the host's count lowered to match.
  VxPluginCore::ApplicationServices = std::move(previousServices_);
  if (options_.Services)
    host_.Services().AdjustHostRefs(-1);
}

THostInstallation* THostInstallation::Current() {
  return g_installed;
}

// Reports a call to the monitor before it is carried out. Args is a callable, run only when a
// monitor wants the call. On Throw the exception leaves the calling method too, so the backend
// does not see that call; other answers are ignored.
template <class MakeArgs>
void THostInstallation::Pass(VxPluginCore::TOperationId Operation, MakeArgs&& Args) const {
  // Without a monitor that sees the call nothing is built: a host that watches nothing pays
  // nothing per call.
  IHostMonitor* monitor = host_.CallMonitor(Operation);
  if (!monitor)
    return;
  // The module's calls are made on the module itself: their target is its name.
  if (monitor->OnCall(TCall{Operation, Operation.Interface(), Args()}) == TCallFailure::Throw)
    throw EHostFault(Operation.Text() + " failed");
}

// ---- Text overlay ------------------------------------------------------------------------------

void THostInstallation::ResetSettings() {
  Pass(Text::VxTextResetSettings, [] { return TCallArgs{}; });
  // Without a backend the call ends here, having only been reported. The other overlay methods
  // work the same way.
  if (options_.TextOverlay)
    options_.TextOverlay->ResetSettings();
}
void THostInstallation::SetFontName(const VxPluginCore::UnicodeString& Name) {
  Pass(Text::VxTextSetFontName, [&] { return TCallArgs{Arg(Name)}; });
  if (options_.TextOverlay)
    options_.TextOverlay->SetFontName(Name);
}
void THostInstallation::SetFontSize(std::int32_t Size) {
  Pass(Text::VxTextSetFontSize, [&] { return TCallArgs{Arg(std::int64_t{Size})}; });
  if (options_.TextOverlay)
    options_.TextOverlay->SetFontSize(Size);
}
void THostInstallation::SetFontColor(Vxgltext::TVxColor Colour) {
  Pass(Text::VxTextSetFontColor, [&] { return TCallArgs{Arg(std::int64_t{Colour})}; });
  if (options_.TextOverlay)
    options_.TextOverlay->SetFontColor(Colour);
}
void THostInstallation::Begin2DMode(std::int32_t Width, std::int32_t Height) {
  Pass(Text::VxText2DModeBegin, [&] {
    return TCallArgs{Arg(std::int64_t{Width}), Arg(std::int64_t{Height})};
  });
  if (options_.TextOverlay)
    options_.TextOverlay->Begin2DMode(Width, Height);
}
void THostInstallation::SetAlignment(Vxgltext::alignmentType Alignment) {
  Pass(Text::VxTextSetAlignment, [&] { return TCallArgs{Arg(std::int64_t{Alignment})}; });
  if (options_.TextOverlay)
    options_.TextOverlay->SetAlignment(Alignment);
}
void THostInstallation::StartFrom(double X, double Y) {
  Pass(Text::VxTextStartFrom, [&] { return TCallArgs{Arg(X), Arg(Y)}; });
  if (options_.TextOverlay)
    options_.TextOverlay->StartFrom(X, Y);
}
void THostInstallation::Out(const VxPluginCore::UnicodeString& Text) {
  // The parameter hides the alias Text, but a name before :: is not looked up among variables, so
  // Text::VxTextOut still means the operation while Arg(Text) takes the string.
  Pass(Text::VxTextOut, [&] { return TCallArgs{Arg(Text)}; });
  if (options_.TextOverlay)
    options_.TextOverlay->Out(Text);
}
void THostInstallation::End2DMode() {
  Pass(Text::VxText2DModeEnd, [] { return TCallArgs{}; });
  if (options_.TextOverlay)
    options_.TextOverlay->End2DMode();
}

// ---- GL ----------------------------------------------------------------------------------------

void THostInstallation::GlEnable(Gl::GLenum Capability) {
  // A caller may have kept a copy of the function pointer from an earlier installation, so a call
  // can arrive when none is in place. It then does nothing.
  if (!g_installed)
    return;
  g_installed->Pass(GlOp::glEnable, [&] { return TCallArgs{Arg(std::int64_t{Capability})}; });
  if (g_installed->options_.Gl)
    g_installed->options_.Gl->Enable(Capability);
}
void THostInstallation::GlDisable(Gl::GLenum Capability) {
  if (!g_installed)
    return;
  g_installed->Pass(GlOp::glDisable, [&] { return TCallArgs{Arg(std::int64_t{Capability})}; });
  if (g_installed->options_.Gl)
    g_installed->options_.Gl->Disable(Capability);
}

}  // namespace quarnel::hostmodel

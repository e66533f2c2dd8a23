// The key help drawn in red over the 3-D view while control mode is on: three lines, each in its
// own pass through the host's text overlay.
#include "QuarnelPluginMain.h"
#include "sdk/Gl.h"
#include "sdk/Vxgltext.h"

namespace Quarnel {
namespace {

using namespace Vxgltext;

// Built once: painting allocates nothing.
const UnicodeString kLine1 = u"\u2191:accelerate,\u2193:decelerate";
const UnicodeString kLine2 =
    u"\u2190/\u2192:slowly changing lanes to left/right,Q/W:quickly changing lanes to left/right";
const UnicodeString kLine3 =
    u"A/G:quickly shift to left/right,S/F:slowly shift to left/right,D\uFF1Areset";
const UnicodeString kFontName = u"MSP\u30B4\u30B7\u30C3\u30AF";

struct TLineSettings {
  std::int32_t FontSize;
  TVxColor FontColor;
  double LinesFromBottom;  // y = view height - font size * this
};

// One drawing pass. The two main-form references are held until the pass ends, also when a host
// call raises an error; the 2-D mode is left again before such an error passes on. With no main
// form or no view control the line is not drawn.
void DrawKeyHelpLine(const TIntfRef<IVxApplicationServices>& services, const UnicodeString& text,
                     const TLineSettings& line) {
  if (!services)
    return;
  TIntfRef<IVxMainForm> formForWidth = services->GetMainForm();
  Vcl::TControl* view = formForWidth ? formForWidth->GetViewControl() : nullptr;
  if (!view)
    return;
  const std::int32_t width = view->Width;
  // The height is read through a main form asked afresh, held beside the first: the host's order.
  TIntfRef<IVxMainForm> formForHeight = services->GetMainForm();
  view = formForHeight ? formForHeight->GetViewControl() : nullptr;
  if (!view)
    return;
  const std::int32_t height = view->Height;

  VxTextResetSettings();
  VxTextSetFontName(kFontName);
  VxTextSetFontSize(line.FontSize);
  VxTextSetFontColor(line.FontColor);
  VxText2DModeBegin(width, height);
  try {
    VxTextSetAlignment(alCenter);
    VxTextStartFrom(width * 0.5, height - line.FontSize * line.LinesFromBottom);
    VxTextOut(text);
  } catch (...) {
    try {
      VxText2DModeEnd();
    } catch (...) {
      // The first error is the one the host's painting code gets.
    }
    throw;
  }
  VxText2DModeEnd();
  Gl::glEnable(Gl::GL_LIGHTING);
  Gl::glDisable(Gl::GL_COLOR_MATERIAL);
}

}  // namespace

void TQuarnelPlugin::PaintScene(VxPluginControls::TVxOpenGL*, ViewType) {}

void TQuarnelPlugin::SetupCamera(VxPluginControls::TVxOpenGL*, ViewType) {}

void TQuarnelPlugin::PaintHUD(VxPluginControls::TVxOpenGL*, ViewType) {
  // Control off, the common case, is one test that falls through to the return. A torn-down
  // object never has control on (TearDown turns it off, and the click is gated), so the test also
  // keeps such an object from drawing.
  if (!p_doControl) [[likely]]
    return;
  DrawInfo(kLine1);
  DrawInfo1(kLine2);
  DrawInfo2(kLine3);
}

void TQuarnelPlugin::DrawInfo(const UnicodeString& Text) {
  static constexpr TLineSettings kLine{24, 255, 36.8};
  DrawKeyHelpLine(p_tarvikApplication, Text, kLine);
}

void TQuarnelPlugin::DrawInfo1(const UnicodeString& Text) {
  static constexpr TLineSettings kLine{24, 255, 35.0};
  DrawKeyHelpLine(p_tarvikApplication, Text, kLine);
}

void TQuarnelPlugin::DrawInfo2(const UnicodeString& Text) {
  static constexpr TLineSettings kLine{24, 255, 33.2};
  DrawKeyHelpLine(p_tarvikApplication, Text, kLine);
}

}  // namespace Quarnel

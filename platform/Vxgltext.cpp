/*
 * Forwards the text overlay calls to one backend pointer shared by the whole process. A call goes
 * straight through with its arguments unchanged, and without a backend it is dropped, not queued,
 * so settings made before one is installed do not reach it.
 */
#include "sdk/Vxgltext.h"

#include "platform/TextOverlayBackend.h"

namespace Vxgltext {
namespace {
ITextOverlayBackend* g_backend = nullptr;
}  // namespace

// The backend is not owned: the caller keeps it alive while installed, and can pass the returned
// pointer back later to restore the previous one.
ITextOverlayBackend* SetTextOverlayBackend(ITextOverlayBackend* backend) {
  ITextOverlayBackend* previous = g_backend;
  g_backend = backend;
  return previous;
}

void VxTextResetSettings() {
  if (g_backend)
    g_backend->ResetSettings();
}
void VxTextSetFontName(const UnicodeString& Name) {
  if (g_backend)
    g_backend->SetFontName(Name);
}
void VxTextSetFontSize(std::int32_t Size) {
  if (g_backend)
    g_backend->SetFontSize(Size);
}
void VxTextSetFontColor(TVxColor Colour) {
  if (g_backend)
    g_backend->SetFontColor(Colour);
}
void VxText2DModeBegin(std::int32_t Width, std::int32_t Height) {
  if (g_backend)
    g_backend->Begin2DMode(Width, Height);
}
void VxTextSetAlignment(alignmentType Alignment) {
  if (g_backend)
    g_backend->SetAlignment(Alignment);
}
void VxTextStartFrom(double X, double Y) {
  if (g_backend)
    g_backend->StartFrom(X, Y);
}
void VxTextOut(const UnicodeString& Text) {
  if (g_backend)
    g_backend->Out(Text);
}
void VxText2DModeEnd() {
  if (g_backend)
    g_backend->End2DMode();
}

}  // namespace Vxgltext

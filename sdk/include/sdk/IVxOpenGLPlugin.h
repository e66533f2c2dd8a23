// IVxOpenGLPlugin: the face through which the host paints a plugin into its 3-D views.
#pragma once

#include "Interface.h"
#include "VxOpenGL.h"

namespace VxPluginCore {

struct IVxOpenGLPlugin : IInterface {
  static constexpr TGUID IID = MakeGUID("{1D3034E3-5F10-4FE1-BFFF-6C9439A4250A}");

  // Draws into the scene, with the scene's camera and lighting.
  virtual void PaintScene(VxPluginControls::TVxOpenGL* View, ViewType Kind) = 0;
  // Draws over the finished scene (heads-up layer).
  virtual void PaintHUD(VxPluginControls::TVxOpenGL* View, ViewType Kind) = 0;
  // May adjust the view's camera before the scene is drawn.
  virtual void SetupCamera(VxPluginControls::TVxOpenGL* View, ViewType Kind) = 0;

 protected:
  ~IVxOpenGLPlugin() = default;
};

}  // namespace VxPluginCore

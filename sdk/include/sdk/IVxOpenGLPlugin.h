// IVxOpenGLPlugin: the face through which the host paints a plugin into its 3-D views. The plugin
// implements it; the host calls it for every view and frame, in the order SetupCamera,
// PaintScene, PaintHUD, on each object handed with AddPlugin and not yet removed. An error a
// paint call lets pass on ends that call; the host goes on painting the next frame.
#pragma once

#include "Interface.h"
#include "Operation.h"
#include "VxOpenGL.h"

namespace VxPluginCore {

struct IVxOpenGLPlugin : IInterface {
  static constexpr TGUID IID = MakeGUID("{1D3034E3-5F10-4FE1-BFFF-6C9439A4250A}");
  static constexpr std::string_view IName = "IVxOpenGLPlugin";

  // Draws into the scene, with the scene's camera and lighting.
  virtual void PaintScene(VxPluginControls::TVxOpenGL* View, ViewType Kind) = 0;
  // Draws over the finished scene (heads-up layer), through the text overlay (Vxgltext.h) and
  // the GL switches (Gl.h). A 2-D mode entered here is left again before the call returns or
  // lets an error pass on.
  virtual void PaintHUD(VxPluginControls::TVxOpenGL* View, ViewType Kind) = 0;
  // May adjust the view's camera before the scene is drawn.
  virtual void SetupCamera(VxPluginControls::TVxOpenGL* View, ViewType Kind) = 0;

  struct Op;

 protected:
  ~IVxOpenGLPlugin() = default;
};

// The operations' identifiers, as hosts name the paint passes they deliver.
struct IVxOpenGLPlugin::Op {
  VX_OPERATION(IVxOpenGLPlugin, PaintScene);
  VX_OPERATION(IVxOpenGLPlugin, PaintHUD);
  VX_OPERATION(IVxOpenGLPlugin, SetupCamera);
};

}  // namespace VxPluginCore

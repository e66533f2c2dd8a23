// TSamplePlugin: the whole sample plugin as one object. It puts a group with one button on the
// shared ribbon tab, counts the keys pressed (host event 32) and, while the button has it shown,
// draws the count over the 3-D view. When copying: rename the namespace and the class, and put
// your own handlers and fields in place of the key count.
#pragma once

#include <cstdint>

#include "Bindings.h"
#include "sdk/IVxOpenGLPlugin.h"
#include "sdk/VclControls.h"
#include "sdk/VxPluginCore.h"

namespace Sample {

using VxPluginCore::IVxApplicationServices;
using VxPluginCore::IVxOpenGLPlugin;
using VxPluginCore::TIntfRef;
using VxPluginCore::TMethod;
using VxPluginCore::TObject;
using VxPluginCore::TOwned;
using VxPluginCore::TShiftState;
using VxPluginCore::TVxPluginClassWith;
using VxPluginCore::ViewType;

// The host reaches the object's paint operations by querying it for IVxOpenGLPlugin, and its
// handlers through the method references it hands over, each bound to the object itself.
class TSamplePlugin final : public TVxPluginClassWith<IVxOpenGLPlugin> {
 public:
  // Start-up: the group and button, the key handler, then the object handed to the host. When a
  // host call throws, the platform runs the tear-down, which withdraws what start-up got through.
  void AfterConstruction() override;
  // Runs the tear-down: the undo of a failed start-up, or (after UnloadPlugin's) nothing left.
  void BeforeDestruction() override;

  // Hands the object to the host again (LoadPlugin on a loaded plugin).
  void HandOver();
  // UnloadPlugin's work: tears `plugin` down and frees it once nothing of it is bound in the
  // host; otherwise keeps it (alive, inert) for the next UnloadPlugin, which first tries again
  // what the kept objects left bound (FreeKept). The first error goes to `error`.
  static void FreeOrKeep(TSamplePlugin* plugin, TFirstError& error);
  static void FreeKept(TFirstError& error);

 private:
  void CreateGroup();
  void SubscribeKeys();
  // Makes every handler inert and withdraws every binding; a withdrawal that threw stays bound.
  void TearDown(TFirstError& error);

  // The handlers the host calls. Each does nothing once the tear-down has begun.
  void OnKeyDown(TObject* Sender, std::uint16_t& Key, TShiftState Shift);
  void OnButtonClick(TObject* Sender);
  void PaintScene(VxPluginControls::TVxOpenGL* View, ViewType Kind) override;
  void PaintHUD(VxPluginControls::TVxOpenGL* View, ViewType Kind) override;
  void SetupCamera(VxPluginControls::TVxOpenGL* View, ViewType Kind) override;

  TIntfRef<IVxApplicationServices> p_services;  // empty in a host that offers none
  TOwned<Vcl::TBitBtn> p_button;                // the plugin's own; the group only hosts it
  bool p_shown = false;                         // the count is drawn
  std::uint32_t p_keysPressed = 0;
  // The text drawn, made when the count changes: painting runs every frame and allocates nothing.
  VxPluginCore::UnicodeString p_countText = u"Keys pressed: 0";
  bool p_tornDown = false;  // every handler is inert from here on
  bool p_handedOver = false;
  TBindings p_bindings;

  // Torn-down objects still bound in the host, oldest first: a plain list through the objects,
  // so that the library's finalisation has nothing to do with them.
  static inline TSamplePlugin* KeptPlugins = nullptr;
  TSamplePlugin* p_nextKept = nullptr;
  void Keep();
  void Forget();
};

// The single plugin object, from LoadPlugin to UnloadPlugin; empty while not loaded. It has no
// destructor: a host that unmaps the library without UnloadPlugin reaches none of the object.
extern VxPluginCore::TPackageOwned<TSamplePlugin> SamplePlugin;

}  // namespace Sample

// The plugin object itself: start values and the face the host paints through.
#include <memory>

#include "QuarnelPluginMain.h"
#include "tests/PluginFixture.h"

namespace Quarnel {
// Read access to the fields of a plugin object that has been built but not started: no host can
// observe that state, since start-up runs as part of creation.
struct TQuarnelPluginFields {
  static bool Fresh(const TQuarnelPlugin& p) {
    return !p.p_tarvikApplication && !p.p_doControl && p.p_keys.empty() && !p.p_currentCarInFront &&
           !p.p_logServer && p.p_onLogMethods.empty() && !p.p_Ribbon && !p.p_RibbonTab &&
           !p.p_RibbonGroup;
  }
};
}  // namespace Quarnel

namespace quarnel_test {

using namespace VxPluginCore;
namespace {

TEST(PluginObject, FreshlyBuiltObjectHoldsNothing) {
  quarnel::recording::TRecordingHost rec;
  std::unique_ptr<Quarnel::TQuarnelPlugin> built(new Quarnel::TQuarnelPlugin);
  EXPECT_TRUE(Quarnel::TQuarnelPluginFields::Fresh(*built));
  EXPECT_FALSE(built->tarvikApplication());
  EXPECT_EQ(rec.Journal(), Lines{});  // building alone reaches no host
}

using PluginFaceTest = ControlTest;

TEST_F(PluginFaceTest, QueryForTheOpenGLFaceReachesThePaintOperations) {
  ASSERT_EQ(host().Services().Plugins().size(), 1u);
  TObject* plugin = host().Services().Plugins().front();
  TIntfRef<IVxOpenGLPlugin> face;
  ASSERT_TRUE(Supports(plugin, face));
  TIntfRef<IVxCarInstance> notImplemented;
  EXPECT_FALSE(Supports(plugin, notImplemented));
  EXPECT_FALSE(notImplemented);

  VxPluginControls::TVxOpenGL view;
  face->SetupCamera(&view, ViewType::vtPerspective);
  face->PaintScene(&view, ViewType::vtPerspective);
  EXPECT_EQ(Journal(), Lines{});  // neither draws anything
  face->PaintHUD(&view, ViewType::vtPerspective);
  EXPECT_EQ(JournalOf("Vxgltext").size(), 3u * 9u);  // control is on: three passes
  // The face is the object's own: the method references the host holds are bound to it.
  EXPECT_EQ(host().Services().Subscriptions().front().Handler.Object(), plugin);
}

TEST_F(PluginFaceTest, InterfaceReferencesNeverFreeThePluginObject) {
  TObject* plugin = host().Services().Plugins().front();
  for (int i = 0; i < 3; ++i) {
    TIntfRef<IVxOpenGLPlugin> face;
    ASSERT_TRUE(Supports(plugin, face));
    TIntfRef<IInterface> copy(face);
  }
  TIntfRef<IVxOpenGLPlugin> face;
  EXPECT_TRUE(Supports(plugin, face));  // still alive and answering
}

}  // namespace
}  // namespace quarnel_test

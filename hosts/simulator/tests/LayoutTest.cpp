// The layout rule's parts without a window: the window split at the UI scale, both ways; the
// panels placed clear of what is reserved and of each other, or not at all; the status line made
// to fit its room; where a world point falls in the picture.
#include <gtest/gtest.h>

#include <cmath>

#include "graphics/Camera.h"
#include "graphics/FontEngine.h"
#include "graphics/Layout.h"
#include "graphics/RibbonView.h"
#include "graphics/SimulatorUi.h"
#include "simulator/Simulation.h"

namespace quarnel::simulator {
namespace {

TEST(WindowSplitTest, TheUiScaleIsTheViewsAndAViewsWindowGivesTheViewBack) {
  const struct {
    int W, H;
    double Scale;
    int Ribbon;
  } views[] = {
      {800, 500, 1.0, 100},     {1280, 580, 1.0, 100},   {1024, 640, 1.0, 100},
      {1920, 1080, 1.125, 113}, {3840, 2160, 2.25, 225}, {2000, 3000, 2000.0 / 1100, 182},
  };
  for (const auto& v : views) {
    const TWindowSplit s = SplitForView(v.W, v.H, std::nullopt);
    EXPECT_NEAR(s.Scale, v.Scale, 1e-9) << v.W << "x" << v.H;
    EXPECT_EQ(s.RibbonHeight, v.Ribbon) << v.W << "x" << v.H;
  }
  // Every view, through its window and back: the same view, the same ribbon bar.
  for (int w = 800; w <= 3840; w += 173)
    for (int h = 500; h <= 2400; h += 37) {
      const TWindowSplit view = SplitForView(w, h, std::nullopt);
      const TWindowSplit window = SplitWindow(w, view.WindowHeight(), std::nullopt);
      ASSERT_EQ(window.ViewHeight, h) << w << "x" << h;
      ASSERT_EQ(window.RibbonHeight, view.RibbonHeight) << w << "x" << h;
    }
  // A fixed scale sizes the UI too, never below 1.
  EXPECT_EQ(SplitForView(1024, 640, 2.0).RibbonHeight, 200);
  EXPECT_EQ(SplitForView(1024, 640, 0.5).RibbonHeight, 100);
}

TEST(PanelLayoutTest, APanelGoesNearestItsPlaceClearOfWhatIsThereOrNowhere) {
  TPanelLayout layout;
  layout.Begin({0, 100, 800, 500}, 10);
  layout.Reserve({200, 500, 400, 60});  // the plugin's text
  // Free: where it wants to be.
  auto a = layout.Find({300, 200}, {0, 100});
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->X, 0);
  EXPECT_EQ(a->Y, 100);
  layout.Add(TPanelKind::StatusPanel, TFit::Full, *a);
  // Wanting the same place: beside it, the gap kept.
  auto b = layout.Find({300, 100}, {0, 100});
  ASSERT_TRUE(b.has_value());
  EXPECT_FALSE(b->Intersects(a->Grown(10)));
  layout.Add(TPanelKind::Notice, TFit::Full, *b);
  // Over the reserved text: moved off it.
  auto c = layout.Find({300, 150}, {250, 450});
  ASSERT_TRUE(c.has_value());
  EXPECT_FALSE(c->Intersects({190, 490, 420, 80}));
  EXPECT_FALSE(c->Intersects(a->Grown(10)));
  EXPECT_FALSE(c->Intersects(b->Grown(10)));
  EXPECT_TRUE(layout.Area().Contains(*c));
  layout.Add(TPanelKind::Help, TFit::Full, *c);
  // No room left for something this big, nor for anything larger than the area.
  EXPECT_FALSE(layout.Find({700, 300}, {0, 100}).has_value());
  EXPECT_FALSE(layout.Find({900, 10}, {0, 100}).has_value());
  layout.Add(TPanelKind::EdgeIndicator, TFit::Hidden);
  EXPECT_FALSE(layout.BoxOf(TPanelKind::EdgeIndicator).has_value());
  EXPECT_TRUE(layout.BoxOf(TPanelKind::Help).has_value());
  // A new frame starts empty.
  layout.Begin({0, 100, 800, 500}, 10);
  EXPECT_TRUE(layout.Panels().empty());
  EXPECT_TRUE(layout.Reserved().empty());
}

TEST(StatusLineTest, FitsItsRoomLeavingOutTheLeastImportantFieldsFirst) {
  TFontEngine fonts(FontAliasFile());
  TSimulation sim{TSimOptions{}};
  TSimulatorUi ui;
  TRibbonView view(&fonts);
  sim.Step();
  auto layout = [&](int width) {
    ui.ShowOwnGroups(sim, view);
    view.Layout(sim.Host().Ribbon(), width);
    return ui.StatusLine(sim, view);
  };
  const std::string wide = layout(1920);
  EXPECT_EQ(wide.find("\u2026"), std::string::npos) << wide;
  EXPECT_NE(wide.find("camera: overview"), std::string::npos) << wide;
  sim.SetPaused(true);
  ui.SetStatusField(TStatusField::Rate, "60 fps");
  for (const int width : {800, 1024}) {
    const std::string line = layout(width);
    EXPECT_LE(view.TextWidth(line, view.CaptionPixels()), view.StatusBox().W) << line;
    // The time and the pause stay.
    EXPECT_EQ(line.rfind("t 0.0 s", 0), 0u) << line;
    EXPECT_NE(line.find("PAUSED"), std::string::npos) << line;
  }
  // At the smallest window the camera, the least important, goes, and "…" says so.
  const std::string narrow = layout(800);
  EXPECT_EQ(narrow.find("camera:"), std::string::npos) << narrow;
  EXPECT_NE(narrow.find("\u2026"), std::string::npos) << narrow;
  // The frame rate given, shown after the time when there is room.
  const std::string paused = layout(2560);
  EXPECT_NE(paused.find("t 0.0 s   60 fps"), std::string::npos) << paused;
  ui.SetStatusField(TStatusField::Rate, "");
  EXPECT_EQ(layout(2560).find("fps"), std::string::npos);
}

// A plugin library that failed to load is named right after the time, and stays when the line
// is short of room; a message told (why it failed, a reload) stands in the line for a while.
TEST(StatusLineTest, NamesAnUnloadedPluginAfterTheTimeAndShowsAMessageForAWhile) {
  TFontEngine fonts(FontAliasFile());
  TSimulation sim{TSimOptions{}};
  TSimulatorUi ui;
  TRibbonView view(&fonts);
  auto layout = [&](int width) {
    ui.ShowOwnGroups(sim, view);
    view.Layout(sim.Host().Ribbon(), width);
    return ui.StatusLine(sim, view);
  };
  ui.SetStatusField(TStatusField::Plugins, "not loaded: libSample.so (F5 reloads)");
  ui.SetStatusField(TStatusField::Rate, "60 fps");
  sim.SetPaused(true);
  for (const int width : {800, 1920}) {
    const std::string line = layout(width);
    EXPECT_EQ(line.rfind("t 0.0 s   not loaded: libSample.so (F5 reloads)", 0), 0u) << line;
  }
  EXPECT_EQ(layout(800).find("camera:"), std::string::npos) << "left out for it";

  ui.Tell("/lib/libSample.so: cannot be loaded: the file is cut short");
  EXPECT_EQ(layout(1920), "/lib/libSample.so: cannot be loaded: the file is cut short");
  ui.Update(sim, TSimulatorUi::ReasonSeconds + 0.1);
  EXPECT_EQ(layout(1920).rfind("t 0.0 s   not loaded:", 0), 0u);
  ui.SetStatusField(TStatusField::Plugins, "");
  EXPECT_EQ(layout(1920).find("not loaded"), std::string::npos);
}

TEST(ProjectTest, TheCentreIsMidPictureRightIsRightAndPointsAsideOrBehindAreOutOfView) {
  const TCameraPose pose = TCamera::Target(TCameraMode::Ego, 100, 0);
  // The point looked at is in the middle of the picture.
  const TViewPoint centre = Project(pose, 2.0, pose.Centre[0], pose.Centre[1], pose.Centre[2]);
  EXPECT_TRUE(centre.InView());
  EXPECT_NEAR(centre.X, 0, 1e-9);
  EXPECT_NEAR(centre.Y, 0, 1e-9);
  // To the right of the road (world y positive) is to the right of the picture.
  const TViewPoint right = Project(pose, 2.0, 130, 5, 0);
  EXPECT_GT(right.X, 0.05);
  // Far to the side: off the picture, in front.
  const TViewPoint aside = Project(pose, 2.0, 110, 80, 0);
  EXPECT_TRUE(aside.InFront);
  EXPECT_FALSE(aside.InView());
  EXPECT_GT(aside.X, 1);
  // Behind the camera, on the road: behind, and below across the picture.
  const TViewPoint behind = Project(pose, 2.0, -150, 0, 0.8);
  EXPECT_FALSE(behind.InFront);
  EXPECT_LT(behind.Y, 0);
  EXPECT_NEAR(behind.X, 0, 1e-6);
}

}  // namespace
}  // namespace quarnel::simulator

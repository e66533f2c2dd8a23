// The simulator's host allocates nothing on the heap per step, per frame, per key event or per
// driving-input delivery while no tracer and no observer is attached: counted with the replaced
// global allocator around the whole of each (the host's side and the loaded plugin's), on the
// shipped plugin library in control of the vehicle in front, as the headless program runs it;
// and a frame drawn in a picture as the window draws it allocates nothing either.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <set>
#include <string>

#include "bench/CountingAllocator.h"
#include "graphics/Display.h"
#include "graphics/FontEngine.h"
#include "graphics/OverlayCheck.h"
#include "graphics/Renderer.h"
#include "graphics/RibbonView.h"
#include "graphics/SimulatorUi.h"
#include "hostmodel/PluginLibrary.h"
#include "simulator/PluginSession.h"
#include "simulator/Simulation.h"
#include "simulator/Trace.h"

namespace quarnel::bench {
namespace {

using quarnel::simulator::TDisplay;
using quarnel::simulator::TFontEngine;
using quarnel::simulator::TImage;
using quarnel::simulator::TOverlayCheck;
using quarnel::simulator::TPluginSession;
using quarnel::simulator::TRenderer;
using quarnel::simulator::TRibbonView;
using quarnel::simulator::TSimOptions;
using quarnel::simulator::TSimulation;
using quarnel::simulator::TSimulatorUi;
using quarnel::simulator::TVehicle;

constexpr std::uint16_t kDown = 40;  // VK_DOWN: the plugin brakes the vehicle it drives
constexpr int kSimulatorRounds = 100;

class SimulatorAllocation : public ::testing::Test {
 protected:
  void SetUp() override {
    sim_ = std::make_unique<TSimulation>(TSimOptions{});
    fonts_ = std::make_unique<TFontEngine>(quarnel::simulator::FontAliasFile());
    check_ = std::make_unique<TOverlayCheck>(*fonts_, nullptr);
    plugin_ = std::make_unique<TPluginSession>(quarnel::hostmodel::DefaultPluginPath());
    plugin_->Load();
    // Control on, the vehicle in front taken over, the down arrow pressed and let go once (the
    // plugin's held-key list has grown), and every glyph of the key help made.
    ASSERT_TRUE(sim_->ClickButton());
    for (int i = 0; i < 10; ++i)
      Frame();
    ASSERT_NE(sim_->ControlledVehicle(), nullptr) << "the plugin took no vehicle over";
    sim_->KeyDown(kDown, 0);
    Frame();
    sim_->KeyUp(kDown, 0);
    Frame();
  }
  void TearDown() override {
    plugin_->Unload();
    plugin_.reset();
    check_.reset();
    fonts_.reset();
    sim_.reset();
  }

  // A step and its frame, as the headless program makes them.
  void Frame() {
    sim_->Step();
    Paint();
  }
  void Paint() {
    check_->BeginFrame();
    sim_->Paint({}, check_.get());
    check_->EndFrame();
  }
  bool VehiclesCameOrWent(int entered, int destroyed) const {
    return sim_->Traffic().Entered != entered || sim_->Traffic().Destroyed != destroyed;
  }

  std::unique_ptr<TSimulation> sim_;
  std::unique_ptr<TFontEngine> fonts_;
  std::unique_ptr<TOverlayCheck> check_;
  std::unique_ptr<TPluginSession> plugin_;
};

// A step with control on and the vehicle in front driven by the plugin (the down arrow held:
// it brakes on every step). A step in which a vehicle enters or leaves the road makes or lets
// go of a host object and is not counted; the others are, one by one.
TEST_F(SimulatorAllocation, NoHeapAllocationPerStepWithAVehicleDriven) {
  sim_->KeyDown(kDown, 0);
  TVehicle* driven = sim_->ControlledVehicle();
  ASSERT_NE(driven, nullptr);
  const int brakeOverrides = sim_->Traffic().BrakeOverrides;
  int counted = 0;
  std::uint64_t allocations = 0, bytes = 0;
  for (int i = 0; i < kSimulatorRounds; ++i) {
    const int entered = sim_->Traffic().Entered, destroyed = sim_->Traffic().Destroyed;
    TAllocationCount count;
    ASSERT_TRUE(sim_->Step());
    const std::uint64_t made = count.Allocations(), size = count.Bytes();
    if (VehiclesCameOrWent(entered, destroyed))
      continue;
    ++counted;
    allocations += made;
    bytes += size;
  }
  sim_->KeyUp(kDown, 0);
  EXPECT_EQ(allocations, 0u) << bytes << " bytes in " << counted << " steps";
  EXPECT_GE(counted, kSimulatorRounds / 2);
  // The plugin drove the vehicle on every step: full brake instead of what the host calculated.
  EXPECT_EQ(sim_->ControlledVehicle(), driven);
  EXPECT_EQ(sim_->Traffic().BrakeOverrides - brakeOverrides, kSimulatorRounds);
  EXPECT_FLOAT_EQ(driven->Applied.Brake, 1.0f);
}

// A headless frame's paint passes with the plugin's key help drawn and checked against the view.
TEST_F(SimulatorAllocation, NoHeapAllocationPerHeadlessFrameWithTheKeyHelpDrawn) {
  const int shown = check_->LinesShown();
  const int frames = sim_->Summary().OverlayFrames;
  TAllocationCount count;
  for (int i = 0; i < kSimulatorRounds; ++i)
    Paint();
  EXPECT_EQ(count.Allocations(), 0u)
      << count.Bytes() << " bytes in " << kSimulatorRounds << " frames";
  // Every frame drew the three lines of key help, inside the view.
  ASSERT_EQ(sim_->LastOverlay().size(), 3u);
  EXPECT_EQ(check_->LinesShown() - shown, 3 * kSimulatorRounds);
  EXPECT_EQ(check_->LinesOutside(), 0);
  EXPECT_EQ(sim_->Summary().OverlayFrames - frames, kSimulatorRounds);
}

// A frame drawn in a picture as the window draws it: the scene with the plugin's paint passes
// (its key help drawn through the overlay check), the simulator's own panels over the view (the
// driven vehicle's status, the notice of the vehicle taken over, the F1 key help), then the ribbon
// bar laid out again with the "Simulation" tab shown and the status line; and the window's frame
// time moving the camera, the marker and the notice on. The frames counted draw the same picture
// again once the GL driver (llvmpipe) has settled: it allocates on this thread when it compiles
// shaders.
TEST_F(SimulatorAllocation, NoHeapAllocationPerFrameDrawnAsTheWindowDrawsIt) {
  const TSimOptions& options = sim_->Options();
  TDisplay display(true, options.ViewWidth, options.ViewHeight + TRibbonView::Height, "test");
  TRenderer renderer(*fonts_, options.ViewWidth, options.ViewHeight);
  quarnel::simulator::UseRealGl(*sim_);
  TRibbonView ribbon(fonts_.get());
  TSimulatorUi ui;
  ui.ToggleHelp();
  const std::set<std::uint16_t> held = {kDown, 'A'};
  // The scene's drawing captures one reference, so that the std::function holds it in place, as
  // the window's frame does.
  struct TScene {
    TRenderer& Renderer;
    TSimulation& Sim;
    quarnel::simulator::TSceneStyle Style;
  } scene{renderer, *sim_, {}};
  auto frame = [&] {
    renderer.BeginFrame();
    scene.Style = ui.Style(*sim_);
    check_->SetNext(&renderer);
    check_->BeginFrame();
    sim_->Paint([&scene] { scene.Renderer.DrawScene(scene.Sim, scene.Style); }, check_.get());
    check_->EndFrame();
    check_->SetNext(nullptr);
    ui.DrawOverView(renderer, *sim_, held, TRibbonView::Height, 1.0);
    ui.ShowOwnGroups(*sim_, ribbon);
    ribbon.Layout(sim_->Host().Ribbon(), options.ViewWidth);
    renderer.DrawRibbon(ribbon, ui.StatusLine(*sim_, ribbon));
    display.Swap();
  };
  ui.Update(*sim_, options.Dt);  // the vehicle taken over is noticed
  frame();
  // The simulator's own tab shown, as a click on it selects it.
  const auto tab = std::find_if(ribbon.Tabs().begin(), ribbon.Tabs().end(),
                                [](const auto& t) { return t.Tab->Name() == TSimulatorUi::Tab; });
  ASSERT_NE(tab, ribbon.Tabs().end());
  ribbon.Click(tab->Box.X + tab->Box.W / 2, tab->Box.Y + tab->Box.H / 2);
  // The glyphs placed in the atlas, and the GL driver done compiling: it compiles in the first
  // frames, and once more some 80 frames on (seen once in 1,500 frames after that, never again).
  for (int i = 0; i < 200; ++i)
    frame();
  const int shown = check_->LinesShown();
  TAllocationCount count;
  for (int i = 0; i < kSimulatorRounds; ++i)
    frame();
  EXPECT_EQ(count.Allocations(), 0u)
      << count.Bytes() << " bytes in " << kSimulatorRounds << " frames";
  TAllocationCount moving;
  for (int i = 0; i < kSimulatorRounds; ++i)
    ui.Update(*sim_, options.Dt);
  EXPECT_EQ(moving.Allocations(), 0u)
      << moving.Bytes() << " bytes in " << kSimulatorRounds << " updates";
  // Every frame drew the key help inside the view, the notice was up, the own groups were laid
  // out, and the status line names the driven vehicle.
  EXPECT_EQ(check_->LinesShown() - shown, 3 * kSimulatorRounds);
  EXPECT_EQ(check_->LinesOutside(), 0);
  EXPECT_TRUE(ui.Watch().Notice().has_value());
  EXPECT_TRUE(std::any_of(ribbon.Controls().begin(), ribbon.Controls().end(),
                          [](const auto& c) { return c.Own != nullptr; }));
  EXPECT_NE(ui.StatusLine(*sim_, ribbon).find("driving car("), std::string::npos);
  // The picture holds the key help's red text.
  const TImage image = renderer.Read();
  int red = 0;
  for (std::size_t p = 0; p + 3 < image.Rgba.size(); p += 4)
    red += image.Rgba[p] > 200 && image.Rgba[p + 1] < 80 && image.Rgba[p + 2] < 80 ? 1 : 0;
  EXPECT_GT(red, 100) << "no key help in the picture";
}

// Key events reach the plugin: the down arrow it holds brakes the driven vehicle at the next
// step, and the up lets go of it.
TEST_F(SimulatorAllocation, NoHeapAllocationPerKeyEvent) {
  TAllocationCount count;
  for (int i = 0; i < kSimulatorRounds; ++i) {
    sim_->KeyDown(kDown, 0);
    sim_->KeyUp(kDown, 0);
  }
  sim_->KeyDown(kDown, 0);
  EXPECT_EQ(count.Allocations(), 0u)
      << count.Bytes() << " bytes in " << 2 * kSimulatorRounds + 1 << " key events";
  TVehicle* driven = sim_->ControlledVehicle();
  ASSERT_NE(driven, nullptr);
  sim_->Step();
  EXPECT_FLOAT_EQ(driven->Applied.Brake, 1.0f);
  sim_->KeyUp(kDown, 0);
  sim_->Step();
  EXPECT_LT(driven->Applied.Brake, 1.0f);
}

// The host's delivery of driving inputs to the plugin's handler on the vehicle it drives.
TEST_F(SimulatorAllocation, NoHeapAllocationPerDrivingInputDelivery) {
  TVehicle* driven = sim_->ControlledVehicle();
  ASSERT_NE(driven, nullptr);
  sim_->KeyDown(kDown, 0);
  quarnel::hostmodel::TDrivingInputs in;
  int delivered = 0;
  TAllocationCount count;
  for (int i = 0; i < kSimulatorRounds; ++i) {
    in = {0.5f, 0.25f, 0, 0};
    delivered += driven->Car().CalculateDrivingInputs(sim_->Time(), in) ? 1 : 0;
  }
  EXPECT_EQ(count.Allocations(), 0u)
      << count.Bytes() << " bytes in " << kSimulatorRounds << " deliveries";
  sim_->KeyUp(kDown, 0);
  EXPECT_EQ(delivered, kSimulatorRounds);
  EXPECT_FLOAT_EQ(in.Brake, 1.0f);
  EXPECT_FLOAT_EQ(in.Accelerator, 0.0f);
}

// Without the counts above proving nothing: a tracer attached sees the same paths, and building
// what it is shown allocates.
TEST_F(SimulatorAllocation, ATracerAttachedIsSeenToAllocate) {
  const std::string path = ::testing::TempDir() + "quarnel-host-allocation-trace.jsonl";
  {
    quarnel::simulator::TTracer tracer(path);
    sim_->SetTracer(&tracer);
    TAllocationCount count;
    sim_->KeyDown(kDown, 0);
    sim_->KeyUp(kDown, 0);
    Frame();
    sim_->SetTracer(nullptr);
    EXPECT_GT(count.Allocations(), 0u);
    EXPECT_GT(tracer.Lines(), 3);
  }
  std::remove(path.c_str());
}

}  // namespace
}  // namespace quarnel::bench

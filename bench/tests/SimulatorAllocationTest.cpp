// The simulator's host allocates nothing on the heap per step, per frame, per key event or per
// driving-input delivery while no tracer and no observer is attached: counted with the replaced
// global allocator around the whole of each (the host's side and the loaded plugin's), on the
// shipped plugin library in control of the vehicle in front, as the headless program runs it;
// and a frame drawn as a picture (the scene, the plugin's key help and the ribbon bar with its
// text) allocates nothing either.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "bench/CountingAllocator.h"
#include "hostmodel/PluginLibrary.h"
#include "simulator/Display.h"
#include "simulator/FontEngine.h"
#include "simulator/OverlayCheck.h"
#include "simulator/PluginSession.h"
#include "simulator/Renderer.h"
#include "simulator/RibbonView.h"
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
using quarnel::simulator::TVehicle;

constexpr std::uint16_t kDown = 40;  // VK_DOWN: the plugin brakes the vehicle it drives
constexpr int kRounds = 100;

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
  for (int i = 0; i < kRounds; ++i) {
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
  EXPECT_GE(counted, kRounds / 2);
  // The plugin drove the vehicle on every step: full brake instead of what the host calculated.
  EXPECT_EQ(sim_->ControlledVehicle(), driven);
  EXPECT_EQ(sim_->Traffic().BrakeOverrides - brakeOverrides, kRounds);
  EXPECT_FLOAT_EQ(driven->Applied.Brake, 1.0f);
}

// A headless frame's paint passes with the plugin's key help drawn and checked against the view.
TEST_F(SimulatorAllocation, NoHeapAllocationPerHeadlessFrameWithTheKeyHelpDrawn) {
  const int shown = check_->LinesShown();
  const int frames = sim_->Summary().OverlayFrames;
  TAllocationCount count;
  for (int i = 0; i < kRounds; ++i)
    Paint();
  EXPECT_EQ(count.Allocations(), 0u) << count.Bytes() << " bytes in " << kRounds << " frames";
  // Every frame drew the three lines of key help, inside the view.
  ASSERT_EQ(sim_->LastOverlay().size(), 3u);
  EXPECT_EQ(check_->LinesShown() - shown, 3 * kRounds);
  EXPECT_EQ(check_->LinesOutside(), 0);
  EXPECT_EQ(sim_->Summary().OverlayFrames - frames, kRounds);
}

// A frame drawn in a picture as the window draws it: the scene with the plugin's paint passes
// (its key help drawn through the overlay check), then the ribbon bar laid out again with its
// tabs, group, button and a status line longer than a short string holds in place.
TEST_F(SimulatorAllocation, NoHeapAllocationPerFrameDrawnInAPicture) {
  const TSimOptions& options = sim_->Options();
  TDisplay display(true, options.ViewWidth, options.ViewHeight + TRibbonView::Height, "test");
  TRenderer renderer(*fonts_, options.ViewWidth, options.ViewHeight);
  quarnel::simulator::UseRealGl(*sim_);
  TRibbonView ribbon(fonts_.get());
  const std::string status = "t 12.5 s   ego 120 km/h (set 120)   driving car 7 in lane 2";
  auto frame = [&] {
    renderer.BeginFrame();
    check_->SetNext(&renderer);
    check_->BeginFrame();
    sim_->Paint([&] { renderer.DrawScene(*sim_); }, check_.get());
    check_->EndFrame();
    check_->SetNext(nullptr);
    ribbon.Layout(sim_->Host().Ribbon(), options.ViewWidth);
    renderer.DrawRibbon(ribbon, status);
  };
  for (int i = 0; i < 3; ++i)
    frame();  // the glyphs made and placed in the atlas, the renderer's shaders made
  const int shown = check_->LinesShown();
  TAllocationCount count;
  for (int i = 0; i < kRounds; ++i)
    frame();
  EXPECT_EQ(count.Allocations(), 0u) << count.Bytes() << " bytes in " << kRounds << " frames";
  // Every frame drew the key help inside the view and the ribbon with the plugin's button, and
  // the picture holds the key help's red text.
  EXPECT_EQ(check_->LinesShown() - shown, 3 * kRounds);
  EXPECT_EQ(check_->LinesOutside(), 0);
  ASSERT_FALSE(ribbon.Controls().empty());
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
  for (int i = 0; i < kRounds; ++i) {
    sim_->KeyDown(kDown, 0);
    sim_->KeyUp(kDown, 0);
  }
  sim_->KeyDown(kDown, 0);
  EXPECT_EQ(count.Allocations(), 0u)
      << count.Bytes() << " bytes in " << 2 * kRounds + 1 << " key events";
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
  for (int i = 0; i < kRounds; ++i) {
    in = {0.5f, 0.25f, 0, 0};
    delivered += driven->Car().CalculateDrivingInputs(sim_->Time(), in) ? 1 : 0;
  }
  EXPECT_EQ(count.Allocations(), 0u) << count.Bytes() << " bytes in " << kRounds << " deliveries";
  sim_->KeyUp(kDown, 0);
  EXPECT_EQ(delivered, kRounds);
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

// The plugin library in the simulator, end to end and headless: it is loaded the way the host
// loads it and driven through the host model by the traffic, the log server, keys and clicks.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "PluginScenario.h"
#include "simulator/PluginSession.h"
#include "simulator/Simulation.h"

namespace quarnel::simulator {
namespace {

using VxPluginCore::HostEventKeyDown;

constexpr std::uint16_t kLeft = 37, kDown = 40, kS = 'S', kD = 'D';

class ScenarioTest : public testing::PluginScenarioTest {
 protected:
  ScenarioTest() { options_.Seed = 1; }

  void Tap(std::uint16_t key, double seconds) {
    sim_->KeyDown(key, 0);
    Run(seconds);
    sim_->KeyUp(key, 0);
  }
  std::string Caption() {
    const Vcl::TControl* button = sim_->HostedButton();
    return button ? std::string(button->Caption.begin(), button->Caption.end()) : "";
  }
  static bool Released(TVehicle& v) {
    return v.Car().DrivingInputsHandler().IsEmpty() && v.Car().DestroyListeners().empty();
  }
};

TEST_F(ScenarioTest, TheKeyboardDrivesTheVehicleInFrontUntilControlStops) {
  EXPECT_EQ(plugin_->Name, "Quarnel plugin");
  EXPECT_EQ(Caption(), "Start control of vehicle in front");
  Run(0.5);
  EXPECT_EQ(sim_->ControlledVehicle(), nullptr);
  EXPECT_TRUE(sim_->LastOverlay().empty());

  // Control starts; the vehicle in front is taken over at the next log entry.
  ASSERT_TRUE(sim_->ClickButton());
  EXPECT_EQ(Caption(), "Stop control of vehicle in front");
  Run(0.1);
  TVehicle* first = sim_->ControlledVehicle();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, sim_->CarInFront());
  const int lane = first->Lane();
  ASSERT_GT(lane, 0);

  // A held left arrow: one lane to the left; the command repeats every step and is absorbed.
  Tap(kLeft, 0.3);
  EXPECT_TRUE(first->ChangingLane());
  EXPECT_EQ(first->TargetLane(), lane - 1);
  EXPECT_TRUE(RunUntil([&] { return !first->ChangingLane(); }, 10));
  EXPECT_EQ(first->Lane(), lane - 1);
  EXPECT_NEAR(first->Y, sim_->Traffic().Road().LaneCentre(lane - 1), 1e-9);
  EXPECT_EQ(sim_->Traffic().Counts.LaneChangesStarted, 1);
  EXPECT_EQ(sim_->Traffic().Counts.LaneChangesCompleted, 1);
  EXPECT_GT(sim_->Traffic().Counts.LaneChangesAbsorbed, 0);

  // It has left the ego's lane: the next vehicle in front is taken over, the first let go.
  TVehicle* second = sim_->ControlledVehicle();
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_EQ(second, sim_->CarInFront());
  EXPECT_TRUE(Released(*first));
  EXPECT_EQ(second->Car().DestroyListeners().size(), 1u);

  // A slow shift to the left, then the reset.
  Tap(kS, 0.1);
  Run(2.0);
  EXPECT_NEAR(second->LateralOffset(), -0.85, 1e-6);
  Tap(kD, 0.1);
  Run(2.0);
  EXPECT_NEAR(second->LateralOffset(), 0.0, 1e-9);

  // A held down arrow brakes it hard.
  const double speed = second->Speed;
  sim_->KeyDown(kDown, 0);
  Run(1.0);
  EXPECT_FLOAT_EQ(second->Applied.Brake, 1.0f);
  EXPECT_FLOAT_EQ(second->Applied.Accelerator, 0.0f);
  EXPECT_LT(second->Speed, speed - 5.0);
  sim_->KeyUp(kDown, 0);
  EXPECT_GT(sim_->Traffic().BrakeOverrides, 0);

  // The overlay is drawn in every frame while control is on.
  ASSERT_EQ(sim_->LastOverlay().size(), 3u);

  // Control stops: the vehicle is released and nothing is logged any more.
  ASSERT_TRUE(sim_->ClickButton());
  EXPECT_EQ(Caption(), "Start control of vehicle in front");
  EXPECT_TRUE(Released(*second));
  EXPECT_EQ(sim_->ControlledVehicle(), nullptr);
  EXPECT_FALSE(sim_->Host().LogServer().AnyLogging());
  Run(1.0);
  EXPECT_EQ(sim_->ControlledVehicle(), nullptr);
  EXPECT_TRUE(sim_->LastOverlay().empty());
  const std::vector<std::uint64_t> taken = {first->Id(), second->Id()};
  EXPECT_EQ(sim_->Summary().TakenOver, taken);
}

TEST_F(ScenarioTest, TheOverlayLinesCarryThePluginsSettings) {
  ASSERT_TRUE(sim_->ClickButton());
  Run(0.1);
  const auto& lines = sim_->LastOverlay();
  ASSERT_EQ(lines.size(), 3u);
  const double height = sim_->Options().ViewHeight;
  const double ys[] = {height - 24 * 36.8, height - 24 * 35.0, height - 24 * 33.2};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(lines[i].FontName, u"MSP\u30B4\u30B7\u30C3\u30AF");
    EXPECT_EQ(lines[i].Size, 24);
    EXPECT_EQ(lines[i].Colour, 255u);
    EXPECT_EQ(lines[i].Alignment, 1);
    EXPECT_EQ(lines[i].ModeWidth, sim_->Options().ViewWidth);
    EXPECT_EQ(lines[i].ModeHeight, sim_->Options().ViewHeight);
    EXPECT_DOUBLE_EQ(lines[i].X, sim_->Options().ViewWidth * 0.5);
    EXPECT_DOUBLE_EQ(lines[i].Y, ys[i]);
  }
  EXPECT_EQ(lines[2].Text.back(), u't');
  EXPECT_NE(lines[2].Text.find(u'\uFF1A'), std::u16string::npos);
}

TEST_F(ScenarioTest, AControlledVehicleThatLeavesTheRoadIsForgottenAndTheNextOneTaken) {
  ASSERT_TRUE(sim_->ClickButton());
  Run(0.1);
  TVehicle* first = sim_->ControlledVehicle();
  ASSERT_NE(first, nullptr);
  const std::uint64_t id = first->Id();
  first->X = sim_->Traffic().Ego().X + 10000;  // gone ahead, off the simulated stretch
  Run(0.02);
  EXPECT_EQ(sim_->Traffic().Find(id), nullptr);
  // The plugin let go of it in its destroy listener; the new vehicle in front is taken next.
  const std::string label = "car(" + std::to_string(id) + ")";
  for (const auto& held : sim_->Host().ForeignReferences())
    EXPECT_NE(held.Label, label);
  Run(0.1);
  TVehicle* next = sim_->ControlledVehicle();
  ASSERT_NE(next, nullptr);
  EXPECT_NE(next->Id(), id);
  EXPECT_EQ(next, sim_->CarInFront());
}

TEST_F(ScenarioTest, PausingGreysTheButtonAndStopsTime) {
  Run(0.2);
  const double time = sim_->Time();
  sim_->SetPaused(true);
  EXPECT_FALSE(sim_->HostedButton()->Enabled);
  EXPECT_FALSE(sim_->ClickButton());
  EXPECT_EQ(Caption(), "Start control of vehicle in front");
  EXPECT_FALSE(sim_->Step());
  EXPECT_EQ(sim_->Time(), time);
  sim_->SetPaused(false);
  EXPECT_TRUE(sim_->HostedButton()->Enabled);
  EXPECT_TRUE(sim_->Step());
  EXPECT_TRUE(sim_->ClickButton());
}

// A log handler of the host's own, to see what the log server reports.
class TLogWatcher final : public VxPluginCore::TObject {
 public:
  struct TEntry {
    double Time;
    VxPluginCore::TLogKind Kind;
    std::uint64_t Id;
    bool IsCar;
  };
  void OnLog(double time, VxPluginCore::IVxObject* object,
             const VxPluginCore::TLogInstanceIdInformation& info) {
    VxPluginCore::TIntfRef<VxPluginCore::IVxCarInstance> car;
    const bool isCar = object && VxPluginCore::Supports(object, car);
    entries.push_back({time, info.Kind, isCar ? car->GetInstanceId() : info.InstanceId, isCar});
  }
  VxPluginCore::TMethod Handler() {
    return VxPluginCore::TMethod::Bind<VxPluginCore::TLogEvent, &TLogWatcher::OnLog>(this);
  }
  std::vector<TEntry> entries;
};

TEST_F(ScenarioTest, TheLogServerReportsEachKindOnChangeAndAtTheInterval) {
  TLogWatcher watcher;
  quarnel::hostmodel::TLogServer& server = sim_->Host().LogServer();
  server.AddLogHandler(watcher.Handler(), VxPluginCore::TLogKinds::Of(1, 3), 500.0);
  Run(1.0);
  EXPECT_TRUE(watcher.entries.empty()) << "nothing is logged before logging starts";
  server.StartLogging({watcher.Handler()});
  Run(2.0);
  server.StopLogging({watcher.Handler()});
  const std::size_t count = watcher.entries.size();
  Run(1.0);
  EXPECT_EQ(watcher.entries.size(), count);
  int kind1 = 0, kind3 = 0;
  double last1 = -1;
  for (const auto& e : watcher.entries) {
    EXPECT_NE(e.Kind, 2) << "kind 2 was not subscribed";
    if (e.Kind == 1) {
      ++kind1;
      EXPECT_TRUE(e.IsCar);
      if (last1 >= 0) {
        EXPECT_LE(e.Time - last1, 0.5 + 1e-9);
      }
      last1 = e.Time;
    }
    if (e.Kind == 3) {
      ++kind3;
      EXPECT_FALSE(e.IsCar) << "a roadside sign is not a vehicle";
    }
  }
  // Over 2 s at 500 ms: the first report and one at least every half second.
  EXPECT_GE(kind1, 4);
  EXPECT_LE(kind1, 8);
  EXPECT_GE(kind3, 4);
  server.RemoveLogHandler(watcher.Handler());
}

}  // namespace
}  // namespace quarnel::simulator

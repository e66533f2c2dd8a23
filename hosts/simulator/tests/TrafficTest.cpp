// The traffic on the host model, without a plugin: the vehicle commands' meanings, driving-input
// handlers, vehicles leaving the road, determinism.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "simulator/Traffic.h"

namespace quarnel::simulator {
namespace {

using VxPluginCore::TMethod;

constexpr double kTrafficDt = 0.02;

class TrafficTest : public ::testing::Test {
 protected:
  TrafficTest() : traffic_(host_, Options()) {}
  static TTrafficOptions Options() {
    TTrafficOptions o;
    o.Seed = 3;
    return o;
  }
  void Run(double seconds) {
    for (int i = 0; i < std::lround(seconds / kTrafficDt); ++i) {
      traffic_.Step(time_, kTrafficDt);
      time_ += kTrafficDt;
    }
  }
  // Steps until the ego's lane change is over; returns the seconds it took.
  double UntilSettled(TVehicle& v, double limit = 20) {
    double t = 0;
    while ((v.ChangingLane() || std::abs(v.Y - v.TargetY()) > 1e-9) && t < limit) {
      Run(kTrafficDt);
      t += kTrafficDt;
    }
    return t;
  }

  quarnel::hostmodel::THost host_;
  TTraffic traffic_;
  double time_ = 0;
};

struct TLaneChangeCase {
  const char* Name;
  std::uint8_t ToLeft;
  double Distance;
  std::uint8_t Quick;
  int LaneDelta;
  double Seconds;  // expected duration at 25 m/s
};

class LaneChangeTest : public TrafficTest, public ::testing::WithParamInterface<TLaneChangeCase> {};

TEST_P(LaneChangeTest, MovesOneLaneOverTheDistanceAtTheLateralSpeedLimit) {
  const TLaneChangeCase& c = GetParam();
  TVehicle& ego = traffic_.Ego();
  ego.Speed = 25;
  traffic_.SetEgoSetSpeed(25);
  const int lane = ego.Lane();
  const double startY = ego.Y;
  ego.Car().ChangeLane(c.ToLeft, c.Distance, c.Quick);
  EXPECT_TRUE(ego.ChangingLane());
  EXPECT_EQ(ego.TargetLane(), lane + c.LaneDelta);
  Run(kTrafficDt);
  // One lane width over the time, at a constant sideways speed; left is negative y.
  EXPECT_NEAR(ego.LateralSpeed(), c.LaneDelta * traffic_.Road().LaneWidth / c.Seconds, 1e-9);
  if (c.LaneDelta < 0) {
    EXPECT_LT(ego.Y, startY);
  } else {
    EXPECT_GT(ego.Y, startY);
  }
  const double seconds = UntilSettled(ego) + kTrafficDt;
  EXPECT_NEAR(seconds, c.Seconds, 2 * kTrafficDt);
  EXPECT_EQ(ego.Lane(), lane + c.LaneDelta);
  EXPECT_DOUBLE_EQ(ego.Y, traffic_.Road().LaneCentre(lane + c.LaneDelta));
  EXPECT_EQ(traffic_.Counts.LaneChangesCompleted, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, LaneChangeTest,
    ::testing::Values(
        // 80 m at 25 m/s is 3.2 s, but a slow change moves at most 1 m/s: 3.5 s.
        TLaneChangeCase{"SlowLeft", 1, 80.0, 0, -1, 3.5},
        TLaneChangeCase{"SlowRight", 0, 80.0, 0, +1, 3.5},
        // 50 m at 25 m/s is 2 s, within the quick limit of 2.5 m/s.
        TLaneChangeCase{"QuickLeft", 1, 50.0, 1, -1, 2.0},
        TLaneChangeCase{"QuickRight", 0, 50.0, 1, +1, 2.0},
        // A long distance spreads even a quick change.
        TLaneChangeCase{"QuickLong", 1, 150.0, 1, -1, 6.0}),
    [](const auto& param) { return std::string(param.param.Name); });

TEST_F(TrafficTest, ARepeatedLaneChangeWhileOneIsUnderWayIsAbsorbed) {
  TVehicle& ego = traffic_.Ego();
  const int lane = ego.Lane();
  ego.Car().ChangeLane(1, 80.0, 0);
  for (int i = 0; i < 20; ++i) {
    ego.Car().ChangeLane(1, 80.0, 0);
    ego.Car().ChangeLane(0, 50.0, 1);
    Run(kTrafficDt);
  }
  EXPECT_EQ(ego.TargetLane(), lane - 1);
  EXPECT_EQ(traffic_.Counts.LaneChangesStarted, 1);
  EXPECT_EQ(traffic_.Counts.LaneChangesAbsorbed, 40);
  UntilSettled(ego);
  EXPECT_EQ(ego.Lane(), lane - 1);
}

TEST_F(TrafficTest, NoLaneChangeLeavesTheRoad) {
  TVehicle& ego = traffic_.Ego();
  ego.Car().ChangeLane(1, 50.0, 1);
  UntilSettled(ego);
  ASSERT_EQ(ego.Lane(), 0);
  ego.Car().ChangeLane(1, 50.0, 1);
  EXPECT_FALSE(ego.ChangingLane());
  EXPECT_EQ(traffic_.Counts.LaneChangesRefused, 1);
  EXPECT_EQ(ego.Lane(), 0);
}

// The documented sideways speeds of a shift, m/s.
constexpr double kQuick = 2.0, kSlow = 0.5;

struct TShiftCase {
  const char* Name;
  float Low, High;
  double Offset;        // expected offset from the centre of the middle lane
  double LateralSpeed;  // expected sideways speed on the way, m/s (negative: left)
};

class ShiftTest : public TrafficTest, public ::testing::WithParamInterface<TShiftCase> {};

TEST_P(ShiftTest, MovesToTheMidpointOfTheRangeAtTheSpeedWhereTheRangeLies) {
  const TShiftCase& c = GetParam();
  TVehicle& ego = traffic_.Ego();
  ego.Car().SetLateralShift(c.Low, c.High);
  Run(kTrafficDt);
  EXPECT_NEAR(ego.LateralSpeed(), c.LateralSpeed, 1e-9);
  EXPECT_NEAR(ego.Heading(), std::atan2(c.LateralSpeed, ego.Speed), 1e-12);
  // The whole way at that speed, and still once there.
  const double seconds = UntilSettled(ego) + kTrafficDt;
  EXPECT_NEAR(seconds, std::abs(c.Offset / c.LateralSpeed), 2 * kTrafficDt);
  EXPECT_NEAR(ego.Y - traffic_.Road().LaneCentre(1), c.Offset, 1e-6);
  Run(kTrafficDt);
  EXPECT_EQ(ego.LateralSpeed(), 0.0);
  EXPECT_EQ(ego.Heading(), 0.0);
  // Back to the centre, a band inside the lane: slowly.
  ego.Car().SetLateralShift(0, 0);
  Run(kTrafficDt);
  EXPECT_NEAR(std::abs(ego.LateralSpeed()), kSlow, 1e-9);
  UntilSettled(ego);
  EXPECT_NEAR(ego.Y, traffic_.Road().LaneCentre(1), 1e-9);
}

// A 1.8 m wide vehicle in a 3.5 m lane has 0.85 m of room on either side: a range that begins
// further out takes it over the lane's marking, quickly; one within that room, slowly.
INSTANTIATE_TEST_SUITE_P(Commands, ShiftTest,
                         ::testing::Values(TShiftCase{"QuickLeft", -2.0f, -1.2f, -1.6, -kQuick},
                                           TShiftCase{"SlowLeft", -1.2f, -0.5f, -0.85, -kSlow},
                                           TShiftCase{"SlowRight", 0.5f, 1.2f, 0.85, kSlow},
                                           TShiftCase{"QuickRight", 1.2f, 2.0f, 1.6, kQuick},
                                           TShiftCase{"Reversed", 1.2f, 0.5f, 0.85, kSlow},
                                           TShiftCase{"AcrossTheCentre", -0.4f, 1.0f, 0.3, kSlow},
                                           TShiftCase{"JustBeyondTheRoom", 0.9f, 1.1f, 1.0,
                                                      kQuick}),
                         [](const auto& param) { return std::string(param.param.Name); });

TEST_F(TrafficTest, AShiftStopsAtTheRoadEdgeAndARepeatIsAbsorbed) {
  TVehicle& ego = traffic_.Ego();
  ego.Car().ChangeLane(1, 50.0, 1);
  UntilSettled(ego);
  ASSERT_EQ(ego.Lane(), 0);
  for (int i = 0; i < 10; ++i)
    ego.Car().SetLateralShift(-2.0f, -1.2f);
  EXPECT_EQ(traffic_.Counts.ShiftsStarted, 1);
  UntilSettled(ego);
  // Its left side stays 0.1 m inside the edge.
  EXPECT_NEAR(ego.Y - ego.Width / 2, traffic_.Road().LeftEdge() + 0.1, 1e-9);
}

// A plugin-like object whose handlers the host calls.
class TListener final : public VxPluginCore::TObject {
 public:
  void OnInputs(double, float& accelerator, float& brake, float&, float&) {
    seenAccelerator = accelerator;
    seenBrake = brake;
    ++calls;
    accelerator = 0;
    brake = 1;
  }
  void OnDestroy(VxPluginCore::IVxDBObject*) { ++destroyed; }
  TMethod Inputs() {
    return TMethod::Bind<VxPluginCore::TCalculateDrivingInputsEvent, &TListener::OnInputs>(this);
  }
  TMethod Destroy() {
    return TMethod::Bind<VxPluginCore::TDestroyEvent, &TListener::OnDestroy>(this);
  }
  int calls = 0, destroyed = 0;
  float seenAccelerator = -1, seenBrake = -1;
};

TEST_F(TrafficTest, TheVehicleDrivesWithWhatItsHandlerLeavesInTheInputs) {
  Run(1.0);
  TVehicle& ego = traffic_.Ego();
  traffic_.SetEgoSetSpeed(40);  // far above: the host asks for throttle
  Run(kTrafficDt);
  TListener listener;
  ego.Car().SetOnCalculateDrivingInputs(listener.Inputs());
  const double speed = ego.Speed;
  Run(0.5);
  EXPECT_EQ(listener.calls, 25);
  EXPECT_GT(listener.seenAccelerator, 0.0f);
  EXPECT_EQ(listener.seenBrake, 0.0f);
  // Full brake for 0.5 s: 4 m/s slower.
  EXPECT_NEAR(ego.Speed, std::max(0.0, speed - 0.5 * TTraffic::MaxBraking), 1e-6);
  EXPECT_EQ(traffic_.BrakeOverrides, 25);
  ego.Car().SetOnCalculateDrivingInputs({});
  Run(0.5);
  EXPECT_EQ(listener.calls, 25);
  EXPECT_GT(ego.Speed, speed - 0.5 * TTraffic::MaxBraking);
}

TEST_F(TrafficTest, AVehicleLeavingTheRoadIsDestroyedAndItsListenersCalled) {
  TListener listener;
  TVehicle* leaving = nullptr;
  for (const auto& v : traffic_.Vehicles())
    if (!v->Ego)
      leaving = v.get();
  ASSERT_NE(leaving, nullptr);
  const std::uint64_t id = leaving->Id();
  leaving->Car().AddOnDestroy(listener.Destroy());
  leaving->X = traffic_.Ego().X - 1000;
  Run(kTrafficDt);
  EXPECT_EQ(listener.destroyed, 1);
  EXPECT_EQ(traffic_.Find(id), nullptr);
  EXPECT_EQ(host_.FindCar(id), nullptr);
  EXPECT_EQ(traffic_.Destroyed, 1);
}

TEST_F(TrafficTest, NewVehiclesEnterAndTheStretchStaysPopulated) {
  Run(120);
  EXPECT_GT(traffic_.Entered, 0);
  EXPECT_GT(traffic_.Destroyed, 0);
  const TVehicle& ego = traffic_.Ego();
  for (const auto& v : traffic_.Vehicles()) {
    EXPECT_GE(v->X, ego.X - 251);
    EXPECT_LE(v->X, ego.X + 401);
  }
  EXPECT_GT(traffic_.Vehicles().size(), 5u);
}

std::vector<std::tuple<std::uint64_t, double, double, double>> Snapshot(std::uint64_t seed) {
  quarnel::hostmodel::THost host;
  TTrafficOptions options;
  options.Seed = seed;
  TTraffic traffic(host, options);
  for (int i = 0; i < 3000; ++i)
    traffic.Step(i * kTrafficDt, kTrafficDt);
  std::vector<std::tuple<std::uint64_t, double, double, double>> out;
  for (const auto& v : traffic.Vehicles())
    out.emplace_back(v->Id(), v->X, v->Y, v->Speed);
  return out;
}

TEST(TrafficDeterminism, TheSameSeedGivesTheSameTrafficAndAnotherSeedOtherTraffic) {
  const auto a = Snapshot(11);
  EXPECT_EQ(a, Snapshot(11));
  EXPECT_NE(a, Snapshot(12));
}

// Commands that only count, for a car after its traffic has gone.
class TCountedCommands final : public quarnel::hostmodel::ICarCommands {
 public:
  void ChangeLane(bool, double, bool) override { ++Count; }
  void SetLateralShift(float, float) override { ++Count; }
  int Count = 0;
};

// The host outlives a traffic torn down: a car's commands then reach no vehicle (the sanitizer
// build sees a call into a freed one), and commands set on it afterwards are followed.
TEST(TrafficTeardownTest, ACarOutlivingItsTrafficTakesItsCommandsNoMore) {
  quarnel::hostmodel::THost host;
  TTrafficOptions options;
  options.Seed = 5;
  auto traffic = std::make_unique<TTraffic>(host, options);
  for (int i = 0; i < 3; ++i)
    traffic->Step(i * kTrafficDt, kTrafficDt);
  quarnel::hostmodel::TCar& first = traffic->Vehicles().front()->Car();
  quarnel::hostmodel::TCar& last = traffic->Vehicles().back()->Car();
  last.ChangeLane(1, 50, 1);
  EXPECT_EQ(traffic->Counts.LaneChangesStarted + traffic->Counts.LaneChangesRefused, 1);
  traffic.reset();
  first.ChangeLane(0, 50, 1);
  last.SetLateralShift(-1, 1);
  TCountedCommands commands;
  last.SetCommands(&commands);
  last.ChangeLane(0, 50, 1);
  first.SetLateralShift(-1, 1);
  EXPECT_EQ(commands.Count, 1);
}

}  // namespace
}  // namespace quarnel::simulator

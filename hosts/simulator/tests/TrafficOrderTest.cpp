// The lanes' order kept from step to step: after every step each lane holds exactly the vehicles
// whose centre is in it, in ascending x (ascending id among equal x), as a sort from scratch
// gives it; vehicles that left the road are in no lane; and the traffic drives exactly as it does
// with every lane sorted from scratch, driving-input handlers that command other vehicles and
// install and clear handlers on them included.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "simulator/Traffic.h"

namespace quarnel::simulator {
namespace {

constexpr double kOrderDt = 0.02;

// Driving-input handlers on some of a traffic's vehicles that, as a plugin might, change the
// inputs and, from inside the call, command vehicles before and after their own in the step's
// order (ascending id), and install and clear handlers on others. What each does depends only on
// the traffic and on how often it was called, so that two traffics that drive alike see the
// same calls.
class TCommanders {
 public:
  explicit TCommanders(TTraffic& traffic) : traffic_(traffic) {}
  // Installs a handler on the car of every `every`-th vehicle.
  void InstallOnEvery(std::size_t every) {
    for (std::size_t i = 0; i < traffic_.Vehicles().size(); i += every)
      Install(traffic_.Vehicles()[i]->Id());
  }
  int Calls() const { return calls_; }

 private:
  class THandler final : public VxPluginCore::TObject {
   public:
    THandler(TCommanders& owner, std::uint64_t id) : owner_(owner), id_(id) {}
    void OnInputs(double, float& accelerator, float& brake, float& steering, float&) {
      owner_.OnInputs(id_, ++calls_, accelerator, brake, steering);
    }
    VxPluginCore::TMethod Inputs() {
      return VxPluginCore::TMethod::Bind<VxPluginCore::TCalculateDrivingInputsEvent,
                                         &THandler::OnInputs>(this);
    }

   private:
    TCommanders& owner_;
    std::uint64_t id_;
    int calls_ = 0;
  };

  void Install(std::uint64_t id) {
    if (TVehicle* v = traffic_.Find(id)) {
      handlers_.push_back(std::make_unique<THandler>(*this, id));
      v->Car().SetOnCalculateDrivingInputs(handlers_.back()->Inputs());
    }
  }
  void Clear(std::uint64_t id) {
    if (TVehicle* v = traffic_.Find(id))
      v->Car().SetOnCalculateDrivingInputs({});
  }
  // The vehicles around `id` in the vehicles' order (ascending id): At(offset) is the one
  // `offset` places from it, if there is one. The handlers' calls neither add nor remove
  // vehicles, so one look-up serves a whole call.
  class TNear {
   public:
    TNear(const TTraffic& traffic, std::uint64_t id) : vs_(traffic.Vehicles()) {
      const auto at = std::lower_bound(vs_.begin(), vs_.end(), id,
                                       [](const auto& v, std::uint64_t i) { return v->Id() < i; });
      found_ = at != vs_.end() && (*at)->Id() == id;
      index_ = at - vs_.begin();
    }
    TVehicle* At(std::ptrdiff_t offset) const {
      const std::ptrdiff_t i = index_ + offset;
      if (!found_ || i < 0 || i >= std::ssize(vs_))
        return nullptr;
      return vs_[static_cast<std::size_t>(i)].get();
    }

   private:
    const std::vector<TVehiclePtr>& vs_;
    bool found_ = false;
    std::ptrdiff_t index_ = 0;
  };
  void OnInputs(std::uint64_t id, int calls, float& accelerator, float& brake, float& steering) {
    ++calls_;
    if (calls % 9 == 0) {
      accelerator = 0;
      brake = 0.5f;
    }
    if (calls % 4 == 0)
      steering += 0.25f;
    const TNear near(traffic_, id);
    if (TVehicle* later = near.At(1); later && calls % 25 == 1)
      later->Car().ChangeLane(calls % 50 == 1, 40.0, true);
    if (TVehicle* earlier = near.At(-1); earlier && calls % 15 == 7)
      earlier->Car().SetLateralShift(calls % 30 == 7 ? -0.9f : 0.0f, 0.3f);
    if (TVehicle* later = near.At(3); later && calls % 20 == 13)
      later->Car().SetLateralShift(calls % 40 == 13 ? 0.6f : -1.4f, 1.4f);
    if (TVehicle* later = near.At(2); later && calls % 35 == 20)
      Install(later->Id());  // called later in this step
    if (TVehicle* later = near.At(4); later && calls % 45 == 30)
      Clear(later->Id());  // not called in this step
    if (TVehicle* earlier = near.At(-2); earlier && calls % 55 == 40)
      Install(earlier->Id());  // called from the next step on
  }

  TTraffic& traffic_;
  std::vector<std::unique_ptr<THandler>> handlers_;
  int calls_ = 0;
};

// The ids of each lane's vehicles, as a sort from scratch of the traffic's vehicles gives them.
std::vector<std::vector<std::uint64_t>> ExpectedOrder(const TTraffic& traffic) {
  std::vector<std::vector<const TVehicle*>> lanes(static_cast<std::size_t>(traffic.Road().Lanes));
  for (const auto& v : traffic.Vehicles())
    lanes[static_cast<std::size_t>(v->Lane())].push_back(v.get());
  std::vector<std::vector<std::uint64_t>> ids;
  for (auto& lane : lanes) {
    std::sort(lane.begin(), lane.end(), [](const TVehicle* a, const TVehicle* b) {
      return a->X != b->X ? a->X < b->X : a->Id() < b->Id();
    });
    ids.emplace_back();
    for (const TVehicle* v : lane)
      ids.back().push_back(v->Id());
  }
  return ids;
}

std::vector<std::vector<std::uint64_t>> LaneOrder(const TTraffic& traffic) {
  std::vector<std::vector<std::uint64_t>> ids;
  for (int lane = 0; lane < traffic.Road().Lanes; ++lane) {
    ids.emplace_back();
    for (const TVehicle* v : traffic.InLane(lane))
      ids.back().push_back(v->Id());
  }
  return ids;
}

bool SameBits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

bool SameBits(const quarnel::hostmodel::TDrivingInputs& a,
              const quarnel::hostmodel::TDrivingInputs& b) {
  const auto bits = [](const quarnel::hostmodel::TDrivingInputs& in) {
    return std::array{
        std::bit_cast<std::uint32_t>(in.Accelerator), std::bit_cast<std::uint32_t>(in.Brake),
        std::bit_cast<std::uint32_t>(in.Third), std::bit_cast<std::uint32_t>(in.Fourth)};
  };
  return bits(a) == bits(b);
}

// What a vehicle's motion left: compared bit for bit between the two orderings.
void ExpectSameVehicles(const TTraffic& a, const TTraffic& b, int step) {
  ASSERT_EQ(a.Vehicles().size(), b.Vehicles().size()) << "step " << step;
  for (std::size_t i = 0; i < a.Vehicles().size(); ++i) {
    const TVehicle& va = *a.Vehicles()[i];
    const TVehicle& vb = *b.Vehicles()[i];
    ASSERT_EQ(va.Id(), vb.Id()) << "step " << step << ", vehicle " << i;
    ASSERT_TRUE(SameBits(va.X, vb.X) && SameBits(va.Y, vb.Y) && SameBits(va.Speed, vb.Speed) &&
                SameBits(va.Acceleration, vb.Acceleration) &&
                SameBits(va.LateralSpeed(), vb.LateralSpeed()))
        << "step " << step << ", vehicle " << va.Id();
    ASSERT_TRUE(SameBits(va.Calculated, vb.Calculated) && SameBits(va.Applied, vb.Applied))
        << "step " << step << ", vehicle " << va.Id();
  }
}

// One step of both orderings at `time` (then moved on by the step), and what must hold after it:
// the incremental lanes in order, the same as from scratch, every vehicle the same bits.
void StepBoth(TTraffic& incremental, TTraffic& scratch, double& time, int step) {
  incremental.Step(time, kOrderDt);
  scratch.Step(time, kOrderDt);
  time += kOrderDt;
  ASSERT_EQ(LaneOrder(incremental), ExpectedOrder(incremental)) << "step " << step;
  ASSERT_EQ(LaneOrder(incremental), LaneOrder(scratch)) << "step " << step;
  ExpectSameVehicles(incremental, scratch, step);
}

struct TOrderCase {
  const char* Name;
  std::uint64_t Seed;
  double Behind, Ahead;  // the simulated stretch, about one vehicle every 27 m
  int Steps;
  // Every this many steps (0: never) every third vehicle is told to change lanes, and the
  // vehicles are put by hand in the mirror image of their order along the stretch: each lane
  // reversed, which is more than the insertion's budget lets it restore.
  int DisturbEvery;
  // Every this many vehicles (0: none) get a commanding handler at the start.
  std::size_t HandlerEvery = 0;
};

class TrafficOrderTest : public ::testing::TestWithParam<TOrderCase> {};

TEST_P(TrafficOrderTest, EachStepLeavesTheLanesAsASortFromScratchAndTheSameTraffic) {
  const TOrderCase& c = GetParam();
  TTrafficOptions options;
  options.Seed = c.Seed;
  options.Behind = c.Behind;
  options.Ahead = c.Ahead;
  quarnel::hostmodel::THost hostA, hostB;
  TTraffic incremental(hostA, options);
  options.Ordering = TLaneOrdering::FromScratch;
  TTraffic scratch(hostB, options);
  TCommanders commandersA(incremental), commandersB(scratch);
  if (c.HandlerEvery > 0) {
    commandersA.InstallOnEvery(c.HandlerEvery);
    commandersB.InstallOnEvery(c.HandlerEvery);
  }

  ASSERT_EQ(LaneOrder(incremental), ExpectedOrder(incremental)) << "after populating";
  double time = 0;
  for (int step = 0; step < c.Steps; ++step) {
    if (c.DisturbEvery > 0 && step % c.DisturbEvery == c.DisturbEvery - 1) {
      for (TTraffic* t : {&incremental, &scratch}) {
        const double mirror = 2 * t->Ego().X + c.Ahead - c.Behind;
        for (std::size_t i = 0; i < t->Vehicles().size(); ++i) {
          TVehicle& v = *t->Vehicles()[i];
          if (v.Ego)
            continue;
          if (i % 3 == 1)
            v.Car().ChangeLane(i % 2 == 0, 30.0, true);
          v.X = mirror - v.X;
        }
      }
    }
    ASSERT_NO_FATAL_FAILURE(StepBoth(incremental, scratch, time, step));
  }
  // The run went through what the ordering has to handle.
  EXPECT_GT(incremental.Destroyed, 0);
  EXPECT_GT(incremental.Entered, 0);
  EXPECT_EQ(incremental.Destroyed, scratch.Destroyed);
  EXPECT_EQ(incremental.Entered, scratch.Entered);
  if (c.DisturbEvery > 0) {
    EXPECT_GT(incremental.Counts.LaneChangesCompleted, 0);
    EXPECT_GT(incremental.FullSorts(), 0u);
  }
  EXPECT_EQ(incremental.Counts.LaneChangesCompleted, scratch.Counts.LaneChangesCompleted);
  EXPECT_EQ(incremental.Counts.ShiftsStarted, scratch.Counts.ShiftsStarted);
  EXPECT_EQ(incremental.Counts.ShiftsCompleted, scratch.Counts.ShiftsCompleted);
  EXPECT_EQ(incremental.AcceleratorOverrides, scratch.AcceleratorOverrides);
  EXPECT_EQ(incremental.BrakeOverrides, scratch.BrakeOverrides);
  EXPECT_EQ(commandersA.Calls(), commandersB.Calls());
  if (c.HandlerEvery > 0) {
    // The handlers were called, overrode inputs and moved vehicles sideways.
    EXPECT_GT(commandersA.Calls(), c.Steps);
    EXPECT_GT(incremental.BrakeOverrides, 0);
    EXPECT_GT(incremental.Counts.ShiftsStarted, 0);
    EXPECT_GT(incremental.Counts.LaneChangesStarted, 0);
  }
}

// Vehicles put by hand across the road between steps: onto each edge between two lanes and the
// few doubles either side of it, where the lane their centre is in changes, and far off the road
// on either side. Each step takes each of them for a vehicle of the lane TRoad::NearestLane
// gives it, and drives them as with every lane sorted from scratch.
TEST(TrafficOrderTest, VehiclesPutAtTheLanesEdgesAreTakenForTheLaneTheirCentreIsIn) {
  TTrafficOptions options;
  options.Seed = 23;
  quarnel::hostmodel::THost hostA, hostB;
  TTraffic incremental(hostA, options);
  options.Ordering = TLaneOrdering::FromScratch;
  TTraffic scratch(hostB, options);
  const TRoad& road = incremental.Road();
  std::vector<double> ys;
  for (int lane = 1; lane < road.Lanes; ++lane) {
    const double edge = road.LeftEdge() + lane * road.LaneWidth;
    double below = edge, above = edge;
    ys.push_back(edge);
    for (int i = 0; i < 3; ++i) {
      below = std::nextafter(below, -std::numeric_limits<double>::infinity());
      above = std::nextafter(above, std::numeric_limits<double>::infinity());
      ys.push_back(below);
      ys.push_back(above);
    }
    // The doubles around the edge are in both lanes.
    ASSERT_EQ(road.NearestLane(below), lane - 1);
    ASSERT_EQ(road.NearestLane(above), lane);
  }
  ys.insert(ys.end(), {road.LeftEdge() - 1, road.RightEdge() + 1, -3e6, 3e6});
  // One vehicle at a time, so that no other vehicle out of place has the lanes put in order: a
  // few vehicles, each from the centre of every lane in turn to each of the places, a step each.
  std::vector<std::pair<std::size_t, double>> puts;
  for (double y : ys)
    for (int lane = 0; lane < road.Lanes; ++lane)
      for (const std::size_t vehicle : {std::size_t{1}, std::size_t{5}, std::size_t{9}})
        puts.insert(puts.end(), {{vehicle, road.LaneCentre(lane)}, {vehicle, y}});
  double time = 0;
  for (int step = 0; step < static_cast<int>(puts.size()); ++step) {
    const auto [vehicle, y] = puts[static_cast<std::size_t>(step)];
    for (TTraffic* t : {&incremental, &scratch})
      t->Vehicles()[vehicle]->Y = y;
    ASSERT_NO_FATAL_FAILURE(StepBoth(incremental, scratch, time, step));
  }
}

// The driver model's x^4 is std::pow(x, 4) bit for bit: the speed ratios it is given (0 to about
// 2, and far beyond when a desired speed is tiny), the edges of its own fast range and what is
// outside it.
TEST(FourthPowerTest, GivesTheBitsOfStdPow) {
  std::mt19937_64 random(20261222);
  std::uint64_t different = 0;
  const auto check = [&](double x) {
    if (!SameBits(FourthPower(x), std::pow(x, 4)) && different++ < 5)
      ADD_FAILURE() << std::hexfloat << x << ": " << FourthPower(x) << " against "
                    << std::pow(x, 4);
  };
  for (int i = 0; i < 2'000'000; ++i) {
    const double unit = static_cast<double>(random() >> 11) * 0x1.0p-53;
    check(2 * unit);                             // speed / desired speed
    check(50 * unit / (0.1 + 50 * (1 - unit)));  // up to 500: tiny desired speeds
    check(std::ldexp(1 + unit, static_cast<int>(random() % 2100) - 1075));  // any magnitude
  }
  for (double x :
       {0.0, -0.0, 1.0, -1.0, 0x1p-200, 0x1.fffffffffffffp-201, 0x1p200, 0x1.0000000000001p200,
        0x1p-1074, 1e308, -2.5, std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()})
    check(x);
  EXPECT_EQ(different, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Traffic, TrafficOrderTest,
    ::testing::Values(TOrderCase{"default_stretch", 1, 250, 400, 3000, 0},
                      TOrderCase{"thousand_vehicles", 7, 11000, 16500, 600, 0},
                      TOrderCase{"lane_changes_and_moves", 3, 1000, 1500, 3000, 150},
                      TOrderCase{"thousand_vehicles_reordered", 5, 11000, 16500, 400, 100},
                      TOrderCase{"short_stretch", 11, 60, 90, 3000, 0},
                      TOrderCase{"handlers_commanding_others", 13, 250, 400, 3000, 0, 3},
                      TOrderCase{"thousand_vehicles_with_handlers", 17, 11000, 16500, 600, 0, 7},
                      TOrderCase{"handlers_and_moves", 19, 1000, 1500, 1500, 150, 5}),
    [](const ::testing::TestParamInfo<TOrderCase>& p) { return p.param.Name; });

}  // namespace
}  // namespace quarnel::simulator

// The lanes' order kept from step to step: after every step each lane holds exactly the vehicles
// whose centre is in it, in ascending x (ascending id among equal x), as a sort from scratch
// gives it; vehicles that left the road are in no lane; and the traffic drives exactly as it does
// with every lane sorted from scratch.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "simulator/Traffic.h"

namespace quarnel::simulator {
namespace {

constexpr double kDt = 0.02;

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

// What a vehicle's motion left: compared bit for bit between the two orderings.
void ExpectSameVehicles(const TTraffic& a, const TTraffic& b, int step) {
  ASSERT_EQ(a.Vehicles().size(), b.Vehicles().size()) << "step " << step;
  for (std::size_t i = 0; i < a.Vehicles().size(); ++i) {
    const TVehicle& va = *a.Vehicles()[i];
    const TVehicle& vb = *b.Vehicles()[i];
    ASSERT_EQ(va.Id(), vb.Id()) << "step " << step << ", vehicle " << i;
    ASSERT_TRUE(SameBits(va.X, vb.X) && SameBits(va.Y, vb.Y) && SameBits(va.Speed, vb.Speed))
        << "step " << step << ", vehicle " << va.Id();
  }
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
    incremental.Step(time, kDt);
    scratch.Step(time, kDt);
    time += kDt;
    ASSERT_EQ(LaneOrder(incremental), ExpectedOrder(incremental)) << "step " << step;
    ASSERT_EQ(LaneOrder(incremental), LaneOrder(scratch)) << "step " << step;
    ExpectSameVehicles(incremental, scratch, step);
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
                      TOrderCase{"short_stretch", 11, 60, 90, 3000, 0}),
    [](const ::testing::TestParamInfo<TOrderCase>& p) { return p.param.Name; });

}  // namespace
}  // namespace quarnel::simulator

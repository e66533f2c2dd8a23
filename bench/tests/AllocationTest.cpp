// The plugin allocates nothing on the heap while the host calculates the controlled vehicle's
// driving inputs or paints the heads-up layer. Counted with the replaced global allocator around
// the plugin's call alone, on the shipped plugin library, in a host without a monitor (the host's
// side of these calls allocates nothing either).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "bench/CountingAllocator.h"
#include "bench/PluginRig.h"

namespace quarnel::bench {
namespace {

constexpr int kCalls = 100;

quarnel::hostmodel::TDrivingInputs Drive(const TMethod& handler) {
  quarnel::hostmodel::TDrivingInputs in{0.25f, 0.5f, 0.75f, 0.125f};
  handler.Invoke<TCalculateDrivingInputsEvent>(2.0, in.Accelerator, in.Brake, in.Third, in.Fourth);
  return in;
}

// Without this the other tests prove nothing: an allocation the plugin library makes is seen.
// A fresh plugin object holds no keys, so its first key-down grows the held-key list.
TEST(AllocationCounter, SeesAllocationsMadeInsideThePluginLibrary) {
  TPluginRig rig;
  TMethod down = rig.KeyDownHandler();
  TObject* sender = &rig.Host().MainForm().ViewControl();
  std::uint16_t key = 'K';
  TAllocationCount count;
  down.Invoke<TKeyEvent>(sender, key, TShiftState{0});
  EXPECT_GE(count.Allocations(), 1u);
  EXPECT_GE(count.Bytes(), sizeof(std::uint16_t));
}

// Every form of operator new and delete is counted: plain, array, nothrow and over-aligned.
TEST(AllocationCounter, CountsEveryFormOfNewAndDelete) {
  struct alignas(64) TOverAligned {
    char Bytes[64];
  };
  TAllocationCount count;
  // Kept in volatile pointers, so that the compiler cannot leave the pairs out.
  int* volatile plain = new int(1);
  int* volatile array = new int[8];
  int* volatile nothrow = new (std::nothrow) int(2);
  TOverAligned* volatile aligned = new TOverAligned;
  TOverAligned* volatile alignedArray = new TOverAligned[2];
  EXPECT_EQ(count.Allocations(), 5u);
  EXPECT_EQ(count.Frees(), 0u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(aligned) % 64, 0u);
  delete plain;
  delete[] array;
  delete nothrow;
  delete aligned;
  delete[] alignedArray;
  EXPECT_EQ(count.Frees(), 5u);
  EXPECT_GE(count.Bytes(), 2 * sizeof(int) + 8 * sizeof(int) + 3 * sizeof(TOverAligned));
}

enum class TVehicle { Bench, HostModel };

struct TDrivingCase {
  const TKeySet* Keys;
  TVehicle Vehicle;
};

std::string CaseName(const testing::TestParamInfo<TDrivingCase>& info) {
  return info.param.Keys->Name +
         (info.param.Vehicle == TVehicle::Bench ? "_bench_car" : "_host_car");
}

void PrintTo(const TDrivingCase& c, std::ostream* os) {
  *os << c.Keys->Name << (c.Vehicle == TVehicle::Bench ? " on the bench car" : " on a host car");
}

std::vector<TDrivingCase> DrivingCases() {
  std::vector<TDrivingCase> cases;
  for (const TKeySet& keys : KeySets())
    for (TVehicle vehicle : {TVehicle::Bench, TVehicle::HostModel})
      cases.push_back({&keys, vehicle});
  return cases;
}

class DrivingInputsAllocation : public testing::TestWithParam<TDrivingCase> {};

TEST_P(DrivingInputsAllocation, NoHeapAllocationPerCall) {
  const TDrivingCase& c = GetParam();
  // The vehicles outlive the rig, whose unloading lets go of them.
  TTallyCar benchCar(1);
  TTallyCommands hostCommands;
  TPluginRig rig;
  quarnel::hostmodel::TCar& hostCar = rig.Host().AddCar(2);
  hostCar.SetCommands(&hostCommands);
  if (c.Vehicle == TVehicle::Bench)
    rig.ReportInFront(benchCar.AsObject());
  else
    rig.ReportInFront(static_cast<IVxDBObject*>(&hostCar));
  const TMethod handler = c.Vehicle == TVehicle::Bench ? benchCar.DrivingInputsHandler()
                                                       : hostCar.DrivingInputsHandler();
  ASSERT_FALSE(handler.IsEmpty()) << "the plugin did not take the vehicle";
  rig.Hold(c.Keys->Keys);
  auto commands = [&] {
    return c.Vehicle == TVehicle::Bench ? benchCar.Commands() : hostCommands.Commands();
  };

  quarnel::hostmodel::TDrivingInputs last;
  TAllocationCount count;
  for (int i = 0; i < kCalls; ++i)
    last = Drive(handler);
  EXPECT_EQ(count.Allocations(), 0u) << count.Bytes() << " bytes in " << kCalls << " calls";

  // The calls did the plugin's work: every held command key became a command on every call,
  // and the arrows held pressed the pedals.
  EXPECT_EQ(commands(), kCalls * c.Keys->Commands());
  const bool up = std::count(c.Keys->Keys.begin(), c.Keys->Keys.end(), VK_UP) > 0;
  const bool down = std::count(c.Keys->Keys.begin(), c.Keys->Keys.end(), VK_DOWN) > 0;
  EXPECT_EQ(last.Accelerator, up ? 1.0f : (down ? 0.0f : 0.25f));
  EXPECT_EQ(last.Brake, down ? 1.0f : (up ? 0.0f : 0.5f));
}

INSTANTIATE_TEST_SUITE_P(HeldKeys, DrivingInputsAllocation, testing::ValuesIn(DrivingCases()),
                         CaseName);

class PaintHudAllocation : public testing::TestWithParam<bool> {};

TEST_P(PaintHudAllocation, NoHeapAllocationPerPaint) {
  const bool control = GetParam();
  TPluginRig rig;
  rig.SetControl(control);
  TIntfRef<IVxOpenGLPlugin> face = rig.PaintFace();
  VxPluginControls::TVxOpenGL* view = &rig.Host().View();

  TAllocationCount count;
  for (int i = 0; i < kCalls; ++i)
    face->PaintHUD(view, ViewType::vtPerspective);
  EXPECT_EQ(count.Allocations(), 0u) << count.Bytes() << " bytes in " << kCalls << " paints";

  // With control on, every paint drew the three lines of key help; with it off, nothing.
  EXPECT_EQ(rig.TextOverlay().Lines(), control ? 3u * kCalls : 0u);
  if (control) {
    EXPECT_GT(rig.TextOverlay().Characters(), 3u * 20u * kCalls);
  }
}

INSTANTIATE_TEST_SUITE_P(ControlMode, PaintHudAllocation, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& param) {
                           return std::string(param.param ? "control_on" : "control_off");
                         });

}  // namespace
}  // namespace quarnel::bench

// The host model allocates nothing on the heap per key event, per driving-input delivery, per
// log entry or per paint pass when no monitor is attached or the one attached watches nothing for
// the moment (a simulator with no tracer): counted with the replaced global allocator around the
// host's call, the loaded plugin's handlers included, on the shipped plugin library.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "bench/CountingAllocator.h"
#include "bench/PluginRig.h"

namespace quarnel::bench {
namespace {

using quarnel::hostmodel::TCall;
using quarnel::hostmodel::TCallArgs;
using quarnel::hostmodel::TCallFailure;
using VxPluginCore::HostEventKeyDown;

constexpr int kRounds = 100;

// A monitor that is shown what it asks for and does nothing with it.
class TMonitor final : public quarnel::hostmodel::IHostMonitor {
 public:
  explicit TMonitor(bool watching) : watching_(watching) {}
  TCallFailure OnCall(const TCall&) override {
    ++calls_;
    return TCallFailure::None;
  }
  void OnDelivery(std::string_view, const TCallArgs&) override { ++deliveries_; }
  bool SeesCall(VxPluginCore::TOperationId) const override { return watching_; }
  bool SeesDeliveries() const override { return watching_; }
  int Calls() const { return calls_; }
  int Deliveries() const { return deliveries_; }

 private:
  bool watching_;
  int calls_ = 0, deliveries_ = 0;
};

enum class TWatch { NoMonitor, Quiet, Watching };

std::string WatchName(const testing::TestParamInfo<TWatch>& info) {
  switch (info.param) {
    case TWatch::NoMonitor:
      return "no_monitor";
    case TWatch::Quiet:
      return "monitor_watching_nothing";
    default:
      return "monitor_watching";
  }
}

// The plugin loaded, control on and the host car in front of the ego taken over, the down arrow
// pressed and let go once (the plugin's held-key list has grown), with the monitor of the case.
class HostAllocation : public testing::TestWithParam<TWatch> {
 protected:
  void SetUp() override {
    car_ = &rig_.Host().AddCar(2);
    car_->SetCommands(&commands_);
    rig_.ReportInFront(static_cast<IVxDBObject*>(car_));
    ASSERT_FALSE(car_->DrivingInputsHandler().IsEmpty()) << "the plugin did not take the car";
    rig_.Host().KeyDown(VK_DOWN);
    rig_.Host().KeyUp(VK_DOWN);
    rig_.Host().PaintHUD(ViewType::vtPerspective);
    if (GetParam() != TWatch::NoMonitor)
      rig_.Host().SetMonitor(&monitor_);
  }
  void TearDown() override { rig_.Host().SetMonitor(nullptr); }

  // Zero allocations in `count` unless the monitor watches: then the count is seen to go up.
  void ExpectAllocations(const TAllocationCount& count, const char* what) const {
    if (GetParam() == TWatch::Watching) {
      EXPECT_GE(count.Allocations(), static_cast<std::uint64_t>(kRounds)) << what;
      EXPECT_GT(monitor_.Calls() + monitor_.Deliveries(), 0);
    } else {
      EXPECT_EQ(count.Allocations(), 0u) << count.Bytes() << " bytes in " << kRounds << " " << what;
      EXPECT_EQ(monitor_.Calls() + monitor_.Deliveries(), 0);
    }
  }

  TMonitor monitor_{GetParam() == TWatch::Watching};
  TTallyCommands commands_;  // outlives the rig, whose unloading lets go of the car
  TPluginRig rig_;
  quarnel::hostmodel::TCar* car_ = nullptr;
};

TEST_P(HostAllocation, KeyEventsAllocateNothingUnlessAMonitorWatches) {
  TAllocationCount count;
  for (int i = 0; i < kRounds; ++i) {
    rig_.Host().KeyDown(VK_DOWN);
    rig_.Host().KeyUp(VK_DOWN);
  }
  rig_.Host().KeyDown(VK_DOWN);
  ExpectAllocations(count, "key-down and key-up pairs");
  // The plugin got them: it holds the down arrow and brakes the car it drives.
  quarnel::hostmodel::TDrivingInputs in{0.5f, 0.25f, 0, 0};
  EXPECT_TRUE(car_->CalculateDrivingInputs(1.0, in));
  EXPECT_FLOAT_EQ(in.Brake, 1.0f);
}

TEST_P(HostAllocation, DrivingInputDeliveriesAllocateNothingUnlessAMonitorWatches) {
  rig_.Host().KeyDown(VK_LEFT);  // a command on every delivery
  const std::uint64_t commands = commands_.Commands();
  quarnel::hostmodel::TDrivingInputs in;
  int delivered = 0;
  TAllocationCount count;
  for (int i = 0; i < kRounds; ++i) {
    in = {0.5f, 0.25f, 0, 0};
    delivered += car_->CalculateDrivingInputs(1.0, in) ? 1 : 0;
  }
  ExpectAllocations(count, "deliveries");
  EXPECT_EQ(delivered, kRounds);
  EXPECT_EQ(commands_.Commands() - commands, static_cast<std::uint64_t>(kRounds));
}

TEST_P(HostAllocation, LogEntriesAllocateNothingUnlessAMonitorWatches) {
  TLogInstanceIdInformation entry = InFrontEntry();
  entry.InstanceId = car_->Id();
  entry.Instance = TIntfRef<IVxObject>(static_cast<IVxDBObject*>(car_));
  int called = 0;
  TAllocationCount count;
  for (int i = 0; i < kRounds; ++i)
    called += rig_.Host().LogServer().Log(1.0 + i * 0.02, entry.Instance.get(), entry);
  ExpectAllocations(count, "log entries");
  EXPECT_EQ(called, kRounds);
  EXPECT_EQ(car_->DrivingInputsHandler().IsEmpty(), false);
}

TEST_P(HostAllocation, PaintPassesAllocateNothingUnlessAMonitorWatches) {
  const std::uint64_t lines = rig_.TextOverlay().Lines();
  TAllocationCount count;
  for (int i = 0; i < kRounds; ++i) {
    rig_.Host().SetupCamera(ViewType::vtPerspective);
    rig_.Host().PaintScene(ViewType::vtPerspective);
    rig_.Host().PaintHUD(ViewType::vtPerspective);
  }
  ExpectAllocations(count, "frames' paint passes");
  // The key help, three lines, in every frame.
  EXPECT_EQ(rig_.TextOverlay().Lines() - lines, 3u * kRounds);
}

INSTANTIATE_TEST_SUITE_P(Monitor, HostAllocation,
                         testing::Values(TWatch::NoMonitor, TWatch::Quiet, TWatch::Watching),
                         WatchName);

// A handler that raises a key event from inside its own delivery, or throws.
class TReentrant final : public TObject {
 public:
  explicit TReentrant(quarnel::hostmodel::THost& host) : host_(host) {}
  void OnKey(TObject*, std::uint16_t& key, TShiftState) {
    ++calls_;
    if (key == 'N')
      host_.KeyDown('M');  // one level further down
    if (key == 'U')
      host_.KeyDown('T');  // ... where it throws
    if (key == 'T')
      throw std::runtime_error("handler failed");
  }
  TMethod KeyHandler() { return TMethod::Bind<TKeyEvent, &TReentrant::OnKey>(this); }
  int Calls() const { return calls_; }

 private:
  quarnel::hostmodel::THost& host_;
  int calls_ = 0;
};

// The copies a round walks are kept per level of nesting: once a nested round has been made,
// nested rounds allocate nothing either, also after a round that a throwing handler ended.
TEST(HostAllocationRounds, NestedRoundsAndRoundsEndedByAThrowAllocateNothingOnceGrown) {
  TPluginRig rig;
  quarnel::hostmodel::THost& host = rig.Host();
  TReentrant handler(host);
  host.Services().RegisterEventHandler(HostEventKeyDown, handler.KeyHandler());
  host.KeyDown('N');
  host.KeyUp('N');
  ASSERT_EQ(handler.Calls(), 2);

  TAllocationCount count;
  for (int i = 0; i < kRounds; ++i) {
    host.KeyDown('N');
    host.KeyUp('N');
  }
  EXPECT_EQ(count.Allocations(), 0u)
      << count.Bytes() << " bytes in " << kRounds << " nested rounds";
  EXPECT_EQ(handler.Calls(), 2 + 2 * kRounds);

  // The throw leaves both rounds under way; the plugin's keys are let go of again.
  EXPECT_THROW(host.KeyDown('U'), std::runtime_error);
  host.Services().UnregisterEventHandler(HostEventKeyDown, handler.KeyHandler());
  host.KeyUp('T');
  host.KeyUp('U');
  host.Services().RegisterEventHandler(HostEventKeyDown, handler.KeyHandler());
  TAllocationCount after;
  for (int i = 0; i < kRounds; ++i) {
    host.KeyDown('N');
    host.KeyUp('N');
  }
  EXPECT_EQ(after.Allocations(), 0u) << after.Bytes() << " bytes after the throw";
  EXPECT_EQ(handler.Calls(), 4 + 4 * kRounds);
  host.Services().UnregisterEventHandler(HostEventKeyDown, handler.KeyHandler());
}

}  // namespace
}  // namespace quarnel::bench

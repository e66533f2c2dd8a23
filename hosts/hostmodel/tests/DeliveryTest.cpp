// A round of delivery calls those subscribed when it starts, each only if it is still subscribed
// when its turn comes, whatever the handlers subscribe and unsubscribe during the round: one
// subscribed during a round is called from the next round on, one unsubscribed before its turn
// is not called, and every other one is called exactly once, in the order subscribed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "hostmodel/Host.h"

namespace quarnel::hostmodel {
namespace {

using VxPluginCore::HostEventKeyDown;
using VxPluginCore::HostEventKeyUp;
using VxPluginCore::TKeyEvent;
using VxPluginCore::TLogEvent;

// A handler object that notes each call in a shared list and then does what it is told.
class TListener final : public TObject {
 public:
  TListener(std::string name, std::vector<std::string>& calls)
      : name_(std::move(name)), calls_(calls) {}

  void OnKey(TObject*, std::uint16_t&, TShiftState) { Called(); }
  void OnLog(double, IVxObject*, const TLogInstanceIdInformation&) { Called(); }
  TMethod KeyHandler() { return TMethod::Bind<TKeyEvent, &TListener::OnKey>(this); }
  TMethod LogHandler() { return TMethod::Bind<TLogEvent, &TListener::OnLog>(this); }

  // Run on every call, after it is noted.
  std::function<void()> Action;

 private:
  void Called() {
    calls_.push_back(name_);
    if (Action)
      Action();
  }
  std::string name_;
  std::vector<std::string>& calls_;
};

class DeliveryTest : public ::testing::Test {
 protected:
  void Subscribe(TListener& l) {
    host_.Services().RegisterEventHandler(HostEventKeyDown, l.KeyHandler());
  }
  void Unsubscribe(TListener& l) {
    host_.Services().UnregisterEventHandler(HostEventKeyDown, l.KeyHandler());
  }
  // One round of key-down delivery; the handlers called, in order.
  std::vector<std::string> Round() {
    calls_.clear();
    host_.KeyDown('K');
    return calls_;
  }
  using TNames = std::vector<std::string>;

  THost host_;
  std::vector<std::string> calls_;
  TListener a_{"a", calls_}, b_{"b", calls_}, c_{"c", calls_}, d_{"d", calls_};
};

TEST_F(DeliveryTest, AHandlerSubscribedDuringARoundIsCalledFromTheNextRoundOn) {
  Subscribe(a_);
  Subscribe(b_);
  a_.Action = [&] { Subscribe(c_); };
  b_.Action = [&] { Subscribe(d_); };
  EXPECT_EQ(Round(), (TNames{"a", "b"}));
  EXPECT_EQ(Round(), (TNames{"a", "b", "c", "d"}));
}

TEST_F(DeliveryTest, AHandlerUnsubscribedBeforeItsTurnIsNotCalled) {
  Subscribe(a_);
  Subscribe(b_);
  Subscribe(c_);
  a_.Action = [&] { Unsubscribe(b_); };
  EXPECT_EQ(Round(), (TNames{"a", "c"}));
  EXPECT_EQ(Round(), (TNames{"a", "c"}));
}

// Taking a handler out of the list during the round moves the ones after it: none of them is
// skipped or called twice.
TEST_F(DeliveryTest, AHandlerThatUnsubscribesItselfOrAnEarlierOneLeavesTheOthersCalledOnce) {
  Subscribe(a_);
  Subscribe(b_);
  Subscribe(c_);
  Subscribe(d_);
  b_.Action = [&] { Unsubscribe(b_); };
  c_.Action = [&] { Unsubscribe(a_); };
  EXPECT_EQ(Round(), (TNames{"a", "b", "c", "d"}));
  EXPECT_EQ(Round(), (TNames{"c", "d"}));
}

TEST_F(DeliveryTest, AHandlerUnsubscribedAndSubscribedAgainBeforeItsTurnIsCalledInItsPlace) {
  Subscribe(a_);
  Subscribe(b_);
  Subscribe(c_);
  a_.Action = [&] {
    Unsubscribe(b_);
    Subscribe(b_);
  };
  EXPECT_EQ(Round(), (TNames{"a", "b", "c"}));
  // It was subscribed anew: from now on after the others.
  a_.Action = nullptr;
  EXPECT_EQ(Round(), (TNames{"a", "c", "b"}));
}

TEST_F(DeliveryTest, AllUnsubscribedByTheFirstLeavesOnlyItCalled) {
  Subscribe(a_);
  Subscribe(b_);
  Subscribe(c_);
  a_.Action = [&] {
    Unsubscribe(a_);
    Unsubscribe(b_);
    Unsubscribe(c_);
  };
  EXPECT_EQ(Round(), (TNames{"a"}));
  EXPECT_EQ(Round(), TNames{});
}

// A handler that raises a key event itself starts a round inside the round: the inner round sees
// the subscriptions as they are then, and the outer one goes on where it was.
TEST_F(DeliveryTest, ARoundStartedByAHandlerRunsInsideTheRoundThatCalledIt) {
  Subscribe(a_);
  Subscribe(b_);
  Subscribe(c_);
  bool raised = false;
  b_.Action = [&] {
    if (raised)
      return;
    raised = true;
    Unsubscribe(a_);
    Subscribe(d_);
    host_.KeyDown('J');
    Unsubscribe(c_);
  };
  EXPECT_EQ(Round(), (TNames{"a", "b", "b", "c", "d"}));
  EXPECT_EQ(Round(), (TNames{"b", "d"}));
}

TEST_F(DeliveryTest, ARoundEndedByAThrowingHandlerLeavesTheNextRoundWhole) {
  Subscribe(a_);
  Subscribe(b_);
  Subscribe(c_);
  b_.Action = [&] { throw std::runtime_error("handler failed"); };
  EXPECT_THROW(Round(), std::runtime_error);
  EXPECT_EQ(calls_, (TNames{"a", "b"}));
  b_.Action = nullptr;
  EXPECT_EQ(Round(), (TNames{"a", "b", "c"}));
}

TEST_F(DeliveryTest, OnlyTheHandlersOfTheEventRaisedAreCalled) {
  Subscribe(a_);
  host_.Services().RegisterEventHandler(HostEventKeyUp, b_.KeyHandler());
  Subscribe(c_);
  a_.Action = [&] { host_.Services().UnregisterEventHandler(HostEventKeyUp, b_.KeyHandler()); };
  EXPECT_EQ(Round(), (TNames{"a", "c"}));
  calls_.clear();
  host_.KeyUp('K');
  EXPECT_TRUE(calls_.empty());
}

TEST_F(DeliveryTest, ALogHandlerWithdrawnOrStoppedByAnEarlierOneIsNotCalled) {
  TLogServer& server = host_.LogServer();
  const TLogKinds kinds = TLogKinds::Of(VxPluginCore::LogKindCarInFront);
  for (TListener* l : {&a_, &b_, &c_, &d_})
    server.AddLogHandler(l->LogHandler(), kinds, 0);
  server.StartLogging({a_.LogHandler(), b_.LogHandler(), c_.LogHandler(), d_.LogHandler()});
  a_.Action = [&] { server.RemoveLogHandler(b_.LogHandler()); };
  b_.Action = [&] { server.StopLogging({c_.LogHandler()}); };  // not called: nothing stops c
  c_.Action = [&] { server.StopLogging({d_.LogHandler()}); };
  TLogInstanceIdInformation info;
  info.Kind = VxPluginCore::LogKindCarInFront;
  calls_.clear();
  EXPECT_EQ(server.Log(1.0, nullptr, info), 2);
  EXPECT_EQ(calls_, (TNames{"a", "c"}));
}

// The host's registry of live objects, which the audits walk: objects leaving in any order, many
// at a time, leave the others in the order they were made.
TEST(HostRegistryTest, ObjectsLeavingInAnyOrderLeaveTheOthersInTheOrderTheyWereMade) {
  THost host;
  constexpr std::size_t kCars = 300;
  std::vector<TCar*> cars;
  for (std::size_t i = 0; i < kCars; ++i) {
    TCar& car = host.AddCar(i + 1);
    car._AddRef();  // held as a plugin holds it
    cars.push_back(&car);
  }
  std::vector<std::size_t> order(kCars);
  for (std::size_t i = 0; i < kCars; ++i)
    order[i] = (i * 97) % kCars;  // 97 is prime to 300: every car once, scrambled
  const auto held = [&] {
    std::vector<std::string> labels;
    for (const THost::TLiveReference& r : host.ForeignReferences())
      labels.push_back(r.Label);
    return labels;
  };
  const auto expected = [&](std::size_t gone) {
    std::vector<std::string> labels;
    for (std::size_t i = 0; i < kCars; ++i)
      if (std::find(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(gone), i) ==
              order.begin() + static_cast<std::ptrdiff_t>(gone) ||
          i % 7 == 0)
        labels.push_back(cars[i]->Label());
    return labels;
  };
  std::size_t gone = 0;
  for (std::size_t i : order) {
    ++gone;
    if (i % 7 == 0)
      continue;  // kept
    host.DestroyCar(*cars[i]);
    cars[i]->_Release();  // the last reference: the car goes
    if (gone % 50 == 0) {
      ASSERT_EQ(held(), expected(gone)) << "after " << gone;
    }
  }
  EXPECT_EQ(held(), expected(kCars));
  TCar& late = host.AddCar(1000);
  late._AddRef();
  std::vector<std::string> withLate = expected(kCars);
  withLate.push_back(late.Label());
  EXPECT_EQ(held(), withLate);
  for (std::size_t i = 0; i < kCars; i += 7) {
    host.DestroyCar(*cars[i]);
    cars[i]->_Release();
  }
  host.DestroyCar(late);
  late._Release();
  EXPECT_TRUE(held().empty());
}

// Commands that only count what reaches them.
class TCountedCommands final : public ICarCommands {
 public:
  void ChangeLane(bool, double, bool) override { ++Count; }
  void SetLateralShift(float, float) override { ++Count; }
  int Count = 0;
};

// WithdrawCommands lets go of every vehicle's commands at once: none of those set before it is
// reached again, by either command, while commands set afterwards (on a vehicle withdrawn, or one
// made later) are followed, also across a second withdrawal of the others.
TEST(CarCommandsTest, WithdrawnAllAtOnceAndFollowedWhenSetAgain) {
  THost host;
  TCountedCommands before, again, later;
  TCar& a = host.AddCar(1);
  TCar& b = host.AddCar(2);
  a.SetCommands(&before);
  b.SetCommands(&before);
  a.ChangeLane(1, 50, 0);
  ASSERT_EQ(before.Count, 1);
  host.WithdrawCommands();
  a.ChangeLane(1, 50, 0);
  b.SetLateralShift(-1, 1);
  EXPECT_EQ(before.Count, 1);
  a.SetCommands(&again);
  TCar& c = host.AddCar(3);
  c.SetCommands(&later);
  a.SetLateralShift(-1, 1);
  c.ChangeLane(0, 50, 1);
  b.ChangeLane(0, 50, 1);
  EXPECT_EQ(again.Count, 1);
  EXPECT_EQ(later.Count, 1);
  EXPECT_EQ(before.Count, 1);
  host.WithdrawCommands();
  a.ChangeLane(1, 50, 0);
  c.SetLateralShift(-1, 1);
  EXPECT_EQ(again.Count, 1);
  EXPECT_EQ(later.Count, 1);
}

}  // namespace
}  // namespace quarnel::hostmodel

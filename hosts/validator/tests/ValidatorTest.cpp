// The validator's parts in-process: generator and decoder, the model check on the real plugin
// for hand-made sequences, reproduction and shrinking of a failure on a broken plugin.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "hostmodel/PluginLibrary.h"
#include "sdk/Vxgltext.h"
#include "validator/Report.h"
#include "validator/SequenceRun.h"
#include "validator/Shrink.h"

namespace {

using namespace quarnel::validator;
using quarnel::hostmodel::TCallFailure;

// With no name given, DefaultPluginPath yields the plugin that is expected to pass; Broken names
// the ones expected to fail.
std::string Plugin() {
  return quarnel::hostmodel::DefaultPluginPath();
}
std::string Broken(const std::string& name) {
  return quarnel::hostmodel::DefaultPluginPath("QuarnelPluginBroken" + name);
}

// Sequences are compared through these texts. They cover the events only, so a difference in
// Services, HostTab or Ending does not show here.
std::vector<std::string> Lines(const TSequence& s) {
  std::vector<std::string> out;
  for (const TEvent& e : s.Events)
    out.push_back(Describe(e));
  return out;
}

// A planned failure refers to its operation and kind by their index in the table of
// OperationFailures, stored in one byte. `skip` aims at a later call of the operation:
// ThrowInTheSecondLineClosesThe2DMode passes 1 to reach the second VxTextOut.
TPlannedFailure Fault(VxPluginCore::TOperationId op, TCallFailure kind, std::uint8_t skip = 0) {
  return {static_cast<std::uint8_t>(OperationFailureIndex(op, kind)), skip};
}

// Faults only on events that call the host, at most one per operation and two that throw.
void ExpectWellFormedFaults(const TSequence& s) {
  for (const TEvent& e : s.Events) {
    // Started afresh for each event, since the limits hold per event and not for the whole
    // sequence.
    std::set<VxPluginCore::TOperationId> ops;
    int throws = 0;
    for (const TPlannedFailure& f : e.Failures) {
      // The index is checked before it is used on the next line. A failed ASSERT leaves this
      // helper but not the test that called it.
      ASSERT_LT(f.OperationFailure, OperationFailures().size());
      const TOperationFailure& failable = OperationFailures()[f.OperationFailure];
      // insert reports false in `second` if the operation was there already, which catches two
      // faults planned for one operation in the same event.
      EXPECT_TRUE(ops.insert(failable.Operation).second) << Describe(e);
      throws += failable.Failure == TCallFailure::Throw ? 1 : 0;
    }
    EXPECT_LE(throws, 2) << Describe(e);
    // The kinds listed are those that may carry faults; a kind added to the model falls under
    // default and must come without them until it is listed here.
    switch (e.Kind) {
      case TEventKind::LoadPlugin:
      case TEventKind::UnloadPlugin:
      case TEventKind::Click:
      case TEventKind::Log:
      case TEventKind::DestroyCar:
      case TEventKind::DriveInputs:
      case TEventKind::PaintHUD:
        break;
      default:
        EXPECT_TRUE(e.Failures.empty()) << Describe(e);
    }
  }
}

// The reproduce line depends on this: a seed and a length must give the same events again.
// Neighbouring seeds must also differ, as a run walks through them one by one.
TEST(Generator, SameSeedSameSequenceOtherSeedAnother) {
  EXPECT_EQ(Lines(Generate(42, 50)), Lines(Generate(42, 50)));
  EXPECT_NE(Lines(Generate(42, 50)), Lines(Generate(43, 50)));
  EXPECT_EQ(Generate(42, 50).Events.size(), 50u);
}

// The third argument asks for call-backs. With them removed, the events must match those generated
// without, so asking for call-backs must not shift the random choices behind the events.
TEST(Generator, CallBacksComeOnTopOfTheSameEventsAndReachEveryKind) {
  std::set<TCallBackKind> kinds;
  for (std::uint64_t seed = 1; seed <= 400; ++seed) {
    TSequence with = Generate(seed, 24, true);
    for (TEvent& e : with.Events) {
      for (const TCallBack& c : e.CallBacks)
        kinds.insert(c.Kind);
      // Cleared so that the comparison below is about the events themselves.
      e.CallBacks.clear();
    }
    EXPECT_EQ(Lines(with), Lines(Generate(seed, 24)));
  }
  // A set holds each kind once, so its size reaches kCallBackKinds only if the 400 seeds produced
  // them all.
  EXPECT_EQ(kinds.size(), kCallBackKinds);
}

// Comparing whole sets fails both when an ending is not reached within 400 seeds and when one
// outside these three turns up.
TEST(Generator, SequencesEndInEachOfTheThreeWays) {
  std::set<TEnding> endings;
  for (std::uint64_t seed = 1; seed <= 400; ++seed)
    endings.insert(Generate(seed, 24).Ending);
  EXPECT_EQ(endings, (std::set<TEnding>{TEnding::Unload, TEnding::Unmap, TEnding::Exit}));
}

TEST(Generator, FaultsAreWellFormedAndEveryFailableIsReached) {
  // One counter for each entry of the failure table, at the same index that a planned failure
  // carries.
  std::vector<int> attached(OperationFailures().size());
  for (std::uint64_t seed = 1; seed <= 3000; ++seed) {
    const TSequence s = Generate(seed, 24);
    ExpectWellFormedFaults(s);
    for (const TEvent& e : s.Events)
      for (const TPlannedFailure& f : e.Failures)
        ++attached[f.OperationFailure];
  }
  // 3000 sequences of 24 events give 72000 chances, so a counter still at 0 points to a failure
  // the generator does not plan.
  for (std::size_t f = 0; f < attached.size(); ++f)
    EXPECT_GT(attached[f], 0) << OperationFailures()[f].Operation;
}

TEST(Decoder, AnyBytesGiveAWellFormedSequenceThePluginPasses) {
  TSession session(Plugin());  // warm, as the fuzzer runs
  // The fixed seed makes the 400 byte strings the same in each test run, so a failure here can be
  // repeated.
  TRandom random(7);
  for (int i = 0; i < 400; ++i) {
    std::vector<std::uint8_t> bytes(random.Below(200));
    for (auto& b : bytes)
      b = static_cast<std::uint8_t>(random.Next());
    const TSequence s = Decode(bytes);
    // Decoding the same bytes twice must agree, or an input that once failed could not be
    // replayed.
    EXPECT_EQ(Lines(s), Lines(Decode(bytes)));
    ExpectWellFormedFaults(s);
    auto v = RunSequence(session, s);
    // Stops at the first violation, because the following sequences use the same session and would
    // start from whatever state it left.
    ASSERT_FALSE(v) << v->Message;
  }
  // No bytes at all is a valid input and means a sequence without events, not an error.
  EXPECT_TRUE(Decode({}).Events.empty());
}

// Hand-made sequences that reach particular corners; each passes on the real plugin and injects
// exactly the faults it lists.
struct TCase {
  // The cases below fill these fields by position, so a new field belongs at the end and needs a
  // default, as Ending and Keeps have.
  const char* Name;
  bool Services;
  bool HostTab;
  std::vector<TEvent> Events;
  // Counted for a single run; the test runs the sequence twice and expects double.
  std::size_t Injected;
  TEnding Ending = TEnding::Unload;
  std::uint64_t Keeps = 0;  // objects kept for a retry, per run
};

// Faults are optional so that the plain events of a case stay short; the other helpers take none
// and set the fields their kind needs.
TEvent Ev(TEventKind kind, std::vector<TPlannedFailure> faults = {}) {
  TEvent e = MakeEvent(kind);
  e.Failures = std::move(faults);
  return e;
}
TEvent Key(TEventKind kind, std::uint16_t key) {
  TEvent e = MakeEvent(kind);
  e.Key = key;
  return e;
}
// `car` is the vehicle's index in the order of the sequence, from 0, so Log(0) followed by Log(1)
// is a report that moves from one vehicle to the next.
TEvent Log(std::uint32_t car, std::uint8_t kind = 1) {
  TEvent e = MakeEvent(TEventKind::Log);
  e.Subject = TSubject::Car;
  e.Index = car;
  e.LogKind = kind;
  return e;
}
TEvent Drive(std::uint32_t car) {
  TEvent e = MakeEvent(TEventKind::DriveInputs);
  e.Index = car;
  // Two different values that a float holds exactly, so that neither rounding nor a swap of the
  // two inputs can go unseen.
  e.Inputs[0] = 0.25f;
  e.Inputs[1] = 0.5f;
  return e;
}
// Takes signed sizes on purpose: the cases pass a height of 0 and of -5.
TEvent Size(std::int32_t w, std::int32_t h) {
  TEvent e = MakeEvent(TEventKind::ViewSize);
  e.Width = w;
  e.Height = h;
  return e;
}
TEvent Destroy(std::uint32_t car) {
  TEvent e = MakeEvent(TEventKind::DestroyCar);
  e.Index = car;
  return e;
}
// `e` with a call-back from inside its `at`-th host call.
TEvent Inside(TEvent e, std::uint16_t at, TCallBackKind kind, std::uint32_t index = 0,
              std::uint16_t key = 0) {
  // `at` counts from 0, so 0 stands for the first host call of the event and 1 for the second. The
  // event is taken by value and returned, which lets calls be wrapped around Ev or Drive inside a
  // case.
  e.CallBacks.push_back({.At = at, .Kind = kind, .Key = key, .Enable = false, .Index = index});
  return e;
}

void PrintTo(const TCase& c, std::ostream* os) {
  *os << c.Name;
}

class HandMade : public ::testing::TestWithParam<TCase> {};

// Passing is not enough: the counters must also show that the planned faults and call-backs took
// place, or a case could pass without reaching its corner.
TEST_P(HandMade, PassesWithTheFaultsItInjects) {
  const TCase& c = GetParam();
  TSequence s;
  s.Services = c.Services;
  s.HostTab = c.HostTab;
  s.Events = c.Events;
  s.Ending = c.Ending;
  // The session is made outside the loop, so the second run meets what the first left in the
  // mapped plugin.
  TSession session(Plugin());
  TStats stats;
  for (int run = 0; run < 2; ++run) {  // cold, then warm in the same mapping
    auto v = RunSequence(session, s, &stats);
    // The lambda after the message runs only on a failure and adds the full report of the
    // sequence.
    ASSERT_FALSE(v) << v->Message << "\n"
                    << [&] {
                         std::string all;
                         for (const auto& line : Report(s, *v))
                           all += line + "\n";
                         return all;
                       }();
  }
  std::size_t injected = 0;
  for (auto n : stats.Injected)
    injected += n;
  // `stats` adds up over both runs. A case with 2 faults must count exactly 4: fewer means a
  // planned call was not made, more means a fault struck too often.
  EXPECT_EQ(injected, 2 * c.Injected);
  // Objects are counted, not faults: TwoWithdrawalsThrowInOneUnload injects 2 faults but keeps 1
  // object, which gives 2 over both runs.
  EXPECT_EQ(stats.KeptForRetry, 2 * c.Keeps);
  // Every call-back these cases ask for is made: each names a call its event makes.
  std::uint64_t asked = 0, made = 0;
  // Counts what the case asks for in one run. The case with a log entry inside the stop asks for 4
  // call-backs, so 8 must have been made.
  for (const TEvent& e : c.Events)
    asked += e.CallBacks.size();
  for (auto n : stats.CallBacks)
    made += n;
  EXPECT_EQ(made, 2 * asked);
  // The ending is part of the sequence and happens once per run, hence 2 for the ending the case
  // names and 0 for the other.
  EXPECT_EQ(stats.Unmaps, c.Ending == TEnding::Unmap ? 2u : 0u);
  EXPECT_EQ(stats.Exits, c.Ending == TEnding::Exit ? 2u : 0u);
}

// A case gives its name, whether the host has services, whether it has the shared tab, the events,
// and the faults expected in one run; the ending and the objects kept follow only where they
// differ from the defaults. Faults sit on the event during which the host call fails, so moving an
// event can change which call is hit and with it the expected counts.
const TCase kCases[] = {
    {"LoadTwiceUnloadTwice",
     true,
     false,
     {Ev(TEventKind::RegisterUserPlugin), Ev(TEventKind::LoadPlugin), Ev(TEventKind::LoadPlugin),
      Ev(TEventKind::UnloadPlugin), Ev(TEventKind::UnloadPlugin), Ev(TEventKind::LoadPlugin)},
     0},
    {"NoServicesNothingHosted",
     false,
     false,
     {Ev(TEventKind::LoadPlugin), Ev(TEventKind::Click), Key(TEventKind::KeyDown, 65), Ev(TEventKind::PaintHUD)},
     0},
    {"ServicesQueryRefused",
     true,
     false,
     {Ev(TEventKind::LoadPlugin, {Fault(VxPluginCore::IInterface::Op::QueryInterface, TCallFailure::Empty)}),
      Ev(TEventKind::Click), Ev(TEventKind::UnloadPlugin), Ev(TEventKind::LoadPlugin), Ev(TEventKind::Click)},
     1},
    {"SharedTabNotFoundIsAddedAgain",
     true,
     true,
     {Ev(TEventKind::LoadPlugin, {Fault(VxPluginCore::IVxMainForm::Op::FindRibbonTab, TCallFailure::Empty)}),
      Ev(TEventKind::Click)},
     1},
    {"NoGroupLeavesTheFormForTheNextLoad",
     true,
     false,
     {Ev(TEventKind::LoadPlugin, {Fault(VxPluginCore::IVxRibbonTab::Op::AddGroup, TCallFailure::Empty)}),
      Ev(TEventKind::UnloadPlugin), Ev(TEventKind::LoadPlugin), Ev(TEventKind::Click), Ev(TEventKind::AbleMenus)},
     1},
    {"SwitchThenDestroyTheOldVehicle",
     true,
     false,
     {Ev(TEventKind::LoadPlugin), Ev(TEventKind::Click), Ev(TEventKind::AddCar), Ev(TEventKind::AddCar), Log(0),
      Log(0), Log(1), Destroy(0), Key(TEventKind::KeyDown, 81), Key(TEventKind::KeyDown, 38), Drive(0),
      Drive(1), Log(1, 2), Destroy(1), Drive(1), Log(0)},
     0},
    {"ThrowInTheSecondLineClosesThe2DMode",
     true,
     false,
     {Ev(TEventKind::LoadPlugin), Ev(TEventKind::Click), Size(1000, 0),
      Ev(TEventKind::PaintHUD, {Fault(Vxgltext::Op::VxTextOut, TCallFailure::Throw, 1)}),
      Ev(TEventKind::PaintHUD)},
     1},
    {"NoViewControlSkipsALine",
     true,
     false,
     {Ev(TEventKind::LoadPlugin), Ev(TEventKind::Click), Size(0, -5),
      Ev(TEventKind::PaintHUD,
         {Fault(VxPluginCore::IVxMainForm::Op::GetViewControl, TCallFailure::Empty, 2)})},
     1},
    {"StopWithoutLogServer",
     true,
     false,
     {Ev(TEventKind::LoadPlugin), Ev(TEventKind::Click),
      Ev(TEventKind::Click,
         {Fault(VxPluginCore::IVxApplicationServices::Op::GetLogServer, TCallFailure::Empty)}),
      Ev(TEventKind::Click),
      Ev(TEventKind::UnloadPlugin,
         {Fault(VxPluginCore::IVxApplicationServices::Op::GetLogServer, TCallFailure::Empty)})},
     2},
    // A host whose calls throw.
    {"AThrowingWithdrawalKeepsTheObjectForTheNextUnload",
     true,
     false,
     {Ev(TEventKind::LoadPlugin), Ev(TEventKind::AddCar), Ev(TEventKind::Click), Log(0),
      // The button stays hosted in a group that stays on the tab.
      Ev(TEventKind::UnloadPlugin,
         {Fault(VxPluginCore::IVxRibbonGroup::Op::RemoveControl, TCallFailure::Throw),
          Fault(VxPluginCore::IVxRibbonTab::Op::RemoveGroup, TCallFailure::Throw)}),
      Ev(TEventKind::Click), Key(TEventKind::KeyDown, 37), Drive(0), Ev(TEventKind::PaintHUD), Log(0),
      Ev(TEventKind::UnloadPlugin)},
     2,
     TEnding::Unload,
     1},
    // A host that calls back from inside the plugin's calls.
    {"ADestroyInsideTheRetryOfItsWithdrawal",
     true,
     false,
     {Ev(TEventKind::LoadPlugin), Ev(TEventKind::AddCar), Ev(TEventKind::Click), Log(0),
      Ev(TEventKind::Click, {Fault(VxPluginCore::IVxCarInstance::Op::RemoveOnDestroy, TCallFailure::Throw)}),
      Ev(TEventKind::Click), Inside(Ev(TEventKind::Click), 0, TCallBackKind::DestroyCar)},
     1,
     TEnding::Unload,
     0},
    {"ALogEntryInsideTheStopAClickInsideTheStartAndAKeyInsideACommand",
     true,
     false,
     {Ev(TEventKind::LoadPlugin), Ev(TEventKind::AddCar), Ev(TEventKind::AddCar),
      Ev(TEventKind::Click), Log(0), Inside(Ev(TEventKind::Click), 0, TCallBackKind::Log, 1),
      Inside(Ev(TEventKind::Click), 1, TCallBackKind::Click), Ev(TEventKind::Click), Log(1),
      Key(TEventKind::KeyDown, 37), Inside(Drive(1), 0, TCallBackKind::AbleMenus),
      Inside(Drive(1), 0, TCallBackKind::KeyUp, 0, 37)},
     0,
     TEnding::Unload,
     0},
    {"TwoWithdrawalsThrowInOneUnload",
     true,
     false,
     {Ev(TEventKind::LoadPlugin), Ev(TEventKind::Click),
      Ev(TEventKind::UnloadPlugin,
         {Fault(VxPluginCore::IVxApplicationServices::Op::UnregisterEventHandler, TCallFailure::Throw, 1),
          Fault(VxPluginCore::IVxLogServer::Op::StopLogging, TCallFailure::Throw)}),
      Key(TEventKind::KeyDown, 65), Ev(TEventKind::AbleMenus), Ev(TEventKind::PaintHUD)},
     2,
     TEnding::Unload,
     1},
    {"ALoadAfterAFailedRemovePluginGetsAFreshObject",
     true,
     false,
     {Ev(TEventKind::LoadPlugin),
      Ev(TEventKind::UnloadPlugin,
         {Fault(VxPluginCore::IVxApplicationServices::Op::RemovePlugin, TCallFailure::Throw)}),
      Ev(TEventKind::PaintHUD), Ev(TEventKind::LoadPlugin), Ev(TEventKind::Click), Ev(TEventKind::PaintHUD),
      Ev(TEventKind::UnloadPlugin,
         {Fault(VxPluginCore::IVxApplicationServices::Op::RemovePlugin, TCallFailure::Throw, 1)})},
     2,
     TEnding::Unload,
     2},
    {"AFailedStartUpUndoesWhatGotThrough",
     true,
     false,
     {Ev(TEventKind::LoadPlugin,
         {Fault(VxPluginCore::IVxApplicationServices::Op::RegisterEventHandler, TCallFailure::Throw, 1)}),
      Key(TEventKind::KeyDown, 37), Ev(TEventKind::LoadPlugin), Ev(TEventKind::Click)},
     1},
    {"AnUndoThatThrowsKeepsTheObject",
     true,
     true,
     {Ev(TEventKind::LoadPlugin,
         {Fault(VxPluginCore::IVxApplicationServices::Op::RegisterEventHandler, TCallFailure::Throw, 2),
          Fault(VxPluginCore::IVxApplicationServices::Op::UnregisterEventHandler, TCallFailure::Throw)}),
      Key(TEventKind::KeyDown, 37), Ev(TEventKind::AbleMenus), Ev(TEventKind::UnloadPlugin)},
     2,
     TEnding::Unload,
     1},
    {"AStopWhoseWithdrawalThrowsIsRetriedAtTheNextStop",
     true,
     false,
     {Ev(TEventKind::LoadPlugin), Ev(TEventKind::AddCar), Ev(TEventKind::AddCar), Ev(TEventKind::Click), Log(0),
      Ev(TEventKind::Click, {Fault(VxPluginCore::IVxCarInstance::Op::RemoveOnDestroy, TCallFailure::Throw)}),
      Ev(TEventKind::Click), Log(1), Ev(TEventKind::Click)},
     1},
    // The listener a failed stop left on vehicle 0 hears of its destruction while vehicle 1 is
    // under control: vehicle 1 stays under control and is let go of at the end.
    {"TheVehicleAFailedStopLeftIsDestroyedWhileAnotherIsControlled",
     true,
     false,
     {Ev(TEventKind::LoadPlugin), Ev(TEventKind::AddCar), Ev(TEventKind::AddCar), Ev(TEventKind::Click), Log(0),
      Ev(TEventKind::Click, {Fault(VxPluginCore::IVxCarInstance::Op::RemoveOnDestroy, TCallFailure::Throw)}),
      Ev(TEventKind::Click), Log(1), Destroy(0), Key(TEventKind::KeyDown, 37), Drive(1),
      Ev(TEventKind::UnloadPlugin)},
     1},
    {"AStartWhoseLoggingThrowsLeavesControlOn",
     true,
     false,
     {Ev(TEventKind::LoadPlugin),
      Ev(TEventKind::Click, {Fault(VxPluginCore::IVxLogServer::Op::StartLogging, TCallFailure::Throw)}),
      Ev(TEventKind::PaintHUD), Ev(TEventKind::Click)},
     1},
    {"ASwitchWhoseLetGoThrowsKeepsTheOldVehicle",
     true,
     false,
     {Ev(TEventKind::LoadPlugin), Ev(TEventKind::AddCar), Ev(TEventKind::AddCar), Ev(TEventKind::Click), Log(0),
      [] {
        // Log takes no faults, so the event is completed in a lambda that is called on the spot
        // and yields the finished event for the list.
        TEvent e = Log(1);
        e.Failures = {
            Fault(VxPluginCore::IVxCarInstance::Op::SetOnCalculateDrivingInputs, TCallFailure::Throw)};
        return e;
      }(),
      Key(TEventKind::KeyDown, 37), Drive(0), Drive(1)},
     1},
    // A host that forgets UnloadPlugin.
    {"UnmappedWithoutUnloadWhileAnObjectIsKept",
     true,
     false,
     {Ev(TEventKind::LoadPlugin), Ev(TEventKind::AddCar), Ev(TEventKind::Click), Log(0),
      Ev(TEventKind::UnloadPlugin, {Fault(VxPluginCore::IVxRibbonTab::Op::RemoveGroup, TCallFailure::Throw)}),
      Ev(TEventKind::LoadPlugin)},
     1,
     TEnding::Unmap,
     1},
    {"ExitingWithoutUnloadWithControlOn",
     true,
     false,
     {Ev(TEventKind::LoadPlugin), Ev(TEventKind::AddCar), Ev(TEventKind::Click), Log(0),
      Key(TEventKind::KeyDown, 38)},
     0,
     TEnding::Exit},
};
// The suite name and the case name together form the test name, so one corner can be run alone
// with a filter.
INSTANTIATE_TEST_SUITE_P(Sequences, HandMade, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.Name); });

// The first failing seed of a broken plugin, from 1 on.
std::uint64_t FirstFailingSeed(const std::string& path, TViolation& violation) {
  // Seeds start at 1, which leaves 0 free to mean that none of the 3000 failed.
  for (std::uint64_t seed = 1; seed <= 3000; ++seed) {
    // A new session for each seed, so that a failure belongs to that seed's sequence and not to
    // what earlier ones left behind.
    TSession session(path);
    if (auto v = RunSequence(session, Generate(seed, 24))) {
      // Written only when a seed fails; if 0 is returned the caller's violation is unchanged.
      violation = *v;
      return seed;
    }
  }
  return 0;
}

// Follows one failure through its stages: found by seed, repeated from that seed in a new session,
// shrunk, and run once more in its short form.
TEST(Failure, ReproducesFromItsSeedAndShrinksToTheSwitch) {
  const std::string path = Broken("ForgetsRemoveOnDestroy");
  TViolation first;
  const std::uint64_t seed = FirstFailingSeed(path, first);
  ASSERT_NE(seed, 0u);
  EXPECT_NE(first.Message.find("RemoveOnDestroy"), std::string::npos) << first.Message;

  TSession again(path);
  auto second = RunSequence(again, Generate(seed, 24));
  ASSERT_TRUE(second);
  // Step and message must both agree, since another fault of the same sequence would not count as
  // reproducing this one.
  EXPECT_EQ(second->Step, first.Step);
  EXPECT_EQ(second->Message, first.Message);

  // The category found first is passed on so that shrinking does not end with a short sequence
  // that fails for some different reason.
  const TSequence shrunk = Shrink(path, Generate(seed, 24), 1, first.Category);
  // From 24 events at most 6 may be left; the lambda lists them if there are more.
  EXPECT_LE(shrunk.Events.size(), 6u) << [&] {
    std::string all;
    for (const auto& line : Lines(shrunk))
      all += line + "\n";
    return all;
  }();
  TSession fresh(path);
  auto small = RunSequence(fresh, shrunk);
  ASSERT_TRUE(small);
  // Only the category is compared here, because dropping events moves the step.
  EXPECT_EQ(small->Category, first.Category);
  // What is left is the switch: two vehicle reports while control is on.
  int logs = 0;
  // The comparison yields 0 or 1, so the sum is the number of log events left.
  for (const TEvent& e : shrunk.Events)
    logs += e.Kind == TEventKind::Log;
  EXPECT_GE(logs, 2);
}

// Running the broken plugin's failing sequence on the real one shows that the violation comes from
// the plugin and not from the model or the sequence.
TEST(Failure, TheRealPluginPassesWhatTheBrokenOneFails) {
  TViolation violation;
  const std::uint64_t seed = FirstFailingSeed(Broken("DrawsWithControlOff"), violation);
  // Without a failing seed the check below would say nothing about the difference between the two
  // plugins.
  ASSERT_NE(seed, 0u);
  TSession session(Plugin());
  EXPECT_FALSE(RunSequence(session, Generate(seed, 24)));
}

}  // namespace

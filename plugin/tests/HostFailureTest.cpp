// The plugin library in a host that fails or forgets: host calls that throw during tear-down and
// start-up, a host that unmaps the library or exits without UnloadPlugin, and a whole session
// with each of its host calls in turn made to throw once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "PluginFixture.h"
#include "hostmodel/CallingBack.h"
#include "hostmodel/PluginLibrary.h"
#include "platform/LiveObjects.h"
#include "recording/RecordingHost.h"
#include "sdk/TVxPluginClass.h"

namespace quarnel_test {
namespace {

using namespace VxPluginCore;
using quarnel::hostmodel::EHostFault;
using quarnel::hostmodel::TCallFailure;

Lines Concat(std::initializer_list<Lines> parts) {
  Lines out;
  for (const Lines& p : parts)
    out.insert(out.end(), p.begin(), p.end());
  return out;
}

Lines Without(Lines lines, const std::string& line) {
  std::erase(lines, line);
  return lines;
}

// Plugin objects (of any plugin class) alive in the platform that were not alive at `before`.
// Objects an earlier test left alive on purpose, in a library since unmapped, are not touched.
std::size_t LivePluginObjectsSince(const std::vector<const TObject*>& before) {
  std::size_t n = 0;
  for (const TObject* object : LiveObjects())
    if (std::find(before.begin(), before.end(), object) == before.end() &&
        dynamic_cast<const TVxPluginClass*>(object))
      ++n;
  return n;
}

class FailingHost : public LibraryTest {
 protected:
  std::size_t LivePluginObjects() const { return LivePluginObjectsSince(liveBefore_); }

  // Control on, with vehicle 7 taken over and the up arrow held.
  void StartControlWithCar() {
    Click();
    car_ = &host().AddCar(7);
    Report(*car_);
    host().KeyDown(VK_UP);
  }

  // Calls everything the host still holds of the plugin: its key and menu handlers, the hosted
  // button, the log handler, every vehicle's driving-input handler and painting. What a torn-down
  // object gets must make no host call and change nothing the host can see.
  void CallEverythingBound() {
    host().KeyDown('W');
    host().KeyUp('W');
    host().AbleMenus(false);
    if (Vcl::TControl* button = rec().HostedControl()) {
      EXPECT_TRUE(button->Enabled) << "the torn-down plugin greyed its button";
      const UnicodeString caption = button->Caption;
      host().Click(*button);
      EXPECT_EQ(button->Caption, caption) << "a click changed the torn-down plugin's caption";
    }
    host().AbleMenus(true);
    for (const auto& car : host().Cars()) {
      Report(*car);
      quarnel::hostmodel::TDrivingInputs in{0.25f, 0.5f, 0.75f, 0.125f};
      car->CalculateDrivingInputs(1.0, in);
      EXPECT_EQ(in.Accelerator, 0.25f);
      EXPECT_EQ(in.Brake, 0.5f);
    }
    host().MainForm().ViewControl().Width = 1000;
    host().MainForm().ViewControl().Height = 1000;
    host().SetupCamera(ViewType::vtPerspective);
    host().PaintScene(ViewType::vtPerspective);
    host().PaintHUD(ViewType::vtPerspective);
  }

  // After a complete unload: nothing bound, held or alive, and whatever the host calls reaches
  // nothing of the plugin.
  void ExpectNothingLeft() {
    EXPECT_EQ(rec().Leftovers(), Lines{});
    EXPECT_EQ(LivePluginObjects(), 0u);
    PoisonPlugins();
    rec().ClearJournal();
    CallEverythingBound();
    EXPECT_EQ(Journal(), Lines{});
    EXPECT_EQ(rec().CallsToFreedObjects(), Lines{});
  }

  quarnel::hostmodel::TCar* car_ = nullptr;
  const std::vector<const TObject*> liveBefore_ = LiveObjects();  // the host's own, too
};

// ---- A host that forgets UnloadPlugin ----------------------------------------------------------

TEST_F(FailingHost, UnmappingWithoutUnloadMakesNoHostCall) {
  Load();
  StartControlWithCar();
  const std::size_t calls = rec().Entries().size();
  Unmap();  // unmapped while the object is alive, control on and a vehicle taken
  EXPECT_EQ(rec().Entries().size(), calls) << "finalisation called the host";
  // The object, its form and button are simply not freed (and must not be touched any more).
  EXPECT_EQ(LiveObjects().size(), liveBefore_.size() + 3);
}

#if !defined(_WIN32)
TEST_F(FailingHost, ExitingWithoutUnloadMakesNoHostCallAndExitsCleanly) {
  Load();
  StartControlWithCar();
  EXPECT_EXIT(
      {
        // From now on every host call throws: one made while the process exits ends it with
        // std::terminate instead of a clean exit.
        rec().AddFailureRule({quarnel::recording::AnyOperation, TCallFailure::Throw});
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}
#endif

// ---- A withdrawal of UnloadPlugin that throws --------------------------------------------------

// What UnloadPlugin withdraws before the stop sequence, and the stop sequence with control off
// (OnLog never added, so unnamed) and on (vehicle 7 under control).
const Lines kUnloadOpening = {
    "services.RemovePlugin(plugin)",
    "services.UnregisterEventHandler(31, OnKeyUp)",
    "services.UnregisterEventHandler(32, OnKeyDown)",
    "services.UnregisterEventHandler(208, AbleMenus)",
    "group(Quarnel).RemoveControl(control(buttonQuarnel))",
    "tab(SDKPluginSample).RemoveGroup(group(Quarnel))",
};
const Lines kUnloadControlOff =
    Concat({kUnloadOpening, {"services.GetLogServer()", "logserver.RemoveLogHandler(&1)"}});
const Lines kUnloadControlOn =
    Concat({kUnloadOpening,
            {"car(7).SetOnCalculateDrivingInputs({})", "car(7).RemoveOnDestroy(onDestroy)",
             "logserver.StopLogging([OnLog])", "services.GetLogServer()",
             "logserver.RemoveLogHandler(OnLog)"}});

struct TUnloadFault {
  const char* Name;
  bool ControlOn;
  TOperationId Operation;
  int Skip;
  Lines FirstUnload;  // every other withdrawal is still made
  Lines Retried;      // what the second UnloadPlugin makes
};

void PrintTo(const TUnloadFault& c, std::ostream* os) {
  *os << c.Name;
}

class UnloadFault : public FailingHost, public ::testing::WithParamInterface<TUnloadFault> {};

TEST_P(UnloadFault, EveryOtherWithdrawalIsMadeTheErrorPassesOnAndTheRetryFinishes) {
  const TUnloadFault& c = GetParam();
  Load();
  if (c.ControlOn)
    StartControlWithCar();
  rec().ClearJournal();
  rec().AddFailureRule({c.Operation, TCallFailure::Throw, c.Skip, 1});
  EXPECT_THROW(library().UnloadPlugin(), EHostFault);
  EXPECT_EQ(Journal(), c.FirstUnload);

  // The object stays alive, torn down, exactly while something is left to withdraw: whatever
  // the host still holds of it does nothing.
  EXPECT_EQ(LivePluginObjects(), c.Retried.empty() ? 0u : 1u);
  rec().ClearJournal();
  CallEverythingBound();
  EXPECT_EQ(Journal(), Lines{});
  EXPECT_EQ(rec().CallsToFreedObjects(), Lines{});

  EXPECT_NO_THROW(library().UnloadPlugin());
  EXPECT_EQ(Journal(), c.Retried);
  ExpectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(
    Withdrawals, UnloadFault,
    ::testing::Values(TUnloadFault{"RemovePlugin",
                                   false,
                                   IVxApplicationServices::Op::RemovePlugin,
                                   0,
                                   kUnloadControlOff,
                                   {"services.RemovePlugin(plugin)"}},
                      TUnloadFault{"UnregisterKeyUp",
                                   false,
                                   IVxApplicationServices::Op::UnregisterEventHandler,
                                   0,
                                   kUnloadControlOff,
                                   {"services.UnregisterEventHandler(31, OnKeyUp)"}},
                      TUnloadFault{"UnregisterKeyDown",
                                   false,
                                   IVxApplicationServices::Op::UnregisterEventHandler,
                                   1,
                                   kUnloadControlOff,
                                   {"services.UnregisterEventHandler(32, OnKeyDown)"}},
                      TUnloadFault{"UnregisterAbleMenus",
                                   false,
                                   IVxApplicationServices::Op::UnregisterEventHandler,
                                   2,
                                   kUnloadControlOff,
                                   {"services.UnregisterEventHandler(208, AbleMenus)"}},
                      TUnloadFault{"RemoveControl",
                                   false,
                                   IVxRibbonGroup::Op::RemoveControl,
                                   0,
                                   kUnloadControlOff,
                                   {}},  // removing the group took the button along
                      TUnloadFault{"RemoveGroup",
                                   false,
                                   IVxRibbonTab::Op::RemoveGroup,
                                   0,
                                   kUnloadControlOff,
                                   {"tab(SDKPluginSample).RemoveGroup(group(Quarnel))"}},
                      // Not a withdrawal: with the fresh ask failed there is no server to withdraw
                      // from, and OnLog was never added.
                      TUnloadFault{"GetLogServer",
                                   false,
                                   IVxApplicationServices::Op::GetLogServer,
                                   0,
                                   Without(kUnloadControlOff, "logserver.RemoveLogHandler(&1)"),
                                   {}},
                      // OnLog was never added: nothing is left to withdraw.
                      TUnloadFault{"RemoveLogHandler",
                                   false,
                                   IVxLogServer::Op::RemoveLogHandler,
                                   0,
                                   kUnloadControlOff,
                                   {}},
                      TUnloadFault{"RemovePluginControlOn",
                                   true,
                                   IVxApplicationServices::Op::RemovePlugin,
                                   0,
                                   kUnloadControlOn,
                                   {"services.RemovePlugin(plugin)"}},
                      TUnloadFault{"UnregisterKeyDownControlOn",
                                   true,
                                   IVxApplicationServices::Op::UnregisterEventHandler,
                                   1,
                                   kUnloadControlOn,
                                   {"services.UnregisterEventHandler(32, OnKeyDown)"}},
                      TUnloadFault{"RemoveControlControlOn",
                                   true,
                                   IVxRibbonGroup::Op::RemoveControl,
                                   0,
                                   kUnloadControlOn,
                                   {}},
                      TUnloadFault{"RemoveGroupControlOn",
                                   true,
                                   IVxRibbonTab::Op::RemoveGroup,
                                   0,
                                   kUnloadControlOn,
                                   {"tab(SDKPluginSample).RemoveGroup(group(Quarnel))"}},
                      TUnloadFault{"ClearDrivingInputs",
                                   true,
                                   IVxCarInstance::Op::SetOnCalculateDrivingInputs,
                                   0,
                                   kUnloadControlOn,
                                   {"car(7).SetOnCalculateDrivingInputs({})"}},
                      TUnloadFault{"RemoveOnDestroy",
                                   true,
                                   IVxCarInstance::Op::RemoveOnDestroy,
                                   0,
                                   kUnloadControlOn,
                                   {"car(7).RemoveOnDestroy(onDestroy)"}},
                      TUnloadFault{"StopLogging",
                                   true,
                                   IVxLogServer::Op::StopLogging,
                                   0,
                                   kUnloadControlOn,
                                   {"logserver.StopLogging([OnLog])"}},
                      // The handler is still withdrawn from the server it was added to.
                      TUnloadFault{"GetLogServerControlOn",
                                   true,
                                   IVxApplicationServices::Op::GetLogServer,
                                   0,
                                   kUnloadControlOn,
                                   {}},
                      TUnloadFault{"RemoveLogHandlerControlOn",
                                   true,
                                   IVxLogServer::Op::RemoveLogHandler,
                                   0,
                                   kUnloadControlOn,
                                   {"logserver.RemoveLogHandler(OnLog)"}}),
    [](const auto& param) { return std::string(param.param.Name); });

// The host yields another log server at the stop than the one OnLog was added to at the start:
// logging stops where it was started, and OnLog leaves both the fresh server and the first.
TEST_F(FailingHost, AFreshServerOtherThanTheOneAddedToStillGetsTheHandlerWithdrawnFromBoth) {
  Load();
  StartControlWithCar();  // OnLog added to "logserver", and logging started there
  quarnel::hostmodel::TLogServer& added = host().LogServer();
  quarnel::hostmodel::TLogServer& fresh = host().ReplaceLogServer();
  rec().ClearJournal();
  Click();  // stop
  EXPECT_EQ(Journal(),
            (Lines{"car(7).SetOnCalculateDrivingInputs({})", "car(7).RemoveOnDestroy(onDestroy)",
                   "logserver.StopLogging([OnLog])", "services.GetLogServer()",
                   "logserver2.RemoveLogHandler(OnLog)", "logserver.RemoveLogHandler(OnLog)"}));
  EXPECT_TRUE(added.Subscriptions().empty());
  EXPECT_TRUE(fresh.Subscriptions().empty());
  EXPECT_EQ(added.ForeignRefs(), 0) << "the plugin still holds the server it was added to";
  rec().ClearJournal();
  library().UnloadPlugin();
  EXPECT_EQ(Journal(), Concat({kUnloadOpening,
                               {"services.GetLogServer()", "logserver2.RemoveLogHandler(OnLog)"}}));
  ExpectNothingLeft();
}

TEST_F(FailingHost, TwoFailedUnloadsInARowAreFinishedByTheThird) {
  Load();
  StartControlWithCar();
  rec().AddFailureRule({IVxRibbonTab::Op::RemoveGroup, TCallFailure::Throw, 0, 2});
  EXPECT_THROW(library().UnloadPlugin(), EHostFault);
  rec().ClearJournal();
  EXPECT_THROW(library().UnloadPlugin(), EHostFault);
  EXPECT_EQ(Journal(), Lines{"tab(SDKPluginSample).RemoveGroup(group(Quarnel))"});
  rec().ClearJournal();
  EXPECT_NO_THROW(library().UnloadPlugin());
  EXPECT_EQ(Journal(), Lines{"tab(SDKPluginSample).RemoveGroup(group(Quarnel))"});
  ExpectNothingLeft();
}

TEST_F(FailingHost, AButtonLeftHostedByAFailedUnloadDoesNothingWhenClicked) {
  Load();
  StartControlWithCar();
  rec().AddFailureRule({IVxRibbonGroup::Op::RemoveControl, TCallFailure::Throw, 0, 1});
  rec().AddFailureRule({IVxRibbonTab::Op::RemoveGroup, TCallFailure::Throw, 0, 1});
  EXPECT_THROW(library().UnloadPlugin(), EHostFault);
  Vcl::TControl* button = rec().HostedControl();
  ASSERT_NE(button, nullptr);  // still hosted, on a live form
  EXPECT_EQ(button->Caption, u"Stop control of vehicle in front");
  rec().ClearJournal();
  CallEverythingBound();  // clicks it
  EXPECT_EQ(Journal(), Lines{});
  EXPECT_NO_THROW(library().UnloadPlugin());
  EXPECT_EQ(Journal(), (Lines{"group(Quarnel).RemoveControl(control(buttonQuarnel))",
                              "tab(SDKPluginSample).RemoveGroup(group(Quarnel))"}));
  ExpectNothingLeft();
}

TEST_F(FailingHost, TheVehicleAFailedStopLeftGoesWithoutTakingTheControlledOneAlong) {
  Load();
  StartControlWithCar();  // vehicle 7
  rec().AddFailureRule({IVxCarInstance::Op::RemoveOnDestroy, TCallFailure::Throw, 0, 1});
  EXPECT_THROW(host().Click(*rec().HostedControl()), EHostFault);  // stop: 7 keeps the listener
  host().Click(*rec().HostedControl());                            // start
  quarnel::hostmodel::TCar& other = host().AddCar(8);
  Report(other);
  rec().ClearJournal();
  host().DestroyCar(*car_);
  // Told apart by asking the vehicle going for its interface; vehicle 8 stays under control.
  EXPECT_EQ(Journal(), Lines{"car(7).QueryInterface(IVxCarInstance)"});
  quarnel::hostmodel::TDrivingInputs in{0.25f, 0.5f, 0.f, 0.f};
  EXPECT_TRUE(other.CalculateDrivingInputs(1.0, in));
  EXPECT_EQ(in.Accelerator, 1.0f);  // the up arrow is still held
  rec().ClearJournal();
  library().UnloadPlugin();
  EXPECT_EQ(Journal(),
            Concat({kUnloadOpening,
                    {"car(8).SetOnCalculateDrivingInputs({})", "car(8).RemoveOnDestroy(onDestroy)",
                     "logserver.StopLogging([OnLog])", "services.GetLogServer()",
                     "logserver.RemoveLogHandler(OnLog)"}}));
  ExpectNothingLeft();
}

TEST_F(FailingHost, ALoadAfterAFailedUnloadGetsAFreshObjectAndButton) {
  Load();
  TObject* first = Plugin();
  rec().AddFailureRule(
      {IVxApplicationServices::Op::UnregisterEventHandler, TCallFailure::Throw, 0, 1});
  EXPECT_THROW(library().UnloadPlugin(), EHostFault);
  Load();
  EXPECT_NE(Plugin(), first);
  ASSERT_EQ(host().Ribbon().FindTab(u"SDKPluginSample")->Groups().size(), 1u);
  Vcl::TControl* button = rec().HostedControl();
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->OnClick.Object(), Plugin());
  host().Click(*button);
  EXPECT_EQ(button->Caption, u"Stop control of vehicle in front");
  rec().ClearJournal();
  library().UnloadPlugin();  // the kept object's withdrawal first, then the new object
  ASSERT_FALSE(Journal().empty());
  EXPECT_EQ(Journal().front(), "services.UnregisterEventHandler(31, OnKeyUp)");
  host().Poison(first);
  ExpectNothingLeft();
}

// ---- A start-up call that throws ---------------------------------------------------------------

struct TStartUpFault {
  const char* Name;
  TOperationId Operation;
  int Skip;
  Lines Undo;  // what the undo withdraws: exactly what start-up got through
};

void PrintTo(const TStartUpFault& c, std::ostream* os) {
  *os << c.Name;
}

class StartUpFault : public FailingHost, public ::testing::WithParamInterface<TStartUpFault> {};

const Lines kRibbonRemoved = {"group(Quarnel).RemoveControl(control(buttonQuarnel))",
                              "tab(SDKPluginSample).RemoveGroup(group(Quarnel))"};

TEST_P(StartUpFault, UndoWithdrawsExactlyWhatGotThroughAndTheErrorPassesOn) {
  const TStartUpFault& c = GetParam();
  rec().AddFailureRule({c.Operation, TCallFailure::Throw, c.Skip, 1});
  EXPECT_THROW(library().LoadPlugin(), EHostFault);
  NameKnownMethods();
  // The journal runs up to the failing call; what follows it is the undo.
  std::size_t failing = 0;
  for (int seen = 0; failing < rec().Entries().size(); ++failing) {
    const auto& e = rec().Entries()[failing];
    if (e.Call == c.Operation && seen++ == c.Skip)
      break;
  }
  ASSERT_LT(failing, rec().Entries().size());
  const Lines journal = Journal();
  EXPECT_EQ(Lines(journal.begin() + static_cast<std::ptrdiff_t>(failing) + 1, journal.end()),
            c.Undo);
  EXPECT_EQ(host().Services().Plugins().size(), 0u);  // never handed over
  ExpectNothingLeft();
  // A later load starts afresh.
  rec().ClearFailureRules();
  Load();
  EXPECT_NE(rec().HostedControl(), nullptr);
  library().UnloadPlugin();
  ExpectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(
    Calls, StartUpFault,
    ::testing::Values(
        TStartUpFault{"GetMainForm", IVxApplicationServices::Op::GetMainForm, 0, {}},
        TStartUpFault{"GetRibbon", IVxMainForm::Op::GetRibbon, 0, {}},
        TStartUpFault{"SecondGetMainForm", IVxApplicationServices::Op::GetMainForm, 1, {}},
        TStartUpFault{"FindRibbonTab", IVxMainForm::Op::FindRibbonTab, 0, {}},
        TStartUpFault{"AddTab", IVxRibbon::Op::AddTab, 0, {}},
        TStartUpFault{"TabCaption", IVxRibbonTab::Op::SetCaption, 0, {}},
        TStartUpFault{"AddGroup", IVxRibbonTab::Op::AddGroup, 0, {}},
        TStartUpFault{"GroupCaption",
                      IVxRibbonGroup::Op::SetCaption,
                      0,
                      {"tab(SDKPluginSample).RemoveGroup(group(Quarnel))"}},
        TStartUpFault{"SetWidth",
                      IVxRibbonGroup::Op::SetWidth,
                      0,
                      {"tab(SDKPluginSample).RemoveGroup(group(Quarnel))"}},
        TStartUpFault{"AddControl",
                      IVxRibbonGroup::Op::AddControl,
                      0,
                      {"tab(SDKPluginSample).RemoveGroup(group(Quarnel))"}},
        TStartUpFault{"RegisterKeyUp", IVxApplicationServices::Op::RegisterEventHandler, 0,
                      kRibbonRemoved},
        TStartUpFault{"RegisterKeyDown", IVxApplicationServices::Op::RegisterEventHandler, 1,
                      Concat({{"services.UnregisterEventHandler(31, OnKeyUp)"}, kRibbonRemoved})},
        TStartUpFault{"RegisterAbleMenus", IVxApplicationServices::Op::RegisterEventHandler, 2,
                      Concat({{"services.UnregisterEventHandler(31, OnKeyUp)",
                               "services.UnregisterEventHandler(32, OnKeyDown)"},
                              kRibbonRemoved})}),
    [](const auto& param) { return std::string(param.param.Name); });

TEST_F(FailingHost, AnUndoThatFailsKeepsTheObjectUntilTheNextUnload) {
  rec().AddFailureRule(
      {IVxApplicationServices::Op::RegisterEventHandler, TCallFailure::Throw, 2, 1});
  rec().AddFailureRule(
      {IVxApplicationServices::Op::UnregisterEventHandler, TCallFailure::Throw, 0, 1});
  EXPECT_THROW(library().LoadPlugin(), EHostFault);
  NameKnownMethods();
  EXPECT_EQ(LivePluginObjects(), 1u);  // OnKeyUp is still subscribed: the object stays
  rec().ClearJournal();
  CallEverythingBound();
  EXPECT_EQ(Journal(), Lines{});
  EXPECT_NO_THROW(library().UnloadPlugin());
  EXPECT_EQ(Journal(), Lines{"services.UnregisterEventHandler(31, OnKeyUp)"});
  ExpectNothingLeft();
}

TEST_F(FailingHost, AFailedHandOverLeavesTheObjectLoadedForUnload) {
  rec().AddFailureRule({IVxApplicationServices::Op::AddPlugin, TCallFailure::Throw, 0, 1});
  EXPECT_THROW(library().LoadPlugin(), EHostFault);
  NameKnownMethods();
  rec().ClearJournal();
  library().UnloadPlugin();
  EXPECT_EQ(Journal(), kUnloadControlOff);
  ExpectNothingLeft();
}

// ---- What a kept object holds and does ---------------------------------------------------------

TEST_F(FailingHost, AKeptObjectHoldsOnlyTheReferencesItsUnfinishedWithdrawalsNeed) {
  Load();
  StartControlWithCar();
  rec().AddFailureRule(
      {IVxApplicationServices::Op::UnregisterEventHandler, TCallFailure::Throw, 0, 1});
  EXPECT_THROW(library().UnloadPlugin(), EHostFault);
  // Only the withdrawal of OnKeyUp is left, and it needs the services and nothing else.
  std::vector<std::pair<std::string, std::int32_t>> held;
  for (const auto& ref : host().ForeignReferences())
    held.emplace_back(ref.Label, ref.Foreign);
  EXPECT_EQ(held, (std::vector<std::pair<std::string, std::int32_t>>{{"services", 1}}));
  EXPECT_NO_THROW(library().UnloadPlugin());
  ExpectNothingLeft();
}

TEST_F(FailingHost, AVehicleWhoseLetGoFailedIsNotDrivenWithControlOff) {
  Load();
  StartControlWithCar();  // the up arrow held
  rec().AddFailureRule(
      {IVxCarInstance::Op::SetOnCalculateDrivingInputs, TCallFailure::Throw, 0, 1});
  EXPECT_THROW(host().Click(*rec().HostedControl()), EHostFault);  // stop: 7 keeps the handler
  host().KeyDown(VK_LEFT);
  rec().ClearJournal();
  quarnel::hostmodel::TDrivingInputs in{0.25f, 0.5f, 0.f, 0.f};
  EXPECT_TRUE(car_->CalculateDrivingInputs(1.0, in));
  EXPECT_EQ(in.Accelerator, 0.25f);
  EXPECT_EQ(in.Brake, 0.5f);
  EXPECT_EQ(Journal(), Lines{});  // no lane change either
  library().UnloadPlugin();
  ExpectNothingLeft();
}

// Every handler of a torn-down object that the host still holds, each called once: none makes a
// host call or changes what the host can see.
TEST_F(FailingHost, EveryHandlerOfATornDownObjectIsInert) {
  Load();
  StartControlWithCar();
  for (TOperationId op :
       {IVxApplicationServices::Op::RemovePlugin, IVxRibbonGroup::Op::RemoveControl,
        IVxRibbonTab::Op::RemoveGroup, IVxCarInstance::Op::SetOnCalculateDrivingInputs,
        IVxCarInstance::Op::RemoveOnDestroy, IVxLogServer::Op::StopLogging,
        IVxLogServer::Op::RemoveLogHandler})
    rec().AddFailureRule({op, TCallFailure::Throw, 0, 1});
  rec().AddFailureRule(
      {IVxApplicationServices::Op::UnregisterEventHandler, TCallFailure::Throw, 0, 3});
  EXPECT_THROW(library().UnloadPlugin(), EHostFault);
  ASSERT_EQ(LivePluginObjects(), 1u);
  quarnel::hostmodel::TCar& other = host().AddCar(9);
  rec().ClearJournal();
  CallEverythingBound();  // keys, AbleMenus, the click, paint, OnLog and the driving inputs
  TLogInstanceIdInformation info;
  info.Kind = LogKindCarInFront;
  EXPECT_EQ(host().LogServer().Log(0.5, static_cast<IVxDBObject*>(&other), info), 1);  // OnLog
  host().DestroyCar(*car_);                                                            // onDestroy
  EXPECT_EQ(Journal(), Lines{});
  EXPECT_TRUE(other.DrivingInputsHandler().IsEmpty());
  EXPECT_EQ(rec().CallsToFreedObjects(), Lines{});
  EXPECT_NO_THROW(library().UnloadPlugin());
  ExpectNothingLeft();
}

// ---- A host that calls back from inside the plugin's calls -------------------------------------

class CallingBackHost : public FailingHost {
 protected:
  quarnel::hostmodel::TCallingBack callBacks_{host()};
};

TEST_F(CallingBackHost, AVehicleDestroyedInsideTheRetryOfItsWithdrawalLeavesTheRetryInBounds) {
  Load();
  StartControlWithCar();
  rec().AddFailureRule({IVxCarInstance::Op::RemoveOnDestroy, TCallFailure::Throw, 0, 1});
  EXPECT_THROW(Click(), EHostFault);  // stop: 7 keeps the listener
  Click();                            // start
  callBacks_.At(IVxCarInstance::Op::RemoveOnDestroy, 0, [&] { host().DestroyCar(*car_); });
  Click();  // stop: the retried RemoveOnDestroy destroys 7
  EXPECT_EQ(callBacks_.Made(), 1);
  library().UnloadPlugin();
  ExpectNothingLeft();
}

TEST_F(CallingBackHost, ALogEntryInsideTheStopTakesNoVehicle) {
  Load();
  StartControlWithCar();
  quarnel::hostmodel::TCar& other = host().AddCar(8);
  callBacks_.At(IVxCarInstance::Op::SetOnCalculateDrivingInputs, 0, [&] { Report(other); });
  Click();  // stop
  EXPECT_EQ(callBacks_.Made(), 1);
  EXPECT_TRUE(other.DrivingInputsHandler().IsEmpty());
  EXPECT_TRUE(other.DestroyListeners().empty());
  library().UnloadPlugin();
  ExpectNothingLeft();
  quarnel::hostmodel::TDrivingInputs in{0.25f, 0.5f, 0.f, 0.f};
  EXPECT_FALSE(other.CalculateDrivingInputs(1.0, in));
}

TEST_F(CallingBackHost, ALogEntryInsideStopLoggingTakesNoVehicleAndKeysThenDriveNothing) {
  Load();
  StartControlWithCar();
  callBacks_.At(IVxLogServer::Op::StopLogging, 0, [&] { Report(*car_); });
  Click();  // stop
  EXPECT_EQ(callBacks_.Made(), 1);
  EXPECT_TRUE(car_->DrivingInputsHandler().IsEmpty());
  host().KeyDown(VK_LEFT);
  rec().ClearJournal();
  quarnel::hostmodel::TDrivingInputs in{0.25f, 0.5f, 0.f, 0.f};
  EXPECT_FALSE(car_->CalculateDrivingInputs(1.0, in));
  EXPECT_EQ(Journal(), Lines{});
  library().UnloadPlugin();
  ExpectNothingLeft();
}

TEST_F(CallingBackHost, AVehicleDestroyedInsideItsOwnLetGoAtAStopHasNothingMoreWithdrawn) {
  Load();
  StartControlWithCar();
  callBacks_.At(IVxCarInstance::Op::SetOnCalculateDrivingInputs, 0,
                [&] { host().DestroyCar(*car_); });
  rec().ClearJournal();
  Click();  // stop
  EXPECT_EQ(callBacks_.Made(), 1);
  // Its listener went with it: nothing is withdrawn from a vehicle that is gone.
  EXPECT_EQ(JournalOf("car(7)"), Lines{"car(7).SetOnCalculateDrivingInputs({})"});
  library().UnloadPlugin();
  ExpectNothingLeft();
}

TEST_F(CallingBackHost, AVehicleDestroyedInsideItsOwnLetGoAtASwitchLeavesTheNewOneDriven) {
  Load();
  StartControlWithCar();
  quarnel::hostmodel::TCar& other = host().AddCar(8);
  callBacks_.At(IVxCarInstance::Op::SetOnCalculateDrivingInputs, 0,
                [&] { host().DestroyCar(*car_); });
  Report(other);  // the switch: 7 is destroyed while it is let go of
  EXPECT_EQ(callBacks_.Made(), 1);
  EXPECT_FALSE(other.DrivingInputsHandler().IsEmpty());
  quarnel::hostmodel::TDrivingInputs in{0.25f, 0.5f, 0.f, 0.f};
  EXPECT_TRUE(other.CalculateDrivingInputs(1.0, in));
  EXPECT_EQ(in.Accelerator, 1.0f);  // the up arrow, on the vehicle now under control
  library().UnloadPlugin();
  ExpectNothingLeft();
}

TEST_F(CallingBackHost, AVehicleDestroyedInsideItsOwnTakeOverIsLetGoAgain) {
  Load();
  Click();
  quarnel::hostmodel::TCar& car = host().AddCar(7);
  callBacks_.At(IVxCarInstance::Op::AddOnDestroy, 0, [&] { host().DestroyCar(car); });
  Report(car);
  EXPECT_EQ(callBacks_.Made(), 1);
  library().UnloadPlugin();
  ExpectNothingLeft();
}

TEST_F(CallingBackHost, AVehicleDestroyedInsideALaneChangeIsHeldUntilTheCommandReturns) {
  Load();
  StartControlWithCar();
  host().KeyDown(VK_LEFT);
  callBacks_.At(IVxCarInstance::Op::ChangeLane, 0, [&] { host().DestroyCar(*car_); });
  quarnel::hostmodel::TDrivingInputs in{0.25f, 0.5f, 0.f, 0.f};
  car_->CalculateDrivingInputs(1.0, in);
  EXPECT_EQ(callBacks_.Made(), 1);
  library().UnloadPlugin();
  ExpectNothingLeft();
}

TEST_F(CallingBackHost,
       AVehicleDestroyedInsideANestedCalculationIsHeldUntilTheOuterCommandReturns) {
  Load();
  StartControlWithCar();
  host().KeyDown(VK_LEFT);
  // Inside the lane change the host calculates the vehicle's inputs again, and inside that
  // calculation's own lane change the vehicle is destroyed: the nested walk ends first.
  callBacks_.At(IVxCarInstance::Op::ChangeLane, 0, [&] {
    quarnel::hostmodel::TDrivingInputs nested{0.25f, 0.5f, 0.f, 0.f};
    car_->CalculateDrivingInputs(1.0, nested);
    EXPECT_GT(car_->ForeignRefs(), 0) << "released while the outer lane change is under way";
  });
  callBacks_.At(IVxCarInstance::Op::ChangeLane, 0, [&] { host().DestroyCar(*car_); });
  {
    // A hold of the test's own (a host reference) keeps the vehicle readable once it is gone.
    const quarnel::hostmodel::THeld<quarnel::hostmodel::TCar> keep(car_);
    quarnel::hostmodel::TDrivingInputs in{0.25f, 0.5f, 0.f, 0.f};
    car_->CalculateDrivingInputs(1.0, in);
    EXPECT_EQ(callBacks_.Made(), 2);
    EXPECT_EQ(car_->ForeignRefs(), 0);  // released once the outer walk is over
  }
  library().UnloadPlugin();
  ExpectNothingLeft();
}

TEST_F(CallingBackHost, ASwitchInsideALaneChangeKeepsTheOldVehicleUntilTheWalkEnds) {
  Load();
  StartControlWithCar();
  host().KeyDown(VK_LEFT);
  host().KeyDown('A');
  quarnel::hostmodel::TCar& other = host().AddCar(8);
  callBacks_.At(IVxCarInstance::Op::ChangeLane, 0, [&] {
    Report(other);
    EXPECT_GT(car_->ForeignRefs(), 0) << "released while its lane change is under way";
  });
  rec().ClearJournal();
  quarnel::hostmodel::TDrivingInputs in{0.25f, 0.5f, 0.f, 0.f};
  car_->CalculateDrivingInputs(1.0, in);
  EXPECT_EQ(callBacks_.Made(), 1);
  EXPECT_EQ(car_->ForeignRefs(), 0);
  // The take-over of 8, then the command after the switch, to the vehicle now under control.
  EXPECT_EQ(JournalOf("car(8)"),
            (Lines{"car(8).QueryInterface(IVxCarInstance)", "car(8).GetInstanceId()",
                   "car(8).SetOnCalculateDrivingInputs(OnCalculateDrivingInputs)",
                   "car(8).AddOnDestroy(onDestroy)", "car(8).SetLateralShift(-2, -1.2)"}));
  library().UnloadPlugin();
  ExpectNothingLeft();
}

TEST_F(CallingBackHost, ACommandThatThrowsEndsItsWalk) {
  Load();
  StartControlWithCar();
  host().KeyDown(VK_LEFT);
  rec().AddFailureRule({IVxCarInstance::Op::ChangeLane, TCallFailure::Throw, 0, 1});
  quarnel::hostmodel::TDrivingInputs in{0.25f, 0.5f, 0.f, 0.f};
  EXPECT_THROW(car_->CalculateDrivingInputs(1.0, in), EHostFault);
  // No walk is under way any more: a switch lets go of the old vehicle at once.
  Report(host().AddCar(8));
  EXPECT_EQ(car_->ForeignRefs(), 0);
  library().UnloadPlugin();
  ExpectNothingLeft();
}

TEST_F(CallingBackHost, ALogEntryAboutAnotherVehicleInsideATakeOverLeavesOneVehicleBound) {
  Load();
  Click();
  quarnel::hostmodel::TCar& first = host().AddCar(7);
  quarnel::hostmodel::TCar& second = host().AddCar(8);
  callBacks_.At(IVxCarInstance::Op::SetOnCalculateDrivingInputs, 0, [&] { Report(second); });
  Report(first);
  EXPECT_EQ(callBacks_.Made(), 1);
  // The later entry wins: only vehicle 8 carries the plugin's handler and listener.
  EXPECT_TRUE(first.DrivingInputsHandler().IsEmpty());
  EXPECT_TRUE(first.DestroyListeners().empty());
  EXPECT_FALSE(second.DrivingInputsHandler().IsEmpty());
  EXPECT_EQ(second.DestroyListeners().size(), 1u);
  library().UnloadPlugin();
  ExpectNothingLeft();
}

TEST_F(CallingBackHost, AClickInsideTheStartLeavesControlOffWithNothingSubscribed) {
  Load();
  callBacks_.At(IVxLogServer::Op::AddLogHandler, 0, [&] { Click(); });
  Click();  // start; the click inside it stops again
  EXPECT_EQ(callBacks_.Made(), 1);
  EXPECT_EQ(rec().HostedControl()->Caption, u"Start control of vehicle in front");
  EXPECT_FALSE(host().LogServer().AnyLogging());
  quarnel::hostmodel::TCar& car = host().AddCar(7);
  Report(car);
  EXPECT_TRUE(car.DrivingInputsHandler().IsEmpty());
  library().UnloadPlugin();
  ExpectNothingLeft();
}

TEST_F(CallingBackHost, EveryCallBackInsideTheUnloadReachesAnInertObject) {
  Load();
  StartControlWithCar();
  quarnel::hostmodel::TCar& other = host().AddCar(8);
  callBacks_.At(quarnel::recording::AnyOperation, 1, [&] {
    host().KeyDown('W');
    host().AbleMenus(false);
    Report(other);
    Click();
    host().DestroyCar(*car_);
  });
  rec().ClearJournal();
  library().UnloadPlugin();
  EXPECT_EQ(callBacks_.Made(), 1);
  EXPECT_TRUE(other.DrivingInputsHandler().IsEmpty());
  ExpectNothingLeft();
}

// The key help painted from inside the tear-down of an object whose hand-over could not be
// withdrawn, control on until then and the host's services still held: nothing is drawn.
TEST_F(CallingBackHost, APaintInsideTheTearDownDrawsNoKeyHelp) {
  Load();
  StartControlWithCar();
  rec().AddFailureRule({IVxApplicationServices::Op::RemovePlugin, TCallFailure::Throw, 0, 1});
  callBacks_.At(IVxApplicationServices::Op::UnregisterEventHandler, 0,
                [&] { host().PaintHUD(ViewType::vtPerspective); });
  rec().ClearJournal();
  EXPECT_THROW(library().UnloadPlugin(), EHostFault);
  EXPECT_EQ(callBacks_.Made(), 1);
  Lines drawn;
  for (const auto& e : rec().Entries())
    if (e.Call == Vxgltext::Op::VxTextOut)
      drawn.push_back(rec().Render(e));
  EXPECT_EQ(drawn, Lines{});
  EXPECT_NO_THROW(library().UnloadPlugin());
  ExpectNothingLeft();
}

// ---- One whole session, each host call in turn made to throw once ------------------------------

// The session: load, start control, a vehicle taken, keys, driving-input calls, paint, a switch,
// a destroy, stop, start, unload. Each step is a call from the host; an error it raises is
// caught at the host, which goes on.
struct TSession {
  quarnel::recording::TRecordingHost& rec;
  quarnel::hostmodel::TPluginLibrary& library;
  std::vector<TObject*> plugins;

  quarnel::hostmodel::THost& host() { return rec.Host(); }
  void Note() {
    for (TObject* p : host().Services().Plugins())
      if (std::find(plugins.begin(), plugins.end(), p) == plugins.end())
        plugins.push_back(p);
  }
  void Report(quarnel::hostmodel::TCar& car) {
    TLogInstanceIdInformation info;
    info.Kind = LogKindCarInFront;
    info.InstanceId = car.Id();
    host().LogServer().Log(0.5, static_cast<IVxDBObject*>(&car), info);
  }
  void Click() {
    if (Vcl::TControl* button = rec.HostedControl())
      host().Click(*button);
  }
  void Drive() {
    for (const auto& car : host().Cars()) {
      quarnel::hostmodel::TDrivingInputs in{0.25f, 0.5f, 0.f, 0.f};
      car->CalculateDrivingInputs(1.0, in);
    }
  }
  // Runs the session; returns how many of its steps raised an error.
  int Run() {
    host().MainForm().ViewControl().Width = 1280;
    host().MainForm().ViewControl().Height = 960;
    quarnel::hostmodel::TCar& a = host().AddCar(1);
    quarnel::hostmodel::TCar& b = host().AddCar(2);
    const std::vector<std::function<void()>> steps = {
        [&] {
          UnicodeString name, version, vendor;
          library.RegisterUserPlugin(name, version, vendor);
        },
        [&] { library.LoadPlugin(); },
        [&] { Click(); },
        [&] { Report(a); },
        [&] { host().KeyDown(VK_LEFT); },
        [&] { host().KeyDown(VK_UP); },
        [&] { host().KeyDown('A'); },
        [&] { Drive(); },
        [&] { host().PaintHUD(ViewType::vtPerspective); },
        [&] { host().AbleMenus(false); },
        [&] { host().AbleMenus(true); },
        [&] { Report(b); },  // the switch
        [&] { Drive(); },
        [&] { host().KeyUp('A'); },
        [&] { host().DestroyCar(b); },
        [&] { Report(a); },
        [&] { Drive(); },
        [&] { Click(); },  // stop
        [&] { Click(); },  // start again
        [&] { Report(a); },
        [&] { host().PaintHUD(ViewType::vtPerspective); },
        [&] { library.UnloadPlugin(); },
    };
    int errors = 0;
    for (const auto& step : steps) {
      try {
        step();
      } catch (const EHostFault&) {
        ++errors;
      }
      Note();
    }
    return errors;
  }
};

TEST(SessionSweep, EachHostCallThrowingOnceLeavesNothingBoundAfterTheFinalUnload) {
  std::vector<const TObject*> liveBefore = LiveObjects();
  auto livePluginObjects = [&] { return LivePluginObjectsSince(liveBefore); };
  // The session's calls when nothing fails.
  std::size_t calls = 0;
  {
    quarnel::recording::TRecordingHost rec;
    quarnel::hostmodel::TPluginLibrary library(quarnel::hostmodel::DefaultPluginPath());
    TSession session{rec, library, {}};
    ASSERT_EQ(session.Run(), 0);
    calls = rec.Entries().size();
    ASSERT_EQ(rec.Leftovers(), Lines{});
  }
  ASSERT_GT(calls, 100u);

  for (std::size_t failing = 0; failing < calls; ++failing) {
    SCOPED_TRACE("host call " + std::to_string(failing) + " throws");
    // What earlier rounds left alive on purpose (a form no group hosted) belongs to a library
    // since unmapped: it is not looked at.
    liveBefore = LiveObjects();
    quarnel::recording::TRecordingHost rec;
    quarnel::hostmodel::TPluginLibrary library(quarnel::hostmodel::DefaultPluginPath());
    rec.AddFailureRule(
        {quarnel::recording::AnyOperation, TCallFailure::Throw, static_cast<int>(failing), 1});
    TSession session{rec, library, {}};
    const int errors = session.Run();
    const bool injected = !rec.InjectedFailures().empty();
    // Interface queries cannot throw: a fault makes them refuse, and nothing passes on.
    const bool query = rec.Entries().size() > failing &&
                       rec.Entries()[failing].Call == IInterface::Op::QueryInterface;
    EXPECT_EQ(errors, injected && !query ? 1 : 0);
    // The final unload, retried once if it threw.
    if (!rec.Leftovers().empty() || livePluginObjects() != 0) {
      EXPECT_NO_THROW(library.UnloadPlugin());
    }
    EXPECT_EQ(rec.Leftovers(), Lines{});
    EXPECT_EQ(livePluginObjects(), 0u);
    for (TObject* p : session.plugins)
      rec.Host().Poison(p);
    rec.Host().KeyDown('A');
    rec.Host().AbleMenus(false);
    rec.Host().PaintHUD(ViewType::vtPerspective);
    session.Drive();
    EXPECT_EQ(rec.CallsToFreedObjects(), Lines{});
  }
}

}  // namespace
}  // namespace quarnel_test

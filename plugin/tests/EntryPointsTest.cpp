// The entry points with the plugin's start-up and tear-down, and the ribbon they build and remove.
#include "tests/PluginFixture.h"

namespace quarnel_test {

using namespace VxPluginCore;
namespace {

// Calls the plugin's entry points and checks which host calls they make and in what order. A load
// queries the services, builds the ribbon, subscribes three handlers and hands the object over
// last; an unload withdraws the hand-over and the subscriptions first, then the ribbon parts, then
// the vehicle and the log handler. The line lists here are joined by Concat into the journal a
// test expects, and ClearJournal cuts off the calls made before the step under test. Failure rules
// make the host throw or return nothing, to show what a partial start-up leaves and undoes.
const Lines kRibbonWithNewTab = {
    "services.GetMainForm()",
    "mainform.GetRibbon()",
    "services.GetMainForm()",
    "mainform.FindRibbonTab(\"SDKPluginSample\")",
    "ribbon.AddTab(\"SDKPluginSample\", 10000)",
    "tab(SDKPluginSample).SetCaption(\"SDK Plug-in\")",
    "tab(SDKPluginSample).AddGroup(\"Quarnel\", 3)",
    "group(Quarnel).SetCaption(\"Vehicle Control\")",
    "group(Quarnel).SetWidth(169)",
    "group(Quarnel).AddControl(control(buttonQuarnel))",
};
// The order counts beyond the comparison: the failed start-up test lets one registration through
// so that the second, OnKeyDown, is the one that throws.
const Lines kSubscriptions = {
    "services.RegisterEventHandler(31, OnKeyUp)",
    "services.RegisterEventHandler(32, OnKeyDown)",
    "services.RegisterEventHandler(208, AbleMenus)",
};

// What unload withdraws first, and the ribbon calls that follow when a group was made.
const Lines kWithdrawal = {
    "services.RemovePlugin(plugin)",
    "services.UnregisterEventHandler(31, OnKeyUp)",
    "services.UnregisterEventHandler(32, OnKeyDown)",
    "services.UnregisterEventHandler(208, AbleMenus)",
};
// The button leaves before the group that hosts it. No line removes the tab, which stays even when
// the plugin added it.
const Lines kRibbonRemoved = {
    "group(Quarnel).RemoveControl(control(buttonQuarnel))",
    "tab(SDKPluginSample).RemoveGroup(group(Quarnel))",
};

// The order of the arguments is the order of calls a test asserts, and an empty part adds nothing.
Lines Concat(std::initializer_list<Lines> parts) {
  Lines out;
  for (const Lines& p : parts)
    out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(RegisterUserPlugin, OverwritesWhatTheStringsHeld) {
  // The 300 characters are longer than the real vendor text, so an overwrite that kept the old
  // tail would show.
  UnicodeString name = u"old name", version = u"9.9", vendor(300, u'x');
  RegisterUserPlugin(name, version, vendor);
  EXPECT_EQ(name, u"Quarnel plugin");
  EXPECT_EQ(version, u"13.1.3");
  EXPECT_EQ(vendor, u"VEXMORA Co., Ltd.");
}

using EntryPointsTest = PluginTest;

TEST_F(EntryPointsTest, FirstLoadQueriesServicesBuildsRibbonSubscribesThenHandsOver) {
  Load();
  EXPECT_EQ(Journal(), Concat({{"services.QueryInterface(IVxApplicationServices)"},
                               kRibbonWithNewTab,
                               kSubscriptions,
                               {"services.AddPlugin(plugin)"}}));
  // The tab stays placed and captioned; the button is hosted as stored: enabled, "Start ...".
  auto* tab = host().Ribbon().FindTab(u"SDKPluginSample");
  // Asserted rather than expected, because the following lines dereference the tab and a null one
  // must end the test here.
  ASSERT_NE(tab, nullptr);
  EXPECT_EQ(tab->Caption(), u"SDK Plug-in");
  EXPECT_EQ(tab->Placement(), 10000);
  ASSERT_EQ(tab->Groups().size(), 1u);
  EXPECT_EQ(tab->Groups()[0]->Caption(), u"Vehicle Control");
  EXPECT_EQ(tab->Groups()[0]->Width(), 169);
  Vcl::TControl* button = HostedButton();
  ASSERT_NE(button, nullptr);
  EXPECT_TRUE(button->Enabled);
  EXPECT_EQ(button->Caption, u"Start control of vehicle in front");
  // The button's handler is bound to the very object that was handed to the host.
  EXPECT_EQ(button->OnClick.Object(), host().Services().Plugins().at(0));
}

TEST_F(EntryPointsTest, LoadWithTheTabPresentReusesItAsItIs) {
  // With the tab there before the load, FindRibbonTab finds it, so AddTab and the tab's SetCaption
  // must be missing from the journal and the host's caption must stay.
  host().Ribbon().AddHostTab(u"SDKPluginSample", 7, u"Shared tab");
  Load();
  EXPECT_EQ(
      Journal(),
      Concat({{"services.QueryInterface(IVxApplicationServices)", "services.GetMainForm()",
               "mainform.GetRibbon()", "services.GetMainForm()",
               "mainform.FindRibbonTab(\"SDKPluginSample\")",
               "tab(SDKPluginSample).AddGroup(\"Quarnel\", 3)",
               "group(Quarnel).SetCaption(\"Vehicle Control\")", "group(Quarnel).SetWidth(169)",
               "group(Quarnel).AddControl(control(buttonQuarnel))"},
              kSubscriptions,
              {"services.AddPlugin(plugin)"}}));
  EXPECT_EQ(host().Ribbon().FindTab(u"SDKPluginSample")->Caption(), u"Shared tab");
}

TEST_F(EntryPointsTest, UnloadWithdrawsEverythingInOrderAndLeavesTheTab) {
  Load();
  // Drops the load's calls, so that entry 0 below is RemovePlugin and entry 1 the withdrawal of
  // OnKeyUp.
  rec().ClearJournal();
  Unload();
  // The journal shows a method it has no name for by number. OnLog is still &1 here because it is
  // named only once a start has added it.
  EXPECT_EQ(Journal(), Concat({kWithdrawal,
                               kRibbonRemoved,
                               // Control was never on: nothing to stop, but the handler goes.
                               {"services.GetLogServer()", "logserver.RemoveLogHandler(&1)"}}));
  // The log handler withdrawn is the plugin's own.
  const auto& last = rec().Entries().back();
  ASSERT_EQ(last.Operation, "RemoveLogHandler");
  EXPECT_FALSE(std::get<TMethod>(last.Args[0]).IsEmpty());
  // Entry 1 is UnregisterEventHandler(31, OnKeyUp), whose second argument is a method of the
  // plugin. Both methods must be bound to the same object.
  EXPECT_EQ(std::get<TMethod>(last.Args[0]).Object(),
            std::get<TMethod>(rec().Entries()[1].Args[1]).Object());
  ASSERT_NE(host().Ribbon().FindTab(u"SDKPluginSample"), nullptr);
  EXPECT_TRUE(host().Ribbon().FindTab(u"SDKPluginSample")->Groups().empty());
  EXPECT_EQ(rec().Leftovers(), Lines{});
}

TEST_F(EntryPointsTest, UnloadWhileControlIsOnReleasesTheVehicleAfterTheRibbon) {
  Load();
  Click();
  auto& car = host().AddCar(3);
  Report(car);
  rec().ClearJournal();
  Unload();
  // The vehicle loses its driving handler and its listener before logging stops. The log handler
  // appears as OnLog here, because the click added it to the server.
  EXPECT_EQ(Journal(),
            Concat({kWithdrawal,
                    kRibbonRemoved,
                    {"car(3).SetOnCalculateDrivingInputs({})", "car(3).RemoveOnDestroy(onDestroy)",
                     "logserver.StopLogging([OnLog])", "services.GetLogServer()",
                     "logserver.RemoveLogHandler(OnLog)"}}));
  EXPECT_EQ(rec().Leftovers(), Lines{});
}

TEST_F(EntryPointsTest, TwoLoadsKeepOneObjectAndHandItOverTwice) {
  Load();
  TObject* first = host().Services().Plugins().at(0);
  rec().ClearJournal();
  Load();
  // The second load finds the object already there, so it neither builds the ribbon nor subscribes
  // again. Three subscriptions remain, not six.
  EXPECT_EQ(Journal(), Lines{"services.AddPlugin(plugin)"});
  EXPECT_EQ(host().Services().Plugins(), std::vector<TObject*>{first});
  EXPECT_EQ(host().Services().Subscriptions().size(), 3u);
}

TEST_F(EntryPointsTest, UnloadWithoutLoadDoesNothing) {
  UnloadPlugin();
  EXPECT_EQ(Journal(), Lines{});
}

TEST_F(EntryPointsTest, LoadAfterUnloadBuildsAFreshObject) {
  Load();
  // Leaves the first object with a held key and control on. Had either been carried over, the
  // click below would stop control, or the drive would issue the lateral shift that A stands for.
  Press('A');
  Click();
  Unload();
  Load();
  auto& car = host().AddCar(1);
  Click();  // the fresh object starts with control off: this click starts it
  EXPECT_EQ(HostedButton()->Caption, u"Stop control of vehicle in front");
  Report(car);
  // Drops the lines of the take-over, so that only commands from held keys could appear.
  rec().ClearJournal();
  Drive(car);
  EXPECT_EQ(Journal(), Lines{});  // no key held any more
}

TEST_F(EntryPointsTest, FailedStartUpIsUndoneBeforeTheErrorPassesOn) {
  // The host fails the second subscription: start-up stops half-way.
  rec().AddFailureRule({IVxApplicationServices::Op::RegisterEventHandler,
                        quarnel::hostmodel::TCallFailure::Throw, 1, 1});
  // The rule lets one registration pass and fails one: OnKeyUp is subscribed, OnKeyDown throws,
  // and AbleMenus is never reached.
  EXPECT_THROW(LoadPlugin(), quarnel::hostmodel::EHostFault);
  // What start-up had set up is withdrawn again, and no object was kept.
  EXPECT_EQ(rec().Leftovers(), Lines{});
  EXPECT_TRUE(host().Services().Subscriptions().empty());
  rec().ClearJournal();
  // With no object kept there is nothing to withdraw, so this call must stay silent.
  UnloadPlugin();
  EXPECT_EQ(Journal(), Lines{});
  Load();  // the next load starts afresh
  EXPECT_EQ(host().Services().Subscriptions().size(), 3u);
  EXPECT_NE(HostedButton(), nullptr);
}

class NoServicesTest : public PluginTest {
 protected:
  NoServicesTest() : PluginTest(/*installServices=*/false) {}
};

TEST_F(NoServicesTest, LoadDegradesSilentlyAndUnloadStaysQuiet) {
  Load();
  // Even the QueryInterface line is absent, since there is no services object to ask.
  EXPECT_EQ(Journal(), Lines{});
  EXPECT_TRUE(host().Services().Plugins().empty());
  EXPECT_TRUE(host().Ribbon().Tabs().empty());
  Unload();
  // Other unloads end by asking the services for the log server. Without services that step makes
  // no call either.
  EXPECT_EQ(Journal(), Lines{});
  EXPECT_EQ(rec().Leftovers(), Lines{});
}

TEST_F(EntryPointsTest, TabButNoGroupStillHandsTheEmptyGroupToRemoveGroup) {
  rec().AddFailureRule({IVxRibbonTab::Op::AddGroup, quarnel::hostmodel::TCallFailure::Empty});
  Load();
  EXPECT_EQ(HostedButton(), nullptr);
  rec().ClearJournal();
  Unload();
  // No group hosted the button, so no RemoveControl line appears. The tab is held, though, and
  // RemoveGroup is called on it with the empty group reference; skipping the call for an empty
  // group would change this journal.
  EXPECT_EQ(Journal(), Concat({kWithdrawal,
                               {"tab(SDKPluginSample).RemoveGroup(nil)", "services.GetLogServer()",
                                "logserver.RemoveLogHandler(&1)"}}));
  EXPECT_EQ(rec().Leftovers(), Lines{});
}

TEST_F(EntryPointsTest, NoTabMeansNoGroupAndTheFormIsReusedByTheNextLoad) {
  // The rule fires once: the first load gets no tab, while the second AddTab succeeds.
  rec().AddFailureRule({IVxRibbon::Op::AddTab, quarnel::hostmodel::TCallFailure::Empty, 0, 1});
  Load();
  EXPECT_TRUE(host().Ribbon().Tabs().empty());
  Unload();
  rec().ClearJournal();
  Load();  // now the host yields a tab: the kept form's button is placed
  EXPECT_NE(HostedButton(), nullptr);
  // The caption changes only if the button's click reaches the object of the second load.
  Click();
  EXPECT_EQ(HostedButton()->Caption, u"Stop control of vehicle in front");
}

}  // namespace
}  // namespace quarnel_test

// Control mode through the ribbon button, and the host enabling and disabling it.
#include "tests/PluginFixture.h"

namespace quarnel_test {

using namespace VxPluginCore;
namespace {

// Starts each test with the plugin loaded and control off; the journal is emptied so that the
// exact call lists below hold nothing from start-up.
class ControlModeTest : public PluginTest {
 protected:
  void SetUp() override {
    Load();
    rec().ClearJournal();
  }
};

TEST_F(ControlModeTest, StartSubscribesAtTheLogServerAndStartsLogging) {
  Click();
  EXPECT_EQ(Journal(), (Lines{"services.GetLogServer()", "logserver.AddLogHandler(OnLog, 2, 1000)",
                              "logserver.StartLogging([OnLog])"}));
  EXPECT_EQ(HostedButton()->Caption, u"Stop control of vehicle in front");
  // Entry 0 is GetLogServer, entry 1 AddLogHandler. Its argument 0 is the handler, so the kinds
  // are argument 1: a bit set in which kind 1 is 1 << 1 = 2.
  const auto& add = rec().Entries()[1];
  EXPECT_EQ(std::get<std::int64_t>(add.Args[1]), 0x02);  // the set {1}
  EXPECT_EQ(std::get<double>(add.Args[2]), 1000.0);
  EXPECT_TRUE(host().LogServer().AnyLogging());
}

TEST_F(ControlModeTest, StopWithNoVehicleEverReportedStopsAndWithdrawsTheHandler) {
  Click();
  rec().ClearJournal();
  Click();
  // StopLogging comes ahead of GetLogServer because it goes to the server kept from the start; the
  // host is asked afresh before the handler is withdrawn.
  EXPECT_EQ(Journal(), (Lines{"logserver.StopLogging([OnLog])", "services.GetLogServer()",
                              "logserver.RemoveLogHandler(OnLog)"}));
  EXPECT_EQ(HostedButton()->Caption, u"Start control of vehicle in front");
  EXPECT_TRUE(host().LogServer().Subscriptions().empty());
}

TEST_F(ControlModeTest, StopReleasesTheVehicle) {
  Click();
  auto& car = host().AddCar(4);
  Report(car);
  rec().ClearJournal();
  Click();
  // The vehicle is let go before logging stops, its two bindings in the order TakeCar made them:
  // first the driving-inputs handler, replaced by an empty method, then the destroy listener.
  EXPECT_EQ(Journal(), (Lines{"car(4).SetOnCalculateDrivingInputs({})",
                              "car(4).RemoveOnDestroy(onDestroy)", "logserver.StopLogging([OnLog])",
                              "services.GetLogServer()", "logserver.RemoveLogHandler(OnLog)"}));
  EXPECT_TRUE(car.DrivingInputsHandler().IsEmpty());
  EXPECT_TRUE(car.DestroyListeners().empty());
  EXPECT_EQ(car.ForeignRefs(), 0);
}

TEST_F(ControlModeTest, StartWithoutALogServerStillTurnsControlOn) {
  // The closing 2 makes two GetLogServer calls come back empty, the start's and the stop's.
  rec().AddFailureRule(
      {IVxApplicationServices::Op::GetLogServer, quarnel::hostmodel::TCallFailure::Empty, 0, 2});
  Click();
  EXPECT_EQ(Journal(), Lines{"services.GetLogServer()"});
  EXPECT_EQ(HostedButton()->Caption, u"Stop control of vehicle in front");
  // Control is on: the overlay is drawn.
  host().PaintHUD(ViewType::vtPerspective);
  // Three help lines of nine text calls each, from VxTextResetSettings to VxText2DModeEnd: 3 * 9 =
  // 27.
  EXPECT_EQ(JournalOf("Vxgltext").size(), 27u);
  rec().ClearJournal();
  Click();  // no StopLogging; asked again, still none: nothing withdrawn
  EXPECT_EQ(Journal(), Lines{"services.GetLogServer()"});
  EXPECT_EQ(HostedButton()->Caption, u"Start control of vehicle in front");
}

TEST_F(ControlModeTest, StopAfterAServerlessStartOnlyWithdrawsTheHandlerFromTheServerNowYielded) {
  // Just one call comes back empty here, so the stop gets a server the start never had. Logging
  // was never started, hence no StopLogging in the journal.
  rec().AddFailureRule(
      {IVxApplicationServices::Op::GetLogServer, quarnel::hostmodel::TCallFailure::Empty, 0, 1});
  Click();
  rec().ClearJournal();
  Click();
  EXPECT_EQ(Journal(), (Lines{"services.GetLogServer()", "logserver.RemoveLogHandler(&1)"}));
}

TEST_F(ControlModeTest, StopWhenTheHostYieldsNoLogServerStillWithdrawsTheHandler) {
  Click();
  rec().ClearJournal();
  // Added after the first click, so that the start gets its server and only the stop's
  // GetLogServer comes back empty.
  rec().AddFailureRule(
      {IVxApplicationServices::Op::GetLogServer, quarnel::hostmodel::TCallFailure::Empty, 0, 1});
  Click();
  // The handler goes from the server it was added to: nothing bound to the plugin stays behind.
  EXPECT_EQ(Journal(), (Lines{"logserver.StopLogging([OnLog])", "services.GetLogServer()",
                              "logserver.RemoveLogHandler(OnLog)"}));
  EXPECT_TRUE(host().LogServer().Subscriptions().empty());
  Unload();
  EXPECT_EQ(rec().Leftovers(), Lines{});
}

TEST_F(ControlModeTest, AbleMenusGreysTheButtonAndLeavesControlAlone) {
  Click();
  auto& car = host().AddCar(2);
  Report(car);
  rec().ClearJournal();
  host().AbleMenus(false);
  EXPECT_EQ(Journal(), Lines{});
  Vcl::TControl* button = HostedButton();
  ASSERT_NE(button, nullptr);
  EXPECT_FALSE(button->Enabled);
  EXPECT_EQ(button->Caption, u"Stop control of vehicle in front");
  EXPECT_FALSE(host().Click(*button));  // a disabled button cannot be clicked
  EXPECT_EQ(button->Caption, u"Stop control of vehicle in front");
  EXPECT_FALSE(car.DrivingInputsHandler().IsEmpty());
  host().AbleMenus(true);
  EXPECT_TRUE(button->Enabled);
  // Control stayed on while the button was disabled, so this click stops it rather than starting
  // it again.
  Click();
  EXPECT_EQ(button->Caption, u"Start control of vehicle in front");
}

}  // namespace
}  // namespace quarnel_test

// Following the vehicle in front through the log server.
#include "tests/PluginFixture.h"

namespace quarnel_test {

using namespace VxPluginCore;
namespace {

using VehicleTrackingTest = ControlTest;

TEST_F(VehicleTrackingTest, FirstReportInstallsHandlerAndListenerOnce) {
  auto& car = host().AddCar(7);
  Report(car);
  Report(car);
  Report(car);
  const std::string query = "car(7).QueryInterface(IVxCarInstance)";
  const std::string id = "car(7).GetInstanceId()";
  EXPECT_EQ(JournalOf("car(7)"),
            (Lines{query, "car(7).SetOnCalculateDrivingInputs(OnCalculateDrivingInputs)",
                   "car(7).AddOnDestroy(onDestroy)",
                   // Later reports only compare identities: the controlled one first.
                   query, id, id, query, id, id}));
  EXPECT_EQ(car.DestroyListeners().size(), 1u);
}

TEST_F(VehicleTrackingTest, SwitchFromAToBLetsGoOfABeforeBIsTaken) {
  auto& a = host().AddCar(1);
  auto& b = host().AddCar(2);
  Report(a);
  const TMethod installedHandler = a.DrivingInputsHandler();
  const TMethod installedListener = a.DestroyListeners().at(0);
  rec().ClearJournal();
  Report(b);
  EXPECT_EQ(Journal(), (Lines{"car(2).QueryInterface(IVxCarInstance)", "car(1).GetInstanceId()",
                              "car(2).GetInstanceId()", "car(1).SetOnCalculateDrivingInputs({})",
                              "car(1).RemoveOnDestroy(onDestroy)",
                              "car(2).SetOnCalculateDrivingInputs(OnCalculateDrivingInputs)",
                              "car(2).AddOnDestroy(onDestroy)"}));
  // The pairs withdrawn from A and installed on B are the ones A had.
  const auto& entries = rec().Entries();
  EXPECT_EQ(std::get<TMethod>(entries[4].Args[0]), installedListener);
  EXPECT_EQ(std::get<TMethod>(entries[5].Args[0]), installedHandler);
  EXPECT_EQ(std::get<TMethod>(entries[6].Args[0]), installedListener);
  EXPECT_TRUE(a.DrivingInputsHandler().IsEmpty());
  EXPECT_TRUE(a.DestroyListeners().empty());
  EXPECT_EQ(a.ForeignRefs(), 0);
  EXPECT_EQ(b.ForeignRefs(), 1);

  // Only B is driven from now on.
  Press('Q');
  rec().ClearJournal();
  Drive(a);
  Drive(b);
  EXPECT_EQ(Journal(), Lines{"car(2).ChangeLane(1, 50, 1)"});
}

TEST_F(VehicleTrackingTest, EntriesThatAreNotAboutAVehicleInFrontChangeNothing) {
  auto& car = host().AddCar(1);
  auto& sign = host().AddSceneObject(9);
  Report(car);
  rec().ClearJournal();
  for (TLogKind kind : std::vector<TLogKind>{0, 2, 7, 9, 129, 255})
    Report(host().AddCar(100u + kind), kind);
  Report(&sign);
  Report(nullptr);
  // Only the sign is asked whether it is a vehicle; entries of other kinds are not looked at.
  EXPECT_EQ(Journal(), Lines{"object(9).QueryInterface(IVxCarInstance)"});
  EXPECT_EQ(car.DestroyListeners().size(), 1u);
  EXPECT_EQ(car.ForeignRefs(), 1);
  EXPECT_EQ(sign.ForeignRefs(), 0);
}

TEST_F(VehicleTrackingTest, DestroyedVehicleIsDroppedAndTheNextReportTakesAnyVehicle) {
  auto& a = host().AddCar(1);
  Report(a);
  rec().ClearJournal();
  host().DestroyCar(a);  // its listener runs; nothing is withdrawn from a vehicle going away
  EXPECT_EQ(Journal(), Lines{});
  // The plugin dropped its reference, so the vehicle is gone with the host's.
  for (const auto& live : host().ForeignReferences())
    EXPECT_NE(live.Label, "car(1)");
  EXPECT_EQ(host().FindCar(1), nullptr);
  auto& b = host().AddCar(2);
  Report(b);
  EXPECT_EQ(Journal(), (Lines{"car(2).QueryInterface(IVxCarInstance)",
                              "car(2).SetOnCalculateDrivingInputs(OnCalculateDrivingInputs)",
                              "car(2).AddOnDestroy(onDestroy)"}));
}

TEST_F(VehicleTrackingTest, DestructionOfAVehicleLetGoOfEarlierReachesNothing) {
  auto& a = host().AddCar(1);
  auto& b = host().AddCar(2);
  Report(a);
  Report(b);
  rec().ClearJournal();
  host().DestroyCar(a);
  Report(b);  // still under control: only the identity check
  EXPECT_EQ(Journal(), (Lines{"car(2).QueryInterface(IVxCarInstance)", "car(2).GetInstanceId()",
                              "car(2).GetInstanceId()"}));
  EXPECT_EQ(b.ForeignRefs(), 1);
}

TEST_F(VehicleTrackingTest, RestartTakesTheSameVehicleAgain) {
  auto& car = host().AddCar(5);
  Report(car);
  Click();  // stop: let go
  EXPECT_TRUE(car.DrivingInputsHandler().IsEmpty());
  EXPECT_TRUE(car.DestroyListeners().empty());
  EXPECT_EQ(car.ForeignRefs(), 0);
  Click();  // start again
  rec().ClearJournal();
  Report(car);
  EXPECT_EQ(Journal(), (Lines{"car(5).QueryInterface(IVxCarInstance)",
                              "car(5).SetOnCalculateDrivingInputs(OnCalculateDrivingInputs)",
                              "car(5).AddOnDestroy(onDestroy)"}));
}

}  // namespace
}  // namespace quarnel_test

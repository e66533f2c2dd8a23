// The held-key list, observed through the commands the driving-input override issues in held
// order: each key stands for one distinct command on the controlled vehicle.
#include "tests/PluginFixture.h"

namespace quarnel_test {

using namespace VxPluginCore;
namespace {

// Command lines by key, as the vehicle journals them.
std::string CommandOf(std::uint16_t key) {
  switch (key) {
    case 'A':
      return "car(1).SetLateralShift(-2, -1.2)";
    case 'D':
      return "car(1).SetLateralShift(0, 0)";
    case 'F':
      return "car(1).SetLateralShift(0.5, 1.2)";
    case 'Q':
      return "car(1).ChangeLane(1, 50, 1)";
    case 'W':
      return "car(1).ChangeLane(0, 50, 1)";
  }
  return "?";
}

class HeldKeysTest : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    car_ = &host().AddCar(1);
    Report(*car_);
  }
  // The keys the plugin holds, in order, read off one driving-input calculation.
  Lines Held() {
    rec().ClearJournal();
    Drive(*car_);
    Lines commands;
    for (const std::string& line : JournalOf("car(1)"))
      commands.push_back(line);
    return commands;
  }
  static Lines Commands(std::initializer_list<std::uint16_t> keys) {
    Lines out;
    for (auto k : keys)
      out.push_back(CommandOf(k));
    return out;
  }
  quarnel::hostmodel::TCar* car_ = nullptr;
};

TEST_F(HeldKeysTest, KeysStandInTheOrderTheyWentDown) {
  Press('A');
  Press('D');
  EXPECT_EQ(Held(), Commands({'A', 'D'}));
  Release('A');
  EXPECT_EQ(Held(), Commands({'D'}));
  Press('A');  // released and pressed again: moves to the end
  EXPECT_EQ(Held(), Commands({'D', 'A'}));
}

TEST_F(HeldKeysTest, AutoRepeatAddsNothing) {
  Press('Q');
  Press('W');
  Press('Q');
  Press('Q');
  EXPECT_EQ(Held(), Commands({'Q', 'W'}));
  Release('Q');
  EXPECT_EQ(Held(), Commands({'W'}));  // one release is enough
}

TEST_F(HeldKeysTest, ReleaseOfAKeyNeverPressedChangesNothing) {
  Press('F');
  Release('A');
  Release(0xFFFF);
  EXPECT_EQ(Held(), Commands({'F'}));
}

TEST_F(HeldKeysTest, ShiftStateIsIgnoredAndShiftItselfIsAKeyLikeAnyOther) {
  host().KeyDown(VK_SHIFT, ShiftBit(ssShift));
  host().KeyDown('A', ShiftBit(ssShift) | ShiftBit(ssCtrl));
  Press('D');
  EXPECT_EQ(Held(), Commands({'A', 'D'}));  // Shift is held too, but commands nothing
  // Shift sits in the list: releasing A and D leaves it, and releasing it empties the list.
  Release('A');
  Release('D');
  EXPECT_EQ(Held(), Lines{});
  Release(VK_SHIFT);
  Press('W');
  EXPECT_EQ(Held(), Commands({'W'}));
}

TEST_F(HeldKeysTest, KeyCodesAreComparedAsWhole16BitValues) {
  // 0x0141 shares its low byte with 'A' (0x41) but is another key.
  Press(0x0141);
  Press('A');
  Release(0x0141);
  EXPECT_EQ(Held(), Commands({'A'}));
  Press(0x0141);
  Release('A');
  EXPECT_EQ(Held(), Lines{});
}

TEST_F(HeldKeysTest, HandlersGiveTheKeyBackUnchanged) {
  EXPECT_EQ(host().KeyDown('A'), 'A');
  EXPECT_EQ(host().KeyUp('A'), 'A');
  EXPECT_EQ(host().KeyUp(0xFFFF), 0xFFFF);
}

TEST_F(HeldKeysTest, KeysHeldBeforeControlStartsStayRecordedAcrossStopAndStart) {
  Press('Q');
  Click();  // stop
  Press('D');
  Click();  // start again
  Report(*car_);
  EXPECT_EQ(Held(), Commands({'Q', 'D'}));
}

}  // namespace
}  // namespace quarnel_test

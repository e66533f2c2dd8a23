// The driving-input override: the key table, accelerator and brake, and command order.
#include <cstdint>
#include <string>

#include "tests/PluginFixture.h"

namespace quarnel_test {

using namespace VxPluginCore;
namespace {

// Puts vehicle 1 under control for each test. The base set-up has to come first, since OnLog
// ignores a reported vehicle while control is off; clearing the journal then drops the calls made
// in taking the vehicle.
class DrivingInputsTest : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    car_ = &host().AddCar(1);
    Report(*car_);
    rec().ClearJournal();
  }
  Lines Commands() { return JournalOf("car(1)"); }
  quarnel::hostmodel::TCar* car_ = nullptr;
};

struct KeyCase {
  std::uint16_t Key;
  const char* Command;  // what one calculation with the key held issues; empty: nothing
};

// GoogleTest calls this to print the parameter of a case; without it the struct would show as raw
// bytes.
void PrintTo(const KeyCase& c, std::ostream* os) {
  *os << "key " << c.Key;
}

class KeyTableTest : public DrivingInputsTest, public ::testing::WithParamInterface<KeyCase> {};

// Three calculations for one press: a held key is not used up by its first command. The journal is
// emptied each time, so every calculation must issue the command exactly once.
TEST_P(KeyTableTest, HeldKeyIssuesItsCommandOnEveryCalculation) {
  const KeyCase& c = GetParam();
  Press(c.Key);
  const Lines expected = *c.Command ? Lines{c.Command} : Lines{};
  for (int call = 1; call <= 3; ++call) {
    rec().ClearJournal();
    quarnel::hostmodel::TDrivingInputs in = Drive(*car_, 0.25f, 0.5f);
    EXPECT_EQ(Commands(), expected) << "calculation " << call;
    // The third and fourth inputs are never touched.
    EXPECT_EQ(in.Third, 0.75f);
    EXPECT_EQ(in.Fourth, 0.125f);
  }
}

// With VK_LEFT = 37 and 'W' = 87 the table has 51 entries. 'E' falls inside it, at index 32, but
// has no action. Keys outside fail a single unsigned test: 'W' + 1 gives index 51, and VK_LEFT - 1
// wraps from -1 to 65535. The up and down arrows issue no command because they only yield pedal
// bits.
INSTANTIATE_TEST_SUITE_P(Keys, KeyTableTest,
                         ::testing::Values(KeyCase{VK_LEFT, "car(1).ChangeLane(1, 80, 0)"},
                                           KeyCase{VK_RIGHT, "car(1).ChangeLane(0, 80, 0)"},
                                           KeyCase{'Q', "car(1).ChangeLane(1, 50, 1)"},
                                           KeyCase{'W', "car(1).ChangeLane(0, 50, 1)"},
                                           KeyCase{'A', "car(1).SetLateralShift(-2, -1.2)"},
                                           KeyCase{'S', "car(1).SetLateralShift(-1.2, -0.5)"},
                                           KeyCase{'D', "car(1).SetLateralShift(0, 0)"},
                                           KeyCase{'F', "car(1).SetLateralShift(0.5, 1.2)"},
                                           KeyCase{'G', "car(1).SetLateralShift(1.2, 2)"},
                                           KeyCase{VK_UP, ""}, KeyCase{VK_DOWN, ""},
                                           KeyCase{VK_SHIFT, ""}, KeyCase{'E', ""},
                                           KeyCase{'a', ""}, KeyCase{0, ""}, KeyCase{0xFFFF, ""},
                                           // Just outside the table's lowest and highest keys.
                                           KeyCase{VK_LEFT - 1, ""}, KeyCase{'W' + 1, ""}),
                         [](const auto& param) { return "Key" + std::to_string(param.param.Key); });

struct PedalCase {
  std::vector<std::uint16_t> Keys;
  float Accelerator, Brake;  // after a calculation that came in with 0.25 and 0.5
};

void PrintTo(const PedalCase& c, std::ostream* os) {
  *os << c.Keys.size() << " keys";
}

class PedalTest : public DrivingInputsTest, public ::testing::WithParamInterface<PedalCase> {};

// Each arrow yields a bit, up 1 and down 2, and the bits are combined before SetPedals runs. The
// order held therefore makes no difference: both orders give 3, which sets both pedals to 1.
TEST_P(PedalTest, ArrowsOverrideAcceleratorAndBrake) {
  for (auto key : GetParam().Keys)
    Press(key);
  quarnel::hostmodel::TDrivingInputs in = Drive(*car_, 0.25f, 0.5f);
  EXPECT_EQ(in.Accelerator, GetParam().Accelerator);
  EXPECT_EQ(in.Brake, GetParam().Brake);
}

INSTANTIATE_TEST_SUITE_P(
    Arrows, PedalTest,
    ::testing::Values(PedalCase{{}, 0.25f, 0.5f},                     // neither: untouched
                      PedalCase{{VK_UP}, 1.0f, 0.0f},                 // up alone
                      PedalCase{{VK_DOWN}, 0.0f, 1.0f},               // down alone
                      PedalCase{{VK_UP, VK_DOWN}, 1.0f, 1.0f},        // both
                      PedalCase{{VK_DOWN, VK_UP}, 1.0f, 1.0f},        // both, other order
                      PedalCase{{'A', 'Q', VK_SHIFT}, 0.25f, 0.5f}),  // no arrow among them
    [](const ::testing::TestParamInfo<PedalCase>& param) {
      // The keys held, in order.
      std::string name;
      // Builds names such as Up_Down and Down_Up, so that the two orders stay distinct, as
      // GoogleTest requires of parameter names.
      for (const std::uint16_t key : param.param.Keys) {
        name += name.empty() ? "" : "_";
        switch (key) {
          case VK_UP:
            name += "Up";
            break;
          case VK_DOWN:
            name += "Down";
            break;
          case VK_SHIFT:
            name += "Shift";
            break;
          default:
            // A letter's key code is its upper-case character code, so the cast gives the letter
            // itself.
            name += static_cast<char>(key);
        }
      }
      // GoogleTest rejects an empty parameter name, which the case with no keys would otherwise
      // give.
      return name.empty() ? std::string("NoKey") : name;
    });

TEST_F(DrivingInputsTest, SeveralHeldKeysIssueTheirCommandsInHeldOrder) {
  Press('A');
  Press('D');
  Drive(*car_);
  EXPECT_EQ(Commands(),
            (Lines{"car(1).SetLateralShift(-2, -1.2)", "car(1).SetLateralShift(0, 0)"}));
  // Both keys must go up before they can change places: OnKeyDown ignores a key that is still in
  // the list.
  Release('A');
  Release('D');
  Press('D');
  Press('A');
  rec().ClearJournal();
  Drive(*car_);
  EXPECT_EQ(Commands(),
            (Lines{"car(1).SetLateralShift(0, 0)", "car(1).SetLateralShift(-2, -1.2)"}));
}

// Opposite keys do not cancel out: each issues its own ChangeLane in held order. The up arrow
// between them adds no call, so two calculations give 2 * 2 = 4 lines.
TEST_F(DrivingInputsTest, LeftAndRightTogetherChangeBothWaysOnEveryCall) {
  Press(VK_RIGHT);
  Press(VK_UP);
  Press(VK_LEFT);
  Drive(*car_);
  Drive(*car_);
  EXPECT_EQ(Commands(), (Lines{"car(1).ChangeLane(0, 80, 0)", "car(1).ChangeLane(1, 80, 0)",
                               "car(1).ChangeLane(0, 80, 0)", "car(1).ChangeLane(1, 80, 0)"}));
}

TEST_F(DrivingInputsTest, WithoutAVehicleUnderControlCommandsAreSkippedButPedalsStillWork) {
  // The vehicle goes away; its handler slot was cleared by the host, so drive the handler the
  // plugin installed directly, as a host still holding it would.
  const TMethod handler = car_->DrivingInputsHandler();
  // onDestroy empties the plugin's reference to the vehicle but leaves control on, which is why Q
  // finds nothing to command while the down arrow still sets the pedals.
  host().DestroyCar(*car_);
  Press('Q');
  Press(VK_DOWN);
  float accelerator = 0.25f, brake = 0.5f, third = 0.75f, fourth = 0.125f;
  rec().ClearJournal();
  handler.Invoke<TCalculateDrivingInputsEvent>(3.0, accelerator, brake, third, fourth);
  EXPECT_EQ(Journal(), Lines{});
  EXPECT_EQ(accelerator, 0.0f);
  EXPECT_EQ(brake, 1.0f);
}

}  // namespace
}  // namespace quarnel_test

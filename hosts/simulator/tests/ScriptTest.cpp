// Scripts: what a good one yields, how a malformed one is reported, and that a written event
// reads back as the same event.
#include <gtest/gtest.h>

#include "simulator/KeyNames.h"
#include "simulator/Script.h"

namespace quarnel::simulator {
namespace {

constexpr double kScriptDt = 0.02;

TEST(ScriptTest, AScriptYieldsItsEventsInStepsInTheOrderTheyApply) {
  // Events come out sorted by step, not by line: key left at 1 s is split into a press at step 50
  // and a release at 1.3 s, step 65, which lands after the two lines written below it. Comments,
  // blank lines and headers yield no event. The three lines at 2 s share step 100 and keep their
  // written order, and since no time passes between pause and resume the later lines can be
  // reached.
  const TScript s = ParseScript(
      "# a session\n"
      "seed 9\n"
      "view 640 480\n"
      "\n"
      "0.5 click\n"
      "1 key left 0.3   # held for 0.3 s\n"
      "1.1 keydown A 1\n"
      "1.2 keyup 65\n"
      "2 pause\n"
      "2 speed 80.5\n"
      "2 resume\n"
      "3 mouse 10 20\n"
      "3 screenshot out.png\n"
      "4 end\n",
      "s.txt", kScriptDt);
  EXPECT_EQ(s.Seed, 9u);
  ASSERT_TRUE(s.View.has_value());
  EXPECT_EQ(s.View->first, 640);
  EXPECT_EQ(s.View->second, 480);
  struct TExpected {
    std::int64_t Step;
    TCommand Command;
    std::uint16_t Key;
  };
  const TExpected expected[] = {
      {25, TCommand::Click, 0},       {50, TCommand::KeyDown, 37}, {55, TCommand::KeyDown, 65},
      {60, TCommand::KeyUp, 65},      {65, TCommand::KeyUp, 37},   {100, TCommand::Pause, 0},
      {100, TCommand::Speed, 0},      {100, TCommand::Resume, 0},  {150, TCommand::Mouse, 0},
      {150, TCommand::Screenshot, 0}, {200, TCommand::End, 0},
  };
  // Must stop the test on a mismatch, as the loop indexes expected by the position in s.Events.
  ASSERT_EQ(s.Events.size(), std::size(expected));
  for (std::size_t i = 0; i < s.Events.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(s.Events[i].Step, expected[i].Step);
    EXPECT_EQ(s.Events[i].Command, expected[i].Command);
    EXPECT_EQ(s.Events[i].Key, expected[i].Key);
  }
  // The arguments the commands carry, by place in the sorted list: 2 is keydown A with shift 1, 6
  // the speed, 8 the mouse and 9 the screenshot.
  EXPECT_EQ(s.Events[2].Shift, 1);
  EXPECT_DOUBLE_EQ(s.Events[6].Value, 80.5);
  EXPECT_EQ(s.Events[8].X, 10);
  EXPECT_EQ(s.Events[8].Y, 20);
  EXPECT_EQ(s.Events[9].File, "out.png");
  EXPECT_EQ(s.LastStep(), 200);
}

struct TBadCase {
  const char* Name;
  const char* Text;
  const char* Message;  // the whole message
};

class BadScriptTest : public ::testing::TestWithParam<TBadCase> {};

TEST_P(BadScriptTest, NamesTheFileTheLineAndWhatIsWrong) {
  try {
    ParseScript(GetParam().Text, "bad.txt", kScriptDt);
    FAIL() << "no error";
  } catch (const EScriptError& e) {
    // Compares the characters; EXPECT_EQ on two char pointers would compare addresses.
    EXPECT_STREQ(e.what(), GetParam().Message);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Script, BadScriptTest,
    ::testing::Values(
        TBadCase{"UnknownCommand", "1 click\n2 jump\n", "bad.txt:2: unknown command 'jump'"},
        TBadCase{"NotATime", "# x\nsoon click\n",
                 "bad.txt:2: expected a time in seconds or a header line, got 'soon'"},
        TBadCase{"NegativeTime", "-1 click\n",
                 "bad.txt:1: expected a time in seconds or a header line, got '-1'"},
        TBadCase{"Backwards", "2 click\n1 click\n",
                 "bad.txt:2: the time '1' is earlier than the line before"},
        TBadCase{"UnknownKey", "1 keydown LEFTISH\n", "bad.txt:1: unknown key 'LEFTISH'"},
        TBadCase{"MissingKey", "1 keydown\n", "bad.txt:1: expected 'keydown KEY [SHIFT]'"},
        TBadCase{"ExtraArgument", "1 click now\n",
                 "bad.txt:1: expected 'click' with nothing after it"},
        TBadCase{"BadShift", "1 keyup A shift\n",
                 "bad.txt:1: the shift state 'shift' is not a set of modifier flags (0 to 2047)"},
        TBadCase{"BadHold", "1 key A 0\n", "bad.txt:1: the hold time '0' is not a positive number"},
        TBadCase{"BadSpeed", "1 speed fast\n",
                 "bad.txt:1: the speed 'fast' is not a number of km/h from 0 to 180"},
        TBadCase{"MissingCommand", "1\n", "bad.txt:1: a command is missing after the time"},
        TBadCase{"LateHeader", "1 click\nseed 4\n",
                 "bad.txt:2: 'seed' must come before the first timed line"},
        TBadCase{
            "BadView", "view 10 10\n",
            "bad.txt:1: the view size must be two whole numbers from 64 to 8192, not '10' '10'"},
        TBadCase{"TimePassesWhilePaused", "1 pause\n1 keydown A\n2 resume\n",
                 "bad.txt:3: never reached: the simulation is paused since line 1 (at 1 s) and its "
                 "time stands still until a resume at that time"}),
    [](const auto& param) { return std::string(param.param.Name); });

TEST(ScriptTest, AWrittenEventReadsBackAsTheSameEvent) {
  std::vector<TScriptEvent> events;
  // Returns a pointer into events that the next push_back may invalidate, so it is used only
  // within the statement that calls add.
  auto add = [&](TCommand c, std::int64_t step, std::uint16_t key = 0, std::uint16_t shift = 0) {
    TScriptEvent e;
    e.Command = c;
    e.Step = step;
    e.Key = key;
    e.Shift = shift;
    events.push_back(e);
    return &events.back();
  };
  // Steps must not go down, because a time earlier than the line before is refused, and Resume has
  // to share step 12 with Pause or End at 13 could not be reached.
  add(TCommand::KeyDown, 7, 37, 0);
  add(TCommand::KeyDown, 7, 65, 5);
  add(TCommand::KeyUp, 8, 250, 0);  // a code without a name
  add(TCommand::KeyUp, 9, '7', 0);  // a digit key
  add(TCommand::KeyUp, 9, 7, 0);    // a code below ten
  add(TCommand::Mouse, 10)->X = 33;
  add(TCommand::Speed, 11)->Value = 77.7;
  add(TCommand::FocusLost, 11);
  add(TCommand::Pause, 12);
  add(TCommand::Resume, 12);
  add(TCommand::End, 13);
  std::string text;
  // FormatEvent turns a step into a time and ParseScript turns it back, so both need the same step
  // length: step 7 is 0.14 s and must come back as exactly 7.
  for (const TScriptEvent& e : events)
    text += FormatEvent(e, kScriptDt) + "\n";
  const TScript back = ParseScript(text, "written", kScriptDt);
  ASSERT_EQ(back.Events.size(), events.size()) << text;
  for (std::size_t i = 0; i < events.size(); ++i) {
    SCOPED_TRACE(text);
    EXPECT_EQ(back.Events[i].Step, events[i].Step);
    EXPECT_EQ(back.Events[i].Command, events[i].Command);
    EXPECT_EQ(back.Events[i].Key, events[i].Key);
    EXPECT_EQ(back.Events[i].Shift, events[i].Shift);
    EXPECT_EQ(back.Events[i].X, events[i].X);
    EXPECT_DOUBLE_EQ(back.Events[i].Value, events[i].Value);
  }
}

TEST(KeysTest, NamesInAnyCaseAndCodesInRangeReadAsTheirKeysAndKeysWriteBackAsNames) {
  EXPECT_EQ(KeyFromName("left"), 37);
  EXPECT_EQ(KeyFromName("DOWN"), 40);
  EXPECT_EQ(KeyFromName("q"), 81);
  EXPECT_EQ(KeyFromName("Shift"), 16);
  EXPECT_EQ(KeyFromName("ctrl"), 17);
  EXPECT_EQ(KeyFromName("F12"), 123);
  EXPECT_EQ(KeyFromName("5"), '5');
  EXPECT_EQ(KeyFromName("65"), 65);
  // Too large for a 16-bit key code; cut to 16 bits it would pass as 4464.
  EXPECT_EQ(KeyFromName("70000"), std::nullopt);
  EXPECT_EQ(KeyFromName("NOPE"), std::nullopt);
  EXPECT_EQ(KeyName(39), "RIGHT");
  EXPECT_EQ(KeyName('W'), "W");
  EXPECT_EQ(KeyName(250), "250");
  // A bare 7 would read back as the digit key, code 55, so a code below ten is written with VK in
  // front.
  EXPECT_EQ(KeyName(7), "VK7");
  EXPECT_EQ(KeyFromName("vk7"), 7);
}

}  // namespace
}  // namespace quarnel::simulator

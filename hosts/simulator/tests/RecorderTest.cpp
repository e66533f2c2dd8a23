// Recordings: what the session recorder writes for a sequence of events, that the script reads
// back as the very same events in the same order, the simulator's auto-repeat, and the number
// text of traces.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>

#include "SimProgram.h"
#include "simulator/KeyRepeat.h"
#include "simulator/SessionRecorder.h"
#include "simulator/Trace.h"

namespace quarnel::simulator {
namespace {

// Each recording case is a list of events built by the small helpers below, written through
// TSessionRecorder, compared line by line with the expected text, then loaded with LoadScript and
// compared event by event. Both directions use the same step length of 0.02 s, which turns step
// numbers into the times in the text and back, so step 50 is written as 1. The remaining tests
// need no recording: they parse script text directly, drive TKeyRepeat step by step, and check the
// number text and the category filter of traces.
constexpr double kRecorderDt = 0.02;

TScriptEvent Ev(std::int64_t step, TCommand command, std::uint16_t key = 0,
                std::uint16_t shift = 0) {
  TScriptEvent e;
  e.Step = step;
  e.Command = command;
  e.Key = key;
  e.Shift = shift;
  return e;
}
// The key code is the character's own value, so the letters here must be the upper-case ones that
// the script lines name.
TScriptEvent Down(std::int64_t step, char key, std::uint16_t shift = 0) {
  return Ev(step, TCommand::KeyDown, static_cast<std::uint16_t>(key), shift);
}
TScriptEvent Up(std::int64_t step, char key, std::uint16_t shift = 0) {
  return Ev(step, TCommand::KeyUp, static_cast<std::uint16_t>(key), shift);
}
TScriptEvent At(std::int64_t step, TCommand command, int x = 0, int y = 0) {
  TScriptEvent e = Ev(step, command);
  e.X = x;
  e.Y = y;
  return e;
}

// One recording session. Events are in the order applied, which matters within a step as well,
// since several cases differ only in the order of events that share a step.
struct TRecordCase {
  const char* Name;
  std::vector<TScriptEvent> Events;  // as applied, ending with `end`
  std::vector<std::string> Lines;    // the recording after its header
};

// What a replay applies: a pause or resume by a key that is written as the key's down pauses
// or resumes through that key, so it is the key's down here.
std::string Applied(const TScriptEvent& e) {
  // This is applied to both the recorded and the replayed events, so a keyed pause and a plain
  // key-down compare equal here. Telling them apart is left to the comparison of the written
  // lines. A pause or resume without a key keeps its own command.
  TCommand c = e.Command;
  if ((c == TCommand::Pause || c == TCommand::Resume) && e.Key)
    c = TCommand::KeyDown;
  return std::to_string(e.Step) + ":" + std::to_string(static_cast<int>(c)) + ":" +
         std::to_string(e.Key) + ":" + std::to_string(e.Shift) + ":" + std::to_string(e.X) + ":" +
         std::to_string(e.Y);
}

class RecordTest : public testing::SimProgramTest,
                   public ::testing::WithParamInterface<TRecordCase> {};

TEST_P(RecordTest, WritesCompactLinesThatReadBackAsTheSameEventsInTheSameOrder) {
  const TRecordCase& c = GetParam();
  {
    // The block ends the recorder's life before the file is read. A line such as "key A 3" carries
    // the hold time, so it cannot be completed until the key's up has been written to the
    // recorder.
    TSessionRecorder recorder(File("rec.txt").string(), kRecorderDt);
    recorder.Header(3, 800, 600);
    for (const TScriptEvent& e : c.Events)
      recorder.Write(e);
    recorder.Commit();
  }
  const std::vector<std::string> lines = testing::Lines(Read("rec.txt"));
  // Stops the test here on a short file, because the lines below index up to 2 and start a range
  // at offset 3.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[1], "seed 3");
  EXPECT_EQ(lines[2], "view 800 600");
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 3, lines.end()), c.Lines);

  // The step length must match the recorder's: 0.24 s is step 12 only at 0.02 s a step.
  const TScript replay = LoadScript(File("rec.txt").string(), kRecorderDt);
  std::vector<std::string> expected, got;
  for (const TScriptEvent& e : c.Events) {
    // A pause or resume by a key written on one line with its up reads back as itself.
    expected.push_back(Applied(e));
  }
  for (const TScriptEvent& e : replay.Events)
    got.push_back(Applied(e));
  EXPECT_EQ(got, expected);
}

// A down at step 50 and an up at 200 fold into "1 key A 3", as 150 steps of 0.02 s are 3 s.
// Folding is given up where it would change the order on reading back: with a click before the up
// in the same step, the press line's up would come ahead of the click, so keydown and keyup are
// written apart. Shifted keys and keys let go in the step they went down also stay as two lines.
// After two downs the up belongs to the later one, giving "0.3 key A 0.1".
INSTANTIATE_TEST_SUITE_P(
    Sessions, RecordTest,
    ::testing::Values(
        TRecordCase{"AHeldKeyIsOneLine",
                    {Down(50, 'A'), Up(200, 'A'), At(250, TCommand::End)},
                    {"1 key A 3", "5 end"}},
        TRecordCase{"OverlappingPresses",
                    {Down(10, 'A'), Down(12, 'B'), Up(20, 'A'), Up(30, 'B'), At(40, TCommand::End)},
                    {"0.2 key A 0.2", "0.24 key B 0.36", "0.8 end"}},
        // Read back, the up of a press line written earlier comes first: B's up, applied first,
        // keeps its line; A's is written where it was applied.
        TRecordCase{"UpsInTheOtherOrderAtOneStep",
                    {Down(10, 'A'), Down(12, 'B'), Up(20, 'B'), Up(20, 'A'), At(30, TCommand::End)},
                    {"0.2 keydown A", "0.24 key B 0.16", "0.4 keyup A", "0.6 end"}},
        TRecordCase{"SomethingBeforeTheUpInItsStep",
                    {Down(10, 'A'), At(20, TCommand::Click), Up(20, 'A'), At(30, TCommand::End)},
                    {"0.2 keydown A", "0.4 click", "0.4 keyup A", "0.6 end"}},
        TRecordCase{"EventsWhileHeld",
                    {Down(10, 'A'), At(15, TCommand::Click), Down(16, 'B'), Up(30, 'B'),
                     Up(40, 'A'), At(50, TCommand::End)},
                    {"0.2 key A 0.6", "0.3 click", "0.32 key B 0.28", "1 end"}},
        TRecordCase{"PauseAndResumeByTheKey",
                    {Ev(100, TCommand::Pause, 'P'), Up(100, 'P'), Ev(100, TCommand::Resume, 'P'),
                     Up(110, 'P'), At(120, TCommand::End)},
                    {"2 pause P", "2 resume P 0.2", "2.4 end"}},
        TRecordCase{
            "PauseWithAKeyBeforeItsUp",
            {Ev(100, TCommand::Pause, 'P'), Down(100, 'A'), Up(100, 'P'), Up(100, 'A'),
             Ev(100, TCommand::Resume), At(120, TCommand::End)},
            {"2 keydown P", "2 keydown A", "2 keyup P", "2 keyup A", "2 resume", "2.4 end"}},
        TRecordCase{
            "ShiftedAndInstantKeysKeepTheirLines",
            {Down(10, 'A', 1), Up(20, 'A', 1), Down(30, 'B'), Up(30, 'B'), At(40, TCommand::End)},
            {"0.2 keydown A 1", "0.4 keyup A 1", "0.6 keydown B", "0.6 keyup B", "0.8 end"}},
        TRecordCase{"DownTwiceThenUp",
                    {Down(10, 'A'), Down(15, 'A'), Up(20, 'A'), At(30, TCommand::End)},
                    {"0.2 keydown A", "0.3 key A 0.1", "0.6 end"}},
        TRecordCase{"ResizeMouseAndSpeed",
                    {At(5, TCommand::Resize, 1024, 640), At(6, TCommand::Mouse, 5, 6),
                     At(7, TCommand::Click), At(8, TCommand::End)},
                    {"0.1 resize 1024 640", "0.12 mouse 5 6", "0.14 click", "0.16 end"}},
        TRecordCase{"AKeyStillDownAtTheEnd",
                    {Down(10, 'A'), At(20, TCommand::End)},
                    {"0.2 keydown A", "0.4 end"}}),
    [](const auto& param) { return std::string(param.param.Name); });

TEST(ScriptTest, PauseAndResumeByAKeyAndResizeReadAsTheirEvents) {
  // Four lines give six events, because a pause or resume by a key also brings that key's up. The
  // pause's up falls in its own step, 50; the resume's comes 0.5 s later, at 50 + 25 = 75, and so
  // sorts before the resize at 2 s.
  const TScript s =
      ParseScript("1 pause P\n1 resume P 0.5\n2 resize 1024 640\n2 end\n", "s", kRecorderDt);
  ASSERT_EQ(s.Events.size(), 6u);
  EXPECT_EQ(s.Events[0].Command, TCommand::Pause);
  EXPECT_EQ(s.Events[0].Key, 'P');
  EXPECT_EQ(s.Events[1].Command, TCommand::KeyUp);
  EXPECT_EQ(s.Events[1].Step, 50);
  EXPECT_EQ(s.Events[2].Command, TCommand::Resume);
  EXPECT_EQ(s.Events[3].Command, TCommand::KeyUp);
  EXPECT_EQ(s.Events[3].Step, 75);
  EXPECT_EQ(s.Events[4].Command, TCommand::Resize);
  EXPECT_EQ(s.Events[4].X, 1024);
  EXPECT_EQ(s.Events[4].Y, 640);
  // Among the rejected lines, a hold time after a pause is an error although a resume accepts one,
  // and a width of 10 is refused even though the line is otherwise well formed.
  for (const char* bad : {"1 resize 10 640\n", "1 resize 1024\n", "1 pause P -1\n",
                          "1 pause P 1 2\n", "1 resume NOKEY\n", "1 pause P 0.5\n"})
    EXPECT_THROW(ParseScript(bad, "s", kRecorderDt), EScriptError) << bad;
}

TEST(KeyRepeatTest, TheLastKeyPressedRepeatsAfterTheDelayAtItsRateUntilLetGoOrAnotherIsPressed) {
  // At 0.02 s a step the delay is 25 steps and the interval 2, so a down at step 10 first repeats
  // at 35.
  TKeyRepeat repeat(kRecorderDt);
  repeat.Down('A', 1, 10);
  std::vector<std::int64_t> steps;
  for (std::int64_t step = 10; step < 42; ++step)
    if (auto r = repeat.Due(step)) {
      EXPECT_EQ(r->Key, 'A');
      EXPECT_EQ(r->Shift, 1);
      steps.push_back(step);
      // Due uses up the repeat it reports, so asking again within the step gives nothing.
      EXPECT_FALSE(repeat.Due(step)) << "once a step";
    }
  // 0.5 s after the down, then every 40 ms.
  EXPECT_EQ(steps, (std::vector<std::int64_t>{35, 37, 39, 41}));
  // B takes over while A is still held: A's next repeat would have come at 43, but nothing is due
  // until 42 + 25 = 67.
  repeat.Down('B', 0, 42);
  for (std::int64_t step = 42; step < 67; ++step)
    EXPECT_FALSE(repeat.Due(step)) << step;
  ASSERT_TRUE(repeat.Due(67));
  repeat.Up('A');  // not the one repeating
  ASSERT_TRUE(repeat.Due(69));
  EXPECT_EQ(repeat.Due(71)->Key, 'B');
  repeat.Up('B');
  for (std::int64_t step = 72; step < 200; ++step)
    EXPECT_FALSE(repeat.Due(step)) << "A, pressed before B, does not start again";
}

// Value is a double, so float inputs are checked separately below; stored here they would be
// widened first.
struct TNumberCase {
  double Value;
  const char* Text;
};

TEST(TraceNumbersTest, AreTheShortestTextThatReadsBackAsTheSameValue) {
  // Negative zero is checked by its text, as it compares equal to zero. NaN and infinity come out
  // in quotes because JSON has no numbers for them.
  const TNumberCase doubles[] = {{39.92, "39.92"},
                                 {0.1 + 0.2, "0.30000000000000004"},
                                 {51 * 0.02, "1.02"},
                                 {-0.0, "-0"},
                                 {1e-7, "1e-07"},
                                 {80, "80"},
                                 {std::numeric_limits<double>::quiet_NaN(), "\"nan\""},
                                 {-std::numeric_limits<double>::infinity(), "\"-inf\""}};
  for (const TNumberCase& c : doubles)
    EXPECT_EQ(NumberText(c.Value), c.Text);
  // Floats get the shortest text for a float. Widened to double, -1.2f would need many more
  // digits.
  EXPECT_EQ(NumberText(-1.2f), "-1.2");
  EXPECT_EQ(NumberText(0.1f), "0.1");
  // 16777217 is 2^24 + 1, which a float cannot hold, so the literal itself is already 16777216.
  EXPECT_EQ(NumberText(16777217.0f), "16777216");
  for (double v : {39.92, 6.800000000000068, 1.0 / 3, 1e300, 5e-324, -123456.789}) {
    // Starting from 0 makes a failed parse show up, since none of the values tried is 0.
    double back = 0;
    const std::string text = NumberText(v);
    std::from_chars(text.data(), text.data() + text.size(), back);
    EXPECT_EQ(back, v) << text;
  }
  for (float v : {-1.20000005f, 0.85f, 1.0f / 3}) {
    float back = 0;
    const std::string text = NumberText(v);
    std::from_chars(text.data(), text.data() + text.size(), back);
    EXPECT_EQ(back, v) << text;
    // Catches text made through a double: 1.0f / 3 takes 10 characters as a float, "0.33333334",
    // but 18 as a double.
    EXPECT_LE(text.size(), 11u) << text;
  }
  // Unlike NumberText, TimeText need not read back exactly: 0.0004 becomes "0".
  EXPECT_EQ(TimeText(0.3), "0.3");
  EXPECT_EQ(TimeText(7 * 0.02), "0.14");
  EXPECT_EQ(TimeText(12.0), "12");
  EXPECT_EQ(TimeText(0.0004), "0");
  EXPECT_EQ(TimeText(299.98000000000002), "299.98");
}

TEST(TraceFilterTest, NamesCategoriesToLeaveOutAndRejectsOthers) {
  // A true flag means the category is left out of the trace.
  TTraceFilter f = ParseTraceFilter("paint");
  EXPECT_TRUE(f.Paint);
  EXPECT_FALSE(f.Inputs);
  // The leading minus is optional and changes nothing: paint is left out with or without it.
  f = ParseTraceFilter("-paint,inputs");
  EXPECT_TRUE(f.Paint);
  EXPECT_TRUE(f.Inputs);
  // Caught by hand so that the message can be compared: it must name the bad entry and list the
  // known ones. One unknown name fails the whole list, even after a valid one.
  try {
    ParseTraceFilter("paint,frames");
    FAIL() << "no error";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "unknown trace category 'frames' (known: paint, inputs)");
  }
  // An empty list is an error, not a filter that leaves nothing out.
  EXPECT_THROW(ParseTraceFilter(""), std::invalid_argument);
}

}  // namespace
}  // namespace quarnel::simulator

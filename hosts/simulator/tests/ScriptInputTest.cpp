// Scripts given bad input: times past the longest run, numbers that are not decimal, odd bytes,
// huge words, special files, and a key-down of P that pauses a run nothing can resume.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "simulator/Script.h"
#include "testsupport/ScratchFolder.h"

namespace quarnel::simulator {
namespace {

using namespace std::string_literals;
namespace fs = std::filesystem;

// Fifty steps make a second, so the step numbers expected below are the script's times multiplied
// by 50: 1 s is step 50.
constexpr double kScriptInputDt = 0.02;

// Text is a std::string because some inputs contain NUL bytes, which would cut a const char*
// short. Name becomes part of the test's name, so it must be unique here.
struct TBadText {
  const char* Name;
  std::string Text;
  std::string Message;  // the whole message
};

class BadScriptInputTest : public ::testing::TestWithParam<TBadText> {};

TEST_P(BadScriptInputTest, NamesTheLineAndShowsTheTextSafely) {
  try {
    ParseScript(GetParam().Text, "bad.txt", kScriptInputDt);
    FAIL() << "no error";
  } catch (const EScriptError& e) {
    // what() is a C string and ends at its first NUL, so the Nul case can match only when that
    // byte was written out as the four characters \x00.
    EXPECT_EQ(std::string(e.what()), GetParam().Message);
  }
}

// Follows the quoted time. The bound has to be checked before a time becomes a step number: 2e17 s
// is 1e19 steps of 0.02 s, more than a signed 64-bit count can hold (about 9.2e18).
const std::string kPastTheEnd = " is past the longest run a script can have, 1000000 s";
// A hold is judged by when it ends: pressed at 999999 s for 2 s, the key is released at 1000001 s
// and the line refused, while 999998 s plus 2 s ends exactly on the bound and is read in the test
// below.
const std::string kReleasedPastTheEnd =
    " releases the key past the longest run a script can have, 1000000 s";
const std::string kPausedAtOne =
    ": never reached: the simulation is paused since line 1 (at 1 s) and its time stands still "
    "until a resume at that time";

INSTANTIATE_TEST_SUITE_P(
    Script, BadScriptInputTest,
    ::testing::Values(
        // Times: bounded like --seconds, so none runs out of order, never ends or wraps.
        TBadText{"HugeTime", "1 click\n1e300 end\n", "bad.txt:2: the time '1e300'" + kPastTheEnd},
        TBadText{"NeverEnds", "1e12 end\n", "bad.txt:1: the time '1e12'" + kPastTheEnd},
        TBadText{"WouldWrap", "2e17 end\n", "bad.txt:1: the time '2e17'" + kPastTheEnd},
        TBadText{"JustPast", "1000000.5 end\n", "bad.txt:1: the time '1000000.5'" + kPastTheEnd},
        TBadText{"HugeHold", "2 key LEFT 1e300\n",
                 "bad.txt:1: the hold time '1e300'" + kReleasedPastTheEnd},
        TBadText{"HoldPastTheEnd", "999999 key LEFT 2\n",
                 "bad.txt:1: the hold time '2'" + kReleasedPastTheEnd},
        // Numbers: decimal only.
        TBadText{"HexTime", "0x10 end\n",
                 "bad.txt:1: expected a time in seconds or a header line, got '0x10'"},
        TBadText{"InfiniteTime", "inf end\n",
                 "bad.txt:1: expected a time in seconds or a header line, got 'inf'"},
        TBadText{"NegativeSeed", "seed -1\n",
                 "bad.txt:1: the seed '-1' is not a whole number from 0 to 18446744073709551615"},
        TBadText{"HugeSeed", "seed 99999999999999999999999\n",
                 "bad.txt:1: the seed '99999999999999999999999' is not a whole number from 0 to "
                 "18446744073709551615"},
        TBadText{"HexSeed", "seed 0x10\n",
                 "bad.txt:1: the seed '0x10' is not a whole number from 0 to "
                 "18446744073709551615"},
        TBadText{"WrappingView", "view 4294967360 64\n",
                 "bad.txt:1: the view size must be two whole numbers from 64 to 8192, not "
                 "'4294967360' '64'"},
        TBadText{"HexMouse", "1 mouse 0x10 5\n",
                 "bad.txt:1: the mouse position must be two whole numbers of pixels (0 to "
                 "65535), not '0x10' '5'"},
        TBadText{"SignedShift", "1 keydown A +1\n",
                 "bad.txt:1: the shift state '+1' is not a set of modifier flags (0 to 2047)"},
        TBadText{"HugeSpeed", "1 speed 1e400\n",
                 "bad.txt:1: the speed '1e400' is not a number of km/h from 0 to 180"},
        // Bytes a message would not show.
        TBadText{"Nul", "1 cl\0ick\n"s, "bad.txt:1: unknown command 'cl\\x00ick'"},
        TBadText{"MarkInsideALine",
                 "1 \xEF\xBB\xBF"
                 "click\n",
                 "bad.txt:1: unknown command '\\xEF\\xBB\\xBFclick'"},
        TBadText{"MarkOnALaterLine",
                 "\n\xEF\xBB\xBF"
                 "1 click\n",
                 "bad.txt:2: expected a time in seconds or a header line, got "
                 "'\\xEF\\xBB\\xBF1'"},
        TBadText{"Utf16",
                 "\xFF\xFE"
                 "1\0 \0e\0n\0d\0"s,
                 "bad.txt:1: the script is UTF-16 text; scripts are UTF-8 or ASCII"},
        TBadText{"HugeWord", "1 " + std::string(1 << 20, 'w') + "\n",
                 "bad.txt:1: unknown command '" + std::string(40, 'w') + "'... (1048576 bytes)"},
        // The pause key pauses as `pause` does: time stands still until something resumes.
        TBadText{"PauseKeyTwice", "1 keydown P\n3 keydown P\n", "bad.txt:2" + kPausedAtOne},
        TBadText{"PauseKeyHeld", "1 key P 0.5\n", "bad.txt:1" + kPausedAtOne},
        TBadText{"PauseKeyThenLater", "1 keydown P\n1 speed 50\n2 keyup P\n",
                 "bad.txt:3" + kPausedAtOne},
        TBadText{"PauseKeyToggles", "1 pause\n1 keydown P\n1 keydown P\n2 end\n",
                 "bad.txt:4: never reached: the simulation is paused since line 3 (at 1 s) and "
                 "its time stands still until a resume at that time"}),
    [](const auto& param) { return std::string(param.param.Name); });

TEST(ScriptInputTest, WhatIsInRangeAndWrittenPlainlyIsRead) {
  struct TCase {
    const char* Name;
    std::string Text;
    std::int64_t LastStep;
    // The line that began a pause still in force when the script ends, or 0 when time is running.
    int PausedFromLine;
  };
  // The CR of a CRLF ending does not become part of the last word. Each keydown of P flips the
  // pause, so two at 1 s leave time running and 3 s is reached as step 150. A line at the very
  // time of the pause is still accepted, such as the screenshot at 1 s.
  const TCase cases[] = {
      {"ByteOrderMark",
       "\xEF\xBB\xBF"
       "seed 3\n1 click\n",
       50, 0},
      {"CrLf", "seed 3\r\n1 click\r\n2 end\r\n", 100, 0},
      {"LongestRun", "1000000 end\n", 50000000, 0},
      {"HoldToTheEnd", "999998 key LEFT 2\n", 50000000, 0},
      {"Exponent", "1e3 end\n", 50000, 0},
      {"LargestSeed", "seed 18446744073709551615\n0 end\n", 0, 0},
      {"PauseKeyPressedTwiceAtOnce", "1 keydown P\n1 keydown P\n3 end\n", 150, 0},
      {"PauseKeyResumes", "1 pause\n1 keydown P\n2 end\n", 100, 0},
      {"EndsPausedByTheKey", "1 keydown P\n1 screenshot a.png\n", 50, 1},
      {"EndsPaused", "0.5 click\n1 pause\n", 50, 2},
      {"ResumedAtOnce", "1 pause\n1 resume\n", 50, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    try {
      const TScript s = ParseScript(c.Text, "good.txt", kScriptInputDt);
      EXPECT_EQ(s.LastStep(), c.LastStep);
      EXPECT_EQ(s.PausedFromLine, c.PausedFromLine);
    } catch (const EScriptError& e) {
      ADD_FAILURE() << e.what();
    }
  }
  EXPECT_EQ(ParseScript("\xEF\xBB\xBF"
                        "seed 3\n",
                        "s", kScriptInputDt)
                .Seed,
            3u);
  // 2^64 - 1 needs all 64 bits: a detour through a double would round it to 2^64, and a signed
  // 64-bit type could not hold it.
  EXPECT_EQ(ParseScript("seed 18446744073709551615\n", "s", kScriptInputDt).Seed,
            18446744073709551615u);
}

class ScriptFileTest : public testsupport::TScratchTest {
 protected:
  ScriptFileTest() : TScratchTest("quarnel-script-") {}
};

TEST_F(ScriptFileTest, OnlyARegularFileOfBoundedSizeIsAScript) {
  fs::create_directories(dir_ / "folder");
  // Sparse: larger than a script may be, without taking the room.
  std::ofstream(dir_ / "huge.txt").close();
  // One byte over the limit, the smallest size that must be refused.
  fs::resize_file(dir_ / "huge.txt", kLargestScript + 1);
  // 1 MiB is under the size limit, so this file gets past the checks on the file and fails in the
  // parser, which is why its message alone carries a line number.
  const std::string nuls(1 << 20, '\0');
  // The stream is a temporary that closes at the end of this statement, so the bytes are written
  // out before LoadScript opens the file.
  std::ofstream(dir_ / "nuls.txt", std::ios::binary) << nuls;
  struct TCase {
    std::string Path;
    std::string Message;
  };
  // /dev/zero has no end, so reading it to the end would never return; it has to be refused by its
  // kind.
  const TCase cases[] = {
      {(dir_ / "folder").string(), (dir_ / "folder").string() + ": is a directory, not a script"},
      {"/dev/zero", "/dev/zero: is not a regular file, so not a script"},
      {(dir_ / "none.txt").string(),
       (dir_ / "none.txt").string() + ": cannot read the script: no such file"},
      {(dir_ / "huge.txt").string(),
       (dir_ / "huge.txt").string() + ": the script is larger than 64 MiB, the most a script may "
                                      "have"},
      {(dir_ / "nuls.txt").string(), (dir_ / "nuls.txt").string() +
                                         ":1: expected a time in seconds or a header line, got '" +
                                         [] {
                                           std::string s;
                                           // The cut at 40 counts bytes of the word, not
                                           // characters shown: 40 NULs become 160 characters of
                                           // escapes.
                                           for (int i = 0; i < 40; ++i)
                                             s += "\\x00";
                                           return s;
                                         }() +
                                         "'... (1048576 bytes)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Path);
    try {
      LoadScript(c.Path, kScriptInputDt);
      ADD_FAILURE() << "no error";
    } catch (const EScriptError& e) {
      EXPECT_EQ(std::string(e.what()), c.Message);
    }
  }
}

}  // namespace
}  // namespace quarnel::simulator

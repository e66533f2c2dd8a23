// The files a run writes, tried as a person would: each is put in place only when it is whole,
// a file that cannot be written is an error naming it with what was there before kept, a run
// that fails before it starts leaves every file as it was, and two outputs in one file are
// refused. The numbers of the command line are read strictly, the command line wins over the
// script for seed and view, a pause nothing resumes is a script error, and the summary's list of
// vehicles taken over is bounded.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "SimProgram.h"

namespace quarnel::simulator {
namespace {

namespace fs = std::filesystem;

// Each test runs the simulator as a process of its own, with its files in a scratch folder, and
// then looks at the exit status, the captured stdout and stderr, and what the folder holds. The
// statuses expected are 0 for a finished run, 1 for an output or plugin that cannot be used, 2 for
// a mistake in the command line or script, and 3 when no window can be opened. Where files must
// survive, a known text is planted before the run and compared afterwards. The text "plugin:"
// missing from stdout is taken as proof that the run never got going.
class OutputTest : public testing::SimProgramTest {
 protected:
  // The names in the scratch folder but the program's own output, sorted: a temporary file
  // left behind shows here.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      if (name != "out" && name != "err")
        names.push_back(name);
    }
    // A directory iterator gives entries in no particular order, so without the sort the
    // comparisons with literal lists would fail at random.
    std::sort(names.begin(), names.end());
    return names;
  }
  // A script of 20 s with a key pressed every 0.04 s: a recording of some kilobytes.
  fs::path BusyScript() const {
    std::string text = "0.5 click\n";
    // Starts at 30 * 0.04 = 1.2 s, clear of the click at 0.5 s, and ends at 499 * 0.04 = 19.96 s,
    // just before the end at 20 s. Odd steps press S and even ones F, which makes 470 key lines.
    for (int i = 30; i < 500; ++i)
      text += std::to_string(i * 0.04) + " key " + (i % 2 ? "S" : "F") + " 0.02\n";
    return Write("busy.txt", text + "20 end\n");
  }
};

// One way of making the program write a file. File is a bare name in the scratch folder, and its
// extension matters for a plot, which must be .png or .svg.
struct TOutputCase {
  const char* Name;
  const char* Option;  // or "script" for a screenshot the script takes
  const char* File;
};

// Shared by the two tests that follow. The row whose Option is "script" has no command line option
// behind it, so each loop over the table has to treat it apart; passing it on like the others
// would hand the program an argument that is not an option.
const TOutputCase kOutputs[] = {
    {"Trace", "--trace", "t.jsonl"},
    {"Recording", "--record", "r.txt"},
    {"Screenshot", "--screenshot", "s.png"},
    {"ScriptedScreenshot", "script", "shot.png"},
    {"Telemetry", "--telemetry", "t.csv"},
    {"PlotPng", "--plot", "p.png"},
    {"PlotSvg", "--plot", "p.svg"},
    {"TraceEvents", "--trace-events", "e.json"},
    {"TelemetryAll", "--telemetry-all", "a.csv"},
};

TEST_F(OutputTest, AWriteThatFailsEndsInStatus1NamingTheFileAndKeepsWhatWasThere) {
  const fs::path busy = BusyScript();
  for (const TOutputCase& c : kOutputs) {
    SCOPED_TRACE(c.Name);
    Write(c.File, "before\n");
    std::string args = "--headless --view 640x480 ";
    // A scripted screenshot gets a small script of its own, which names the target by its full
    // path. The other rows share the busy script, so that a recording grows past the size limit
    // set below.
    if (std::string(c.Option) == "script")
      args += "--script '" +
              Write("shot.txt", "0.5 click\n1 screenshot " + File(c.File).string() + "\n3 end\n")
                  .string() +
              "'";
    else
      args += "--script '" + busy.string() + "' " + c.Option + " " + Path(c.File);
    // Writes fail past 4 kilobytes or so (blocks of 512 bytes in sh, 1024 in bash), as they do
    // on a full disk; the program's own output stays below that.
    const testing::TResult r = Shell("trap '' XFSZ; ulimit -f 8; '" QUARNEL_SIM_EXE "' " + args);
    EXPECT_EQ(r.Status, 1) << r.Out << r.Err;
    EXPECT_NE(r.Err.find("quarnel-sim: " + File(c.File).string() + ": cannot be written: "),
              std::string::npos)
        << r.Err;
    EXPECT_EQ(Read(c.File), "before\n");
    const std::vector<std::string> names = Names();
    // Looks for the temporary name pattern instead of comparing the whole listing, because the
    // scripts written for these cases are in the folder too.
    EXPECT_EQ(std::count_if(names.begin(), names.end(),
                            [](const std::string& n) { return n.find(".tmp-") != n.npos; }),
              0)
        << "a temporary file is left";
    fs::remove(File(c.File));
  }
}

TEST_F(OutputTest, AFileThatCannotBeAnOutputIsRefusedBeforeTheRunStarts) {
  // The folder is named like a picture so that --plot accepts the extension and the refusal comes
  // from its being a folder.
  fs::create_directories(File("folder.png"));
  for (const TOutputCase& c : kOutputs) {
    if (std::string(c.Option) == "script")
      continue;
    // A plot must be named .png or .svg, which /dev/full is not: only a folder for it.
    for (const std::string& target : {std::string("/dev/full"), File("folder.png").string()}) {
      if (std::string(c.Option) == "--plot" && target == "/dev/full")
        continue;
      SCOPED_TRACE(std::string(c.Name) + " " + target);
      const testing::TResult r =
          Run("--headless --seconds 1 " + std::string(c.Option) + " '" + target + "'");
      EXPECT_EQ(r.Status, 1) << r.Out << r.Err;
      EXPECT_NE(r.Err.find("quarnel-sim: " + target + ": is " +
                           (target == "/dev/full" ? "not a regular file" : "a directory")),
                std::string::npos)
          << r.Err;
      EXPECT_EQ(r.Out.find("plugin:"), std::string::npos) << "nothing runs";
    }
  }
  // The refused runs must not have dropped a temporary file inside the folder they were pointed
  // at.
  EXPECT_TRUE(fs::is_empty(File("folder.png")));
  // The same refusal for a target named inside a script: it has to come at the start, not when the
  // simulation reaches the screenshot at 1 s.
  const fs::path script = Write("s.txt", "1 screenshot " + File("folder.png").string() + "\n");
  const testing::TResult r = Run("--headless --script '" + script.string() + "'");
  EXPECT_EQ(r.Status, 1) << r.Err;
  EXPECT_NE(r.Err.find(File("folder.png").string() + ": is a directory"), std::string::npos)
      << r.Err;
  EXPECT_EQ(r.Out.find("plugin:"), std::string::npos) << "nothing runs";
}

TEST_F(OutputTest, ARunThatFailsBeforeItStartsLeavesEveryOutputAsItWas) {
  // The first 4096 bytes of a real plugin library: the start of the file looks right but the rest
  // is gone, so it fails in a different way from a file that does not exist.
  const std::string cut = testing::ReadFile(BAD_PLUGIN_THROWS).substr(0, 4096);
  Write("cut.so", cut);
  struct TCase {
    const char* Name;
    std::string Args, Prefix;
    int Status;
  };
  // The first four cases fail on the plugin. The last leaves out --headless and takes away the
  // Wayland display, pointing X at display 9999, so that opening the window fails and the status
  // is 3 instead of 1.
  const TCase cases[] = {
      {"NoSuchPlugin", "--headless " + Path("none.so"), "", 1},
      {"TruncatedPlugin", "--headless " + Path("cut.so"), "", 1},
      {"PluginWithoutAnEntryPoint", "--headless '" BAD_PLUGIN_NOENTRY "'", "", 1},
      {"PluginWhoseLoadThrows", "--headless '" BAD_PLUGIN_THROWS "'", "", 1},
      {"NoWindow", "--seconds 1", "env -u WAYLAND_DISPLAY DISPLAY=:9999", 3},
  };
  const std::string outputs = "--trace " + Path("t.jsonl") + " --record " + Path("r.txt") +
                              " --telemetry " + Path("t.csv") + " --plot " + Path("p.png") +
                              " --trace-events " + Path("e.json") + " --screenshot " +
                              Path("s.png");
  const std::vector<std::string> files = {"e.json", "p.png", "r.txt", "s.png", "t.csv", "t.jsonl"};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Planted again for each case, and each file holds its own name, so a mix-up between two
    // outputs would show as well as an overwrite.
    for (const std::string& f : files)
      Write(f, "before " + f + "\n");
    const testing::TResult r = Run(c.Args + " " + outputs, c.Prefix);
    EXPECT_EQ(r.Status, c.Status) << r.Out << r.Err;
    EXPECT_EQ(r.Out.find("simulated"), std::string::npos) << r.Out;
    for (const std::string& f : files)
      EXPECT_EQ(Read(f), "before " + f + "\n") << f;
    // Names() returns a sorted list, so the truncated library has to be sorted in among the
    // outputs: it lands before e.json.
    std::vector<std::string> expected = files;
    expected.push_back("cut.so");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(), expected) << "a temporary file is left, or another file made";
  }
}

TEST_F(OutputTest, AWholeOutputReplacesWhatWasThereAndLeavesNothingElse) {
  // Kept in sorted order because it is compared directly with Names(). No script is written in
  // this test, so the outputs are the whole content of the folder.
  const std::vector<std::string> files = {"e.json", "p.svg", "r.txt", "s.png", "t.csv", "t.jsonl"};
  for (const std::string& f : files)
    Write(f, "before\n");
  const testing::TResult r =
      Run("--headless --seconds 2 --trace " + Path("t.jsonl") + " --record " + Path("r.txt") +
          " --telemetry " + Path("t.csv") + " --plot " + Path("p.svg") + " --trace-events " +
          Path("e.json") + " --screenshot " + Path("s.png"));
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(Names(), files);
  // rfind with position 0 can match only at the start of the text, so a result of 0 means "begins
  // with".
  EXPECT_EQ(Read("t.jsonl").rfind("{\"t\":", 0), 0u);
  EXPECT_EQ(Read("r.txt").rfind("# recorded session\n", 0), 0u);
  EXPECT_EQ(Read("t.csv").rfind("time_s,", 0), 0u);
  EXPECT_NE(Read("p.svg").find("<svg"), std::string::npos);
  EXPECT_NE(Read("e.json").find("\"traceEvents\""), std::string::npos);
  // A PNG file starts with the byte 0x89 followed by the letters PNG, hence the skip of one.
  EXPECT_EQ(Read("s.png").substr(1, 3), "PNG");
  // The trace is put in place after the unload, whose withdrawals it holds, and counts them.
  const std::vector<std::string> lines = testing::Lines(Read("t.jsonl"));
  EXPECT_NE(lines.back().find(".Remove"), std::string::npos) << lines.back();
  EXPECT_NE(r.Out.find("trace: " + std::to_string(lines.size()) + " lines in "), std::string::npos)
      << r.Out;
}

TEST_F(OutputTest, TwoOutputsNamingOneFileAreRefusedAndNothingRuns) {
  // The folder must exist for the spelling "sub/../x.png" to lead back to x.png. The link is made
  // before its target, which each case then writes.
  fs::create_directories(File("sub"));
  fs::create_symlink(File("x.png"), File("link.png"));
  struct TCase {
    const char* Name;
    std::string Args, Script, Err;
  };
  // The paths differ as text in the second and third cases, so comparing strings would miss them.
  // In the link case the message quotes the path of the option named second, link.png.
  const TCase cases[] = {
      {"TraceAndRecording", "--trace " + Path("x.png") + " --record " + Path("x.png"), "",
       "--trace and --record name the same file '" + File("x.png").string() + "'"},
      {"ThroughAnotherSpelling",
       "--telemetry " + Path("x.png") + " --trace-events '" + File("sub").string() + "/../x.png'",
       "", "--telemetry and --trace-events name the same file"},
      {"ThroughALink", "--screenshot " + Path("x.png") + " --plot " + Path("link.png"), "",
       "--screenshot and --plot name the same file '" + File("link.png").string() + "'"},
      {"BothTelemetries", "--telemetry " + Path("x.png") + " --telemetry-all " + Path("x.png"), "",
       "--telemetry and --telemetry-all name the same file"},
      {"AScriptedScreenshot", "--trace " + Path("x.png"),
       "1 screenshot " + File("x.png").string() + "\n2 end\n",
       "--trace and the screenshot on line 1 of " + File("s.txt").string() + " name the same file"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Write("x.png", "before\n");
    std::string args = "--headless --seconds 1 " + c.Args;
    if (!c.Script.empty())
      args += " --script '" + Write("s.txt", c.Script).string() + "'";
    const testing::TResult r = Run(args);
    EXPECT_EQ(r.Status, 2) << r.Out << r.Err;
    EXPECT_NE(r.Err.find("quarnel-sim: " + c.Err), std::string::npos) << r.Err;
    EXPECT_EQ(r.Out.find("plugin:"), std::string::npos) << "nothing runs";
    EXPECT_EQ(Read("x.png"), "before\n");
  }
}

TEST_F(OutputTest, EveryNumberOnTheCommandLineIsReadStrictly) {
  struct TCase {
    std::string Option, Text, Err;
  };
  const std::string seed = "--seed must be a whole number from 0 to 18446744073709551615, not ";
  const std::string seconds = "--seconds must be a number above 0, at most 1000000, not ";
  const std::string view = "--view must be WIDTHxHEIGHT, each a whole number from 64 to 8192, not ";
  const std::string scale = "--scale must be auto or a number from 0.1 to 8, not ";
  // Several of these would pass a lenient reader. The C conversion functions skip leading blanks,
  // wrap "-1" to a huge unsigned number and can read hexadecimal. The width 4294967360 is 2^32 +
  // 64, which cut to 32 bits would be 64, a width that is allowed. "1e7" is refused for its form,
  // with a message of its own, before its size comes into question.
  const TCase cases[] = {
      {"--seed", " -1", seed + "' -1'"},
      {"--seed", "-1", seed + "'-1'"},
      {"--seed", "99999999999999999999999", seed + "'99999999999999999999999'"},
      {"--seed", "", seed + "''"},
      {"--seed", "0x10", seed + "'0x10'"},
      {"--seconds", "0x10", seconds + "'0x10'"},
      {"--seconds", "1e7",
       "--seconds must be a decimal number (digits, a point and digits), not '1e7'"},
      {"--seconds", "0", seconds + "'0'"},
      {"--seconds", "inf", seconds + "'inf'"},
      {"--seconds", "5 ", seconds + "'5 '"},
      {"--view", "4294967360x64", view + "'4294967360x64'"},
      {"--view", "640x480x2", view + "'640x480x2'"},
      {"--view", "+640x480", view + "'+640x480'"},
      {"--view", "63x480", view + "'63x480'"},
      {"--scale", "0x1", scale + "'0x1'"},
      {"--scale", " 2", scale + "' 2'"},
      {"--scale", "9", scale + "'9'"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Option + " '" + c.Text + "'");
    // The quotes carry blanks and the empty text to the program as a single argument; without them
    // the shell would drop the very characters under test.
    const testing::TResult r = Run("--headless " + c.Option + " '" + c.Text + "'");
    EXPECT_EQ(r.Status, 2) << r.Out << r.Err;
    EXPECT_NE(r.Err.find("quarnel-sim: " + c.Err + "\n"), std::string::npos) << r.Err;
    EXPECT_EQ(r.Out.find("plugin:"), std::string::npos) << "nothing runs";
  }
  // The largest seed and the bounds themselves are numbers like any other.
  const testing::TResult r =
      Run("--headless --seed 18446744073709551615 --seconds 0.5 --view 64x8192 --scale 8");
  EXPECT_EQ(r.Status, 0) << r.Err;
  // 0.5 s in 25 steps is a step of 0.02 s. The seed is 2^64 - 1, and printing it in full shows
  // that no digit was lost on the way.
  EXPECT_NE(r.Out.find("simulated 0.50 s in 25 steps (seed 18446744073709551615)"),
            std::string::npos)
      << r.Out;
}

TEST_F(OutputTest, TheCommandLineWinsOverTheScriptForSeedAndView) {
  const fs::path script = Write("s.txt", "seed 4\nview 640 480\n0.1 end\n");
  struct TCase {
    std::string Options;
    const char* Seed;
    const char* View;
  };
  // All four combinations, so that overriding one setting is seen to leave the other as the script
  // has it.
  const TCase cases[] = {
      {"", "seed 4", "view 640 480"},
      {"--seed 9", "seed 9", "view 640 480"},
      {"--view 800x600", "seed 4", "view 800 600"},
      {"--seed 9 --view 800x600", "seed 9", "view 800 600"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Options);
    const testing::TResult r = Run("--headless --script '" + script.string() + "' " + c.Options +
                                   " --record " + Path("r.txt"));
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_NE(r.Out.find(std::string("(") + c.Seed + ")"), std::string::npos) << r.Out;
    // The recording opens with its heading line, then the seed and the view. The length is
    // asserted first because the indexing below would otherwise read past the end of a short file.
    const std::vector<std::string> lines = testing::Lines(Read("r.txt"));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[1], c.Seed);
    EXPECT_EQ(lines[2], c.View);
  }
}

TEST_F(OutputTest, AHeadlessRunThatAPauseKeepsFromItsEndIsAScriptError) {
  struct TCase {
    const char* Name;
    std::string Script, Options;
    int Status;
    std::string Message;  // on stderr for an error, else on stdout
  };
  // A pause is an error when --seconds sets an end that simulated time can no longer reach.
  // Pressing P twice at 1 s pauses and resumes, so the full 2 s run, 100 steps of 0.02 s. Without
  // --seconds the script's last event is the end, so a pause there does no harm and 50 steps are
  // counted.
  const TCase cases[] = {
      {"PauseWithSeconds", "1 pause\n", "--seconds 5", 2,
       ":1: the simulation is paused here (at 1 s) and nothing resumes it, so the run never "
       "reaches its end at 5 s"},
      {"PauseKeyWithSeconds", "0.5 click\n2 keydown P\n", "--seconds 3", 2,
       ":2: the simulation is paused here (at 2 s)"},
      {"PauseByTheKeyNamed", "1 pause P\n", "--seconds 3", 2,
       ":1: the simulation is paused here (at 1 s)"},
      {"ResumedAtOnce", "1 keydown P\n1 keydown P\n", "--seconds 2", 0,
       "simulated 2.00 s in 100 steps"},
      {"PausedAtTheScriptsEnd", "1 pause\n", "", 0, "simulated 1.00 s in 50 steps"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path script = Write("s.txt", c.Script);
    const testing::TResult r = Run("--headless --script '" + script.string() + "' " + c.Options);
    EXPECT_EQ(r.Status, c.Status) << r.Out << r.Err;
    if (c.Status == 0) {
      EXPECT_NE(r.Out.find(c.Message), std::string::npos) << r.Out;
    } else {
      EXPECT_NE(r.Err.find("quarnel-sim: " + script.string() + c.Message), std::string::npos)
          << r.Err;
      EXPECT_EQ(r.Out.find("plugin:"), std::string::npos) << "nothing runs";
    }
  }
}

TEST_F(OutputTest, TheSummaryNamesTheFirstVehiclesTakenOverAndCountsTheRest) {
  // Each quick change to the left takes the driven vehicle out of the ego's lane, and control
  // moves to the next one in front.
  std::string many = "1 click\n";
  // One lane change every 5 s from 3 s to 398 s, 80 in all, to get well past the five vehicles the
  // summary names.
  for (int t = 3; t < 400; t += 5)
    many += std::to_string(t) + " key Q 0.1\n";
  struct TCase {
    const char* Name;
    std::string Script;
    bool Counted;  // more than the summary names
  };
  const TCase cases[] = {
      {"Demo", "", false},
      {"Many", many + "400 end\n", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // An empty Script leaves out --script altogether, so the program runs what it runs by default.
    const std::string script =
        c.Script.empty() ? "" : " --script '" + Write("s.txt", c.Script).string() + "'";
    const testing::TResult r = Run("--headless" + script + " --telemetry " + Path("t.csv"));
    ASSERT_EQ(r.Status, 0) << r.Err;
    // The vehicles driven, from the telemetry, in the order first driven.
    std::vector<std::string> driven;
    for (const std::string& row : testing::Lines(Read("t.csv"))) {
      const std::size_t from = row.find(",car(");
      if (from == std::string::npos)
        continue;
      // Takes the field from "car(" up to the next comma. With ",car(12)," found at 10, the next
      // comma is at 18, so 18 - 10 - 1 = 7 characters are taken from 11: "car(12)".
      const std::string car = row.substr(from + 1, row.find(',', from + 1) - from - 1);
      // A vehicle driven again later is not added twice, and the order of first driving is kept,
      // which is the order the summary must list.
      if (std::find(driven.begin(), driven.end(), car) == driven.end())
        driven.push_back(car);
    }
    std::string listed;
    for (std::size_t i = 0; i < std::min<std::size_t>(driven.size(), 5); ++i)
      listed += (i ? ", " : "") + driven[i];
    // With 7 vehicles driven this reads "7 (", the first five separated by commas, then " and 2
    // more)". With five or fewer it is the plain list with no count.
    const std::string expected = c.Counted
                                     ? std::to_string(driven.size()) + " (" + listed + " and " +
                                           std::to_string(driven.size() - 5) + " more)"
                                     : listed;
    // Guards the cases themselves: if a run took over too few or too many vehicles, the form of
    // summary it is meant to show would not be tested.
    EXPECT_EQ(c.Counted, driven.size() > 5) << driven.size();
    // The line breaks at both ends pin the whole line, so a name too many or a stray count would
    // fail.
    EXPECT_NE(r.Out.find("\nvehicles taken over by Quarnel plugin: " + expected + "\n"),
              std::string::npos)
        << r.Out;
  }
}

}  // namespace
}  // namespace quarnel::simulator

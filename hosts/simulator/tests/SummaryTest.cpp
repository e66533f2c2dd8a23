// The summary a run prints and its progress: each vehicle taken over named once however often
// control came back to it, words a newcomer reads without the code, and progress lines only for
// a run long enough in wall time to want them, at most one for every 2 s of it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "SimProgram.h"
#include "testsupport/Pattern.h"

namespace quarnel::simulator::testing {
namespace {

using quarnel::testsupport::TPattern;

class SummaryTest : public SimProgramTest {};

TEST_F(SummaryTest, AVehicleTakenOverAgainAfterAStopIsNamedOnce) {
  // Control started, stopped and started again on the same vehicle in front.
  const fs::path script = Write("s.txt", "0.5 click\n1.0 click\n1.5 click\n2.0 end\n");
  const TResult r = Run("--headless --script '" + script.string() + "'");
  ASSERT_EQ(r.Status, 0) << r.Err;
  std::vector<std::string> m;
  ASSERT_TRUE(TPattern("vehicles taken over by [^:]*: (.*)\n").Search(r.Out, &m)) << r.Out;
  EXPECT_TRUE(TPattern("car\\([0-9]+\\)").Match(m[1])) << m[1];
}

TEST_F(SummaryTest, TheSummarySaysWhatItsCountsMean) {
  const TResult r = Run("--headless");
  ASSERT_EQ(r.Status, 0) << r.Err;
  // The demo's held LEFT asks for nine more changes while its one is under way.
  EXPECT_NE(r.Out.find("lane changes: 1 started, 1 completed; 9 more asked for while one was "
                       "under way (a held key repeats) and ignored; 0 refused as they would have "
                       "left the road\n"),
            std::string::npos)
      << r.Out;
  EXPECT_TRUE(TPattern("\ntraffic: vehicles removed on leaving the stretch of road simulated "
                       "around the ego \\(250 m behind it to 400 m ahead\\): [0-9]+; vehicles "
                       "entering it: [0-9]+\n")
                  .Search(r.Out))
      << r.Out;
  EXPECT_EQ(r.Out.find("absorbed"), std::string::npos) << r.Out;
}

TEST_F(SummaryTest, ProgressLinesAreProportionateToTheRunsWallTime) {
  // 60 s of simulation take well under a second: at most a line for every 2 s the run took.
  const auto start = std::chrono::steady_clock::now();
  const TResult r = Run("--headless --seconds 60");
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(r.Status, 0) << r.Err;
  int lines = 0;
  const TPattern progress(" *[0-9]+ / 60 s simulated");
  for (const std::string& line : Lines(r.Err))
    lines += progress.Match(line) ? 1 : 0;
  EXPECT_LE(lines, static_cast<int>(wall / 2)) << r.Err << "in " << wall << " s";
  EXPECT_NE(r.Out.find("simulated 60.00 s in 3000 steps"), std::string::npos) << r.Out;
}

}  // namespace
}  // namespace quarnel::simulator::testing

// The summary a run prints and its progress: each vehicle taken over named once however often
// control came back to it, words a newcomer reads without the code, and progress lines only for
// a run long enough in wall time to want them.
#include <gtest/gtest.h>

#include <regex>

#include "SimProgram.h"

namespace quarnel::simulator::testing {
namespace {

class SummaryTest : public SimProgramTest {};

TEST_F(SummaryTest, AVehicleTakenOverAgainAfterAStopIsNamedOnce) {
  // Control started, stopped and started again on the same vehicle in front.
  const fs::path script = Write("s.txt", "0.5 click\n1.0 click\n1.5 click\n2.0 end\n");
  const TResult r = Run("--headless --script '" + script.string() + "'");
  ASSERT_EQ(r.Status, 0) << r.Err;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.Out, m, std::regex("vehicles taken over by [^:]*: (.*)\n")))
      << r.Out;
  EXPECT_TRUE(std::regex_match(m[1].str(), std::regex("car\\([0-9]+\\)"))) << m[1];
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
  EXPECT_TRUE(std::regex_search(
      r.Out, std::regex("\ntraffic: vehicles removed on leaving the stretch of road simulated "
                        "around the ego \\(250 m behind it to 400 m ahead\\): [0-9]+; vehicles "
                        "entering it: [0-9]+\n")))
      << r.Out;
  EXPECT_EQ(r.Out.find("absorbed"), std::string::npos) << r.Out;
}

TEST_F(SummaryTest, ARunOverInAMomentPrintsNoProgress) {
  // 40 s of simulation take a fraction of a second: no progress lines for that.
  const TResult r = Run("--headless --seconds 40");
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Err.find("s simulated"), std::string::npos) << r.Err;
  EXPECT_NE(r.Out.find("simulated 40.00 s in 2000 steps"), std::string::npos) << r.Out;
}

}  // namespace
}  // namespace quarnel::simulator::testing

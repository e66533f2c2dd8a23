// The watch of a plugin library's file: what counts as a replacement, when it counts (after the
// settle delay, once), and what does not (nothing changed, a file missing for a while). The
// clock is the test's own: each step changes the file, then polls at its time.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "simulator/FileWatch.h"
#include "testsupport/ScratchFolder.h"

namespace quarnel::simulator {
namespace {

using namespace std::chrono_literals;
using TClock = TFileWatch::TClock;

enum class TChange {
  None,
  RenamedOver,  // a new file written beside it, then renamed over it
  Rewritten,    // written anew in place, with other contents
  Appended,     // more bytes at its end (a writer not done yet)
  Touched,      // the same bytes, a later modification time
  Removed,
};

struct TStep {
  std::chrono::milliseconds At;
  TChange Change;
  bool Replaced;  // what the poll at `At`, after the change, answers
};

struct TWatchCase {
  const char* Name;
  bool ExistsAtStart;
  std::vector<TStep> Steps;
};

void PrintTo(const TWatchCase& c, std::ostream* out) {
  *out << c.Name;
}

class FileWatchTest : public ::testing::TestWithParam<TWatchCase> {
 protected:
  void Apply(TChange change) {
    const std::filesystem::path file = folder_ / "plugin.so";
    switch (change) {
      case TChange::None:
        break;
      case TChange::RenamedOver:
        folder_.Write("plugin.so.new", Next());
        std::filesystem::rename(folder_ / "plugin.so.new", file);
        break;
      case TChange::Rewritten:
        std::ofstream(file, std::ios::binary | std::ios::trunc) << Next();
        break;
      case TChange::Appended:
        std::ofstream(file, std::ios::binary | std::ios::app) << "more";
        break;
      case TChange::Touched:
        std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) + 1s);
        break;
      case TChange::Removed:
        std::filesystem::remove(file);
        break;
    }
  }
  // Contents of a length no earlier version had.
  std::string Next() { return std::string(++version_ * 16, 'x'); }

  testsupport::TScratchFolder folder_{"quarnel-watch-"};
  std::size_t version_ = 0;
};

TEST_P(FileWatchTest, ReportsEachReplacementOnceItHasSettled) {
  const TWatchCase& c = GetParam();
  if (c.ExistsAtStart)
    folder_.Write("plugin.so", Next());
  const TClock::time_point start{};
  TFileWatch watch((folder_ / "plugin.so").string(), start, 500ms);
  for (const TStep& step : c.Steps) {
    Apply(step.Change);
    EXPECT_EQ(watch.Replaced(start + step.At), step.Replaced) << "at " << step.At.count() << " ms";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileWatchTest,
    ::testing::Values(
        TWatchCase{"Unchanged",
                   true,
                   {{100ms, TChange::None, false},
                    {1000ms, TChange::None, false},
                    {60000ms, TChange::None, false}}},
        TWatchCase{"RenamedOver",
                   true,
                   {{1000ms, TChange::RenamedOver, false},
                    {1400ms, TChange::None, false},
                    {1500ms, TChange::None, true},
                    {1600ms, TChange::None, false},
                    {9000ms, TChange::None, false}}},
        TWatchCase{"RewrittenInPlace",
                   true,
                   {{1000ms, TChange::Rewritten, false}, {1600ms, TChange::None, true}}},
        TWatchCase{"TouchedOnly",
                   true,
                   {{1000ms, TChange::Touched, false}, {1600ms, TChange::None, true}}},
        // Each change starts the delay again: nothing is taken while the writer goes on.
        TWatchCase{"StillBeingWritten",
                   true,
                   {{1000ms, TChange::Rewritten, false},
                    {1300ms, TChange::Appended, false},
                    {1700ms, TChange::Appended, false},
                    {2100ms, TChange::None, false},
                    {2200ms, TChange::None, true}}},
        // Deleted, then its successor put in place: the gap is no error and no replacement.
        TWatchCase{"MissingWhileReplaced",
                   true,
                   {{1000ms, TChange::Removed, false},
                    {2000ms, TChange::None, false},
                    {5000ms, TChange::None, false},
                    {5000ms, TChange::RenamedOver, false},
                    {5600ms, TChange::None, true}}},
        TWatchCase{"RemovedForGood",
                   true,
                   {{1000ms, TChange::Removed, false}, {60000ms, TChange::None, false}}},
        TWatchCase{"MissingAtTheStart",
                   false,
                   {{1000ms, TChange::None, false},
                    {2000ms, TChange::RenamedOver, false},
                    {2500ms, TChange::None, true}}},
        // Two replacements, each reported.
        TWatchCase{"ReplacedTwice",
                   true,
                   {{1000ms, TChange::RenamedOver, false},
                    {1500ms, TChange::None, true},
                    {3000ms, TChange::RenamedOver, false},
                    {3200ms, TChange::None, false},
                    {3500ms, TChange::None, true}}}),
    [](const ::testing::TestParamInfo<TWatchCase>& p) { return std::string(p.param.Name); });

// A reload on demand takes the file as it is: one settled is not reported again, one still
// settling is reported once it has settled.
TEST(FileWatchTake, SkipsASettledReplacementButNotOneStillSettling) {
  testsupport::TScratchFolder folder("quarnel-watch-");
  const std::string file = folder.Write("plugin.so", "first").string();
  const TClock::time_point start{};
  TFileWatch watch(file, start, 500ms);

  folder.Write("plugin.so", "second version");
  EXPECT_FALSE(watch.Replaced(start + 1000ms));
  watch.Take(start + 1600ms);
  EXPECT_FALSE(watch.Replaced(start + 1700ms));
  EXPECT_FALSE(watch.Replaced(start + 9000ms));

  folder.Write("plugin.so", "third version, longer");
  EXPECT_FALSE(watch.Replaced(start + 10000ms));
  watch.Take(start + 10100ms);
  EXPECT_FALSE(watch.Replaced(start + 10400ms));
  EXPECT_TRUE(watch.Replaced(start + 10600ms));
  EXPECT_FALSE(watch.Replaced(start + 11000ms));
}

TEST(FileStamp, TellsAMissingFileFromAPresentOne) {
  testsupport::TScratchFolder folder("quarnel-watch-");
  EXPECT_FALSE(StampOf((folder / "none").string()).Exists);
  const TFileStamp stamp = StampOf(folder.Write("file", "12345").string());
  EXPECT_TRUE(stamp.Exists);
  EXPECT_EQ(stamp.Size, 5u);
  EXPECT_NE(stamp.Inode, 0u);
}

}  // namespace
}  // namespace quarnel::simulator

// Outputs that are whole or absent: a committed file replaces the target in one step; anything
// that fails, or is never committed, leaves the target as it was and no temporary behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/stat.h>
#include <csignal>
#endif

#include "cli/OutputFile.h"
#include "testsupport/ScratchFolder.h"

namespace quarnel::cli {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

TEST(OutputFile, ACommittedFileReplacesTheTargetAndLeavesNothingElse) {
  const testsupport::TScratchFolder dir("cli-");
  const fs::path target = dir.Write("trace.jsonl", "old\n");
  {
    TOutputFile out(target);
    out.Write("new ");
    std::fputs("line\n", out.Stream());
    // Until it is committed the target is what it was.
    EXPECT_EQ(testsupport::ReadFile(target), "old\n");
    out.Commit();
    EXPECT_TRUE(out.Committed());
  }
  EXPECT_EQ(testsupport::ReadFile(target), "new line\n");
  EXPECT_EQ(dir.Names(), Names{"trace.jsonl"});
  // A file that did not exist is created; an empty one is a file too.
  WriteWholeFile(dir / "empty", "");
  EXPECT_TRUE(fs::is_regular_file(dir / "empty"));
  EXPECT_EQ(fs::file_size(dir / "empty"), 0u);
}

TEST(OutputFile, AFileNeverCommittedLeavesTheTargetAsItWas) {
  const testsupport::TScratchFolder dir("cli-");
  const fs::path target = dir.Write("record.txt", "the earlier recording\n");
  try {
    TOutputFile out(target);
    out.Write("half of a new one");
    throw std::runtime_error("the run failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(testsupport::ReadFile(target), "the earlier recording\n");
  { TOutputFile absent(dir / "none.txt"); }
  EXPECT_EQ(dir.Names(), Names{"record.txt"});
}

// The outputs of a run: committed into a set they wait, closed, and are placed together by
// Place, or go with the set.
TEST(OutputSet, PlacesItsFilesTogetherOrNone) {
  const testsupport::TScratchFolder dir("cli-");
  dir.Write("b.csv", "old\n");
  for (const bool place : {false, true}) {
    // A set gone without Place left nothing: the file as it was, no temporary.
    EXPECT_EQ(dir.Names(), Names{"b.csv"});
    EXPECT_EQ(testsupport::ReadFile(dir / "b.csv"), "old\n");
    TOutputSet set;
    WriteWholeFile(dir / "a.jsonl", "a\n");
    WriteWholeFile(dir / "b.csv", "b\n");
    {
      const TOutputSet inner;  // the innermost set takes what is committed
      WriteWholeFile(dir / "c.txt", "c\n");
    }
    EXPECT_EQ(testsupport::ReadFile(dir / "b.csv"), "old\n") << "nothing placed before Place";
    EXPECT_EQ(dir.Names().size(), 3u) << "b.csv and the two temporaries";
    if (place)
      set.Place();
  }
  EXPECT_EQ(dir.Names(), (Names{"a.jsonl", "b.csv"}));
  EXPECT_EQ(testsupport::ReadFile(dir / "a.jsonl"), "a\n");
  EXPECT_EQ(testsupport::ReadFile(dir / "b.csv"), "b\n");
}

TEST(OutputFile, WhatCannotBeATargetIsRefusedByName) {
  const testsupport::TScratchFolder dir("cli-");
  fs::create_directories(dir / "folder");
  struct TCase {
    fs::path Path;
    std::string Message;
  };
  std::vector<TCase> cases = {
      {dir / "folder", (dir / "folder").string() + ": is a directory"},
      {dir / "no" / "such" / "out.png",
       (dir / "no" / "such" / "out.png").string() + ": cannot be written: "},
      {fs::path(), ": no file named"},
  };
#if !defined(_WIN32)
  // Devices are not replaced by a file, and writing to them is not an output that is whole.
  cases.push_back({"/dev/full", "/dev/full: is not a regular file"});
  cases.push_back({"/dev/null", "/dev/null: is not a regular file"});
#endif
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Path.string());
    try {
      TOutputFile out(c.Path);
      ADD_FAILURE() << "no error";
    } catch (const EOutputError& e) {
      EXPECT_EQ(std::string(e.what()).substr(0, c.Message.size()), c.Message) << e.what();
    }
  }
  EXPECT_EQ(dir.Names(), Names{"folder"});
  EXPECT_TRUE(fs::is_empty(dir / "folder"));
}

#if !defined(_WIN32)

// Writes fail once the file would grow past `bytes`, as they do on a full disk.
class TFileSizeLimit {
 public:
  explicit TFileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~TFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }

 private:
  rlimit saved_{};
  void (*previous_)(int) = nullptr;
};

TEST(OutputFile, AFailedWriteNamesTheFileAndLeavesTheTargetAsItWas) {
  // Through Write, through the stream, and a failure only the final flush sees.
  const std::string big(200000, 'x');
  const std::vector<std::pair<const char*, std::function<void(TOutputFile&)>>> writers = {
      {"Write", [&](TOutputFile& out) { out.Write(big); }},
      {"Stream", [&](TOutputFile& out) { std::fwrite(big.data(), 1, big.size(), out.Stream()); }},
      {"Flush", [&](TOutputFile& out) { out.Write(std::string(4500, 'y')); }},
      // Kept without throwing, and what comes after is dropped rather than written.
      {"Append",
       [&](TOutputFile& out) {
         out.Append(big);
         EXPECT_TRUE(out.Failed());
         out.Append("more\n");
       }},
  };
  for (const auto& [name, write] : writers) {
    SCOPED_TRACE(name);
    const testsupport::TScratchFolder dir("cli-");
    const fs::path target = dir.Write("trace.jsonl", "whole\n");
    std::string message;
    {
      const TFileSizeLimit limit(4096);
      try {
        TOutputFile out(target);
        write(out);
        out.Commit();
      } catch (const EOutputError& e) {
        message = e.what();
      }
    }
    EXPECT_EQ(message.rfind(target.string() + ": cannot be written: ", 0), 0u) << message;
    EXPECT_EQ(testsupport::ReadFile(target), "whole\n");
    EXPECT_EQ(dir.Names(), Names{"trace.jsonl"});
  }
}

TEST(OutputFile, ALinkedTargetIsReplacedThroughTheLinkWithItsPermissions) {
  const testsupport::TScratchFolder dir("cli-");
  const fs::path real = dir.Write("real.txt", "old");
  ::chmod(real.c_str(), 0640);
  fs::create_symlink("real.txt", dir / "link.txt");
  WriteWholeFile(dir / "link.txt", "new");
  EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
  EXPECT_EQ(testsupport::ReadFile(real), "new");
  struct stat st {};
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(dir.Names(), (Names{"link.txt", "real.txt"}));
}

#endif

TEST(SharedOutputs, TwoOutputsNamingOneFileAreRefused) {
  const testsupport::TScratchFolder dir("cli-");
  const fs::path here = fs::current_path();
  fs::current_path(dir.Path());
  fs::create_directories("sub");
  dir.Write("x", "");
  struct TCase {
    const char* Name;
    fs::path A, B;
    bool Same;
  };
  std::vector<TCase> cases = {
      {"SameText", "out.jsonl", "out.jsonl", true},
      {"DotSegment", "./out.jsonl", "out.jsonl", true},
      {"UpAndBack", "sub/../out.jsonl", "out.jsonl", true},
      {"Absolute", dir / "out.jsonl", "out.jsonl", true},
      {"ExistingFile", dir / "x", "./sub/../x", true},
      {"Different", "out.jsonl", "out.png", false},
      {"OtherFolder", "sub/out.jsonl", "out.jsonl", false},
      {"NotGiven", "", "", false},
  };
#if !defined(_WIN32)
  fs::create_symlink("x", "link");
  fs::create_hard_link("x", "hard");
  cases.push_back({"SymbolicLink", "link", "x", true});
  cases.push_back({"HardLink", "hard", "x", true});
#endif
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<TNamedOutput> outputs = {
        {"--trace", c.A}, {"--screenshot", "shot.png"}, {"--record", c.B}};
    if (c.Same) {
      try {
        RefuseSharedOutputs(outputs);
        ADD_FAILURE() << "not refused";
      } catch (const EOutputConflict& e) {
        EXPECT_EQ(std::string(e.what()),
                  "--trace and --record name the same file '" + c.B.string() + "'");
      }
    } else {
      EXPECT_NO_THROW(RefuseSharedOutputs(outputs));
    }
  }
  fs::current_path(here);
}

}  // namespace
}  // namespace quarnel::cli

// The validator as a user runs it: the built program with its options, judged by its exit status
// and what it prints. Bad options, plugins that crash or hang the process they run in, a leak
// under the sanitizer's own options, repeated runs, and the same report whatever the number of
// worker processes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "hostmodel/PluginLibrary.h"
#include "testsupport/Pattern.h"

namespace {

using quarnel::testsupport::TPattern;

// Status starts at a value no process can exit with, so a run that never got its pipes fails the
// tests, which expect 0, 1 or 2.
struct TOutput {
  int Status = -1;  // exit status, or 128 + signal
  std::string Out, Err;
};

// Broken("CrashesOnKey") names the plugin QuarnelPluginBrokenCrashesOnKey, so a case needs to give
// only the part that tells one broken plugin from another.
std::string Broken(const std::string& name) {
  return quarnel::hostmodel::DefaultPluginPath("QuarnelPluginBroken" + name);
}

// Runs the validator with `args` (and `env` added to the environment), for two minutes at most.
TOutput RunValidator(const std::vector<std::string>& args,
                     const std::vector<std::string>& env = {}) {
  const std::string program = quarnel::hostmodel::ExecutableDirectory() + "/quarnel-validate";
  // Two pipes keep the streams apart: findings are looked for in stdout, refusals and progress in
  // stderr.
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0)
    return {};
  const pid_t pid = fork();
  if (pid == 0) {
    // The pipe ends take the places of stdout and stderr before execv, because open descriptors
    // pass on to the program that replaces this process.
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    close(out[0]);
    close(err[0]);
    // putenv keeps the pointer it is given instead of copying the text. The strings belong to
    // `env`, which lives until execv takes over.
    for (const std::string& e : env)
      putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args)
      argv.push_back(const_cast<char*>(a.c_str()));
    // execv finds the end of the arguments by a null pointer. The const_casts above are there for
    // its signature, which takes char* but does not write through them.
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // Reached only if execv failed. _exit skips the exit handlers and buffered output inherited
    // from the test process, and 127 matches none of the statuses the tests expect.
    _exit(127);
  }
  // The parent must give up its write ends, or the pipes would still have a writer after the
  // program exits and read would never report the end.
  close(out[1]);
  close(err[1]);
  TOutput result;
  // The steady clock is used because a change of the system time must not shorten or stretch the
  // two minutes.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  // Both pipes are watched together. Reading one to its end first could leave the program blocked
  // on the other once that pipe is full.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* into[2] = {&result.Out, &result.Err};
  // `open` counts the pipes not yet at their end, so the loop finishes when both are closed or the
  // deadline passes.
  for (int open = 2; open > 0 && std::chrono::steady_clock::now() < deadline;) {
    // The one second limit brings a silent program back to the deadline test above; a timeout and
    // an interrupted poll are handled alike.
    if (poll(fds, 2, 1000) <= 0)
      continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0)
        continue;
      char buffer[65536];
      // A pipe whose writer is gone is reported by poll too, and read then returns 0, which leads
      // to the branch that closes it.
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        into[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        // poll ignores negative descriptors, so a finished pipe no longer wakes the loop, and the
        // cleanup below does not close it twice.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  // Finds something to close only when the deadline ended the loop, since a pipe that reached its
  // end is already marked -1.
  for (const pollfd& f : fds)
    if (f.fd >= 0)
      close(f.fd);
  // An exited child keeps its pid until waitpid collects it, so the signal cannot reach some other
  // process that was given the same number.
  kill(pid, SIGKILL);  // if it outlived the deadline
  int status = 0;
  waitpid(pid, &status, 0);
  // A program killed at the deadline died of signal 9 and gives 128 + 9 = 137, which cannot be
  // taken for an expected status of 0, 1 or 2.
  result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

// ---- Options: one strict reading of every number, with the option and the text in the message.

struct TOptionCase {
  const char* Name;
  std::vector<std::string> Args;
  const char* Message;  // in stderr, exactly
};

// GoogleTest finds this overload by argument lookup and prints the case's name in failures instead
// of the bytes of the struct.
void PrintTo(const TOptionCase& c, std::ostream* os) {
  *os << c.Name;
}

class BadOptions : public ::testing::TestWithParam<TOptionCase> {};

TEST_P(BadOptions, AreRefusedWithExitStatus2NamingTheOptionAndTheText) {
  const TOptionCase& c = GetParam();
  const TOutput r = RunValidator(c.Args);
  EXPECT_EQ(r.Status, 2) << r.Err;
  EXPECT_NE(r.Err.find(c.Message), std::string::npos) << "stderr:\n" << r.Err;
  // Status 2 alone would not show that the option was refused before the work; a verdict in stdout
  // would mean that sequences had been run.
  EXPECT_EQ(r.Out.find("verdict"), std::string::npos) << "nothing may run:\n" << r.Out;
}

// The values are picked to slip through a loose reading. 4294967297 is 2^32 + 1 and becomes a
// valid 1 if cut to 32 bits; ' -1' is accepted by the C library's strtoull, which skips blanks and
// wraps negative numbers. Seed 18446744073709551615 is the last 64-bit value, so a second sequence
// would have no seed left.
const TOptionCase kOptionCases[] = {
    {"seed_with_space_and_sign",
     {"--seed", " -1"},
     "--seed must be a whole number from 0 to 18446744073709551615, not ' -1'"},
    {"seed_too_large",
     {"--seed", "99999999999999999999999"},
     "--seed must be a whole number from 0 to 18446744073709551615, not '99999999999999999999999'"},
    {"seed_empty",
     {"--seed", ""},
     "--seed must be a whole number from 0 to 18446744073709551615, not ''"},
    {"seed_hexadecimal", {"--seed", "0x10"}, "not '0x10'"},
    {"seed_plus_sign", {"--seed", "+5"}, "not '+5'"},
    {"seed_trailing_space", {"--seed", "5 "}, "not '5 '"},
    {"seed_control_byte_shown", {"--seed", std::string("1\x01")}, "not '1\\x01'"},
    {"seed_missing", {"--seed"}, "missing value for --seed"},
    {"repeat_past_32_bits",
     {"--repeat", "4294967297"},
     "--repeat must be a whole number from 1 to 10000, not '4294967297'"},
    {"repeat_zero", {"--repeat", "0"}, "--repeat must be a whole number from 1 to 10000, not '0'"},
    {"length_past_any_memory",
     {"--length", "18446744073709551615"},
     "--length must be a whole number from 1 to 10000, not '18446744073709551615'"},
    {"length_zero", {"--length", "0"}, "--length must be a whole number from 1 to 10000, not '0'"},
    {"sequences_negative",
     {"--sequences", "-1"},
     "--sequences must be a whole number from 1 to 1000000000000, not '-1'"},
    {"sequences_zero",
     {"--sequences", "0"},
     "--sequences must be a whole number from 1 to 1000000000000, not '0'"},
    {"sequences_past_the_last_seed",
     {"--seed", "18446744073709551615", "--sequences", "2"},
     "--sequences 2 from --seed 18446744073709551615 runs past the last seed"},
    {"jobs_zero", {"--jobs", "0"}, "--jobs must be a whole number from 1 to 1024, not '0'"},
    {"timeout_fraction",
     {"--timeout", "1.5"},
     "--timeout must be a whole number from 1 to 86400, not '1.5'"},
    {"unknown_option", {"--frobnicate"}, "unknown option '--frobnicate'"},
};

// The case names become part of the test names, so they must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Program, BadOptions, ::testing::ValuesIn(kOptionCases),
                         [](const auto& param) { return std::string(param.param.Name); });

TEST(Program, APluginThatCannotBeLoadedIsExitStatus2InEitherMode) {
  for (const char* mode : {"--jobs", "--in-process"}) {
    std::vector<std::string> args{"--plugin", "/nonexistent/libQuarnelPlugin.so", "--sequences",
                                  "10"};
    // --jobs needs a number after it while --in-process stands alone, hence the two ways of adding
    // the mode.
    if (std::string(mode) == "--jobs")
      args.insert(args.end(), {"--jobs", "2"});
    else
      args.emplace_back(mode);
    const TOutput r = RunValidator(args);
    EXPECT_EQ(r.Status, 2) << mode << "\n" << r.Out << r.Err;
    EXPECT_NE(r.Err.find("/nonexistent/libQuarnelPlugin.so"), std::string::npos) << r.Err;
    EXPECT_EQ(r.Out.find("verdict"), std::string::npos) << r.Out;
  }
}

// ---- Findings: exit status 1, the sequence and step named, the run goes on to the end.

struct TFindingCase {
  const char* Name;
  std::vector<std::string> Args;
  std::vector<std::string> Env;
  // The patterns are searched separately, so their order in the output is not checked.
  std::vector<const char*> Patterns;  // each must match somewhere in stdout
};

void PrintTo(const TFindingCase& c, std::ostream* os) {
  *os << c.Name;
}

class Findings : public ::testing::TestWithParam<TFindingCase> {};

// Status 1 means the validator worked and found something, as opposed to 2 for a run that could
// not be done.
TEST_P(Findings, AreExitStatus1WithTheSequenceAndStepNamed) {
  const TFindingCase& c = GetParam();
  const TOutput r = RunValidator(c.Args, c.Env);
  EXPECT_EQ(r.Status, 1) << r.Out << r.Err;
  for (const char* pattern : c.Patterns)
    EXPECT_TRUE(TPattern(pattern).Search(r.Out)) << pattern << "\nstdout:\n" << r.Out;
  EXPECT_NE(r.Out.find("verdict: FAIL"), std::string::npos) << r.Out;
}

// What CI runs the sanitizer build with (ignored by the other builds).
const std::string kCiSanitizerOptions =
    "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1";

// Sequences count from 0 and take their seeds from --seed on: with --seed 1, sequence 6 has seed 7
// and sequence 77 has seed 78. The pattern for 100 sequences shows that the run went on after a
// crash or a hang, and the reproduce line must start at the failing seed with a single sequence.
const TFindingCase kFindingCases[] = {
    {"crash_in_a_worker",
     {"--plugin", Broken("CrashesOnKey"), "--seed", "1", "--sequences", "100", "--jobs", "3"},
     {},
     {R"(CRASH in sequence 6 \(seed 7\), run 1: the process running the plugin died \((signal|exit status) [0-9]+.*\) at step 5)",
      R"(step 5, KeyDown\(0x0151, shift 0x0000\))",
      R"(reproduce: quarnel-validate --plugin \S+ --seed 7 --sequences 1 --length 24 --repeat 1)",
      R"(CRASH in sequence 77 \(seed 78\))", R"(sequences +100 )", R"(crashes +2\n)"}},
    {"hang_in_a_worker",
     {"--plugin", Broken("HangsOnKey"), "--seed", "1", "--sequences", "100", "--timeout", "1"},
     {},
     {R"(HANG in sequence 2 \(seed 3\), run 1: the run took longer than 1 s: the worker running the plugin was stopped at step 20)",
      R"(HANG in sequence 88 \(seed 89\))", R"(sequences +100 )", R"(hangs +2\n)"}},
    {"leaked_reference_in_workers_under_ci_options",
     {"--plugin", Broken("LeaksLogServer"), "--seed", "1", "--sequences", "600"},
     {kCiSanitizerOptions},
     {R"(logserver held [0-9]+ time\(s\) by the plugin)", R"(leaked references +[1-9])"}},
    {"leaked_reference_in_process_under_ci_options",
     {"--plugin", Broken("LeaksLogServer"), "--seed", "1", "--sequences", "600", "--in-process"},
     {kCiSanitizerOptions},
     {R"(logserver held [0-9]+ time\(s\) by the plugin)", R"(leaked references +[1-9])"}},
};

INSTANTIATE_TEST_SUITE_P(Program, Findings, ::testing::ValuesIn(kFindingCases),
                         [](const auto& param) { return std::string(param.param.Name); });

// ---- Counting: sequences and runs apart.

TEST(Program, RepeatedRunsAreCountedApartFromSequences) {
  // 20 sequences repeated 3 times make 60 runs, and both progress and summary must keep the two
  // numbers apart.
  const TOutput r = RunValidator({"--seed", "500", "--sequences", "20", "--repeat", "3"});
  EXPECT_EQ(r.Status, 0) << r.Out << r.Err;
  EXPECT_NE(r.Err.find("20/20 sequences (60 runs)"), std::string::npos) << r.Err;
  // This is what progress would show if it set the runs done against the number of sequences.
  EXPECT_EQ(r.Err.find("60/20"), std::string::npos) << r.Err;
  EXPECT_TRUE(TPattern(R"(\n  sequences +20 \()").Search(r.Out)) << r.Out;
  EXPECT_TRUE(TPattern(R"(\n  runs +60\n)").Search(r.Out)) << r.Out;
  EXPECT_TRUE(TPattern(R"(Summary \([0-9.]+ s, [0-9]+ sequences/s\))").Search(r.Out)) << r.Out;
}

// ---- However many workers: the same findings, reports, shrunk sequences, reproduce lines and
// summary, but for the lines that give the time and the number of workers.

std::string WithoutTimes(const std::string& out) {
  // The three alternatives are the places where reports may differ between modes: elapsed time and
  // rate, the number of workers, and the wording for a run without workers.
  static const TPattern kVarying(
      R"((Summary \(.*\)|\d+ worker process\(es\).*|in the validator's own process))");
  return kVarying.Replace(out, "");
}

TEST(Program, AnyNumberOfWorkersReportsWhatOneProcessDoes) {
  const std::vector<std::string> run{
      "--plugin", Broken("ForgetsRemoveOnDestroy"), "--seed", "1", "--sequences", "1600"};
  // Works on a copy of the common arguments, so that the options of one run do not pile up in the
  // next.
  auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = run;
    args.insert(args.end(), extra.begin(), extra.end());
    return RunValidator(args);
  };
  const TOutput one = with({"--in-process"});
  ASSERT_EQ(one.Status, 1) << one.Out << one.Err;
  // Without these two checks the comparison below could hold between reports that contain no
  // shrunk sequence or reproduce line at all.
  ASSERT_NE(one.Out.find("shrunk:"), std::string::npos) << one.Out;
  ASSERT_NE(one.Out.find("reproduce:"), std::string::npos) << one.Out;
  // One worker tests the separate process by itself, while 3 and 8 add parallel work; 1600
  // sequences divide evenly by 8 but not by 3.
  for (const char* jobs : {"1", "3", "8"}) {
    const TOutput many = with({"--jobs", jobs});
    EXPECT_EQ(many.Status, 1) << jobs;
    EXPECT_EQ(WithoutTimes(many.Out), WithoutTimes(one.Out)) << "--jobs " << jobs;
  }
}

}  // namespace

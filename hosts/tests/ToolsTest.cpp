// The host programs as a person runs them, with plugins that misbehave and commands that go
// wrong. Each case is judged by the exit status (or the signal that ended the program), the
// message, the files in its scratch folder before and after, and the processes it left running:
// every process a run starts carries a tag in its environment, so that one left behind is found
// wherever it was reparented.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/Pattern.h"
#include "testsupport/ScratchFolder.h"
#include "validator/Options.h"

namespace {

namespace fs = std::filesystem;
namespace testsupport = quarnel::testsupport;
using testsupport::TPattern;
using Clock = std::chrono::steady_clock;

// ---- Running a program
// ---------------------------------------------------------------------------

struct TLaunch {
  std::string Program;
  std::vector<std::string> Args;
  std::chrono::seconds Deadline{60};
  // A signal sent once `When` holds (checked every 50 ms while the program runs), given the tag
  // that the run's processes carry.
  int Signal = 0;
  std::function<bool(const std::string& tag)> When;
  std::optional<rlim_t> FileSizeLimit;  // bytes; writes past it fail (EFBIG) rather than kill
  int Cpus = 0;                         // run on this many of the CPUs the test may use (0: all)
};

TLaunch Launch(std::string program, std::vector<std::string> args) {
  TLaunch launch;
  launch.Program = std::move(program);
  launch.Args = std::move(args);
  return launch;
}

struct TEnded {
  int Exit = -1;   // the exit status, or -1
  int Signal = 0;  // the signal that ended it, or 0
  bool TimedOut = false;
  std::string Out, Err;
  std::size_t LeftRunning = 0;  // processes of the run still alive once it ended
};

std::ostream& operator<<(std::ostream& os, const TEnded& e) {
  return os << "exit " << e.Exit << ", signal " << e.Signal << (e.TimedOut ? ", timed out" : "")
            << ", " << e.LeftRunning << " process(es) left\nstdout:\n"
            << e.Out << "\nstderr:\n"
            << e.Err;
}

// The processes whose environment carries `tag` and that are not yet zombies.
std::vector<pid_t> Tagged(const std::string& tag) {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  if (!proc)
    return found;
  while (const dirent* entry = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0)
      continue;
    const std::string base = std::string("/proc/") + entry->d_name;
    const std::string environ = testsupport::ReadFile(base + "/environ");
    if (environ.find(tag) == std::string::npos)
      continue;
    const std::string stat = testsupport::ReadFile(base + "/stat");
    const std::size_t paren = stat.rfind(')');
    if (paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z')
      continue;
    found.push_back(pid);
  }
  closedir(proc);
  return found;
}

// How many of the run's processes are still alive after a moment's grace (what was killed needs
// a moment to go); then ends them, so that no test leaves anything behind.
std::size_t LeftBehind(const std::string& tag) {
  const auto until = Clock::now() + std::chrono::seconds(3);
  std::vector<pid_t> alive = Tagged(tag);
  while (!alive.empty() && Clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    alive = Tagged(tag);
  }
  for (pid_t pid : alive)
    kill(pid, SIGKILL);
  return alive.size();
}

// In the child: the program started in `dir` with the run's tag and limits.
[[noreturn]] void Exec(const TLaunch& launch, const fs::path& dir, const std::string& tag, int out,
                       int err) {
  dup2(out, STDOUT_FILENO);
  dup2(err, STDERR_FILENO);
  if (chdir(dir.c_str()) != 0)
    _exit(127);
  putenv(const_cast<char*>(tag.c_str()));
  if (launch.FileSizeLimit) {
    const rlimit limit{*launch.FileSizeLimit, *launch.FileSizeLimit};
    setrlimit(RLIMIT_FSIZE, &limit);
    signal(SIGXFSZ, SIG_IGN);
  }
  if (launch.Cpus > 0) {
    cpu_set_t allowed, chosen;
    CPU_ZERO(&chosen);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
      for (int cpu = 0, n = 0; cpu < CPU_SETSIZE && n < launch.Cpus; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) {
          CPU_SET(cpu, &chosen);
          ++n;
        }
    sched_setaffinity(0, sizeof chosen, &chosen);
  }
  std::vector<char*> argv{const_cast<char*>(launch.Program.c_str())};
  for (const std::string& a : launch.Args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(launch.Program.c_str(), argv.data());
  _exit(127);
}

// Appends what each pipe holds now (waiting `ms` for something) to `into`; a pipe at its end is
// closed and set to -1.
void Drain(pollfd (&fds)[2], std::string* (&into)[2], int ms) {
  poll(fds, 2, ms);
  for (int i = 0; i < 2; ++i)
    if (fds[i].fd >= 0 && fds[i].revents != 0) {
      char buffer[65536];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        into[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
      }
    }
}

// Runs the program in `dir`, its output and errors read as it goes.
TEnded Run(const TLaunch& launch, const fs::path& dir) {
  static int runs = 0;
  const std::string tag =
      "QUARNEL_TOOLS_TEST_RUN=" + std::to_string(getpid()) + "-" + std::to_string(++runs);
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
    return {};
  const pid_t pid = fork();
  if (pid == 0)
    Exec(launch, dir, tag, out[1], err[1]);
  close(out[1]);
  close(err[1]);
  TEnded ended;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* into[2] = {&ended.Out, &ended.Err};
  const auto deadline = Clock::now() + launch.Deadline;
  bool signalled = launch.Signal == 0;
  int status = 0;
  for (;;) {
    Drain(fds, into, 50);
    if (waitpid(pid, &status, WNOHANG) == pid)
      break;
    if (!signalled && launch.When && launch.When(tag)) {
      kill(pid, launch.Signal);
      signalled = true;
    } else if (Clock::now() > deadline) {
      ended.TimedOut = true;
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
  }
  // What is still in the pipes (unless a process left behind holds them open).
  for (pollfd& f : fds)
    if (f.fd >= 0)
      fcntl(f.fd, F_SETFL, O_NONBLOCK);
  for (int i = 0; i < 100 && (fds[0].fd >= 0 || fds[1].fd >= 0); ++i)
    Drain(fds, into, 0);
  for (const pollfd& f : fds)
    if (f.fd >= 0)
      close(f.fd);
  ended.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  ended.Signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  ended.LeftRunning = LeftBehind(tag);
  return ended;
}

// A scratch folder per test, and what is in it.
class ToolsTest : public testsupport::TScratchTest {
 protected:
  ToolsTest() : TScratchTest("quarnel-tools-") {}

  // The names in the folder and what each holds ("-> TARGET" for a link), for before and after.
  std::map<std::string, std::string> Contents() const {
    std::map<std::string, std::string> contents;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      if (name == "out" || name == "err")
        continue;
      contents[name] = fs::is_symlink(entry.symlink_status())
                           ? "-> " + fs::read_symlink(entry.path()).string()
                           : testsupport::ReadFile(entry.path());
    }
    return contents;
  }
  // The names only.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : Contents())
      names.push_back(name);
    return names;
  }
  TEnded Run(const TLaunch& launch) const { return ::Run(launch, dir_); }
};

const std::string kSim = QUARNEL_SIM_EXE;
const std::string kValidate = QUARNEL_VALIDATE_EXE;
const std::string kRecordedRun = QUARNEL_RECORDED_RUN_EXE;

bool Matches(const std::string& text, const std::string& pattern) {
  return TPattern(pattern).Search(text);
}

// ---- 1. The validator's time limit covers the mapping of the library ----------------------------

struct TMappingCase {
  const char* Name;
  friend void PrintTo(const TMappingCase& c, std::ostream* os) { *os << c.Name; }
  std::string Plugin;
  const char* Finding;  // in stdout
};

class ValidatorMapping : public ToolsTest, public ::testing::WithParamInterface<TMappingCase> {};

TEST_P(ValidatorMapping, IsAFindingOfTheBlockWithinTheTimeLimit) {
  const TMappingCase& c = GetParam();
  const TEnded r = Run(Launch(
      kValidate, {"--plugin", c.Plugin, "--sequences", "30", "--jobs", "2", "--timeout", "2"}));
  EXPECT_FALSE(r.TimedOut) << r;
  EXPECT_EQ(r.Exit, 1) << r;
  EXPECT_TRUE(Matches(r.Out, c.Finding)) << c.Finding << "\n" << r;
  EXPECT_TRUE(Matches(r.Out, R"(\n  sequences +30 )")) << r;
  EXPECT_NE(r.Out.find("verdict: FAIL"), std::string::npos) << r;
  EXPECT_EQ(r.LeftRunning, 0u) << r;
}

INSTANTIATE_TEST_SUITE_P(
    Tools, ValidatorMapping,
    ::testing::Values(
        TMappingCase{
            "initialiser_never_returns", PLUGIN_INITIALISER_HANGS,
            R"(HANG in sequences 0 to 29 \(seeds 1 to 30\): mapping the library \(its initialisers\) took longer than 2 s)"},
        TMappingCase{
            "initialiser_crashes", PLUGIN_INITIALISER_CRASHES,
            R"(CRASH in sequences 0 to 29 \(seeds 1 to 30\): mapping the library \(its initialisers\) killed the process running the plugin \(signal 6)"}),
    [](const auto& param) { return std::string(param.param.Name); });

// ---- 2. Workers end with the validator, whatever ends it --------------------------------------

struct TEndingCase {
  const char* Name;
  friend void PrintTo(const TEndingCase& c, std::ostream* os) { *os << c.Name; }
  int Signal;
};

class ValidatorEnded : public ToolsTest, public ::testing::WithParamInterface<TEndingCase> {};

TEST_P(ValidatorEnded, WhileAPluginHangsLeavesNoWorker) {
  const TEndingCase& c = GetParam();
  // Once both workers run (three processes with the validator) and have had a moment to reach
  // LoadPlugin, where they hang.
  const auto started = Clock::now();
  TLaunch launch = Launch(kValidate, {"--plugin", PLUGIN_LOAD_HANGS, "--sequences", "1000",
                                      "--jobs", "2", "--timeout", "600"});
  launch.Signal = c.Signal;
  launch.When = [&](const std::string& tag) {
    return Clock::now() - started > std::chrono::seconds(1) && Tagged(tag).size() >= 3;
  };
  const TEnded r = Run(launch);
  EXPECT_FALSE(r.TimedOut) << r;
  EXPECT_EQ(r.Signal, c.Signal) << r;
  EXPECT_EQ(r.LeftRunning, 0u) << r;
  EXPECT_EQ(r.Out.find("verdict"), std::string::npos) << r;
}

INSTANTIATE_TEST_SUITE_P(Tools, ValidatorEnded,
                         ::testing::Values(TEndingCase{"sigterm", SIGTERM},
                                           TEndingCase{"sigint", SIGINT},
                                           TEndingCase{"sighup", SIGHUP},
                                           TEndingCase{"sigkill", SIGKILL}),
                         [](const auto& param) { return std::string(param.param.Name); });

// ---- 3. A plugin's children do not keep the validator waiting ----------------------------------

struct TForkCase {
  const char* Name;
  friend void PrintTo(const TForkCase& c, std::ostream* os) { *os << c.Name; }
  std::vector<std::string> Args;
};

class ValidatorForkingPlugin : public ToolsTest, public ::testing::WithParamInterface<TForkCase> {};

TEST_P(ValidatorForkingPlugin, EndsWithItsVerdictAndLeavesNoChild) {
  std::vector<std::string> args{"--plugin", PLUGIN_LOAD_FORKS, "--timeout", "20"};
  args.insert(args.end(), GetParam().Args.begin(), GetParam().Args.end());
  const TEnded r = Run(Launch(kValidate, args));
  EXPECT_FALSE(r.TimedOut) << r;
  EXPECT_EQ(r.Exit, 1) << r;  // the plugin does nothing that LoadPlugin must
  EXPECT_NE(r.Out.find("verdict: FAIL"), std::string::npos) << r;
  EXPECT_EQ(r.LeftRunning, 0u) << r;
}

INSTANTIATE_TEST_SUITE_P(
    Tools, ValidatorForkingPlugin,
    ::testing::Values(TForkCase{"one_worker", {"--sequences", "3", "--jobs", "1"}},
                      TForkCase{"three_workers", {"--sequences", "1200", "--jobs", "3"}}),
    [](const auto& param) { return std::string(param.param.Name); });

// ---- 4. An output that is an input is refused ---------------------------------------------------

struct TOverInputCase {
  const char* Name;
  friend void PrintTo(const TOverInputCase& c, std::ostream* os) { *os << c.Name; }
  std::function<void(const fs::path&)> Setup;  // in the scratch folder
  std::vector<std::string> Args;
  const char* Message;
};

class OutputOverInput : public ToolsTest, public ::testing::WithParamInterface<TOverInputCase> {};

const char* const kScript = "seed 1\n1 click\n2 end\n";

TEST_P(OutputOverInput, IsRefusedWithStatus2AndTouchesNothing) {
  const TOverInputCase& c = GetParam();
  Write("s.txt", kScript);
  fs::copy_file(QUARNEL_PLUGIN, dir_ / "lib.so");
  if (c.Setup)
    c.Setup(dir_);
  const auto before = Contents();
  std::vector<std::string> args{"--headless"};
  args.insert(args.end(), c.Args.begin(), c.Args.end());
  const TEnded r = Run(Launch(kSim, args));
  EXPECT_EQ(r.Exit, 2) << r;
  EXPECT_NE(r.Err.find(c.Message), std::string::npos) << c.Message << "\n" << r;
  EXPECT_EQ(r.Out.find("plugin:"), std::string::npos) << "nothing may run\n" << r;
  EXPECT_EQ(Contents(), before);
  EXPECT_EQ(r.LeftRunning, 0u) << r;
}

INSTANTIATE_TEST_SUITE_P(
    Tools, OutputOverInput,
    ::testing::Values(
        TOverInputCase{"record_over_the_script",
                       {},
                       {"--script", "s.txt", "--record", "./s.txt", "./lib.so"},
                       "--record names the same file as --script 's.txt'"},
        TOverInputCase{"trace_over_the_plugin",
                       {},
                       {"--trace", "lib.so", "./lib.so"},
                       "--trace names the same file as the plugin library './lib.so'"},
        TOverInputCase{"telemetry_over_a_hard_link_to_the_script",
                       [](const fs::path& d) { fs::create_hard_link(d / "s.txt", d / "h.csv"); },
                       {"--script", "s.txt", "--telemetry", "h.csv", "lib.so"},
                       "--telemetry names the same file as --script 's.txt'"},
        TOverInputCase{"plot_through_a_link_to_the_plugin",
                       [](const fs::path& d) { fs::create_symlink("lib.so", d / "p.png"); },
                       {"--plot", "p.png", "lib.so"},
                       "--plot names the same file as the plugin library 'lib.so'"},
        TOverInputCase{"screenshot_over_the_script_by_another_spelling",
                       [](const fs::path& d) { fs::create_directory(d / "sub"); },
                       {"--script", "s.txt", "--screenshot", "sub/../s.txt", "lib.so"},
                       "--screenshot names the same file as --script 's.txt'"}),
    [](const auto& param) { return std::string(param.param.Name); });

// ---- 5. A plugin that ends the process is a failure --------------------------------------------

struct TExitCase {
  const char* Name;
  friend void PrintTo(const TExitCase& c, std::ostream* os) { *os << c.Name; }
  std::string Program;
  std::vector<std::string> Args;
  const char* Message;  // in stderr, or for the validator's workers in stdout
};

class ExitFromThePlugin : public ToolsTest, public ::testing::WithParamInterface<TExitCase> {};

TEST_P(ExitFromThePlugin, IsStatus1NamingTheCallAndLeavesNoFile) {
  const TExitCase& c = GetParam();
  const TEnded r = Run(Launch(c.Program, c.Args));
  EXPECT_EQ(r.Exit, 1) << r;
  EXPECT_NE((r.Err + r.Out).find(c.Message), std::string::npos) << c.Message << "\n" << r;
  EXPECT_EQ(Names(), std::vector<std::string>{}) << "no output placed, no temporary left";
  EXPECT_EQ(r.LeftRunning, 0u) << r;
}

INSTANTIATE_TEST_SUITE_P(
    Tools, ExitFromThePlugin,
    ::testing::Values(
        TExitCase{"simulator_load",
                  kSim,
                  {"--headless", "--trace", "t.jsonl", PLUGIN_LOAD_EXITS},
                  "quarnel-sim: the plugin ended the process during LoadPlugin"},
        TExitCase{"simulator_register",
                  kSim,
                  {"--headless", "--telemetry", "t.csv", PLUGIN_REGISTER_EXITS},
                  "quarnel-sim: the plugin ended the process during RegisterUserPlugin"},
        TExitCase{"simulator_unload_with_the_run_written",
                  kSim,
                  {"--headless", "--trace", "t.jsonl", "--telemetry", "t.csv", "--record", "r.txt",
                   PLUGIN_UNLOAD_EXITS},
                  "quarnel-sim: the plugin ended the process during UnloadPlugin"},
        TExitCase{"simulator_key_handler",
                  kSim,
                  {"--headless", "--trace", "t.jsonl", PLUGIN_KEY_EXITS},
                  "quarnel-sim: the plugin ended the process during OnKeyDown"},
        TExitCase{"recorded_run_load",
                  kRecordedRun,
                  {PLUGIN_LOAD_EXITS},
                  "quarnel-recorded-run: the plugin ended the process during LoadPlugin"},
        TExitCase{"validator_in_process",
                  kValidate,
                  {"--plugin", PLUGIN_LOAD_EXITS, "--sequences", "5", "--in-process"},
                  "quarnel-validate: the plugin ended the process during LoadPlugin"},
        TExitCase{"validator_workers",
                  kValidate,
                  {"--plugin", PLUGIN_LOAD_EXITS, "--sequences", "5", "--jobs", "2"},
                  "the plugin ended the process running it: exit during LoadPlugin"}),
    [](const auto& param) { return std::string(param.param.Name); });

// ---- 6. A signal removes the temporaries; a crash's are removed by the next run -----------------

struct TSignalCase {
  const char* Name;
  friend void PrintTo(const TSignalCase& c, std::ostream* os) { *os << c.Name; }
  int Signal;
};

class SimulatorSignalled : public ToolsTest, public ::testing::WithParamInterface<TSignalCase> {};

TEST_P(SimulatorSignalled, RemovesItsTemporariesAndEndsByTheSignal) {
  const TSignalCase& c = GetParam();
  Write("t.csv", "what was there before\n");
  const auto before = Contents();
  auto temporaryThere = [&](const std::string&) {
    for (const std::string& name : Names())
      if (name.rfind(".t.jsonl.tmp-", 0) == 0)
        return true;
    return false;
  };
  TLaunch launch = Launch(kSim, {"--headless", "--seconds", "100000", "--trace", "t.jsonl",
                                 "--trace-filter", "paint,inputs", "--telemetry", "t.csv",
                                 "--record", "r.txt", "--plot", "p.svg", QUARNEL_PLUGIN});
  launch.Signal = c.Signal;
  launch.When = temporaryThere;
  const TEnded r = Run(launch);
  EXPECT_FALSE(r.TimedOut) << r;
  EXPECT_EQ(r.Signal, c.Signal) << r;
  EXPECT_EQ(Contents(), before) << "no temporary left, no output placed";
  EXPECT_EQ(r.LeftRunning, 0u) << r;
}

INSTANTIATE_TEST_SUITE_P(Tools, SimulatorSignalled,
                         ::testing::Values(TSignalCase{"sigint", SIGINT},
                                           TSignalCase{"sigterm", SIGTERM},
                                           TSignalCase{"sighup", SIGHUP}),
                         [](const auto& param) { return std::string(param.param.Name); });

// A process id that no process has now.
pid_t DeadProcess() {
  const pid_t pid = fork();
  if (pid == 0)
    _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

struct TStaleCase {
  const char* Name;
  friend void PrintTo(const TStaleCase& c, std::ostream* os) { *os << c.Name; }
  std::function<std::string()> Temporary;  // its name
  bool Removed;
};

class StaleTemporaries : public ToolsTest, public ::testing::WithParamInterface<TStaleCase> {};

TEST_P(StaleTemporaries, OfDeadProcessesAreRemovedByTheNextRun) {
  const TStaleCase& c = GetParam();
  const std::string name = c.Temporary();
  Write(name, "left by another run");
  const TEnded r =
      Run(Launch(kSim, {"--headless", "--seconds", "1", "--trace", "t.jsonl", QUARNEL_PLUGIN}));
  EXPECT_EQ(r.Exit, 0) << r;
  EXPECT_TRUE(fs::exists(dir_ / "t.jsonl"));
  EXPECT_EQ(fs::exists(dir_ / name), !c.Removed) << name;
}

INSTANTIATE_TEST_SUITE_P(
    Tools, StaleTemporaries,
    ::testing::Values(
        TStaleCase{"of_a_dead_process",
                   [] { return ".t.jsonl.tmp-" + std::to_string(DeadProcess()) + "-0"; }, true},
        TStaleCase{"of_a_live_process",
                   [] { return ".t.jsonl.tmp-" + std::to_string(getpid()) + "-3"; }, false},
        TStaleCase{"of_another_output",
                   [] { return ".u.jsonl.tmp-" + std::to_string(DeadProcess()) + "-0"; }, false},
        TStaleCase{"not_of_its_naming", [] { return ".t.jsonl.tmp-x1-0"; }, false}),
    [](const auto& param) { return std::string(param.param.Name); });

TEST_F(ToolsTest, ACrashedRunsTemporaryIsRemovedByTheNextRun) {
  const TEnded crashed =
      Run(Launch(kSim, {"--headless", "--trace", "t.jsonl", PLUGIN_LOAD_CRASHES}));
  ASSERT_NE(crashed.Signal, 0) << crashed;
  ASSERT_EQ(Names().size(), 1u) << "the crash left its temporary";
  EXPECT_EQ(Names()[0].rfind(".t.jsonl.tmp-", 0), 0u) << Names()[0];
  const TEnded next =
      Run(Launch(kSim, {"--headless", "--seconds", "1", "--trace", "t.jsonl", QUARNEL_PLUGIN}));
  EXPECT_EQ(next.Exit, 0) << next;
  EXPECT_EQ(Names(), std::vector<std::string>{"t.jsonl"});
}

// ---- 7. A run's outputs are placed together or not at all
// ----------------------------------------

struct TPlacementCase {
  const char* Name;
  friend void PrintTo(const TPlacementCase& c, std::ostream* os) { *os << c.Name; }
  std::optional<rlim_t> FileSizeLimit;
  int Exit;
  bool Placed;
};

class OutputsTogether : public ToolsTest, public ::testing::WithParamInterface<TPlacementCase> {};

TEST_P(OutputsTogether, AreAllPlacedOrNone) {
  const TPlacementCase& c = GetParam();
  Write("t.csv", "what was there before\n");
  const auto before = Contents();
  // The demo's trace is megabytes; its telemetries, plot and recording fit in the limit.
  TLaunch launch = Launch(kSim, {"--headless", "--trace", "t.jsonl", "--telemetry", "t.csv",
                                 "--plot", "p.png", "--record", "r.txt", "--trace-events", "e.json",
                                 "--telemetry-all", "a.csv", QUARNEL_PLUGIN});
  launch.FileSizeLimit = c.FileSizeLimit;
  const TEnded r = Run(launch);
  EXPECT_EQ(r.Exit, c.Exit) << r;
  if (c.Placed) {
    EXPECT_EQ(Names(),
              (std::vector<std::string>{"a.csv", "e.json", "p.png", "r.txt", "t.csv", "t.jsonl"}));
    EXPECT_NE(Contents()["t.csv"], before.at("t.csv"));
  } else {
    EXPECT_NE(r.Err.find("t.jsonl: cannot be written"), std::string::npos) << r;
    EXPECT_NE(r.Err.find("none of the run's outputs was put in place"), std::string::npos) << r;
    EXPECT_EQ(Contents(), before);
  }
  EXPECT_EQ(r.LeftRunning, 0u) << r;
}

INSTANTIATE_TEST_SUITE_P(Tools, OutputsTogether,
                         ::testing::Values(TPlacementCase{"all_written", std::nullopt, 0, true},
                                           TPlacementCase{"trace_past_the_file_size_limit",
                                                          rlim_t{1} << 20, 1, false}),
                         [](const auto& param) { return std::string(param.param.Name); });

// ---- 8. Links, empty names, numbers, names, help and the default number of workers -------------

struct TSmallCase {
  const char* Name;
  friend void PrintTo(const TSmallCase& c, std::ostream* os) { *os << c.Name; }
  std::string Program;
  std::vector<std::string> Args;
  std::function<void(const fs::path&)> Setup;
  int Exit;
  const char* Pattern;  // a regular expression, in stdout and stderr together
};

class SmallerCases : public ToolsTest, public ::testing::WithParamInterface<TSmallCase> {};

// The length of the UTF-8 sequence a lead byte starts, or 0 for a byte no sequence starts with.
std::size_t Utf8Length(unsigned char lead) {
  return lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
}

// The code point of the `n`-byte sequence at `at`, or nothing when a continuation byte is wrong.
std::optional<char32_t> Utf8CodePoint(const std::string& text, std::size_t at, std::size_t n) {
  const auto c = static_cast<unsigned char>(text[at]);
  char32_t cp = n == 1 ? c : c & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    const auto d = static_cast<unsigned char>(text[at + k]);
    if ((d >> 6) != 2)
      return std::nullopt;
    cp = (cp << 6) | (d & 0x3F);
  }
  return cp;
}

// A surrogate code point, or one written in more bytes than it needs.
bool SurrogateOrOverlong(char32_t cp, std::size_t n) {
  return (cp >= 0xD800 && cp <= 0xDFFF) || (n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) ||
         (n == 4 && cp < 0x10000);
}

// Whether `text` is well-formed UTF-8 (no surrogate code points, no overlong forms).
bool ValidUtf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = Utf8Length(static_cast<unsigned char>(text[i]));
    if (n == 0 || i + n > text.size())
      return false;
    const std::optional<char32_t> cp = Utf8CodePoint(text, i, n);
    if (!cp || SurrogateOrOverlong(*cp, n))
      return false;
    i += n;
  }
  return true;
}

TEST_P(SmallerCases, EndWithTheirStatusAndMessageTouchingNoFile) {
  const TSmallCase& c = GetParam();
  if (c.Setup)
    c.Setup(dir_);
  const auto before = Contents();
  const TEnded r = Run(Launch(c.Program, c.Args));
  EXPECT_EQ(r.Exit, c.Exit) << r;
  EXPECT_TRUE(Matches(r.Out + r.Err, c.Pattern)) << c.Pattern << "\n" << r;
  EXPECT_TRUE(ValidUtf8(r.Out)) << r.Out;
  EXPECT_TRUE(ValidUtf8(r.Err)) << r.Err;
  EXPECT_EQ(Contents(), before) << "no file made, replaced or removed";
  EXPECT_EQ(r.LeftRunning, 0u) << r;
}

void DanglingLink(const fs::path& d) {
  fs::create_symlink("missing.csv", d / "t.csv");
}

void LinkLoop(const fs::path& d) {
  fs::create_symlink("u.csv", d / "t.csv");
  fs::create_symlink("t.csv", d / "u.csv");
}

const TSmallCase kSmallCases[] = {
    {"dangling_link_as_output",
     kSim,
     {"--headless", "--telemetry", "t.csv", QUARNEL_PLUGIN},
     DanglingLink,
     1,
     "quarnel-sim: t.csv: is a symbolic link that names no file"},
    {"link_loop_as_output",
     kSim,
     {"--headless", "--telemetry", "t.csv", QUARNEL_PLUGIN},
     LinkLoop,
     1,
     "quarnel-sim: t.csv: is a loop of symbolic links"},
    {"empty_trace", kSim, {"--headless", "--trace", ""}, {}, 2, "--trace must name a file, not ''"},
    {"empty_script",
     kSim,
     {"--headless", "--script", ""},
     {},
     2,
     "--script must name a file, not ''"},
    {"empty_plugin_of_the_simulator",
     kSim,
     {"--headless", ""},
     {},
     2,
     "PLUGIN must name a plugin library, not ''"},
    {"empty_plugin_of_the_validator",
     kValidate,
     {"--plugin", "", "--sequences", "1"},
     {},
     2,
     "--plugin must name a plugin library, not ''"},
    {"empty_plugin_of_the_recorded_run",
     kRecordedRun,
     {""},
     {},
     2,
     "PLUGIN must name a plugin library, not ''"},
    {"scale_with_an_exponent",
     kSim,
     {"--headless", "--scale", "1e0"},
     {},
     2,
     "--scale must be a decimal number .*not '1e0'"},
    {"seconds_with_an_exponent",
     kSim,
     {"--headless", "--seconds", "1E1"},
     {},
     2,
     "--seconds must be a decimal number .*not '1E1'"},
    {"name_with_lone_surrogates_in_the_simulator",
     kSim,
     {"--headless", "--seconds", "1", PLUGIN_NAME_SURROGATES},
     {},
     0,
     "plugin: Lone \xEF\xBF\xBD and \xEF\xBF\xBD 13\\.1\\.3"},
    {"name_with_lone_surrogates_in_the_recorded_run",
     kRecordedRun,
     {PLUGIN_NAME_SURROGATES},
     {},
     1,
     "Plugin: Lone \xEF\xBF\xBD and \xEF\xBF\xBD 13\\.1\\.3"},
    {"recorded_run_help",
     kRecordedRun,
     {"--help"},
     {},
     0,
     "^usage: quarnel-recorded-run \\[PLUGIN\\]"},
};

INSTANTIATE_TEST_SUITE_P(Tools, SmallerCases, ::testing::ValuesIn(kSmallCases),
                         [](const auto& param) { return std::string(param.param.Name); });

// The validator's default number of workers: one per CPU it may use. Run on fewer CPUs than the
// test may use, it starts as many workers as it is given CPUs (or as the cgroup's quota allows,
// when that is fewer: what an unrestricted run starts).
TEST_F(ToolsTest, TheValidatorStartsAWorkerPerCpuItMayUse) {
  auto workers = [&](int cpus) {
    TLaunch launch = Launch(kValidate, {"--sequences", "1"});
    launch.Cpus = cpus;
    const TEnded r = Run(launch);
    EXPECT_EQ(r.Exit, 0) << r;
    std::vector<std::string> m;
    EXPECT_TRUE(TPattern(R"(\n([0-9]+) worker process\(es\))").Search(r.Out, &m)) << r;
    return m.empty() ? 0 : std::stoi(m[1]);
  };
  const int unrestricted = workers(0);
  ASSERT_GE(unrestricted, 1);
  for (const int cpus : {1, 2})
    EXPECT_EQ(workers(cpus), std::min(cpus, unrestricted)) << cpus << " CPU(s)";
}

// The cgroup v2 quota, as cpu.max gives it.
TEST(CpuQuota, IsReadAsTheCpusItAllowsRoundedUp) {
  using quarnel::validator::CpusOfQuota;
  const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
      {"max 100000\n", std::nullopt}, {"200000 100000\n", 2u},      {"150000 100000", 2u},
      {"50000 100000\n", 1u},         {"100000 0\n", std::nullopt}, {"", std::nullopt},
      {"abc 100000", std::nullopt},
  };
  for (const auto& [text, cpus] : cases)
    EXPECT_EQ(CpusOfQuota(text), cpus) << "'" << text << "'";
}

}  // namespace

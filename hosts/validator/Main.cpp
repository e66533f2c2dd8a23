// quarnel-validate: runs seeded random host sequences with injected faults on a plugin library,
// checks every event against the reference model and audits what is left after each unload.
//
//   quarnel-validate [--plugin PATH] [--seed N] [--sequences N] [--length N] [--repeat N]
//
// Sequence i of a run uses seed N+i, so `--seed S --sequences 1` runs exactly the sequence that
// a report names: each sequence says what the plugin's package holds when it starts, and the
// validator brings it there first. The library is mapped afresh every 500 sequences and after a
// finding (cold), and stays mapped in between (warm); --repeat runs each sequence that many times
// in a row. Exit status 0 only when nothing was found.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "hostmodel/ExitStatus.h"
#include "hostmodel/PluginLibrary.h"
#include "sdk/Gl.h"
#include "sdk/Vxgltext.h"
#include "validator/Runner.h"

namespace {

using Clock = std::chrono::steady_clock;

struct TOptions {
  std::string Plugin;
  std::uint64_t Seed = 1;
  std::uint64_t Sequences = 100000;
  std::size_t Length = 24;
  int Repeat = 1;
};

[[noreturn]] void Usage(const char* why) {
  std::fprintf(stderr,
               "quarnel-validate: %s\n"
               "usage: quarnel-validate [--plugin PATH] [--seed N] [--sequences N] [--length N] "
               "[--repeat N]\n",
               why);
  std::exit(quarnel::hostmodel::kExitBadInput);
}

std::uint64_t Number(const char* text, const char* option) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(text, &end, 10);
  if (errno || !end || *end || text[0] == '-')
    Usage((std::string("bad number for ") + option).c_str());
  return v;
}

TOptions Parse(int argc, char** argv) {
  TOptions o;
  o.Plugin = quarnel::hostmodel::DefaultPluginPath();
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc)
        Usage(("missing value for " + arg).c_str());
      return argv[++i];
    };
    if (arg == "--plugin")
      o.Plugin = value();
    else if (arg == "--seed")
      o.Seed = Number(value(), "--seed");
    else if (arg == "--sequences")
      o.Sequences = Number(value(), "--sequences");
    else if (arg == "--length")
      o.Length = static_cast<std::size_t>(Number(value(), "--length"));
    else if (arg == "--repeat")
      o.Repeat = static_cast<int>(Number(value(), "--repeat"));
    else if (arg == "--help" || arg == "-h")
      Usage("runs the plugin validator");
    else
      Usage(("unknown option " + arg).c_str());
  }
  if (o.Repeat < 1)
    Usage("--repeat must be at least 1");
  if (o.Length < 1)
    Usage("--length must be at least 1");
  return o;
}

class TProgress {
 public:
  TProgress() : tty_(isatty(STDERR_FILENO) != 0), last_(Clock::now()) {}

  void Show(const quarnel::validator::TStats& s, std::uint64_t total, bool final = false) {
    const auto now = Clock::now();
    if (!final && now - last_ < (tty_ ? std::chrono::milliseconds(250) : std::chrono::seconds(5)))
      return;
    last_ = now;
    std::uint64_t faults = 0;
    for (std::uint64_t n : s.Injected)
      faults += n;
    std::fprintf(stderr,
                 "%s%llu/%llu sequences, %llu events, %llu faults injected, %llu violation(s)%s",
                 tty_ ? "\r" : "", static_cast<unsigned long long>(s.Sequences),
                 static_cast<unsigned long long>(total), static_cast<unsigned long long>(s.Events),
                 static_cast<unsigned long long>(faults),
                 static_cast<unsigned long long>(s.Violations), tty_ && !final ? "" : "\n");
    std::fflush(stderr);
  }

 private:
  bool tty_;
  Clock::time_point last_;
};

}  // namespace

// NOLINTNEXTLINE(readability-function-cognitive-complexity): over the bound, to be split.
int main(int argc, char** argv) {
  const TOptions o = Parse(argc, argv);
  std::printf("quarnel-validate: plugin %s\n", o.Plugin.c_str());
  std::printf("seed %llu, %llu sequence(s) of %zu events, each run %d time(s)\n",
              static_cast<unsigned long long>(o.Seed), static_cast<unsigned long long>(o.Sequences),
              o.Length, o.Repeat);
  std::fflush(stdout);

  quarnel::validator::TStats stats;
  TProgress progress;
  std::unique_ptr<quarnel::validator::TSession> session;
  constexpr std::uint64_t kRemap = 500;
  int reported = 0;
  const auto started = Clock::now();
  try {
    for (std::uint64_t i = 0; i < o.Sequences; ++i) {
      const std::uint64_t seed = o.Seed + i;
      const quarnel::validator::TSequence sequence = quarnel::validator::Generate(seed, o.Length);
      // A fresh mapping after a finding and every kRemap sequences (cold); in between the
      // package is brought to each sequence's start state in the same mapping (warm).
      if (!session || !session->usable || i % kRemap == 0) {
        session.reset();
        session = std::make_unique<quarnel::validator::TSession>(o.Plugin);
      }
      for (int r = 0; r < o.Repeat; ++r) {
        auto violation = quarnel::validator::RunSequence(*session, sequence, &stats);
        if (!violation)
          continue;
        if (reported++ < 3) {
          std::printf("\nVIOLATION in sequence %llu (seed %llu), run %d: %s\n",
                      static_cast<unsigned long long>(i), static_cast<unsigned long long>(seed),
                      r + 1, violation->Message.c_str());
          for (const std::string& line : quarnel::validator::Report(sequence, *violation))
            std::printf("  %s\n", line.c_str());
          const quarnel::validator::TSequence shrunk =
              quarnel::validator::Shrink(o.Plugin, sequence, r + 1, violation->Category);
          session.reset();
          quarnel::validator::TSession again(o.Plugin);
          std::optional<quarnel::validator::TViolation> small;
          for (int k = 0; k <= r && !small; ++k)
            small = quarnel::validator::RunSequence(again, shrunk);
          if (small && shrunk.Events.size() < sequence.Events.size()) {
            std::printf("  shrunk:\n");
            for (const std::string& line : quarnel::validator::Report(shrunk, *small))
              std::printf("  %s\n", line.c_str());
          }
          std::printf(
              "  reproduce: quarnel-validate --plugin %s --seed %llu --sequences 1 --length %zu "
              "--repeat %d\n",
              o.Plugin.c_str(), static_cast<unsigned long long>(seed), o.Length, r + 1);
          std::fflush(stdout);
        }
        break;
      }
      progress.Show(stats, o.Sequences);
    }
  } catch (const quarnel::hostmodel::EPluginLoadError& error) {
    std::fprintf(stderr, "quarnel-validate: %s\n", error.what());
    return quarnel::hostmodel::kExitBadInput;
  }
  session.reset();  // the last mapping goes too: what it leaves alive is counted below
  progress.Show(stats, o.Sequences, true);
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();

  std::uint64_t faults = 0;
  std::size_t failed = 0;
  const auto failables = quarnel::validator::Failables();
  std::map<VxPluginCore::TOperationId, std::pair<std::uint64_t, std::uint64_t>>
      byOperation;  // empty, throw
  for (std::size_t f = 0; f < failables.size(); ++f) {
    faults += stats.Injected[f];
    if (stats.Injected[f] > 0)
      ++failed;
    auto& counts = byOperation[failables[f].Operation];
    (failables[f].Fault == quarnel::hostmodel::TFault::Throw ? counts.second : counts.first) +=
        stats.Injected[f];
  }
  std::printf("\nSummary (%.1f s)\n", seconds);
  std::printf("  sequences          %llu (%llu without application services)\n",
              static_cast<unsigned long long>(stats.Sequences),
              static_cast<unsigned long long>(stats.ServicesAbsent));
  std::printf("  events             %llu\n", static_cast<unsigned long long>(stats.Events));
  std::printf("  faults injected    %llu\n", static_cast<unsigned long long>(faults));
  for (const auto& [op, counts] : byOperation) {
    std::printf("    %-46s", op.Text().c_str());
    bool empties = false;
    for (const auto& f : failables)
      if (f.Operation == op && f.Fault == quarnel::hostmodel::TFault::Empty)
        empties = true;
    if (empties)
      std::printf("  empty %8llu", static_cast<unsigned long long>(counts.first));
    else
      std::printf("%16s", "");
    bool throws = false;
    for (const auto& f : failables)
      if (f.Operation == op && f.Fault == quarnel::hostmodel::TFault::Throw)
        throws = true;
    if (throws)
      std::printf("  throw %8llu", static_cast<unsigned long long>(counts.second));
    std::printf("\n");
  }
  std::printf("  every operation failed: %s (%zu of %zu operation/fault pairs, %zu operations)\n",
              failed == failables.size() ? "yes" : "no", failed, failables.size(),
              byOperation.size());
  std::printf(
      "    (every host operation the plugin calls, made to throw, and every one that returns a\n"
      "    reference also made to yield it empty; an interface query that throws refuses)\n");
  const quarnel::validator::TRemapKeeps& remapKeeps = quarnel::validator::RemapKeeps();
  std::printf("  kept alive on purpose (known and counted, not leaks):\n");
  std::printf(
      "    torn-down objects kept for a retry   %llu (each freed by a later UnloadPlugin)\n",
      static_cast<unsigned long long>(stats.KeptForRetry));
  std::printf(
      "    unmapped without UnloadPlugin        %llu sequence(s): %llu plugin object(s), "
      "%llu form(s) with their buttons left alive\n",
      static_cast<unsigned long long>(stats.Unmaps),
      static_cast<unsigned long long>(stats.UnmapKeptPlugins),
      static_cast<unsigned long long>(stats.UnmapKeptForms));
  std::printf(
      "    mapped afresh after an unload        %llu time(s): %llu object(s) left alive "
      "(the form of an unload without a group, with its button)\n",
      static_cast<unsigned long long>(remapKeeps.Unmappings),
      static_cast<unsigned long long>(remapKeeps.Objects));
  std::printf(
      "  exited without UnloadPlugin          %llu sequence(s), in a child: no host call "
      "during finalisation\n",
      static_cast<unsigned long long>(stats.Exits));
  std::printf("  violations         %llu\n", static_cast<unsigned long long>(stats.Violations));
  std::printf("  leaked references  %llu\n",
              static_cast<unsigned long long>(stats.LeakedReferences));
  std::printf("  other leftovers    %llu\n", static_cast<unsigned long long>(stats.Leftovers));
  const bool clean = stats.Violations == 0 && stats.LeakedReferences == 0 && stats.Leftovers == 0;
  std::printf("verdict: %s\n", clean ? "PASS" : "FAIL");
  std::fflush(stdout);
  return clean ? quarnel::hostmodel::kExitDone : quarnel::hostmodel::kExitFailed;
}

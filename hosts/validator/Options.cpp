/*
 * Turns the validator's command line into a TOptions, with EUsageError for input it refuses, and
 * turns options back into a command line that repeats one sequence. ParseOptions fills in the
 * default plugin path and job count first and then lets the arguments overwrite them. The default
 * job count is the smaller of what CPU affinity and the cgroup quotas allow, held between 1 and
 * kMaxJobs. The strict number parsing comes from the cli helpers; their error type is translated
 * here.
 */
#include "validator/Options.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <sstream>

#include "cli/Numbers.h"
#include "hostmodel/PluginLibrary.h"

namespace quarnel::validator {

namespace {

using cli::Quote;

// Every number on the command line is read by the host model's strict parser: decimal digits
// only, no sign, no space, in [min, max]; otherwise a usage error "WHAT must be a whole number
// from MIN to MAX, not 'TEXT'".
std::uint64_t ParseWhole(std::string_view text, std::string_view what, std::uint64_t min,
                         std::uint64_t max) {
  try {
    return cli::ParseWhole(text, what, min, max);
  } catch (const cli::ENumberError& e) {
    // Callers of ParseOptions then meet one exception type for bad input, whether a number, an
    // option name or a missing value is at fault.
    throw EUsageError(e.what());
  }
}

// The CPUs this process may run on (its affinity), or the machine's when that is unknown.
long AllowedCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0)
    return CPU_COUNT(&set);
  return sysconf(_SC_NPROCESSORS_ONLN);
}

// The fewest CPUs' worth of time that the cgroup v2 quotas of this process's cgroup and the
// cgroups above it allow, or nothing when none is set (or this is not cgroup v2).
std::optional<std::uint32_t> CgroupCpus() {
  std::ifstream membership("/proc/self/cgroup");
  std::string line, group;
  while (std::getline(membership, line))
    if (line.rfind("0::", 0) == 0)
      group = line.substr(3);
  // The loop below shortens the path at its last '/'. Without a leading '/' rfind would find
  // nothing, substr would return the whole string again and the loop would not end.
  if (group.empty() || group[0] != '/')
    return std::nullopt;
  std::optional<std::uint32_t> fewest;
  // Walks from the process's own cgroup to the root, since a parent's quota binds its children
  // too. For "/a/b" it reads the cpu.max of "/a/b", "/a" and then "". A file that is absent gives
  // empty text, which CpusOfQuota turns into no limit.
  for (std::string at = group;; at = at.substr(0, at.rfind('/'))) {
    std::ifstream file("/sys/fs/cgroup" + at + "/cpu.max");
    std::stringstream text;
    text << file.rdbuf();
    if (const std::optional<std::uint32_t> cpus = CpusOfQuota(text.str()))
      fewest = fewest ? std::min(*fewest, *cpus) : *cpus;
    if (at.empty() || at == "/")
      break;
  }
  return fewest;
}

// Takes the smaller of affinity and quota: 8 allowed CPUs with a quota of "150000 100000" give 2.
// The result is at least 1, which also covers sysconf returning -1.
std::uint32_t Processors() {
  long n = AllowedCpus();
  if (const std::optional<std::uint32_t> quota = CgroupCpus())
    n = std::min(n, static_cast<long>(*quota));
  return n < 1                             ? 1
         : n > static_cast<long>(kMaxJobs) ? static_cast<std::uint32_t>(kMaxJobs)
                                           : static_cast<std::uint32_t>(n);
}

}  // namespace

// Rounds the quota up to whole CPUs and returns nothing for text it cannot read as two numbers.
// "150000 100000" gives (150000 + 99999) / 100000 = 2, "50000 100000" gives 1, and a zero quota is
// raised to 1 by the clamp.
std::optional<std::uint32_t> CpusOfQuota(std::string_view cpuMax) {
  // "QUOTA PERIOD" in microseconds, or "max PERIOD" for no limit.
  const std::size_t space = cpuMax.find(' ');
  if (space == std::string_view::npos)
    return std::nullopt;
  std::string_view period = cpuMax.substr(space + 1);
  while (!period.empty() && (period.back() == '\n' || period.back() == ' '))
    period.remove_suffix(1);
  const std::optional<std::uint64_t> quota = cli::ReadWhole(cpuMax.substr(0, space));
  const std::optional<std::uint64_t> length = cli::ReadWhole(period);
  // A zero period must be turned away here because the next line divides by it.
  if (!quota || !length || *length == 0)
    return std::nullopt;
  const std::uint64_t cpus = (*quota + *length - 1) / *length;
  return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(cpus, 1, kMaxJobs));
}

TOptions ParseOptions(std::span<const std::string_view> args) {
  TOptions o;
  o.Plugin = quarnel::hostmodel::DefaultPluginPath();
  o.Jobs = Processors();
  constexpr std::uint64_t kMaxSeed = std::numeric_limits<std::uint64_t>::max();
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // Takes the argument after the option and moves i onto it, so the loop does not read it as an
    // option. The text is not inspected: "--plugin --seed" makes "--seed" the path.
    auto value = [&]() -> std::string_view {
      if (i + 1 >= args.size())
        throw EUsageError("missing value for " + std::string(arg));
      return args[++i];
    };
    if (arg == "--plugin") {
      o.Plugin = std::string(value());
      if (o.Plugin.empty())
        throw EUsageError("--plugin must name a plugin library, not ''");
    } else if (arg == "--seed")
      o.Seed = ParseWhole(value(), arg, 0, kMaxSeed);
    else if (arg == "--sequences")
      o.Sequences = ParseWhole(value(), arg, 1, kMaxSequences);
    else if (arg == "--length")
      o.Length = static_cast<std::size_t>(ParseWhole(value(), arg, 1, kMaxLength));
    else if (arg == "--repeat")
      o.Repeat = static_cast<std::uint32_t>(ParseWhole(value(), arg, 1, kMaxRepeat));
    else if (arg == "--jobs")
      o.Jobs = static_cast<std::uint32_t>(ParseWhole(value(), arg, 1, kMaxJobs));
    else if (arg == "--timeout")
      o.Timeout = static_cast<std::uint32_t>(ParseWhole(value(), arg, 1, kMaxTimeout));
    else if (arg == "--in-process")
      o.InProcess = true;
    else if (arg == "--call-backs")
      o.CallBacks = true;
    else if (arg == "--help" || arg == "-h")
      o.Help = true;
    else
      throw EUsageError("unknown option " + Quote(arg));
  }
  // Sequence i uses seed S+i: the last one must still be a seed.
  if (o.Sequences - 1 > kMaxSeed - o.Seed)
    throw EUsageError("--sequences " + std::to_string(o.Sequences) + " from --seed " +
                      std::to_string(o.Seed) + " runs past the last seed, " +
                      std::to_string(kMaxSeed));
  return o;
}

// The defaults and the 10000 limit are written out as text, not taken from the constants, so a
// change to those must be repeated here.
std::string Usage() {
  return "usage: quarnel-validate [--plugin PATH] [--seed N] [--sequences N] [--length N]\n"
         "                        [--repeat N] [--jobs N] [--timeout SECONDS] [--in-process]\n"
         "                        [--call-backs]\n"
         "  --plugin PATH      the plugin library (default: libQuarnelPlugin.so beside the "
         "program)\n"
         "  --seed N           seed of the first sequence; sequence i uses N+i (default 1)\n"
         "  --sequences N      how many sequences (default 100000)\n"
         "  --length N         events in each sequence (default 24, at most 10000)\n"
         "  --repeat N         runs of each sequence in a row (default 1)\n"
         "  --jobs N           worker processes the sequences are shared among (default: the "
         "number of CPUs the process may use)\n"
         "  --timeout SECONDS  what one run of a sequence, or a mapping of the library, may take "
         "in a worker before it is a hang (default 60)\n"
         "  --in-process       run the plugin in the validator's own process, one sequence after "
         "another (for debugging: a crash or hang of the plugin is the validator's own)\n"
         "  --call-backs       the host calls back from inside the plugin's calls on it: a key "
         "event, AbleMenus,\n"
         "                     a log entry, a vehicle's destroy or a click on the hosted button\n";
}

// Asks for a single sequence because the given seed is already that sequence's own, S+i. Length
// and call-backs are repeated along with it; the job count and the time limit are left out.
std::string ReproduceLine(const TOptions& options, std::uint64_t seed, std::uint32_t repeat) {
  return "quarnel-validate --plugin " + options.Plugin + " --seed " + std::to_string(seed) +
         " --sequences 1 --length " + std::to_string(options.Length) + " --repeat " +
         std::to_string(repeat) + (options.CallBacks ? " --call-backs" : "");
}

}  // namespace quarnel::validator

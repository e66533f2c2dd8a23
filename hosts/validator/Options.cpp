#include "validator/Options.h"

#include <unistd.h>

#include <limits>

#include "hostmodel/Numbers.h"
#include "hostmodel/PluginLibrary.h"

namespace quarnel::validator {

namespace {

using hostmodel::Quote;

// Every number on the command line is read by the host model's strict parser: decimal digits
// only, no sign, no space, in [min, max]; otherwise a usage error "WHAT must be a whole number
// from MIN to MAX, not 'TEXT'".
std::uint64_t ParseWhole(std::string_view text, std::string_view what, std::uint64_t min,
                         std::uint64_t max) {
  try {
    return hostmodel::ParseWhole(text, what, min, max);
  } catch (const hostmodel::ENumberError& e) {
    throw EUsageError(e.what());
  }
}

std::uint32_t Processors() {
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n < 1                             ? 1
         : n > static_cast<long>(kMaxJobs) ? static_cast<std::uint32_t>(kMaxJobs)
                                           : static_cast<std::uint32_t>(n);
}

}  // namespace

TOptions ParseOptions(std::span<const std::string_view> args) {
  TOptions o;
  o.Plugin = quarnel::hostmodel::DefaultPluginPath();
  o.Jobs = Processors();
  constexpr std::uint64_t kMaxSeed = std::numeric_limits<std::uint64_t>::max();
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    auto value = [&]() -> std::string_view {
      if (i + 1 >= args.size())
        throw EUsageError("missing value for " + std::string(arg));
      return args[++i];
    };
    if (arg == "--plugin")
      o.Plugin = std::string(value());
    else if (arg == "--seed")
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
         "number of CPUs)\n"
         "  --timeout SECONDS  what one run of a sequence may take in a worker before it is a "
         "hang (default 60)\n"
         "  --in-process       run the plugin in the validator's own process, one sequence after "
         "another (for debugging: a crash or hang of the plugin is the validator's own)\n"
         "  --call-backs       the host calls back from inside the plugin's calls on it: a key "
         "event, AbleMenus,\n"
         "                     a log entry, a vehicle's destroy or a click on the hosted button\n";
}

std::string ReproduceLine(const TOptions& options, std::uint64_t seed, std::uint32_t repeat) {
  return "quarnel-validate --plugin " + options.Plugin + " --seed " + std::to_string(seed) +
         " --sequences 1 --length " + std::to_string(options.Length) + " --repeat " +
         std::to_string(repeat) + (options.CallBacks ? " --call-backs" : "");
}

}  // namespace quarnel::validator

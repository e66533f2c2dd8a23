// The validator's command line: what to run, how many, how long, and where.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quarnel::validator {

// Bad options: the message names the option and shows the text it was given.
class EUsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The bounds of the options' values, so that a run's size is always one it can hold.
inline constexpr std::uint64_t kMaxSequences = 1'000'000'000'000;
inline constexpr std::uint64_t kMaxLength = 10'000;
inline constexpr std::uint64_t kMaxRepeat = 10'000;
inline constexpr std::uint64_t kMaxJobs = 1'024;
inline constexpr std::uint64_t kMaxTimeout = 86'400;

struct TOptions {
  std::string Plugin;
  std::uint64_t Seed = 1;
  std::uint64_t Sequences = 100000;
  std::size_t Length = 24;
  std::uint32_t Repeat = 1;
  std::uint32_t Jobs = 1;      // worker processes
  bool InProcess = false;      // run the plugin in the validator's own process (no workers)
  bool CallBacks = false;      // the host calls back from inside the plugin's calls on it
  std::uint32_t Timeout = 60;  // seconds one run of a sequence (or a mapping) may take
  bool Help = false;
};

// Reads the arguments after the program's name. Defaults: the plugin beside the program, one
// worker per CPU the process may use (its affinity, and its cgroup's CPU quota). Throws
// EUsageError.
TOptions ParseOptions(std::span<const std::string_view> args);

// The CPUs' worth of time a cgroup v2 `cpu.max` ("QUOTA PERIOD", or "max PERIOD") allows,
// rounded up; nothing for no limit or a text that is not one.
std::optional<std::uint32_t> CpusOfQuota(std::string_view cpuMax);

// The usage text, one line per option.
std::string Usage();

// The command line that runs exactly sequence `seed`, run `repeat` times, with these options.
std::string ReproduceLine(const TOptions& options, std::uint64_t seed, std::uint32_t repeat);

}  // namespace quarnel::validator

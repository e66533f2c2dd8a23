// The validator's run as a whole: the sequences shared out in blocks, each block run in a worker
// process of its own (or, for debugging, all in the validator's process), the findings reported
// in the order of their sequences whatever order the workers finish in, and the summary.
//
// A block is the sequences from one fresh mapping of the library to the next (every
// kRemapEvery sequences), so it runs the same in any process: how many workers there are changes
// nothing that is reported but the time taken. A worker that dies (a signal, or a sanitizer's
// error) or whose run of a sequence takes longer than the time limit is a finding of that
// sequence, at the step it had reached; the block goes on in a new worker with the next
// sequence, as after any finding.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "validator/Options.h"
#include "validator/SequenceRun.h"

namespace quarnel::validator {

// The library is mapped afresh every this many sequences (and after a finding).
inline constexpr std::uint64_t kRemapEvery = 500;
// Findings reported in full (with the shrunk sequence); the rest are counted.
inline constexpr std::size_t kReportedFindings = 3;

struct TFinding {
  std::uint64_t Index = 0;  // the sequence's number in the run, from 0
  std::uint64_t Seed = 0;
  std::uint32_t Run = 1;    // which of its runs in a row, from 1
  std::uint64_t Count = 1;  // sequences it is about, from Seed (leaked memory: a block's)
  std::string Category;     // the violation's, or "crash", "hang", "memory"
  std::string Message;      // one line
  std::vector<std::string> Report;
  bool Shrinkable = true;           // a crash or a hang is not shrunk
  std::vector<std::string> Shrunk;  // the report of the shrunk sequence, when it is shorter
};

// What one sequence gave: what it adds to the totals, and its finding if it has one (with the
// report when `Report` is not empty).
struct TSequenceResult {
  std::uint64_t Index = 0;
  TStats Stats;
  TRemapKeeps Keeps;
  std::optional<TFinding> Finding;
};

// Receives the results of a block, sequence by sequence.
class IBlockSink {
 public:
  virtual void Sequence(TSequenceResult&& result) = 0;
  // The block's last mapping is gone: what it left alive.
  virtual void Unmapped(const TRemapKeeps& keeps) = 0;

 protected:
  ~IBlockSink() = default;
};

// Runs the sequences [first, end) of the run in this process, from a fresh mapping of the
// library; the first `reports` findings come with their reports. Throws EPluginLoadError.
void RunBlock(const TOptions& options, std::uint64_t first, std::uint64_t end, std::size_t reports,
              IBlockSink& sink);

// The report of the shrunk sequence of `finding`, or nothing when it is no shorter.
std::vector<std::string> ShrinkFinding(const TOptions& options, const TFinding& finding);

// The lines a finding is reported with.
std::vector<std::string> FindingLines(const TOptions& options, const TFinding& finding);

// Whether this build checks for leaked memory (LeakSanitizer), and, when it does, whether memory
// has leaked (the sanitizer reports it on stderr).
bool ChecksLeaks();
bool MemoryLeaked();

// How the validator ends, installed before anything is mapped: a signal (SIGINT, SIGTERM,
// SIGHUP) first ends every worker and whatever the plugin started in it, and the validator then
// ends by that signal; a plugin that ends the validator's own process (--in-process) from inside
// a call is a failure, exit status 1, naming the call.
void EndWithTheValidator();

// Runs the whole of it as `options` say: prints the findings, the progress (stderr) and the
// summary, and returns the exit status.
int Validate(const TOptions& options);

}  // namespace quarnel::validator

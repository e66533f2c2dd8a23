#include "validator/Validation.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string_view>

#include "cli/ExitStatus.h"
#include "cli/Termination.h"
#include "hostmodel/PluginLibrary.h"
#include "validator/Report.h"
#include "validator/Shrink.h"

#if defined(__SANITIZE_ADDRESS__)
#define QUARNEL_LEAK_CHECKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUARNEL_LEAK_CHECKS 1
#endif
#endif
#ifdef QUARNEL_LEAK_CHECKS
#include <sanitizer/lsan_interface.h>
#endif

namespace quarnel::validator {

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

TRemapKeeps KeepsSince(const TRemapKeeps& before) {
  return {RemapKeeps().Unmappings - before.Unmappings, RemapKeeps().Objects - before.Objects};
}

TFinding FindingOf(const TOptions& options, std::uint64_t index, std::uint32_t run,
                   const TSequence& sequence, const TViolation& violation, bool report) {
  TFinding f;
  f.Index = index;
  f.Seed = options.Seed + index;
  f.Run = run;
  f.Category = violation.Category;
  f.Message = violation.Message;
  if (report)
    f.Report = Report(sequence, violation);
  return f;
}

}  // namespace

void RunBlock(const TOptions& options, std::uint64_t first, std::uint64_t end, std::size_t reports,
              IBlockSink& sink) {
  std::unique_ptr<TSession> session;
  std::size_t reported = 0;
  for (std::uint64_t i = first; i < end; ++i) {
    const TSequence sequence = Generate(options.Seed + i, options.Length, options.CallBacks);
    TSequenceResult result;
    result.Index = i;
    result.Stats.Sequences = 1;
    const TRemapKeeps before = RemapKeeps();
    // A fresh mapping at the block's start and after a finding (cold); in between the package
    // is brought to each sequence's start state in the same mapping (warm).
    if (!session || !session->Usable()) {
      session.reset();
      session = std::make_unique<TSession>(options.Plugin);
    }
    for (std::uint32_t r = 1; r <= options.Repeat; ++r) {
      auto violation = RunSequence(*session, sequence, &result.Stats);
      if (violation) {
        result.Finding = FindingOf(options, i, r, sequence, *violation, reported++ < reports);
        break;
      }
    }
    result.Keeps = KeepsSince(before);
    sink.Sequence(std::move(result));
  }
  const TRemapKeeps before = RemapKeeps();
  session.reset();  // the last mapping goes too: what it leaves alive is counted
  sink.Unmapped(KeepsSince(before));
}

std::vector<std::string> ShrinkFinding(const TOptions& options, const TFinding& finding) {
  const TSequence sequence = Generate(finding.Seed, options.Length, options.CallBacks);
  const int repeat = static_cast<int>(finding.Run);
  const TSequence shrunk = Shrink(options.Plugin, sequence, repeat, finding.Category);
  if (shrunk.Events.size() >= sequence.Events.size())
    return {};
  TSession again(options.Plugin);
  std::optional<TViolation> small;
  for (int k = 0; k < repeat && !small; ++k)
    small = RunSequence(again, shrunk);
  return small ? Report(shrunk, *small) : std::vector<std::string>{};
}

std::vector<std::string> FindingLines(const TOptions& options, const TFinding& f) {
  const std::string kind = f.Category == "crash"    ? "CRASH"
                           : f.Category == "hang"   ? "HANG"
                           : f.Category == "memory" ? "LEAK"
                                                    : "VIOLATION";
  std::vector<std::string> out;
  if (f.Count == 1)
    out.push_back(kind + " in sequence " + std::to_string(f.Index) + " (seed " +
                  std::to_string(f.Seed) + "), run " + std::to_string(f.Run) + ": " + f.Message);
  else
    out.push_back(kind + " in sequences " + std::to_string(f.Index + 1 - f.Count) + " to " +
                  std::to_string(f.Index) + " (seeds " + std::to_string(f.Seed) + " to " +
                  std::to_string(f.Seed + f.Count - 1) + "): " + f.Message);
  for (const std::string& line : f.Report)
    out.push_back("  " + line);
  if (!f.Shrunk.empty()) {
    out.emplace_back("  shrunk:");
    for (const std::string& line : f.Shrunk)
      out.push_back("  " + line);
  }
  if (f.Category == "memory")
    out.push_back("  reproduce: quarnel-validate --plugin " + options.Plugin + " --seed " +
                  std::to_string(f.Seed) + " --sequences " + std::to_string(f.Count) +
                  " --length " + std::to_string(options.Length) + " --repeat " +
                  std::to_string(options.Repeat) + " --jobs 1");
  else
    out.push_back("  reproduce: " + ReproduceLine(options, f.Seed, f.Run));
  return out;
}

bool ChecksLeaks() {
#ifdef QUARNEL_LEAK_CHECKS
  return true;
#else
  return false;
#endif
}

bool MemoryLeaked() {
#ifdef QUARNEL_LEAK_CHECKS
  return __lsan_do_recoverable_leak_check() != 0;
#else
  return false;
#endif
}

namespace {

// ---- The results of a run, put in order --------------------------------------------------------

// Collects the results of the blocks as they come, in any order, and prints the findings in the
// order of their sequences: a block's once every block before it is complete. The first
// kReportedFindings are shrunk first, by whoever runs the plugin (ShrinkWanted, then Shrunk).
class TCollector {
 public:
  TCollector(const TOptions& options, std::uint64_t blocks)
      : options_(options), blocks_(blocks), tty_(isatty(STDERR_FILENO) != 0), last_(Clock::now()) {}

  void Add(TSequenceResult&& r) {
    totals_ += r.Stats;
    keeps_.Unmappings += r.Keeps.Unmappings;
    keeps_.Objects += r.Keeps.Objects;
    if (r.Finding)
      Record(r.Index / kRemapEvery).push_back(std::move(*r.Finding));
  }
  // A finding of the process that ran the sequence (crash, hang, leaked memory), and its count.
  void AddFinding(TFinding&& f, const TStats& counts) {
    totals_ += counts;
    Record(f.Index / kRemapEvery).push_back(std::move(f));
  }
  void AddKeeps(const TRemapKeeps& keeps) {
    keeps_.Unmappings += keeps.Unmappings;
    keeps_.Objects += keeps.Objects;
  }
  void BlockDone(std::uint64_t block) { done_[block] = true; }

  // Prints what is now in order. Returns the finding that must be shrunk before printing goes
  // on (once for each), or null.
  const TFinding* Emit() {
    while (next_ < blocks_ && done_[next_]) {
      std::vector<TFinding>& findings = findings_[next_];
      for (; at_ < findings.size(); ++at_) {
        TFinding& f = findings[at_];
        if (reported_ >= kReportedFindings)
          continue;
        if (f.Shrinkable && !shrinkAsked_) {
          shrinkAsked_ = true;
          return &f;
        }
        if (f.Shrinkable && !shrinkDone_)
          return nullptr;
        Print(f);
        ++reported_;
        shrinkAsked_ = shrinkDone_ = false;
      }
      findings_.erase(next_);
      done_.erase(next_);
      ++next_;
      at_ = 0;
    }
    return nullptr;
  }
  void Shrunk(std::vector<std::string> lines) {
    findings_[next_][at_].Shrunk = std::move(lines);
    shrinkDone_ = true;
  }
  bool Complete() const { return next_ >= blocks_; }

  void Progress(bool final = false) {
    const auto now = Clock::now();
    if (!final && now - last_ < (tty_ ? std::chrono::milliseconds(250) : std::chrono::seconds(5)))
      return;
    last_ = now;
    std::fprintf(stderr,
                 "%s%llu/%llu sequences (%llu runs), %llu events, %llu faults injected, "
                 "%llu violation(s)%s",
                 tty_ ? "\r" : "", static_cast<unsigned long long>(totals_.Sequences),
                 static_cast<unsigned long long>(options_.Sequences),
                 static_cast<unsigned long long>(totals_.Runs),
                 static_cast<unsigned long long>(totals_.Events),
                 static_cast<unsigned long long>(totals_.FailuresInjected()),
                 static_cast<unsigned long long>(totals_.Violations), tty_ && !final ? "" : "\n");
    std::fflush(stderr);
  }

  const TStats& Totals() const { return totals_; }
  const TRemapKeeps& Keeps() const { return keeps_; }

 private:
  std::vector<TFinding>& Record(std::uint64_t block) { return findings_[block]; }

  void Print(const TFinding& f) {
    std::printf("\n");
    for (const std::string& line : FindingLines(options_, f))
      std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  }

  const TOptions& options_;
  std::uint64_t blocks_;
  TStats totals_;
  TRemapKeeps keeps_;
  std::map<std::uint64_t, std::vector<TFinding>> findings_;
  std::map<std::uint64_t, bool> done_;
  std::uint64_t next_ = 0;
  std::size_t at_ = 0;
  std::size_t reported_ = 0;
  bool shrinkAsked_ = false, shrinkDone_ = false;
  bool tty_;
  Clock::time_point last_;
};

// ---- The summary --------------------------------------------------------------------------------

void PrintFailuresInjected(const TStats& stats) {
  const auto failables = OperationFailures();
  std::map<VxPluginCore::TOperationId, std::pair<std::uint64_t, std::uint64_t>>
      byOperation;  // empty, throw
  std::map<VxPluginCore::TOperationId, std::pair<bool, bool>> ways;
  std::size_t failed = 0;
  for (std::size_t f = 0; f < failables.size(); ++f) {
    const bool throws = failables[f].Failure == quarnel::hostmodel::TCallFailure::Throw;
    (throws ? byOperation[failables[f].Operation].second
            : byOperation[failables[f].Operation].first) += stats.Injected[f];
    (throws ? ways[failables[f].Operation].second : ways[failables[f].Operation].first) = true;
    failed += stats.Injected[f] > 0 ? 1 : 0;
  }
  std::printf("  faults injected    %llu\n",
              static_cast<unsigned long long>(stats.FailuresInjected()));
  for (const auto& [op, counts] : byOperation) {
    std::printf("    %-46s", op.Text().c_str());
    if (ways[op].first)
      std::printf("  empty %8llu", static_cast<unsigned long long>(counts.first));
    else
      std::printf("%16s", "");
    if (ways[op].second)
      std::printf("  throw %8llu", static_cast<unsigned long long>(counts.second));
    std::printf("\n");
  }
  std::printf("  every operation failed: %s (%zu of %zu operation/fault pairs, %zu operations)\n",
              failed == failables.size() ? "yes" : "no", failed, failables.size(),
              byOperation.size());
  std::printf(
      "    (every host operation the plugin calls, made to throw, and every one that returns a\n"
      "    reference also made to yield it empty; an interface query that throws refuses)\n");
}

void PrintCallBacks(const TStats& stats) {
  std::uint64_t all = 0;
  for (std::uint64_t n : stats.CallBacks)
    all += n;
  std::printf("  call-backs         %llu (from inside the plugin's calls on the host)\n",
              static_cast<unsigned long long>(all));
  for (std::size_t k = 0; k < kCallBackKinds; ++k)
    std::printf("    %-20s %llu\n",
                std::string(CallBackKindName(static_cast<TCallBackKind>(k))).c_str(),
                static_cast<unsigned long long>(stats.CallBacks[k]));
  std::printf("  torn-down handlers called after a failed unload  %llu time(s)\n",
              static_cast<unsigned long long>(stats.TornDownChecks));
}

void PrintKeeps(const TStats& stats, const TRemapKeeps& remapKeeps) {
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
}

void PrintFindings(const TStats& stats) {
  auto line = [](const char* what, std::uint64_t n) {
    std::printf("  %-18s %llu\n", what, static_cast<unsigned long long>(n));
  };
  line("violations", stats.Violations);
  line("leaked references", stats.LeakedReferences);
  line("other leftovers", stats.Leftovers);
  line("crashes", stats.Crashes);
  line("hangs", stats.Hangs);
  if (ChecksLeaks())
    line("memory leaks", stats.MemoryLeaks);
  else
    std::printf("  memory leaks       not checked in this build\n");
}

void PrintSummary(const TStats& stats, const TRemapKeeps& keeps, double seconds) {
  std::printf("\nSummary (%.1f s, %.0f sequences/s)\n", seconds,
              seconds > 0 ? static_cast<double>(stats.Sequences) / seconds : 0.0);
  std::printf("  sequences          %llu (%llu without application services)\n",
              static_cast<unsigned long long>(stats.Sequences),
              static_cast<unsigned long long>(stats.ServicesAbsent));
  std::printf("  runs               %llu\n", static_cast<unsigned long long>(stats.Runs));
  std::printf("  events             %llu\n", static_cast<unsigned long long>(stats.Events));
  PrintFailuresInjected(stats);
  PrintCallBacks(stats);
  PrintKeeps(stats, keeps);
  PrintFindings(stats);
  std::printf("verdict: %s\n", stats.Clean() ? "PASS" : "FAIL");
  std::fflush(stdout);
}

std::uint64_t BlockCount(const TOptions& options) {
  return options.Sequences / kRemapEvery + (options.Sequences % kRemapEvery ? 1 : 0);
}

std::uint64_t BlockEnd(const TOptions& options, std::uint64_t block) {
  return std::min(options.Sequences, (block + 1) * kRemapEvery);
}

// ---- In the validator's own process ------------------------------------------------------------

class TDirectSink final : public IBlockSink {
 public:
  explicit TDirectSink(TCollector& collector) : collector_(collector) {}
  void Sequence(TSequenceResult&& result) override {
    collector_.Add(std::move(result));
    collector_.Progress();
  }
  void Unmapped(const TRemapKeeps& keeps) override { collector_.AddKeeps(keeps); }

 private:
  TCollector& collector_;
};

void EmitInProcess(const TOptions& options, TCollector& collector) {
  while (const TFinding* f = collector.Emit())
    collector.Shrunk(ShrinkFinding(options, *f));
}

// Leaked memory, once everything has run: a finding of its own when nothing else was found
// (after a finding, what it left held is expected to leak).
TFinding LeakFinding(const TOptions& options, std::uint64_t first, std::uint64_t end) {
  TFinding f;
  f.Index = end - 1;
  f.Seed = options.Seed + first;
  f.Count = end - first;
  f.Category = "memory";
  f.Message = "memory leaked in the process that ran them (LeakSanitizer's report is on stderr)";
  f.Shrinkable = false;
  return f;
}

int ValidateInProcess(const TOptions& options, const Clock::time_point started) {
  TCollector collector(options, BlockCount(options));
  TDirectSink sink(collector);
  try {
    for (std::uint64_t block = 0; block < BlockCount(options); ++block) {
      RunBlock(options, block * kRemapEvery, BlockEnd(options, block), kReportedFindings, sink);
      collector.BlockDone(block);
      EmitInProcess(options, collector);
    }
  } catch (const quarnel::hostmodel::EPluginLoadError& error) {
    std::fprintf(stderr, "quarnel-validate: %s\n", error.what());
    return cli::kExitBadInput;
  }
  collector.Progress(true);
  if (collector.Totals().Clean() && MemoryLeaked()) {
    TStats leak;
    leak.MemoryLeaks = 1;
    std::printf("\n");
    for (const std::string& line :
         FindingLines(options, LeakFinding(options, 0, options.Sequences)))
      std::printf("%s\n", line.c_str());
    collector.AddFinding(LeakFinding(options, 0, options.Sequences), leak);
  }
  PrintSummary(collector.Totals(), collector.Keeps(),
               std::chrono::duration<double>(Clock::now() - started).count());
  return collector.Totals().Clean() ? cli::kExitDone : cli::kExitFailed;
}

// ---- In worker processes -----------------------------------------------------------------------

// What a worker writes to its pipe, and the parent reads: records of a kind byte and fields.
enum class TRecord : std::uint8_t {
  Sequence = 'Q',
  Unmapped = 'U',
  Shrunk = 'S',
  LoadError = 'E',
  Exited = 'X',  // the plugin ended the worker from inside a call: which call
  Done = 'D'
};

// What a worker writes for its parent, in memory the two share: a byte stream of records, in a
// ring the worker fills and the parent empties whenever it looks (every tenth of a second, and
// when the worker says the ring is full). The records of a worker that dies are all there still.
// No system call and no wake-up of the parent per record: a record per sequence costs a copy.
class TResultRing {
 public:
  static constexpr std::size_t kBytes = std::size_t{1} << 20;

  void Reset() {
    written_.store(0, std::memory_order_relaxed);
    taken_.store(0, std::memory_order_relaxed);
  }

  // The worker's side: all of `bytes`, waiting while the ring is full (with a byte down `fd` to
  // wake the parent, which empties it).
  bool Put(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
      const std::uint64_t written = written_.load(std::memory_order_relaxed);
      const std::uint64_t free = kBytes - (written - taken_.load(std::memory_order_acquire));
      if (free == 0) {
        const char nudge = 0;
        if (write(fd, &nudge, 1) < 0 && errno != EINTR && errno != EAGAIN)
          return false;
        usleep(200);
        continue;
      }
      const std::size_t at = static_cast<std::size_t>(written % kBytes);
      const std::size_t n = std::min({bytes.size(), static_cast<std::size_t>(free), kBytes - at});
      std::memcpy(data_ + at, bytes.data(), n);
      written_.store(written + n, std::memory_order_release);
      bytes.remove_prefix(n);
    }
    return true;
  }

  // The parent's side: what the worker has written since the last time, appended to `out`.
  void Take(std::string& out) {
    const std::uint64_t taken = taken_.load(std::memory_order_relaxed);
    const std::uint64_t written = written_.load(std::memory_order_acquire);
    for (std::uint64_t at = taken; at < written;) {
      const std::size_t from = static_cast<std::size_t>(at % kBytes);
      const std::size_t n =
          static_cast<std::size_t>(std::min<std::uint64_t>(written - at, kBytes - from));
      out.append(data_ + from, n);
      at += n;
    }
    taken_.store(written, std::memory_order_release);
  }

 private:
  std::atomic<std::uint64_t> written_{0};
  std::atomic<std::uint64_t> taken_{0};
  char data_[kBytes];
};

// In a worker: its ring, and the worker's own process (a child the plugin forks that goes on in
// the validator's code writes down the pipe instead, where the parent drops it).
TResultRing* g_workerRing = nullptr;
pid_t g_workerPid = 0;

TResultRing* WorkerRing() {
  return g_workerRing && getpid() == g_workerPid ? g_workerRing : nullptr;
}

class TWire {
 public:
  void U64(std::uint64_t v) { text_.append(reinterpret_cast<const char*>(&v), sizeof v); }
  void Str(const std::string& s) {
    U64(s.size());
    text_ += s;
  }
  void Lines(const std::vector<std::string>& lines) {
    U64(lines.size());
    for (const std::string& l : lines)
      Str(l);
  }
  void Stats(const TStats& s) {
    for (std::uint64_t v :
         {s.Sequences, s.Runs, s.ServicesAbsent, s.Events, s.Violations, s.LeakedReferences,
          s.Leftovers, s.KeptForRetry, s.Unmaps, s.UnmapKeptPlugins, s.UnmapKeptForms, s.Exits,
          s.Crashes, s.Hangs, s.MemoryLeaks})
      U64(v);
    for (std::uint64_t v : s.Injected)
      U64(v);
    for (std::uint64_t v : s.CallBacks)
      U64(v);
    U64(s.TornDownChecks);
  }
  // Sends the record in one piece: its length first. In a worker it goes through the worker's
  // ring (`fd` then only wakes the parent when the ring is full), elsewhere down `fd`.
  bool Send(int fd, TRecord kind) {
    std::string out(1, static_cast<char>(kind));
    const std::uint64_t size = text_.size();
    out.append(reinterpret_cast<const char*>(&size), sizeof size);
    out += text_;
    text_.clear();
    if (TResultRing* ring = WorkerRing())
      return ring->Put(fd, out);
    for (std::size_t at = 0; at < out.size();) {
      const ssize_t n = write(fd, out.data() + at, out.size() - at);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        return false;
      at += static_cast<std::size_t>(n);
    }
    return true;
  }

 private:
  std::string text_;
};

class TUnwire {
 public:
  explicit TUnwire(std::string_view text) : text_(text) {}
  std::uint64_t U64() {
    std::uint64_t v = 0;
    if (at_ + sizeof v <= text_.size())
      std::memcpy(&v, text_.data() + at_, sizeof v);
    at_ += sizeof v;
    return v;
  }
  std::string Str() {
    const std::uint64_t n = U64();
    std::string s(text_.substr(std::min(at_, text_.size()), n));
    at_ += n;
    return s;
  }
  std::vector<std::string> Lines() {
    std::vector<std::string> lines(U64());
    for (std::string& l : lines)
      l = Str();
    return lines;
  }
  TStats Stats() {
    TStats s;
    for (std::uint64_t* v :
         {&s.Sequences, &s.Runs, &s.ServicesAbsent, &s.Events, &s.Violations, &s.LeakedReferences,
          &s.Leftovers, &s.KeptForRetry, &s.Unmaps, &s.UnmapKeptPlugins, &s.UnmapKeptForms,
          &s.Exits, &s.Crashes, &s.Hangs, &s.MemoryLeaks})
      *v = U64();
    for (std::uint64_t& v : s.Injected)
      v = U64();
    for (std::uint64_t& v : s.CallBacks)
      v = U64();
    s.TornDownChecks = U64();
    return s;
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

void WireFinding(TWire& w, const TFinding& f) {
  w.U64(f.Index);
  w.U64(f.Seed);
  w.U64(f.Run);
  w.Str(f.Category);
  w.Str(f.Message);
  w.Lines(f.Report);
}

TFinding UnwireFinding(TUnwire& u) {
  TFinding f;
  f.Index = u.U64();
  f.Seed = u.U64();
  f.Run = static_cast<std::uint32_t>(u.U64());
  f.Category = u.Str();
  f.Message = u.Str();
  f.Report = u.Lines();
  return f;
}

// In a worker: every result goes to the parent as it comes.
class TPipeSink final : public IBlockSink {
 public:
  explicit TPipeSink(int fd) : fd_(fd) {}
  void Sequence(TSequenceResult&& r) override {
    TWire w;
    w.U64(r.Index);
    w.Stats(r.Stats);
    w.U64(r.Keeps.Unmappings);
    w.U64(r.Keeps.Objects);
    w.U64(r.Finding ? 1 : 0);
    if (r.Finding)
      WireFinding(w, *r.Finding);
    found_ = found_ || r.Finding.has_value();
    w.Send(fd_, TRecord::Sequence);
  }
  void Unmapped(const TRemapKeeps& keeps) override {
    TWire w;
    w.U64(keeps.Unmappings);
    w.U64(keeps.Objects);
    w.Send(fd_, TRecord::Unmapped);
  }
  bool Found() const { return found_; }

 private:
  int fd_;
  bool found_ = false;
};

// ---- Workers that end with the validator -------------------------------------------------------

// The workers running now, each the leader of a process group of its own (with whatever the
// plugin started in it), for the signal handler: it ends them all before the validator goes.
std::array<std::atomic<pid_t>, kMaxJobs> g_workers{};

void AddWorker(pid_t pid) {
  for (std::atomic<pid_t>& slot : g_workers) {
    pid_t free = 0;
    if (slot.compare_exchange_strong(free, pid))
      return;
  }
}

void RemoveWorker(pid_t pid) {
  for (std::atomic<pid_t>& slot : g_workers) {
    pid_t was = pid;
    if (slot.compare_exchange_strong(was, 0))
      return;
  }
}

// Async-signal-safe: kill and waitpid only.
void EndWorkers() {
  for (std::atomic<pid_t>& slot : g_workers)
    if (const pid_t pid = slot.load(); pid > 0) {
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
    }
  for (std::atomic<pid_t>& slot : g_workers)
    if (const pid_t pid = slot.exchange(0); pid > 0)
      while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
}

// In a worker: the pipe to the parent, for the report of an exit from inside the plugin.
int g_workerPipe = -1;

// One piece of work for a worker: sequences [First, End) of a block, or shrinking a finding.
struct TJob {
  bool IsShrink = false;
  std::uint64_t Block = 0;
  std::uint64_t First = 0, End = 0;
  TFinding Finding;  // to shrink
};

// The worker's side: runs the job, writes its records, and ends without the process's exit
// handlers (whatever the plugin left is the parent's to judge from what it was told).
void TellParentOfExit(std::string_view call) {
  TWire w;
  w.Str(std::string(call));
  w.Send(g_workerPipe, TRecord::Exited);
}

// The worker's own process: it ends with its parent whatever ends that (PR_SET_PDEATHSIG), leads
// a process group that the parent ends as a whole, and leaves the signals to their defaults (a
// terminal's interrupt reaches the validator, which ends its workers).
void BecomeWorker(pid_t parent, int fd, TResultRing* ring) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent)
    _exit(cli::kExitFailed);
  setpgid(0, 0);
  for (int sig : {SIGINT, SIGTERM, SIGHUP})
    signal(sig, SIG_DFL);
  // Out of the terminal's foreground group: what the plugin writes must not stop the worker.
  signal(SIGTTOU, SIG_IGN);
  g_workerPipe = fd;
  g_workerRing = ring;
  g_workerPid = getpid();
  cli::FailExitsFromPluginCalls("quarnel-validate", &TellParentOfExit);
}

[[noreturn]] void WorkerMain(const TOptions& options, const TJob& job, int fd,
                             TProgressMark* mark) {
  MarkProgressIn(mark);
  TWire w;
  bool check = false;
  try {
    if (job.IsShrink) {
      mark->Sequence.store(job.Finding.Index);
      w.Lines(ShrinkFinding(options, job.Finding));
      w.Send(fd, TRecord::Shrunk);
    } else {
      TPipeSink sink(fd);
      RunBlock(options, job.First, job.End, kReportedFindings, sink);
      check = !sink.Found();
    }
  } catch (const quarnel::hostmodel::EPluginLoadError& error) {
    w.Str(error.what());
    w.Send(fd, TRecord::LoadError);
  }
  mark->RunStarted.store(0);
  // Leaked memory is looked for in a block's process once it has run, when it found nothing
  // else (after a finding, what the plugin left held is expected to leak).
  w.U64(check && MemoryLeaked() ? 1 : 0);
  w.Send(fd, TRecord::Done);
  std::fflush(stderr);
  _exit(0);
}

struct TWorker {
  pid_t Pid = -1;
  int Fd = -1;     // -1 once the pipe is at its end: the worker is then waited for
  int PidFd = -1;  // readable once the worker has ended (-1: not to be had)
  TJob Job;
  std::string Buffer;
  std::string ExitedIn;    // the plugin call during which the plugin ended the worker
  std::uint64_t Next = 0;  // the first sequence of the job not yet reported
  bool Done = false;       // the job's last record came
  bool Hung = false;       // killed for taking too long
  bool Findings = false;   // the job found something
  bool Leaked = false;
};

std::string HowItEnded(int status) {
  if (WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    const char* name = strsignal(sig);
    return "signal " + std::to_string(sig) + (name ? std::string(", ") + name : "");
  }
  return "exit status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
}

// Shares the jobs out among worker processes, reads what they write, and watches them.
class TPool {
 public:
  TPool(const TOptions& options, TCollector& collector)
      : options_(options), collector_(collector), blocks_(BlockCount(options)) {
    slots_ = options.Jobs;
    void* shared = mmap(nullptr, sizeof(TProgressMark) * slots_, PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED)
      throw std::runtime_error(std::string("no shared memory for the workers: ") +
                               std::strerror(errno));
    marks_ = static_cast<TProgressMark*>(shared);
    for (std::size_t i = 0; i < slots_; ++i)
      new (&marks_[i]) TProgressMark;
    // Pages only as the workers write them.
    void* rings = mmap(nullptr, sizeof(TResultRing) * slots_, PROT_READ | PROT_WRITE,
                       MAP_SHARED | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (rings == MAP_FAILED) {
      munmap(marks_, sizeof(TProgressMark) * slots_);
      throw std::runtime_error(std::string("no shared memory for the workers: ") +
                               std::strerror(errno));
    }
    rings_ = static_cast<TResultRing*>(rings);
    workers_.resize(slots_);
  }
  ~TPool() {
    for (TWorker& w : workers_)
      if (w.Pid > 0) {
        kill(-w.Pid, SIGKILL);
        kill(w.Pid, SIGKILL);
        waitpid(w.Pid, nullptr, 0);
        RemoveWorker(w.Pid);
        if (w.Fd >= 0)
          close(w.Fd);
        if (w.PidFd >= 0)
          close(w.PidFd);
      }
    munmap(rings_, sizeof(TResultRing) * slots_);
    munmap(marks_, sizeof(TProgressMark) * slots_);
  }
  TPool(const TPool&) = delete;
  TPool& operator=(const TPool&) = delete;

  // Runs everything; returns the load error's text if the library could not be loaded.
  std::optional<std::string> Run() {
    while (!collector_.Complete() || Busy()) {
      if (loadError_) {
        return loadError_;
      }
      StartWorkers();
      Wait();
      Reap();
      CheckTimes();
      while (const TFinding* f = collector_.Emit())
        shrinks_.push_back({true, 0, 0, 0, *f});
      collector_.Progress();
    }
    return loadError_;
  }

 private:
  bool Busy() const {
    for (const TWorker& w : workers_)
      if (w.Pid > 0)
        return true;
    return false;
  }

  std::optional<TJob> NextJob() {
    // Shrinking first (printing waits for it), then the rest of a block, then a new block.
    for (std::deque<TJob>* queue : {&shrinks_, &resumed_})
      if (!queue->empty()) {
        TJob job = std::move(queue->front());
        queue->pop_front();
        return job;
      }
    if (nextBlock_ >= blocks_)
      return std::nullopt;
    const std::uint64_t b = nextBlock_++;
    return TJob{false, b, b * kRemapEvery, BlockEnd(options_, b), {}};
  }

  void StartWorkers() {
    for (std::size_t slot = 0; slot < slots_; ++slot) {
      if (workers_[slot].Pid > 0)
        continue;
      std::optional<TJob> job = NextJob();
      if (!job)
        return;
      Start(slot, std::move(*job));
    }
  }

  void Start(std::size_t slot, TJob job) {
    // Not inherited by a program the plugin starts; a child it forks may still hold the pipe,
    // so the worker's end is known from waitpid, never from the pipe's.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
      throw std::runtime_error(std::string("no pipe for a worker: ") + std::strerror(errno));
    new (&marks_[slot]) TProgressMark;
    rings_[slot].Reset();
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0)
      throw std::runtime_error(std::string("a worker could not be started: ") +
                               std::strerror(errno));
    if (pid == 0) {
      close(fds[0]);
      for (const TWorker& other : workers_)
        if (other.Fd >= 0)
          close(other.Fd);
      BecomeWorker(parent, fds[1], &rings_[slot]);
      WorkerMain(options_, job, fds[1], &marks_[slot]);
    }
    setpgid(pid, pid);  // as the worker does, so that the group is there whichever runs first
    AddWorker(pid);
    close(fds[1]);
    fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    TWorker& w = workers_[slot];
    w = TWorker{};
    w.Pid = pid;
    w.Fd = fds[0];
    // Readable once the worker has ended: its end wakes the parent at once.
    w.PidFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    w.Next = job.First;
    w.Job = std::move(job);
  }

  // Waits a tenth of a second at most for a worker to end or to find its ring full, then takes
  // in what every worker wrote.
  void Wait() {
    std::vector<pollfd> fds;
    // A worker whose pipe has ended is about to end itself: it is looked for again soon (at once
    // when its end can be watched).
    int timeout = 100;
    for (std::size_t slot = 0; slot < slots_; ++slot) {
      const TWorker& w = workers_[slot];
      if (w.Pid <= 0)
        continue;
      if (w.Fd >= 0)
        fds.push_back({w.Fd, POLLIN, 0});
      if (w.PidFd >= 0)
        fds.push_back({w.PidFd, POLLIN, 0});
      else if (w.Fd < 0)
        timeout = 5;
    }
    if (fds.empty() && !Busy())
      return;
    poll(fds.data(), fds.size(), timeout);
    for (TWorker& w : workers_)
      if (w.Pid > 0)
        Read(w);
  }

  // Takes in what the worker has written to its ring, and empties its pipe (the bytes there only
  // wake the parent).
  void Read(TWorker& w) {
    char buffer[4096];
    while (w.Fd >= 0) {
      const ssize_t n = read(w.Fd, buffer, sizeof buffer);
      if (n > 0 || (n < 0 && errno == EINTR))
        continue;
      if (n == 0) {
        close(w.Fd);
        w.Fd = -1;
      }
      break;
    }
    rings_[static_cast<std::size_t>(&w - workers_.data())].Take(w.Buffer);
    Records(w);
  }

  // Every worker that has ended: what it wrote before it did is all in its pipe; whatever the
  // plugin started in its process group ends with it.
  void Reap() {
    for (std::size_t slot = 0; slot < slots_; ++slot) {
      TWorker& w = workers_[slot];
      siginfo_t info{};
      if (w.Pid <= 0 ||
          waitid(P_PID, static_cast<id_t>(w.Pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
          info.si_pid != w.Pid)
        continue;
      kill(-w.Pid, SIGKILL);
      Read(w);
      Finish(w, slot);
    }
  }

  // Takes the whole records out of the worker's buffer.
  void Records(TWorker& w) {
    constexpr std::size_t kHead = 1 + sizeof(std::uint64_t);
    std::size_t at = 0;
    while (w.Buffer.size() - at >= kHead) {
      std::uint64_t size = 0;
      std::memcpy(&size, w.Buffer.data() + at + 1, sizeof size);
      if (w.Buffer.size() - at - kHead < size)
        break;
      Record(w, static_cast<TRecord>(w.Buffer[at]),
             TUnwire(std::string_view(w.Buffer).substr(at + kHead, size)));
      at += kHead + size;
    }
    w.Buffer.erase(0, at);
  }

  void Record(TWorker& w, TRecord kind, TUnwire u) {
    switch (kind) {
      case TRecord::Sequence: {
        TSequenceResult r;
        r.Index = u.U64();
        r.Stats = u.Stats();
        r.Keeps.Unmappings = u.U64();
        r.Keeps.Objects = u.U64();
        if (u.U64() != 0) {
          r.Finding = UnwireFinding(u);
          w.Findings = true;
        }
        w.Next = r.Index + 1;
        collector_.Add(std::move(r));
        break;
      }
      case TRecord::Unmapped:
        collector_.AddKeeps({u.U64(), u.U64()});
        break;
      case TRecord::Shrunk:
        collector_.Shrunk(u.Lines());
        break;
      case TRecord::LoadError:
        loadError_ = u.Str();
        break;
      case TRecord::Exited:
        w.ExitedIn = u.Str();
        break;
      case TRecord::Done:
        w.Leaked = u.U64() != 0;
        w.Done = true;
        break;
    }
  }

  // The worker has ended, as it should or not.
  void Finish(TWorker& w, std::size_t slot) {
    int status = 0;
    while (waitpid(w.Pid, &status, 0) < 0 && errno == EINTR) {
    }
    RemoveWorker(w.Pid);
    if (w.Fd >= 0)
      close(w.Fd);
    if (w.PidFd >= 0)
      close(w.PidFd);
    const bool clean = w.Done && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (w.Job.IsShrink) {
      if (!clean)
        collector_.Shrunk({"(not shrunk: a shorter sequence " +
                           std::string(w.Hung ? "took longer than the time limit" : "crashed") +
                           " the worker)"});
    } else if (clean) {
      if (w.Leaked) {
        TStats leak;
        leak.MemoryLeaks = 1;
        collector_.AddFinding(LeakFinding(options_, w.Job.First, w.Job.End), leak);
      }
      collector_.BlockDone(w.Job.Block);
    } else if (!loadError_) {
      Died(w, slot, status);
    }
    w.Pid = -1;
    w.Fd = -1;
    w.PidFd = -1;
  }

  // How a worker that did not finish its job ended.
  std::string HowItDied(const TWorker& w, int status) const {
    if (w.Hung)
      return "took longer than " + std::to_string(options_.Timeout) +
             " s: the worker running the plugin was stopped";
    if (!w.ExitedIn.empty())
      return "ended the process running the plugin: the plugin called exit during " + w.ExitedIn;
    return "killed the process running the plugin (" + HowItEnded(status) + ")";
  }

  // A worker that died or hung while the library was mapped (its initialisers run): a finding
  // of every sequence of the block still to run, which would all meet it again.
  void DiedMapping(const TWorker& w, int status) {
    const std::uint64_t first = std::min(w.Next, w.Job.End - 1);
    TFinding f;
    f.Index = w.Job.End - 1;
    f.Seed = options_.Seed + first;
    f.Count = w.Job.End - first;
    f.Category = w.Hung ? "hang" : "crash";
    f.Message = "mapping the library (its initialisers) " + HowItDied(w, status);
    f.Report = {
        "no sequence ran: the library's initialisers run when it is mapped, before the "
        "first event"};
    f.Shrinkable = false;
    TStats counts;
    counts.Sequences = f.Count;
    (w.Hung ? counts.Hangs : counts.Crashes) = 1;
    collector_.AddFinding(std::move(f), counts);
    collector_.BlockDone(w.Job.Block);
  }

  // A worker that died or hung: a finding of the sequence it was running, at the step it had
  // reached; the block goes on from the next sequence in a new worker.
  void Died(const TWorker& w, std::size_t slot, int status) {
    const TProgressMark& mark = marks_[slot];
    if (mark.Mapping.load())
      return DiedMapping(w, status);
    const std::uint64_t index = std::min(w.Next, w.Job.End - 1);
    const bool inSequence = w.Next < w.Job.End;
    const TSequence sequence = Generate(options_.Seed + index, options_.Length, options_.CallBacks);
    TViolation v;
    v.Step = inSequence ? mark.Step.load() : sequence.Events.size();
    v.Event = !inSequence             ? "(unmapping the library after the block's last sequence)"
              : mark.SettingUp.load() ? "(setting up the package)"
              : v.Step < sequence.Events.size() ? Describe(sequence.Events[v.Step])
                                                : DescribeEnding(sequence.Ending);
    v.Category = w.Hung ? "hang" : "crash";
    v.Message = w.Hung ? "the run took longer than " + std::to_string(options_.Timeout) +
                             " s: the worker running the plugin was stopped"
                : !w.ExitedIn.empty()
                    ? "the plugin ended the process running it: exit during " + w.ExitedIn
                    : "the process running the plugin died (" + HowItEnded(status) + ")";
    TFinding f;
    f.Index = index;
    f.Seed = options_.Seed + index;
    f.Run = inSequence ? std::max<std::uint32_t>(1, mark.Run.load()) : 1;
    f.Category = v.Category;
    f.Message = v.Message + " at step " + std::to_string(v.Step + 1);
    f.Report = Report(sequence, v);
    f.Shrinkable = false;
    TStats counts;
    counts.Sequences = inSequence ? 1 : 0;
    counts.Runs = inSequence ? f.Run : 0;
    (w.Hung ? counts.Hangs : counts.Crashes) = 1;
    collector_.AddFinding(std::move(f), counts);
    if (index + 1 < w.Job.End)
      resumed_.push_back({false, w.Job.Block, index + 1, w.Job.End, {}});
    else
      collector_.BlockDone(w.Job.Block);
  }

  // A run that has taken longer than the time limit is stopped.
  void CheckTimes() {
    const std::int64_t now = NowNs();
    const std::int64_t limit = static_cast<std::int64_t>(options_.Timeout) * 1'000'000'000;
    for (std::size_t slot = 0; slot < slots_; ++slot) {
      TWorker& w = workers_[slot];
      const std::int64_t started = marks_[slot].RunStarted.load();
      if (w.Pid > 0 && !w.Hung && started != 0 && now - started > limit) {
        w.Hung = true;
        kill(w.Pid, SIGKILL);
      }
    }
  }

  const TOptions& options_;
  TCollector& collector_;
  std::uint64_t blocks_;
  std::uint64_t nextBlock_ = 0;
  std::size_t slots_ = 1;
  TProgressMark* marks_ = nullptr;
  TResultRing* rings_ = nullptr;
  std::vector<TWorker> workers_;
  std::deque<TJob> shrinks_, resumed_;
  std::optional<std::string> loadError_;
};

int ValidateInWorkers(const TOptions& options, const Clock::time_point started) {
  TCollector collector(options, BlockCount(options));
  {
    TPool pool(options, collector);
    if (std::optional<std::string> error = pool.Run()) {
      std::fprintf(stderr, "quarnel-validate: %s\n", error->c_str());
      return cli::kExitBadInput;
    }
  }
  collector.Progress(true);
  PrintSummary(collector.Totals(), collector.Keeps(),
               std::chrono::duration<double>(Clock::now() - started).count());
  return collector.Totals().Clean() ? cli::kExitDone : cli::kExitFailed;
}

}  // namespace

void EndWithTheValidator() {
  cli::EndCleanlyOnSignals(&EndWorkers);
  cli::FailExitsFromPluginCalls("quarnel-validate");
}

int Validate(const TOptions& options) {
  std::printf("quarnel-validate: plugin %s\n", options.Plugin.c_str());
  std::printf("seed %llu, %llu sequence(s) of %zu events, each run %u time(s)\n",
              static_cast<unsigned long long>(options.Seed),
              static_cast<unsigned long long>(options.Sequences), options.Length, options.Repeat);
  if (options.InProcess)
    std::printf("in the validator's own process\n");
  else
    std::printf("%u worker process(es), %u s per run at most\n", options.Jobs, options.Timeout);
  std::fflush(stdout);
  const auto started = Clock::now();
  return options.InProcess ? ValidateInProcess(options, started)
                           : ValidateInWorkers(options, started);
}

}  // namespace quarnel::validator

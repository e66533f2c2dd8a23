// coexistence: the plugin libraries given with --plugin, loaded and unloaded in one host in
// seeded random orders among the host events of random-sequences, with faults on: after every
// event the contract's invariants hold and each binding in the host is the plugin's that made it;
// an entry point of one plugin leaves the others' bindings as they were, a clean UnloadPlugin
// leaves nothing of its own, and the shared tab, made by the first loaded, stays.
#include <filesystem>

#include "Coexistence.h"
#include "contract/Checks.h"

namespace quarnel::validator::contract {
namespace {

// Position is identity here: library i comes from path i, and that index is what events, names and
// binding owners refer to. libraries_ holds plain pointers into what mappings_ owns, in the same
// order, because the sequence runner and the audit take a span of pointers.
class TMappings {
 public:
  explicit TMappings(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
      TOptions options;
      options.Plugin = path;
      mappings_.push_back(MapPlugin(options));
      libraries_.push_back(mappings_.back().get());
    }
  }
  // A copy would carry pointers to libraries that another object can unmap.
  TMappings(const TMappings&) = delete;
  TMappings& operator=(const TMappings&) = delete;
  ~TMappings() = default;  // the libraries stay mapped (TKeepMapped), unless unmapped

  // The destructor leaves the libraries mapped, so a caller that wants them gone must ask here.
  // The pointers are dropped as well, since they dangle once the libraries are unmapped; a span
  // taken from Libraries() earlier must not be used afterwards.
  void UnmapAll() {
    for (TMapping& mapping : mappings_)
      Unmap(mapping);
    libraries_.clear();
  }
  std::span<quarnel::hostmodel::TPluginLibrary* const> Libraries() const { return libraries_; }

 private:
  std::vector<TMapping> mappings_;
  std::vector<quarnel::hostmodel::TPluginLibrary*> libraries_;
};

// Two parallel lists: Names[i] is the file name of Paths[i], and i is the library's index
// throughout the check.
struct TShared {
  std::vector<std::string> Paths;
  std::vector<std::string> Names;
};

// Each run gets an audit of its own, so nothing noted about groups or tabs in one sequence reaches
// the next. libs and shared.Names must be in the same order; no value back means that no rule was
// broken.
std::optional<TSequenceFinding> RunShared(std::span<quarnel::hostmodel::TPluginLibrary* const> libs,
                                          TContractHost& host, const TShared& shared,
                                          const std::vector<TSequenceEvent>& events) {
  TBindingAudit audit(host, libs, shared.Names);
  return RunSequence(libs, host, events, audit);
}

// A fresh mapping of each library for each try of the shrinking, unmapped with the try's host
// still there.
std::vector<TSequenceEvent> Shrink(const TShared& shared, std::vector<TSequenceEvent> events,
                                   const std::string& category) {
  // The host is declared before the mappings and so outlives them, and the finding is taken before
  // UnmapAll. Without the explicit UnmapAll the libraries would stay mapped after the try, and the
  // next try would not start afresh.
  return ShrinkSequence(std::move(events), category, [&](const std::vector<TSequenceEvent>& tried) {
    TContractHost host(TRibbonAtStart::Empty);
    TMappings fresh(shared.Paths);
    auto finding = RunShared(fresh.Libraries(), host, shared, tried);
    fresh.UnmapAll();
    return finding;
  });
}

// The closing line carries the index one past the last event, which is the step a finding in the
// final unload has: three events are numbered 0 to 2 and the final UnloadPlugin is 3.
std::vector<std::string> EventLines(const std::vector<TSequenceEvent>& events,
                                    const std::vector<std::string>& names) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < events.size(); ++i)
    lines.push_back("  " + std::to_string(i) + ": " + DescribeFor(events[i], names));
  lines.push_back("  " + std::to_string(events.size()) +
                  ": UnloadPlugin of each (final) and the audit");
  return lines;
}

// The seed is that of the failing sequence, not the one the run began with. With --seed 7, a
// failure in the third sequence (i = 2) gives --seed 9 --sequences 1. Length and the order of the
// plugins are repeated too, as the events are made from both.
std::string Reproduce(const TOptions& options, const TShared& shared, std::uint64_t seed) {
  std::string line = "reproduce: quarnel-validate";
  for (const std::string& path : shared.Paths)
    line += " --plugin " + path;
  return line + " --check coexistence --seed " + std::to_string(seed) + " --sequences 1 --length " +
         std::to_string(options.Length);
}

// The union of the operations the libraries call, without duplicates and in the order first met,
// so that the list handed to the sequence maker follows from the order of the libraries alone.
std::vector<VxPluginCore::TOperationId> EveryCalledOperation(
    std::span<quarnel::hostmodel::TPluginLibrary* const> libraries) {
  std::vector<VxPluginCore::TOperationId> operations;
  for (quarnel::hostmodel::TPluginLibrary* library : libraries)
    for (const VxPluginCore::TOperationId& op : CalledOperations(*library))
      if (std::find(operations.begin(), operations.end(), op) == operations.end())
        operations.push_back(op);
  return operations;
}

}  // namespace

// Stops at the first sequence with a finding, shrinks it and reports it; later seeds are then not
// tried.
TVerdict CheckCoexistence(const TCheckInput& input, IProgress& progress) {
  if (input.Others.empty())
    return Pass(
        "one plugin library given: nothing to load beside it (give --plugin again to load "
        "several into one host)");
  const TOptions& options = input.Options;
  TShared shared;
  // The first --plugin takes index 0 and the others follow in command line order.
  shared.Paths.push_back(options.Plugin);
  shared.Paths.insert(shared.Paths.end(), input.Others.begin(), input.Others.end());
  for (const std::string& path : shared.Paths)
    shared.Names.push_back(std::filesystem::path(path).filename().string());
  progress.Step("mapping the libraries (their initialisers)");
  // Held by pointer so that it can be built inside the try and still be used after it. One library
  // that fails to load fails the whole check.
  std::unique_ptr<TMappings> mapped;
  try {
    mapped = std::make_unique<TMappings>(shared.Paths);
  } catch (const quarnel::hostmodel::EPluginLoadError& error) {
    return Fail(error.what());
  }
  progress.Step("a clean LoadPlugin, workout and UnloadPlugin of each library");
  const auto faulted = EveryCalledOperation(mapped->Libraries());
  for (std::uint64_t i = 0; i < options.Sequences; ++i) {
    const std::uint64_t seed = options.Seed + i;
    progress.Step("sequence " + std::to_string(i) + " (seed " + std::to_string(seed) + ")");
    const std::vector<TSequenceEvent> events =
        MakeSharedSequence(seed, options.Length, faulted, shared.Paths.size());
    // The host is new for each sequence, while the libraries stay mapped from one sequence to the
    // next.
    TContractHost host(TRibbonAtStart::Empty);
    const auto finding = RunShared(mapped->Libraries(), host, shared, events);
    if (!finding)
      continue;
    // A step at or past the number of events lies in the final unload, where there is no event to
    // describe.
    const std::string where =
        "seed " + std::to_string(seed) + " step " + std::to_string(finding->Step) + " (" +
        (finding->Step < events.size() ? DescribeFor(events[finding->Step], shared.Names)
                                       : std::string("final UnloadPlugin of each")) +
        ")";
    std::vector<std::string> details = {Reproduce(options, shared, seed)};
    progress.Step("shrinking the sequence of seed " + std::to_string(seed));
    // The shrinking maps the same paths again, so the mappings used so far have to go first. After
    // this mapped is of no more use, which is why the loop ends in a return below.
    mapped->UnmapAll();  // with the sequence's host still there
    const std::vector<TSequenceEvent> shrunk = Shrink(shared, events, finding->Category);
    details.push_back(shrunk.size() < events.size()
                          ? "shrunk to " + std::to_string(shrunk.size()) + " event(s):"
                          : "the events:");
    for (std::string& line : EventLines(shrunk, shared.Names))
      details.push_back(std::move(line));
    return Fail(where + ": " + finding->Message, std::move(details));
  }
  return Pass(std::to_string(options.Sequences) + " sequences of " +
              std::to_string(options.Length) + " events from seed " + std::to_string(options.Seed) +
              " with " + std::to_string(shared.Paths.size()) +
              " plugin libraries loaded and unloaded in random orders, faults on the " +
              std::to_string(faulted.size()) +
              " operations they call: each bound only its own and withdrew only what it bound");
}

}  // namespace quarnel::validator::contract

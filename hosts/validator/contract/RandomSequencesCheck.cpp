// random-sequences: seeded random host sequences with faults, checked against the contract's
// invariants; a finding is shrunk to a short sequence that still breaks the same one.
#include "RandomSequences.h"
#include "contract/Checks.h"

namespace quarnel::validator::contract {
namespace {

// A fresh mapping for each try of the shrinking, unmapped with the try's host still there.
std::vector<TSequenceEvent> Shrink(const TOptions& options, std::vector<TSequenceEvent> events,
                                   const std::string& category) {
  // ShrinkSequence judges each shorter sequence by the finding returned here, and looks for one of
  // the same category.
  return ShrinkSequence(std::move(events), category, [&](const std::vector<TSequenceEvent>& tried) {
    TContractHost host;
    // Declared after the host, so that if RunSequence throws, the mapping is destroyed first and
    // the host is still there.
    TMapping library = MapPlugin(options);
    auto finding = RunSequence(*library, host, tried);
    Unmap(library);
    return finding;
  });
}

std::vector<std::string> EventLines(const std::vector<TSequenceEvent>& events) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < events.size(); ++i)
    lines.push_back("  " + std::to_string(i) + ": " + Describe(events[i]));
  lines.push_back("  " + std::to_string(events.size()) + ": UnloadPlugin (final) and the audit");
  return lines;
}

}  // namespace

// One mapping serves all the sequences while each gets a host of its own, and the first finding
// ends the check. With no sequences asked for, only the clean run is made and the check passes.
TVerdict CheckRandomSequences(const TCheckInput& input, IProgress& progress) {
  const TOptions& options = input.Options;
  TMappedForCheck mapped = MapForCheck(options, progress);
  if (mapped.Failure)
    return *mapped.Failure;
  TMapping& library = mapped.Library;
  progress.Step("a clean LoadPlugin, workout and UnloadPlugin");
  const std::vector<VxPluginCore::TOperationId> faulted = CalledOperations(*library);
  for (std::uint64_t i = 0; i < options.Sequences; ++i) {
    // A sequence depends on its own seed, so it can be run alone: from seed 100, i = 3 gives seed
    // 103, and --seed 103 --sequences 1 makes it again as i = 0.
    const std::uint64_t seed = options.Seed + i;
    progress.Step("sequence " + std::to_string(i) + " (seed " + std::to_string(seed) + ")");
    const std::vector<TSequenceEvent> events = MakeSequence(seed, options.Length, faulted);
    TContractHost host;
    const auto finding = RunSequence(*library, host, events);
    if (!finding)
      continue;
    // Step equals events.size() when the final unload broke the invariant, so it is compared
    // before it is used as an index. It counts in the full sequence, not in the shrunk list.
    const std::string where = "seed " + std::to_string(seed) + " step " +
                              std::to_string(finding->Step) + " (" +
                              (finding->Step < events.size() ? Describe(events[finding->Step])
                                                             : std::string("final UnloadPlugin")) +
                              ")";
    std::vector<std::string> details = {"reproduce: quarnel-validate --plugin " + options.Plugin +
                                        " --check random-sequences --seed " + std::to_string(seed) +
                                        " --sequences 1 --length " +
                                        std::to_string(options.Length)};
    progress.Step("shrinking the sequence of seed " + std::to_string(seed));
    Unmap(library);  // with the sequence's host still there
    const std::vector<TSequenceEvent> shrunk = Shrink(options, events, finding->Category);
    // Only dropped events shorten the list; if shrinking took off nothing but faults, the heading
    // stays "the events:".
    details.push_back(shrunk.size() < events.size()
                          ? "shrunk to " + std::to_string(shrunk.size()) + " event(s):"
                          : "the events:");
    for (std::string& line : EventLines(shrunk))
      details.push_back(std::move(line));
    return Fail(where + ": " + finding->Message, std::move(details));
  }
  return Pass(std::to_string(options.Sequences) + " sequences of " +
              std::to_string(options.Length) + " events from seed " + std::to_string(options.Seed) +
              " with faults on the " + std::to_string(faulted.size()) +
              " operations the plugin calls: every invariant held");
}

}  // namespace quarnel::validator::contract

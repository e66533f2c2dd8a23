// quarnel-validate: runs seeded random host sequences with injected faults on a plugin library,
// checks every event against the reference model and audits what is left after each unload.
//
//   quarnel-validate [--plugin PATH] [--seed N] [--sequences N] [--length N] [--repeat N]
//                    [--jobs N] [--timeout SECONDS] [--in-process]
//
// Sequence i of a run uses seed N+i, so `--seed S --sequences 1` runs exactly the sequence that
// a report names: each sequence says what the plugin's package holds when it starts, and the
// validator brings it there first. The sequences are run in worker processes, a block of them
// (from one fresh mapping of the library to the next) at a time; a worker that crashes or hangs
// is a finding. Exit status 0 only when nothing was found (cli/ExitStatus.h).
//
// The contract level (contract/: --list-checks, --check NAME, --only-failed, --report FORMAT
// FILE, --plugin again) runs named checks that hold for any plugin on the SDK; it is also what a
// plugin that is not the Quarnel plugin gets without those options.
#include <unistd.h>

#include <cstdio>
#include <string_view>
#include <vector>

#include "cli/ExitStatus.h"
#include "contract/Contract.h"
#include "contract/ContractOptions.h"
#include "validator/Options.h"
#include "validator/Validation.h"

int main(int argc, char** argv) {
  using namespace quarnel::validator;
  const std::vector<std::string_view> all(argv + 1, argv + argc);
  std::vector<std::string_view> args;
  TOptions options;
  contract::TContractOptions contractOptions;
  const std::string usage = Usage() + contract::ContractUsage();
  try {
    contractOptions = contract::TakeContractOptions(all, args);
    options = ParseOptions(args);
  } catch (const EUsageError& error) {
    std::fprintf(stderr, "quarnel-validate: %s\n%s", error.what(), usage.c_str());
    return quarnel::cli::kExitBadInput;
  }
  if (options.Help) {
    std::printf("quarnel-validate: runs the plugin validator\n%s", usage.c_str());
    return quarnel::cli::kExitDone;
  }
  EndWithTheValidator();
  // The contract level: asked for, or the plugin is not the Quarnel plugin.
  if (contract::RunsContractLevel(options, contractOptions))
    return contract::RunContractLevel(options, contractOptions);
  const int status = Validate(options);
  std::fflush(stdout);
  std::fflush(stderr);
  // The plugin ran in this process: what a finding left held (and the leak check already made)
  // must not turn the status into the sanitizer's.
  if (options.InProcess)
    _exit(status);
  return status;
}

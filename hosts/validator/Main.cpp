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
#include <unistd.h>

#include <cstdio>
#include <string_view>
#include <vector>

#include "cli/ExitStatus.h"
#include "validator/Options.h"
#include "validator/Validation.h"

int main(int argc, char** argv) {
  using namespace quarnel::validator;
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  TOptions options;
  try {
    options = ParseOptions(args);
  } catch (const EUsageError& error) {
    std::fprintf(stderr, "quarnel-validate: %s\n%s", error.what(), Usage().c_str());
    return quarnel::cli::kExitBadInput;
  }
  if (options.Help) {
    std::printf("quarnel-validate: runs the plugin validator\n%s", Usage().c_str());
    return quarnel::cli::kExitDone;
  }
  EndWithTheValidator();
  const int status = Validate(options);
  std::fflush(stdout);
  std::fflush(stderr);
  // The plugin ran in this process: what a finding left held (and the leak check already made)
  // must not turn the status into the sanitizer's.
  if (options.InProcess)
    _exit(status);
  return status;
}

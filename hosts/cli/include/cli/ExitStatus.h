// The exit status of the host programs (quarnel-sim, quarnel-recorded-run, quarnel-validate),
// the same number meaning the same kind of outcome in each.
#pragma once

namespace quarnel::cli {

enum TExitStatus : int {
  // Done; for the validator, nothing found.
  kExitDone = 0,
  // The plugin library or a file failed (the message names it); for the validator, a finding.
  kExitFailed = 1,
  // Bad options or a malformed script: the message says what, and nothing has run.
  kExitBadInput = 2,
  // The simulator could open no window (a caller may fall back to --headless).
  kExitNoWindow = 3,
};

}  // namespace quarnel::cli

// quarnel-model: the validator's own run, with the exact reference model of the Quarnel plugin's
// calls, as a check of the contract level. Its report is read from what the run prints.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

#include "contract/Checks.h"
#include "validator/Validation.h"

namespace quarnel::validator::contract {
namespace {

// Most lines of the model's report kept as a failure's details.
constexpr std::size_t kMostDetails = 40;

// Rewinds first: the writes left the offset, which dup2 shares between the two descriptors, at the
// end of the text. A read error ends the loop just as the end of the file does, and what was read
// so far is returned.
std::string ReadBack(int fd) {
  std::string text;
  lseek(fd, 0, SEEK_SET);
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  return text;
}

bool StartsFinding(const std::string& line) {
  // The last prefix also begins the run's "quarnel-validate: plugin ..." line, which is no finding
  // and is therefore excepted.
  for (const char* start : {"VIOLATION", "CRASH", "HANG", "LEAK", "MEMORY", "quarnel-validate: "})
    if (line.starts_with(start) && !line.starts_with("quarnel-validate: plugin "))
      return true;
  return false;
}

// Keeps the first finding only: its line becomes the verdict's line, and the lines indented by two
// spaces right after it become the details. Any other line, or one past kMostDetails, closes the
// block for good, because Line is no longer empty when a later finding comes.
TVerdict VerdictOf(const std::string& output, int status, const TOptions& options) {
  std::istringstream lines(output);
  TVerdict verdict;
  verdict.Passed = status == 0;
  std::string line;
  bool inFinding = false;
  while (std::getline(lines, line)) {
    if (verdict.Line.empty() && StartsFinding(line)) {
      verdict.Line = line;
      inFinding = true;
    } else if (inFinding && line.starts_with("  ") && verdict.Details.size() < kMostDetails) {
      verdict.Details.push_back(line);
    } else {
      inFinding = false;
    }
  }
  if (verdict.Passed)
    verdict.Line = std::to_string(options.Sequences) + " sequences of " +
                   std::to_string(options.Length) + " events from seed " +
                   std::to_string(options.Seed) +
                   " matched the exact model of the Quarnel plugin's calls";
  else if (verdict.Line.empty())
    verdict.Line = "the model's run failed (exit status " + std::to_string(status) + ")";
  return verdict;
}

}  // namespace

TVerdict CheckQuarnelModel(const TCheckInput& input, IProgress& progress) {
  const TOptions& options = input.Options;
  progress.Step("the validator's run with the Quarnel plugin's model");
  const int captured = memfd_create("quarnel-model-report", MFD_CLOEXEC);
  if (captured < 0)
    return Fail("no file for the model's report");
  // Text still buffered from before would otherwise land in the captured file. The second flush
  // likewise pushes the report out before stdout is put back.
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  dup2(captured, STDOUT_FILENO);
  const int status = Validate(options);
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  const std::string output = ReadBack(captured);
  close(captured);
  return VerdictOf(output, status, options);
}

}  // namespace quarnel::validator::contract

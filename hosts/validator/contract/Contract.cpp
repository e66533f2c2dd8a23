/*
 * Runs the contract level: picks the checks, runs each in a worker under the timeout, prints its
 * result and writes the reports. The plugin is first asked for its identity, also in a worker, and
 * the answer travels back inside an ordinary TVerdict. That identity settles whether the level
 * runs by default and whether the model check is among the default checks. A library that cannot
 * be loaded ends the run before any check, with an exit status different from that of a failed
 * check.
 */
#include "contract/Contract.h"

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <memory>

#include "CheckSupport.h"
#include "cli/ExitStatus.h"
#include "cli/OutputFile.h"
#include "contract/Checks.h"
#include "contract/Report.h"
#include "contract/Worker.h"

namespace quarnel::validator::contract {
namespace {

// Marks a verdict as a load failure. AskIdentity hands it to MapForCheck, and RunContractLevel
// looks for it at the start of the line and strips it before printing, so both must use this one
// constant.
constexpr std::string_view kLoadError = "cannot be loaded: ";

// Runs in a worker: the three strings, one a line.
TVerdict AskIdentity(const TCheckInput& input, IProgress& progress) {
  const TOptions& options = input.Options;
  TMappedForCheck mapped = MapForCheck(options, progress, kLoadError);
  if (mapped.Failure)
    return *mapped.Failure;
  TMapping& library = mapped.Library;
  progress.Step("RegisterUserPlugin");
  VxPluginCore::UnicodeString name, version, vendor;
  const TActionResult result = Attempt([&] { library->RegisterUserPlugin(name, version, vendor); });
  if (result.End != TActionEnd::Returned)
    return Fail("RegisterUserPlugin let an error pass on: " + result.What);
  // The verdict serves as an envelope: the name is its line, the version and vendor its two
  // details, in that order. IdentityOf unpacks it and must be changed together with this.
  return {
      true, quarnel::cli::Utf8(name), {quarnel::cli::Utf8(version), quarnel::cli::Utf8(vendor)}};
}

std::string IdentityText(const std::optional<TIdentity>& identity) {
  if (!identity)
    return "(not known: RegisterUserPlugin did not answer)";
  return "\"" + identity->Name + "\" " + identity->Version + " by \"" + identity->Vendor + "\"";
}

int ListChecks() {
  for (const TCheck& check : AllChecks())
    std::printf("%-18s %s\n", std::string(check.Name).c_str(), std::string(check.Summary).c_str());
  return quarnel::cli::kExitDone;
}

// Checks named on the command line win and keep their order, each taken once: a, b, a runs a and
// b. Only when none is named does the default choice below apply. TakeCheck has already refused
// unknown names, so FindCheck gives a check here.
std::vector<const TCheck*> ChosenChecks(const TContractOptions& contract,
                                        const std::optional<TIdentity>& identity) {
  std::vector<const TCheck*> chosen;
  for (const std::string& name : contract.Checks)
    if (const TCheck* check = FindCheck(name);
        std::find(chosen.begin(), chosen.end(), check) == chosen.end())
      chosen.push_back(check);
  if (!chosen.empty())
    return chosen;
  // An unknown identity counts as not being the Quarnel plugin.
  const bool quarnel = identity && identity->Name == quarnel::cli::Utf8(kQuarnelName);
  const bool several = !contract.OtherPlugins.empty();
  // The model check needs the Quarnel plugin, the shared-tab and coexistence checks a second
  // library; every other check is always in the default set.
  for (const TCheck& check : AllChecks())
    if ((check.Name != kModelCheck || quarnel) &&
        ((check.Name != kSharedTabCheck && check.Name != kCoexistenceCheck) || several))
      chosen.push_back(&check);
  return chosen;
}

std::string Timestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  // The time is UTC, though the text carries no zone mark.
  gmtime_r(&now, &utc);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &utc);
  return buffer;
}

std::string Hostname() {
  // The buffer is zeroed and its last byte is kept out of the call, so the name is terminated even
  // if it was cut off.
  char buffer[256] = {};
  if (gethostname(buffer, sizeof buffer - 1) != 0 || buffer[0] == '\0')
    return "localhost";
  return buffer;
}

// The report files, opened before anything runs (a file that cannot be written stops the run
// before it starts) and committed at the end.
std::vector<std::unique_ptr<quarnel::cli::TOutputFile>> OpenReports(
    const TContractOptions& contract) {
  std::vector<std::unique_ptr<quarnel::cli::TOutputFile>> files;
  // files[i] belongs to contract.Reports[i]; WriteReports pairs them by index.
  for (const TReportFile& report : contract.Reports)
    files.push_back(std::make_unique<quarnel::cli::TOutputFile>(report.Path));
  return files;
}

void WriteReports(const TContractOptions& contract, const TRunReport& report,
                  std::vector<std::unique_ptr<quarnel::cli::TOutputFile>>& files) {
  const std::string timestamp = Timestamp();
  const std::string hostname = Hostname();
  for (std::size_t i = 0; i < files.size(); ++i) {
    // TakeReport lets only junit and json through, so anything but junit is json.
    files[i]->Write(contract.Reports[i].Format == "junit" ? JUnitReport(report, timestamp, hostname)
                                                          : JsonReport(report));
    files[i]->Commit();
  }
}

TVerdict AskInWorker(const TOptions& options) {
  // A check made up on the spot, to use the same worker and timeout as the real ones. The other
  // plugins are left out, as only the first library's identity is asked.
  const TCheck ask{"identity", "what RegisterUserPlugin gives", &AskIdentity};
  return RunInWorker(ask, {options, {}}, options.Timeout).Verdict;
}

std::optional<TIdentity> IdentityOf(const TVerdict& asked) {
  if (!asked.Passed || asked.Details.size() != 2)
    return std::nullopt;
  return TIdentity{asked.Line, asked.Details[0], asked.Details[1]};
}

}  // namespace

std::optional<TIdentity> Identify(const TOptions& options) {
  return IdentityOf(AskInWorker(options));
}

// Any contract option settles the matter without starting a worker. Otherwise the plugin is asked,
// and one that gives no identity does not get the contract level by default.
bool RunsContractLevel(const TOptions& options, const TContractOptions& contract) {
  if (contract.Given())
    return true;
  const std::optional<TIdentity> identity = Identify(options);
  return identity && identity->Name != quarnel::cli::Utf8(kQuarnelName);
}

int RunContractLevel(const TOptions& options, const TContractOptions& contract) {
  if (contract.ListChecks)
    return ListChecks();
  std::vector<std::unique_ptr<quarnel::cli::TOutputFile>> files;
  try {
    files = OpenReports(contract);
  } catch (const quarnel::cli::EOutputError& error) {
    std::fprintf(stderr, "quarnel-validate: %s\n", error.what());
    return quarnel::cli::kExitFailed;
  }
  // Only a load failure ends the run here. If RegisterUserPlugin let an error pass on, the
  // identity stays unknown and the checks still run, so that they can report it.
  const TVerdict asked = AskInWorker(options);
  if (!asked.Passed && asked.Line.starts_with(kLoadError)) {
    std::fprintf(stderr, "quarnel-validate: %s\n", asked.Line.substr(kLoadError.size()).c_str());
    return quarnel::cli::kExitBadInput;
  }
  const std::optional<TIdentity> identity = IdentityOf(asked);
  TRunReport report{options.Plugin, IdentityText(identity), {}};
  const std::vector<const TCheck*> checks = ChosenChecks(contract, identity);
  const TCheckInput input{options, contract.OtherPlugins};
  std::printf("quarnel-validate: plugin %s, %s\ncontract level: %zu check(s)\n",
              options.Plugin.c_str(), report.Identity.c_str(), checks.size());
  for (const TCheck* check : checks) {
    // Earlier results are shown before the next check starts, which may take a while.
    std::fflush(stdout);
    TWorkerResult result = RunInWorker(*check, input, options.Timeout);
    report.Checks.push_back({std::string(check->Name), std::move(result.Verdict), result.Seconds});
    std::fputs(CheckText(report.Checks.back(), contract.OnlyFailed).c_str(), stdout);
  }
  // The verdict is printed before the reports are written, so a report that fails does not hide
  // it. Such a failure still makes the exit status a failure, even when every check passed.
  std::fputs(VerdictText(report).c_str(), stdout);
  std::fflush(stdout);
  try {
    WriteReports(contract, report, files);
  } catch (const quarnel::cli::EOutputError& error) {
    std::fprintf(stderr, "quarnel-validate: %s\n", error.what());
    return quarnel::cli::kExitFailed;
  }
  return report.Passed() ? quarnel::cli::kExitDone : quarnel::cli::kExitFailed;
}

}  // namespace quarnel::validator::contract

// The contract level's options, taken out of the validator's command line before the rest is
// read: which checks, which findings are shown, and which report files are written.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel::validator::contract {

struct TReportFile {
  std::string Format;  // "junit" or "json"
  std::string Path;
};

struct TContractOptions {
  bool ListChecks = false;
  std::vector<std::string> Checks;  // --check NAME, in the order given; empty: the default set
  bool OnlyFailed = false;
  std::vector<TReportFile> Reports;
  // --plugin given again: further libraries loaded into one host beside the first (shared-tab).
  std::vector<std::string> OtherPlugins;
  // Whether any option of the contract level was given.
  bool Given() const {
    return ListChecks || !Checks.empty() || OnlyFailed || !Reports.empty() || !OtherPlugins.empty();
  }
};

// Takes the contract level's options out of `args` and returns them; the other arguments are
// left in `rest`, in order (the first --plugin among them; a further --plugin is one of the
// contract level's, OtherPlugins). Throws EUsageError (validator/Options.h) for a bad one: an
// unknown check, an unknown report format, a missing value.
TContractOptions TakeContractOptions(std::span<const std::string_view> args,
                                     std::vector<std::string_view>& rest);

// The usage lines of these options.
std::string ContractUsage();

}  // namespace quarnel::validator::contract

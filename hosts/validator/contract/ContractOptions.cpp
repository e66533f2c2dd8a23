#include "contract/ContractOptions.h"

#include "cli/Numbers.h"
#include "contract/Checks.h"

namespace quarnel::validator::contract {

TContractOptions TakeContractOptions(std::span<const std::string_view> args,
                                     std::vector<std::string_view>& rest) {
  TContractOptions o;
  rest.clear();
  bool plugin = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    auto value = [&]() -> std::string_view {
      if (i + 1 >= args.size())
        throw EUsageError("missing value for " + std::string(arg));
      return args[++i];
    };
    if (arg == "--list-checks") {
      o.ListChecks = true;
    } else if (arg == "--only-failed") {
      o.OnlyFailed = true;
    } else if (arg == "--check") {
      const std::string_view name = value();
      if (!FindCheck(name))
        throw EUsageError("--check names no check: " + cli::Quote(name) +
                          " (--list-checks lists them)");
      o.Checks.emplace_back(name);
    } else if (arg == "--report") {
      const std::string_view format = value();
      if (format != "junit" && format != "json")
        throw EUsageError("--report takes junit or json, not " + cli::Quote(format));
      const std::string_view path = value();
      if (path.empty())
        throw EUsageError("--report " + std::string(format) + " must name a file, not ''");
      o.Reports.push_back({std::string(format), std::string(path)});
    } else if (arg == "--plugin" && plugin) {
      const std::string_view path = value();
      if (path.empty())
        throw EUsageError("--plugin must name a plugin library, not ''");
      o.OtherPlugins.emplace_back(path);
    } else {
      plugin = plugin || arg == "--plugin";
      rest.push_back(arg);
      // A value is the other option's: a value that looks like one of ours stays with it.
      if (arg != "--in-process" && arg != "--call-backs" && arg != "--help" && arg != "-h" &&
          arg.starts_with("--") && i + 1 < args.size())
        rest.push_back(args[++i]);
    }
  }
  return o;
}

std::string ContractUsage() {
  return "the contract level (the rules every plugin on this SDK keeps; the default for a plugin "
         "that is not the Quarnel plugin):\n"
         "  --list-checks      list the checks, one a line, and exit\n"
         "  --check NAME       run this check (repeatable; default: every check, and quarnel-model "
         "only for the Quarnel plugin)\n"
         "  --only-failed      show the failed checks' findings alone\n"
         "  --report junit FILE, --report json FILE\n"
         "                     also write the results as JUnit XML or JSON (whole or not at all)\n"
         "  --plugin PATH      again: load this library too, beside the first, into one host "
         "(checks shared-tab and coexistence)\n"
         "  (--seed, --sequences and --length also set random-sequences and coexistence; --timeout "
         "is what one "
         "step "
         "of a check may take)\n";
}

}  // namespace quarnel::validator::contract

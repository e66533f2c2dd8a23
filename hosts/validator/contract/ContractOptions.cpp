/*
 * Splits the command line in one pass: the contract level's options are taken into
 * TContractOptions, everything else goes to rest in its original order for the validator's own
 * parser. What is taken is copied into strings, while rest holds views, so the arguments must
 * outlive it. A bad value ends the pass with EUsageError.
 */
#include "contract/ContractOptions.h"

#include "cli/Numbers.h"
#include "contract/Checks.h"

namespace quarnel::validator::contract {

namespace {

// The command line as it is read: the arguments, the one being read, and what is not ours.
class TArgumentReader {
 public:
  // The reader keeps a reference to rest, which must outlive it.
  TArgumentReader(std::span<const std::string_view> args, std::vector<std::string_view>& rest)
      : args_(args), rest_(rest) {}

  bool More() const { return i_ < args_.size(); }
  // Call only when More() is true; there is no check here.
  std::string_view Next() { return args_[i_++]; }
  // The value of the option just read.
  std::string_view Value(std::string_view option) {
    // Whatever comes next is the value, even if it looks like an option: --report junit
    // --only-failed names a file called --only-failed.
    if (!More())
      throw EUsageError("missing value for " + std::string(option));
    return Next();
  }
  // An option of the validator's own run, passed on with its value: a value that looks like one
  // of ours stays with it.
  void PassOn(std::string_view arg) {
    rest_.push_back(arg);
    // The four names listed take no value; any other argument starting with -- takes the next one
    // along. So in --seed --check both are passed on, and --check is not read as ours. A new
    // option without a value must be added to this list, or it would swallow the argument after
    // it.
    if (arg != "--in-process" && arg != "--call-backs" && arg != "--help" && arg != "-h" &&
        arg.starts_with("--") && More())
      rest_.push_back(Next());
  }

 private:
  std::span<const std::string_view> args_;
  std::vector<std::string_view>& rest_;
  std::size_t i_ = 0;
};

// Unknown names are refused while reading, so ChosenChecks can rely on finding each one.
void TakeCheck(TContractOptions& o, std::string_view name) {
  if (!FindCheck(name))
    throw EUsageError("--check names no check: " + cli::Quote(name) +
                      " (--list-checks lists them)");
  o.Checks.emplace_back(name);
}

// Takes two values, format and then file, and may be given more than once; the reports keep their
// order.
void TakeReport(TContractOptions& o, TArgumentReader& in) {
  const std::string_view format = in.Value("--report");
  if (format != "junit" && format != "json")
    throw EUsageError("--report takes junit or json, not " + cli::Quote(format));
  const std::string_view path = in.Value("--report");
  if (path.empty())
    throw EUsageError("--report " + std::string(format) + " must name a file, not ''");
  o.Reports.push_back({std::string(format), std::string(path)});
}

void TakeOtherPlugin(TContractOptions& o, std::string_view path) {
  if (path.empty())
    throw EUsageError("--plugin must name a plugin library, not ''");
  o.OtherPlugins.emplace_back(path);
}

}  // namespace

TContractOptions TakeContractOptions(std::span<const std::string_view> args,
                                     std::vector<std::string_view>& rest) {
  TContractOptions o;
  rest.clear();
  TArgumentReader in(args, rest);
  bool plugin = false;  // the first --plugin is the validator's own; any later one is ours
  while (in.More()) {
    const std::string_view arg = in.Next();
    if (arg == "--list-checks") {
      o.ListChecks = true;
    } else if (arg == "--only-failed") {
      o.OnlyFailed = true;
    } else if (arg == "--check") {
      TakeCheck(o, in.Value(arg));
    } else if (arg == "--report") {
      // The option reads its own two values from the reader, which is why the reader is passed and
      // not a value.
      TakeReport(o, in);
    } else if (arg == "--plugin" && plugin) {
      // With --plugin a --plugin b --plugin c, a is passed on and b and c end up in OtherPlugins.
      TakeOtherPlugin(o, in.Value(arg));
    } else {
      // The flag is set only here, after the test above, so the first --plugin still falls through
      // to PassOn.
      plugin = plugin || arg == "--plugin";
      in.PassOn(arg);
    }
  }
  return o;
}

// The defaults described here are decided in ChosenChecks; a change there has to be repeated in
// this text.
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

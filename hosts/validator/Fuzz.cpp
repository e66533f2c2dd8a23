// quarnel-validate-fuzz: the libFuzzer target. Each input is decoded as an event sequence (with
// its faults) and run, followed by an UnloadPlugin, on the plugin library through the same model
// check and audits as quarnel-validate. A violation prints its report and aborts, which libFuzzer
// records as a finding.
//
// The plugin is linked into the fuzzer, so that its code is instrumented like the rest and the
// sanitizers' runtime is the program's own. What outlives a load in the plugin's package (the
// resource form) is carried from input to input, as the model knows it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>

#include "sdk/PluginEntryPoints.h"
#include "validator/Report.h"
#include "validator/SequenceRun.h"

namespace {
std::unique_ptr<quarnel::validator::TSession> g_session;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!g_session)
    g_session = std::make_unique<quarnel::validator::TSession>(
        quarnel::validator::TEntryPoints{&RegisterUserPlugin, &LoadPlugin, &UnloadPlugin});
  const quarnel::validator::TSequence sequence = quarnel::validator::Decode(std::span(data, size));
  if (auto violation = quarnel::validator::RunSequence(*g_session, sequence)) {
    std::fprintf(stderr, "quarnel-validate-fuzz: VIOLATION: %s\n", violation->Message.c_str());
    for (const std::string& line : quarnel::validator::Report(sequence, *violation))
      std::fprintf(stderr, "  %s\n", line.c_str());
    std::fflush(stderr);
    std::abort();
  }
  return 0;
}

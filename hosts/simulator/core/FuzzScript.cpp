// quarnel-script-fuzz: the libFuzzer target of the script reader. Each input is parsed as a
// script. It either fails with EScriptError or yields events in order, within the longest run,
// that written back as script lines read back as the same events; anything else (another
// exception, a crash, a sanitizer report) is a finding.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "simulator/Script.h"

namespace {

constexpr double kDt = 0.02;

[[noreturn]] void Finding(const char* what, const std::string& detail = "") {
  std::fprintf(stderr, "quarnel-script-fuzz: %s\n%s\n", what, detail.c_str());
  std::abort();
}

using quarnel::simulator::TCommand;

bool ByKey(const quarnel::simulator::TScriptEvent& e) {
  return (e.Command == TCommand::Pause || e.Command == TCommand::Resume) && e.Key != 0;
}

bool Same(const quarnel::simulator::TScriptEvent& a, const quarnel::simulator::TScriptEvent& b) {
  return a.Step == b.Step && a.Command == b.Command && a.Key == b.Key && a.Shift == b.Shift &&
         a.Value == b.Value && a.X == b.X && a.Y == b.Y &&
         (a.Command != quarnel::simulator::TCommand::Screenshot || a.File == b.File);
}

}  // namespace

// Called by libFuzzer, and by the corpus replay of the tests (cmake/FuzzReplay.cpp).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quarnel::simulator;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  TScript script;
  try {
    script = ParseScript(text, "fuzz", kDt);
  } catch (const EScriptError&) {
    return 0;
  }
  const std::int64_t last = std::llround(kLongestRun / kDt);
  std::string written;
  std::vector<TScriptEvent> expected;
  bool roundTrip = true;
  for (std::size_t i = 0; i < script.Events.size(); ++i) {
    const TScriptEvent& e = script.Events[i];
    if (e.Step < 0 || e.Step > last)
      Finding("an event outside the longest run");
    if (i > 0 && e.Step < script.Events[i - 1].Step)
      Finding("events out of order");
    expected.push_back(e);
    if (!ByKey(e)) {
      written += FormatEvent(e, kDt) + "\n";
      continue;
    }
    // With its key's up right after it, one line. Otherwise no line reads back as it alone (a
    // key's down pauses or resumes as the state has it, not as the event says): such a script
    // is checked for bounds and order only.
    const TScriptEvent* up = i + 1 < script.Events.size() ? &script.Events[i + 1] : nullptr;
    if (up && up->Command == TCommand::KeyUp && up->Key == e.Key && up->Line == e.Line) {
      written += FormatPress(e, up->Step - e.Step, kDt) + "\n";
      expected.push_back(*up);
      ++i;
    } else {
      roundTrip = false;
    }
  }
  if (!roundTrip)
    return 0;
  TScript back;
  try {
    back = ParseScript(written, "written", kDt);
  } catch (const EScriptError& e) {
    Finding("a written script does not read back", std::string(e.what()) + "\n" + written);
  }
  if (back.Events.size() != expected.size())
    Finding("a written script reads back as other events", written);
  for (std::size_t i = 0; i < back.Events.size(); ++i)
    if (!Same(back.Events[i], expected[i]))
      Finding("a written script reads back as other events", written);
  return 0;
}

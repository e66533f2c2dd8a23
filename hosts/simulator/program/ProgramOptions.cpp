/*
 * Turns the argument list into a TProgramOptions and checks it against the script before the run
 * starts. ParseProgramOptions walks the arguments once; OutputOption and ValueOption take their
 * values through a shared callback that moves the loop on by one. A malformed argument ends the
 * process inside Usage, while the later checks throw and leave the ending to their caller. Main
 * calls RefuseSharedFiles first and then, for a headless run, RefuseEndlessPause, which uses the
 * same EndStep as the run loop, so that both agree on where the run stops.
 */
#include "ProgramOptions.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "cli/ExitStatus.h"
#include "cli/Numbers.h"
#include "cli/OutputFile.h"
#include "cli/Text.h"
#include "graphics/Plot.h"
#include "graphics/Replay.h"
#include "hostmodel/PluginLibrary.h"
#include "simulator/SimulatorKeys.h"
#include "simulator/ViewScale.h"

namespace quarnel::simulator {
namespace {

const char* const kUsage =
    "usage: quarnel-sim [options] [PLUGIN...]\n"
    "  PLUGIN...           the plugin libraries, loaded in this order, each with its own group\n"
    "                      on the shared tab (default: libQuarnelPlugin.so beside the program)\n"
    "  --headless          run without a window (the demo scenario unless --script is given)\n"
    "  --script FILE       play the timed events in FILE\n"
    "  --replay FILE       play FILE as a replay: in a window it can be paused, sped up or\n"
    "                      slowed down, stepped and seeked, and stays open at its end\n"
    "  --seconds S         end after S seconds of simulation (not at the script's end)\n"
    "  --screenshot FILE   write the last frame as PNG\n"
    "  --trace FILE        write every host call of the plugin and every event as JSON lines\n"
    "  --trace-filter LIST leave out of the trace: paint (the paint passes and their calls),\n"
    "                      inputs (the driving-input handler's deliveries), comma-separated\n"
    "  --trace-events FILE write control, driven vehicles, commands and input as a trace-event\n"
    "                      JSON file for a trace viewer\n"
    "  --telemetry FILE    write the driven vehicle's state per step as CSV\n"
    "  --telemetry-all FILE  write every vehicle's lane, position and speed per step as CSV\n"
    "  --plot FILE         plot speed, lateral offset and pedals over time (.png or .svg)\n"
    "  --record FILE       write the session as a script that --script replays\n"
    "  --seed N            traffic seed (default 1)\n"
    "  --view WxH          size of the 3-D view in pixels (default: headless 1280x960; a window\n"
    "                      of 1280x680, resizable)\n"
    "  --scale S|auto      pixels per unit of the view's logical size, which plugins draw in\n"
    "                      (default auto: the view is 960 units high, and at least 1100 wide)\n"
    "  --watch             reload a plugin library when its file is replaced (unload, unmap,\n"
    "                      map, load), the scenario going on; headless, the run keeps to the\n"
    "                      wall clock. Replace the file by renaming a new one over it\n"
    "--seed and --view win over a script's seed and view lines. Every file written is put in\n"
    "place only when it is whole; what was there before is kept otherwise.\n"
    "exit status: 0 done, 1 the plugin or a file failed, 2 bad options or script, 3 no window\n";

// Callers rely on this not returning: they go on as if the value were good, with no return or else
// of their own after the call.
[[noreturn]] void Usage(const std::string& problem) {
  std::fprintf(stderr, "quarnel-sim: %s\n%s", problem.c_str(), kUsage);
  std::exit(cli::kExitBadInput);
}

// A file named on the command line: never empty, which would name no file.
std::string FileValue(const std::string& option, std::string text) {
  if (text.empty())
    Usage(option + " must name a file, not ''");
  return text;
}

// Numbers on the command line are decimal: digits with an optional fraction, no exponent.
std::string DecimalValue(const std::string& option, std::string text) {
  // Only the exponent letter is looked for here, so 1e3 ends the program while 12.5 passes; other
  // malformed text is left to the parser the caller hands the result to.
  if (text.find_first_of("eE") != std::string::npos && text != "auto")
    Usage(option + " must be a decimal number (digits, a point and digits), not " +
          cli::Quote(text));
  return text;
}

// The options naming a file the run writes; false for another option.
bool OutputOption(const std::string& a, const std::function<std::string()>& value,
                  TProgramOptions& o) {
  // Each option is paired with the string member it fills, so the loop below needs no branch per
  // option. RefuseSharedFiles keeps its own list of the same files: an option added only here
  // would not be compared with the others.
  static constexpr std::pair<std::string_view, std::string TProgramOptions::*> kFiles[] = {
      {"--screenshot", &TProgramOptions::Screenshot},
      {"--trace", &TProgramOptions::Trace},
      {"--record", &TProgramOptions::Record},
      {"--trace-events", &TProgramOptions::TraceEvents},
      {"--telemetry", &TProgramOptions::Telemetry},
      {"--telemetry-all", &TProgramOptions::TelemetryAll},
      {"--plot", &TProgramOptions::Plot},
  };
  for (const auto& [option, file] : kFiles) {
    if (a != option)
      continue;
    // The value is asked for only once the option has matched, because value() consumes the next
    // argument; asking earlier would swallow one that belongs to another option.
    o.*file = FileValue(a, value());
    // Checked while parsing, since the plot is written only after the whole simulation has run and
    // a wrong ending would otherwise show up that late.
    if (file == &TProgramOptions::Plot && !PlotFormatKnown(o.Plot))
      Usage("--plot writes a .png or .svg file, not " + cli::Quote(o.Plot));
    return true;
  }
  return false;
}

// "WxH", each a whole number of pixels from 64 to 8192.
std::pair<int, int> ParseView(const std::string& text) {
  // The text is cut at the first x, so 1280x960 gives 1280 and 960. Without an x both numbers stay
  // empty and end in the same message as a number out of range.
  const std::size_t x = text.find('x');
  const std::optional<std::uint64_t> w =
      x == std::string::npos ? std::nullopt : cli::ReadWhole(text.substr(0, x));
  const std::optional<std::uint64_t> h =
      x == std::string::npos ? std::nullopt : cli::ReadWhole(text.substr(x + 1));
  // The upper bound also makes the casts below exact: by then both 64-bit values are at most 8192.
  if (!w || !h || *w < 64 || *h < 64 || *w > 8192 || *h > 8192)
    Usage("--view must be WIDTHxHEIGHT, each a whole number from 64 to 8192, not " +
          cli::Quote(text));
  return {static_cast<int>(*w), static_cast<int>(*h)};
}

// The options that take a number (or, for --trace-filter, a list); false for another option.
// Every number goes through the strict parser: decimal, range-checked, the option and the text
// in the message.
bool ValueOption(const std::string& a, const std::function<std::string()>& value,
                 TProgramOptions& o) {
  // The parsers report bad text by throwing, and the handlers below turn that into a usage
  // message. An option that is not handled here returns false before value() is called, so no
  // argument is lost.
  try {
    if (a == "--seconds") {
      o.Seconds = cli::ParsePositiveDecimal(DecimalValue(a, value()), "--seconds", kLongestRun);
    } else if (a == "--seed") {
      o.Seed = cli::ParseWhole(value(), "--seed", 0, UINT64_MAX);
    } else if (a == "--view") {
      // Width and Height have defaults, so a typed size equal to them could not be told from none
      // at all. ViewGiven records the difference, which later decides whether the script's view or
      // the default window size applies.
      std::tie(o.Width, o.Height) = ParseView(value());
      o.ViewGiven = true;
    } else if (a == "--scale") {
      const std::string v = DecimalValue(a, value());
      // An empty result means the text was refused. The word auto is an accepted result, and
      // leaves o.Scale empty.
      const auto scale = ParseScale(v);
      if (!scale)
        Usage("--scale must be auto or a number from 0.1 to 8, not " + cli::Quote(v));
      o.Scale = *scale;
    } else if (a == "--trace-filter") {
      o.TraceFilter = ParseTraceFilter(value());
    } else {
      return false;
    }
  } catch (const cli::ENumberError& e) {
    Usage(e.what());
  } catch (const std::invalid_argument& e) {
    // ENumberError is handled first and its message goes out as it is; here the option's name is
    // put in front.
    Usage(std::string("--trace-filter: ") + e.what());
  }
  return true;
}

}  // namespace

// Options take effect from left to right, so a repeated one overwrites its earlier value, while
// plugin names add up in the order given. The index i is shared with the value callback, which is
// why the loop body must not copy it.
TProgramOptions ParseProgramOptions(int argc, char** argv) {
  TProgramOptions o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // The next argument is taken as it stands, even when it begins with a dash: in --seed -1 the
    // text -1 reaches the number parser instead of being read as an option.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc)
        Usage(a + " needs a value");
      return argv[++i];
    };
    if (a == "--headless") {
      o.Headless = true;
    } else if (a == "--watch") {
      o.Watch = true;
    } else if (a == "--script" || a == "--replay") {
      // Both options fill the same member, so the last one wins as a whole: --replay a --script b
      // plays b with Replay false.
      o.Script = FileValue(a, value());
      o.Replay = a == "--replay";
    } else if (OutputOption(a, value, o) || ValueOption(a, value, o)) {
    } else if (a == "--help" || a == "-h") {
      // Help ends the program as soon as it is reached: a bad option before it has already been
      // refused, and anything after it is not looked at.
      std::fputs(kUsage, stdout);
      std::fputs(SimulatorKeysHelp().c_str(), stdout);
      std::fputs(ReplayKeysHelp().c_str(), stdout);
      std::exit(cli::kExitDone);
    } else if (!a.empty() && a[0] == '-') {
      // This test comes after the known options, so that whatever still starts with a dash is an
      // error and not a plugin path.
      Usage("unknown option " + cli::Quote(a));
    } else if (a.empty()) {
      Usage("PLUGIN must name a plugin library, not ''");
    } else {
      o.Plugins.push_back(a);
    }
  }
  if (o.Plugins.empty())
    o.Plugins.push_back(hostmodel::DefaultPluginPath());
  return o;
}

std::int64_t EndStep(const TProgramOptions& o, const TScript& script, bool window, double dt) {
  if (o.Seconds)
    return std::llround(*o.Seconds / dt);
  // A headless run counts even with no script named, since it then plays the built-in demo; only a
  // window without a script is left open-ended.
  if (!window || !o.Script.empty())
    return script.LastStep();
  return -1;
}

void RefuseSharedFiles(const TProgramOptions& o, const TScript& script) {
  std::vector<cli::TNamedOutput> outputs = {
      {"--trace", o.Trace},         {"--record", o.Record}, {"--screenshot", o.Screenshot},
      {"--telemetry", o.Telemetry}, {"--plot", o.Plot},     {"--trace-events", o.TraceEvents},
  };
  outputs.push_back({"--telemetry-all", o.TelemetryAll});
  for (const TScriptEvent& e : script.Events)
    if (e.Command == TCommand::Screenshot)
      outputs.push_back(
          {"the screenshot on line " + std::to_string(e.Line) + " of " + o.Script, e.File});
  cli::RefuseSharedOutputs(outputs);
  // The plugins and the script are read, so they are compared only with the outputs and not with
  // each other. A --replay file is covered by the --script entry, as both are stored in o.Script.
  std::vector<cli::TNamedOutput> inputs;
  for (const std::string& plugin : o.Plugins)
    inputs.push_back({"the plugin library", plugin});
  inputs.push_back({"--script", o.Script});
  cli::RefuseOutputsOverInputs(outputs, inputs);
}

// Only a pause before the end matters: with the end at step 500, a lasting pause at step 499
// throws and one at step 500 passes. A pause that arises only while the run is going is caught by
// NeverResumed instead.
void RefuseEndlessPause(const TProgramOptions& o, const TScript& script, double dt) {
  if (!script.PausedFromLine)
    return;
  const std::int64_t end = EndStep(o, script, false, dt);
  for (const TScriptEvent& e : script.Events)
    if (e.Line == script.PausedFromLine && e.Step < end)
      throw EScriptError(o.Script + ":" + std::to_string(e.Line) +
                         ": the simulation is paused here (at " + TimeText(TimeOf(e.Step, dt)) +
                         " s) and nothing resumes it, so the run never reaches its end at " +
                         TimeText(TimeOf(end, dt)) + " s");
}

}  // namespace quarnel::simulator

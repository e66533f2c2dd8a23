// quarnel-recorded-run [PLUGIN]: loads a plugin library into the recording host, plays a short
// session (start control, a vehicle in front taken over and driven, the overlay painted, control
// stopped, unload) and prints, step by step, every call the host saw.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "cli/ExitStatus.h"
#include "cli/Numbers.h"
#include "cli/Termination.h"
#include "hostmodel/PluginLibrary.h"
#include "recording/RecordingHost.h"

namespace {

using namespace VxPluginCore;
using quarnel::cli::TPluginCall;

// Runs one scripted session of a plugin against a recording host and turns the outcome into an
// exit status. The program settles how signals and exits are treated, takes the library's path
// from the arguments, then opens the library and hands it to a session. Each step of the session
// acts on the host and prints what was journalled meanwhile. After the unload, whatever the host
// still finds held decides between success and failure.
const char* const kUsage =
    "usage: quarnel-recorded-run [PLUGIN]\n"
    "  PLUGIN     the plugin library (default: libQuarnelPlugin.so beside the program)\n"
    "  --help     this text\n"
    "Loads the plugin into the recording host, plays a short session (control started, the\n"
    "vehicle in front taken over and driven, the key help painted, control stopped, unload) and\n"
    "prints every call the plugin made on the host, step by step.\n"
    "exit status: 0 done, nothing left held; 1 the plugin failed or left something held;\n"
    "2 bad arguments\n";

class TSession {
 public:
  explicit TSession(quarnel::hostmodel::TPluginLibrary& library) : library_(library) {}

  int Run() {
    UnicodeString name, version, vendor;
    {
      // The inner scope ends with the call, so the TPluginCall object lives only while the
      // plugin's own function runs.
      const TPluginCall call("RegisterUserPlugin");
      library_.RegisterUserPlugin(name, version, vendor);
    }
    std::printf("Plugin: %s %s by %s (%s)\n", quarnel::recording::Utf8(name).c_str(),
                quarnel::recording::Utf8(version).c_str(), quarnel::recording::Utf8(vendor).c_str(),
                library_.Path().c_str());

    Step("Load: ribbon built, host events subscribed, plugin handed over", [&] {
      const TPluginCall call("LoadPlugin");
      library_.LoadPlugin();
    });
    Vcl::TControl* button = Button();
    if (!button) {
      std::printf("The plugin placed no button in the ribbon.\n");
      return quarnel::cli::kExitFailed;
    }
    std::printf("  button: \"%s\", %s\n", quarnel::recording::Utf8(button->Caption).c_str(),
                button->Enabled ? "enabled" : "disabled");

    Step("Click: control started", [&] { host().Click(*button); });
    std::printf("  button: \"%s\"\n", quarnel::recording::Utf8(button->Caption).c_str());

    // Added outside a step: anything journalled here is dropped when the next step clears the
    // journal.
    quarnel::hostmodel::TCar& car = host().AddCar(17);
    Step("Log server reports car(17) in front: taken over", [&] {
      TLogInstanceIdInformation info;
      info.Kind = LogKindCarInFront;
      info.InstanceId = car.Id();
      host().LogServer().Log(0.1, static_cast<IVxDBObject*>(&car), info);
    });

    // The calculation changes these values in place, so the line printed after the step sets what
    // the plugin made of them beside the starting 0.4 and 0.2.
    quarnel::hostmodel::TDrivingInputs in{0.4f, 0.2f, 0, 0};
    Step("Keys held: left arrow, A, down arrow; car(17)'s inputs calculated", [&] {
      host().KeyDown(VK_LEFT);
      host().KeyDown('A');
      host().KeyDown(VK_DOWN);
      car.CalculateDrivingInputs(0.2, in);
    });
    std::printf("  accelerator 0.4 -> %g, brake 0.2 -> %g\n", double{in.Accelerator},
                double{in.Brake});

    Step("Heads-up paint: the three key help lines",
         [&] { host().PaintHUD(ViewType::vtPerspective); });

    Step("Keys released, click: control stopped", [&] {
      host().KeyUp(VK_LEFT);
      host().KeyUp('A');
      host().KeyUp(VK_DOWN);
      host().Click(*button);
    });
    std::printf("  button: \"%s\"\n", quarnel::recording::Utf8(button->Caption).c_str());

    // Fetched before the unload, while the services still list the plugin; null when it never
    // registered an object there.
    TObject* plugin =
        host().Services().Plugins().empty() ? nullptr : host().Services().Plugins()[0];
    Step("Unload", [&] {
      const TPluginCall call("UnloadPlugin");
      library_.UnloadPlugin();
    });
    // Poisoned only once the unload is over, when the object counts as freed. Calls to it that the
    // host refuses are listed among the leftovers.
    if (plugin)
      host().Poison(plugin);

    const auto leftovers = rec_.Leftovers();
    if (leftovers.empty()) {
      std::printf("\nAfter unload: nothing left held or installed in the host.\n");
      return quarnel::cli::kExitDone;
    }
    std::printf("\nAfter unload, still held:\n");
    for (const auto& l : leftovers)
      std::printf("  %s\n", l.c_str());
    return quarnel::cli::kExitFailed;
  }

 private:
  quarnel::hostmodel::THost& host() { return rec_.Host(); }

  Vcl::TControl* Button() { return rec_.HostedControl(); }

  template <class F>
  void Step(const char* title, F&& action) {
    // The order matters: a handler can be named only while it sits in a slot of the host, so
    // naming follows the action, and printing follows the naming. Clearing the journal keeps the
    // names, so a handler that this step removes still prints under the name an earlier step gave
    // it.
    rec_.ClearJournal();
    action();
    rec_.NameHandlers();
    std::printf("\n== %s\n", title);
    for (const std::string& line : rec_.Journal())
      std::printf("  %s\n", line.c_str());
  }

  quarnel::hostmodel::TPluginLibrary& library_;
  quarnel::recording::TRecordingHost rec_;
};

// The plugin library named on the command line (or the default one); nothing when the program
// is done with its arguments: the help printed, or an error with its exit status in `status`.
std::optional<std::string> PluginArgument(int argc, char** argv, int& status) {
  std::string path;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    std::string problem;
    // Arguments are taken from left to right and the first that settles the matter ends the loop:
    // `a.so --help` prints the help, while `--bad --help` reports the unknown option.
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      status = quarnel::cli::kExitDone;
      return std::nullopt;
    }
    // Must be tested first: arg[0] below needs at least one character, and an empty path would
    // later read as no library given.
    if (arg.empty())
      problem = "PLUGIN must name a plugin library, not ''";
    else if (arg[0] == '-')
      problem = "unknown option " + quarnel::cli::Quote(arg);
    else if (!path.empty())
      problem = "more than one plugin library given";
    if (!problem.empty()) {
      std::fprintf(stderr, "quarnel-recorded-run: %s\n%s", problem.c_str(), kUsage);
      status = quarnel::cli::kExitBadInput;
      return std::nullopt;
    }
    path = arg;
  }
  return path.empty() ? quarnel::hostmodel::DefaultPluginPath() : path;
}

}  // namespace

int main(int argc, char** argv) {
  // Before the plugin is mapped: a plugin that ends the process is a failure.
  quarnel::cli::EndCleanlyOnSignals();
  quarnel::cli::FailExitsFromPluginCalls("quarnel-recorded-run");
  int status = quarnel::cli::kExitDone;
  const std::optional<std::string> path = PluginArgument(argc, argv, status);
  if (!path)
    return status;
  try {
    quarnel::hostmodel::TPluginLibrary library(*path);
    // The session is a temporary, destroyed before `library` is, so its host is torn down while
    // the library object it refers to still exists.
    return TSession(library).Run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quarnel-recorded-run: %s\n", e.what());
    return quarnel::cli::kExitFailed;
  }
}

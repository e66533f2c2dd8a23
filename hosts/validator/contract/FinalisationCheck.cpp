// finalisation: a host that never calls UnloadPlugin (it unmaps the library, or its process
// exits) sees no call from the plugin while the library's modules are finalised.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "CheckSupport.h"
#include "contract/Checks.h"

namespace quarnel::validator::contract {
namespace {

// The exiting child ends here, once the modules mapped after the hook was registered (the
// plugin's) have been finalised: nothing of the validator's runs twice.
bool g_exiting = false;
void AfterFinalisation() {
  if (g_exiting)
    _exit(0);
}

// In the exiting child: every host call is written to the pipe.
class TPipeMonitor final : public quarnel::hostmodel::IHostMonitor {
 public:
  explicit TPipeMonitor(int fd) : fd_(fd) {}
  quarnel::hostmodel::TCallFailure OnCall(const quarnel::hostmodel::TCall& call) override {
    std::string line = std::string(call.Target) + "." + std::string(call.Operation.Name()) + "\n";
    [[maybe_unused]] const ssize_t written = write(fd_, line.data(), line.size());
    return quarnel::hostmodel::TCallFailure::None;
  }
  void OnDelivery(std::string_view, const quarnel::hostmodel::TCallArgs&) override {}

 private:
  int fd_;
};

std::string ReadAll(int fd) {
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

// Forks a child that leaves by exit() with the plugin loaded.
std::optional<std::string> ExitWithoutUnload(TContractHost& host) {
  std::fflush(stdout);
  std::fflush(stderr);
  int fds[2];
  if (pipe(fds) != 0)
    return std::string("no pipe for the exiting child");
  const pid_t child = fork();
  if (child < 0)
    return std::string("the exiting child could not be started");
  if (child == 0) {
    close(fds[0]);
    static TPipeMonitor monitor(fds[1]);
    host.Host().SetMonitor(&monitor);
    g_exiting = true;
    std::exit(0);
  }
  close(fds[1]);
  const std::string calls = ReadAll(fds[0]);
  close(fds[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!calls.empty())
    return "exiting without UnloadPlugin called the host: " + calls.substr(0, calls.find('\n'));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return std::string("the process did not exit cleanly without UnloadPlugin (") +
           (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                : "status " + std::to_string(WEXITSTATUS(status))) +
           ")";
  return std::nullopt;
}

}  // namespace

TVerdict CheckFinalisation(const TCheckInput& input, IProgress& progress) {
  const TOptions& options = input.Options;
  static const bool registered = std::atexit(&AfterFinalisation) == 0;
  if (!registered)
    return Fail("the exit hook could not be registered");
  progress.Step("mapping the library (its initialisers)");
  TMapping library;
  try {
    library = MapPlugin(options);
  } catch (const quarnel::hostmodel::EPluginLoadError& error) {
    return Fail(error.what());
  }
  TContractHost host;
  progress.Step("LoadPlugin and a workout");
  CallEntry("LoadPlugin", library->LoadPlugin);
  Workout(host, [](std::string_view, const TActionResult&) {});
  progress.Step("exiting without UnloadPlugin (in a child)");
  if (auto finding = ExitWithoutUnload(host))
    return Fail(*finding);
  progress.Step("unmapping the library without UnloadPlugin");
  host.Recording().ClearJournal();
  Unmap(library);
  if (!host.Recording().Entries().empty())
    return Fail("unmapping the library without UnloadPlugin called the host",
                JournalLines(host.Recording()));
  if (!host.Recording().CallsToFreedObjects().empty())
    return Fail("a call reached a freed plugin object during finalisation");
  return Pass(
      "no host call while the library is unmapped, or the process exits, without "
      "UnloadPlugin; the exiting process ends cleanly");
}

}  // namespace quarnel::validator::contract

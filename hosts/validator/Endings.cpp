#include "validator/Endings.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace quarnel::validator {

using quarnel::hostmodel::TCallFailure;

namespace {

// A child process that leaves without UnloadPlugin: exit() runs the finalisation of the modules
// mapped since the validator started (the plugin library's among them) and then this hook, which
// was registered before any of them and so runs after them all. It ends the child at once, so
// that nothing of the parent's (its sanitizers' leak check at exit included) runs twice.
bool g_exitingChild = false;
void AfterChildFinalisation() {
  if (g_exitingChild)
    _exit(0);
}
[[maybe_unused]] const bool kChildHookRegistered = std::atexit(&AfterChildFinalisation) == 0;

// In the child: every host call made during finalisation is written to the pipe.
class TFinalisationMonitor final : public quarnel::hostmodel::IHostMonitor {
 public:
  explicit TFinalisationMonitor(int fd) : fd_(fd) {}
  TCallFailure OnCall(const quarnel::hostmodel::TCall& call) override {
    std::string line = std::string(call.Target) + "." + std::string(call.Operation.Name()) + "\n";
    [[maybe_unused]] const ssize_t written = write(fd_, line.data(), line.size());
    return TCallFailure::None;
  }
  void OnDelivery(std::string_view, const quarnel::hostmodel::TCallArgs&) override {}

 private:
  int fd_;
};

// Everything written to `fd` until its other end closes.
std::string ReadAll(int fd) {
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) != 0;) {
    if (n < 0) {
      if (errno == EINTR)
        continue;
      break;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

// The host calls the child reported, one a line.
TViolation FinalisationCalls(const std::string& calls) {
  TViolation v = Violation("finalisation", "exiting without UnloadPlugin called the host");
  for (std::size_t at = 0; at < calls.size();) {
    const std::size_t end = calls.find('\n', at);
    v.Details.push_back("  " + calls.substr(at, end - at));
    at = end == std::string::npos ? calls.size() : end + 1;
  }
  return v;
}

}  // namespace

std::optional<TViolation> ExitInAChild(quarnel::hostmodel::THost& host, TStats* stats) {
  std::fflush(stdout);
  std::fflush(stderr);
  int fds[2];
  if (pipe(fds) != 0)
    return Violation("finalisation", "no pipe for the exiting child");
  const pid_t child = fork();
  if (child < 0) {
    close(fds[0]);
    close(fds[1]);
    return Violation("finalisation", "the exiting child could not be started");
  }
  if (child == 0) {
    close(fds[0]);
    static TFinalisationMonitor monitor(fds[1]);
    host.SetMonitor(&monitor);  // host interfaces, text overlay and GL alike
    g_exitingChild = true;
    std::exit(0);
  }
  close(fds[1]);
  const std::string calls = ReadAll(fds[0]);
  close(fds[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (stats)
    ++stats->Exits;
  if (!calls.empty())
    return FinalisationCalls(calls);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return Violation("finalisation",
                     "the process did not exit cleanly without UnloadPlugin (" +
                         (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                              : "status " + std::to_string(WEXITSTATUS(status))) +
                         ")");
  return std::nullopt;
}

}  // namespace quarnel::validator

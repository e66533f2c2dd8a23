#include "cli/Termination.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <vector>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include "cli/ExitStatus.h"

namespace quarnel::cli {
namespace {

// Never freed: the handlers may run while the process's static objects are being destroyed.
std::vector<std::string>& Temporaries() {
  static auto* const temporaries = new std::vector<std::string>;
  return *temporaries;
}

TSignalCleanup g_cleanup = nullptr;
std::string_view g_call;
const char* g_program = "host";
TPluginExitReport g_report = nullptr;

#if !defined(_WIN32)
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Holds the signals back while the list of temporaries changes, so that the handler never reads
// it half changed.
class THeldSignals {
 public:
  THeldSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kSignals)
      sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, &before_);
  }
  ~THeldSignals() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
  THeldSignals(const THeldSignals&) = delete;
  THeldSignals& operator=(const THeldSignals&) = delete;

 private:
  sigset_t before_{};
};

void OnSignal(int sig) {
  if (g_cleanup)
    g_cleanup();
  RemoveTemporariesNow();
  // Ended by the signal itself, as without the handler.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(sig, &fallback, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(128 + sig);
}
#else
// Windows has no signal mask (its console signals come on a thread of their own): the list is
// read as it is. Of the host programs only the recorded run, which writes no file, runs there.
class THeldSignals {
 public:
  THeldSignals() {}
  ~THeldSignals() {}
  THeldSignals(const THeldSignals&) = delete;
  THeldSignals& operator=(const THeldSignals&) = delete;
};

void OnSignal(int sig) {
  if (g_cleanup)
    g_cleanup();
  RemoveTemporariesNow();
  _exit(128 + sig);
}
#endif

void AfterExit() {
  if (g_call.empty())
    return;
  const std::string_view call = g_call;
  g_call = {};
  std::fflush(stdout);
  if (g_report) {
    g_report(call);
  } else {
    std::fprintf(stderr, "%s: the plugin ended the process during %.*s\n", g_program,
                 static_cast<int>(call.size()), call.data());
    std::fflush(stderr);
  }
  RemoveTemporariesNow();
  _exit(kExitFailed);
}

}  // namespace

void EndCleanlyOnSignals(TSignalCleanup cleanup) {
  g_cleanup = cleanup;
#if !defined(_WIN32)
  struct sigaction action {};
  action.sa_handler = &OnSignal;
  sigemptyset(&action.sa_mask);
  for (int sig : kSignals)
    sigaddset(&action.sa_mask, sig);
  for (int sig : kSignals)
    sigaction(sig, &action, nullptr);
#else
  std::signal(SIGINT, &OnSignal);
  std::signal(SIGTERM, &OnSignal);
#endif
}

void AddTemporary(const std::string& path) {
  std::string copy = path;
  const THeldSignals held;
  Temporaries().push_back(std::move(copy));
}

void RemoveTemporary(const std::string& path) {
  const THeldSignals held;
  std::vector<std::string>& list = Temporaries();
  const auto at = std::find(list.begin(), list.end(), path);
  if (at != list.end())
    list.erase(at);
}

void RemoveTemporariesNow() noexcept {
  for (const std::string& path : Temporaries()) {
#if defined(_WIN32)
    _unlink(path.c_str());
#else
    unlink(path.c_str());
#endif
  }
}

TPluginCall::TPluginCall(std::string_view call) noexcept : outer_(g_call) {
  g_call = call;
}

TPluginCall::~TPluginCall() {
  g_call = outer_;
}

std::string_view PluginCallInProgress() noexcept {
  return g_call;
}

void FailExitsFromPluginCalls(const char* program, TPluginExitReport report) {
  g_program = program;
  g_report = report;
  static const bool registered = std::atexit(&AfterExit) == 0;
  static_cast<void>(registered);
}

}  // namespace quarnel::cli

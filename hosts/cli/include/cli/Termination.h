// How a host program ends when it is told to, or when a plugin ends it.
//
// - A signal that asks the program to stop (SIGINT, SIGTERM, SIGHUP) removes every temporary
//   output still open (TOutputFile's), runs the program's own clean-up and then ends the process
//   by that same signal, so that whoever started it sees the usual status (128 + the signal's
//   number in a shell).
// - A plugin that ends the process from inside one of its calls (exit() in LoadPlugin, say) is a
//   failure: the call is named on stderr, the temporaries are removed and the status is
//   kExitFailed, never the 0 the plugin passed.
//
// The temporaries are kept in a list the signal handler reads: adding and removing one holds
// the signals back for that moment.
#pragma once

#include <string>
#include <string_view>

namespace quarnel::cli {

// Called from the signal handler, before the temporaries are removed: it may use only
// async-signal-safe functions (kill, waitpid, write).
using TSignalCleanup = void (*)();

// Installs the handlers for SIGINT, SIGTERM and SIGHUP (SIGINT and SIGTERM on Windows).
void EndCleanlyOnSignals(TSignalCleanup cleanup = nullptr);

// A temporary file that a signal or an exit from inside the plugin removes, from Add to Remove.
void AddTemporary(const std::string& path);
void RemoveTemporary(const std::string& path);

// Removes the temporaries of this process that are still on the list. Async-signal-safe.
void RemoveTemporariesNow() noexcept;

// Names the plugin call in progress from construction to destruction (nested calls restore the
// outer one). `call` must outlive the scope (a string literal or an event's name).
class TPluginCall {
 public:
  explicit TPluginCall(std::string_view call) noexcept;
  ~TPluginCall();
  TPluginCall(const TPluginCall&) = delete;
  TPluginCall& operator=(const TPluginCall&) = delete;

 private:
  std::string_view outer_;
};

// The plugin call in progress; empty when the host is running its own code.
std::string_view PluginCallInProgress() noexcept;

// How a program reports that the process is ended from inside a plugin call, instead of the
// message on stderr (a validator's worker tells its parent). Called once.
using TPluginExitReport = void (*)(std::string_view call);

// From now on, an exit() from inside a plugin call prints "PROGRAM: the plugin ended the process
// during CALL" on stderr (or calls `report`), removes the temporaries and ends the process with
// kExitFailed. Call it before the plugin library is mapped, so that it runs after every exit
// handler the library registers; called again, it changes the program's name and the report.
void FailExitsFromPluginCalls(const char* program, TPluginExitReport report = nullptr);

}  // namespace quarnel::cli

#pragma once
// An X server of its own (Xvfb, on a display it picks with -displayfd) and the simulator in a
// window on it, driven with xdotool. A window test's fixture owns one and stops it in TearDown,
// before its scratch folder goes.

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace quarnel::simulator::testing {

// Polls `ready` every 20 ms, for `limit` at most; whether it became true. What a window test
// waits for (a file written, a line printed, the program gone) comes in its own time: the short
// interval lets the test go on soon after it, not up to a tenth of a second later at each wait.
template <class Ready>
bool WaitUntil(Ready ready, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (ready())
      return true;
    if (std::chrono::steady_clock::now() >= end)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

class TXWindow {
 public:
  TXWindow() = default;
  TXWindow(const TXWindow&) = delete;
  TXWindow& operator=(const TXWindow&) = delete;
  ~TXWindow() { Stop(); }

  // Whether Xvfb and xdotool are installed.
  static bool Available() {
    return std::system("command -v Xvfb >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1") ==
           0;
  }

  // Starts the X server (one 3840x2400 screen, no TCP); it writes its display number into
  // displayFile. False when it gave none within 10 s.
  bool StartServer(const std::filesystem::path& displayFile) {
    using namespace std::chrono_literals;
    server_ = Spawn("Xvfb -displayfd 3 -screen 0 3840x2400x24 -nolisten tcp 3>'" +
                    displayFile.string() + "' >/dev/null 2>&1 & echo $!");
    return WaitUntil(
        [&] {
          std::ifstream in(displayFile);
          std::stringstream d;
          d << in.rdbuf();
          const std::string text = d.str();
          if (!text.empty() && text.back() == '\n')
            display_ = ":" + text.substr(0, text.size() - 1);
          return !display_.empty();
        },
        10s);
  }

  // Starts `program args` in a window, its output and errors into the files, and waits for the
  // window. False when no window came.
  bool StartProgram(const std::string& program, const std::string& args,
                    const std::filesystem::path& out, const std::filesystem::path& err) {
    // Leaks are checked by the headless runs: in a window the leak checker's thread tracer cannot
    // always stop the GL driver's threads at exit (it fails with "Tracer caught signal 11").
    sim_ = Spawn("ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:detect_leaks=0\" DISPLAY=" + display_ + " '" +
                 program + "' " + args + " >'" + out.string() + "' 2>'" + err.string() +
                 "' & echo $!");
    if (sim_ <= 0)
      return false;
    window_ = Xdo("search --sync --name '^quarnel-sim'");
    window_ = window_.substr(0, window_.find('\n'));
    if (window_.empty())
      return false;
    // Ready once the plugin is loaded and the window set up (the program says "video: ..."), so
    // that what a test does next is not undone by the window's own start-up.
    using namespace std::chrono_literals;
    WaitUntil([&] { return !Running() || Says(out, "video: "); }, 30s);
    return true;
  }

  // Runs xdotool on this display (30 s at most) and returns what it printed.
  std::string Xdo(const std::string& args) const {
    FILE* pipe = ::popen(("DISPLAY=" + display_ + " timeout 30 xdotool " + args).c_str(), "r");
    std::string out;
    char buffer[256];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe))
      out += buffer;
    if (pipe)
      ::pclose(pipe);
    return out;
  }

  // Whether the program started in the window still runs.
  bool Running() const { return sim_ > 0 && std::filesystem::exists(ProcPath(sim_)); }

  // Waits up to 30 s for the program to end; true when it did.
  bool WaitForEnd() const {
    using namespace std::chrono_literals;
    return WaitUntil([&] { return !Running(); }, 30s);
  }

  // Ends the program and the server, if they still run.
  void Stop() {
    if (Running())
      ::kill(sim_, SIGTERM);
    if (server_ > 0)
      ::kill(server_, SIGTERM);
    sim_ = server_ = -1;
  }

  const std::string& Display() const { return display_; }
  const std::string& Window() const { return window_; }

 private:
  static bool Says(const std::filesystem::path& file, const std::string& text) {
    std::ifstream in(file);
    std::stringstream all;
    all << in.rdbuf();
    return all.str().find(text) != std::string::npos;
  }
  static std::string ProcPath(int pid) { return "/proc/" + std::to_string(pid); }
  // Runs a shell command that starts a process in the background and prints its id.
  static int Spawn(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    int pid = -1;
    if (pipe) {
      if (std::fscanf(pipe, "%d", &pid) != 1)
        pid = -1;
      ::pclose(pipe);
    }
    return pid;
  }

  std::string display_, window_;
  int server_ = -1, sim_ = -1;
};

}  // namespace quarnel::simulator::testing

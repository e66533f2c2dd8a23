#include "contract/Worker.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>

namespace quarnel::validator::contract {
namespace {

using TClock = std::chrono::steady_clock;

// Writes every line whole (a line a write): the validator reads them as they come.
void WriteLine(int fd, std::string line) {
  line += '\n';
  for (std::size_t at = 0; at < line.size();) {
    const ssize_t n = write(fd, line.data() + at, line.size() - at);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return;
    at += static_cast<std::size_t>(n);
  }
}

// One line of text: line breaks inside become spaces.
std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r')
      c = ' ';
  return text;
}

class TPipeProgress final : public IProgress {
 public:
  explicit TPipeProgress(int fd) : fd_(fd) {}
  void Step(std::string_view what) override {
    WriteLine(fd_, "step " + OneLine(std::string(what)));
  }

 private:
  int fd_;
};

[[noreturn]] void RunWorker(const TCheck& check, const TCheckInput& input, int fd) {
  // The worker dies with the validator, and whatever the plugin starts in it with the worker.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  setpgid(0, 0);
  TPipeProgress progress(fd);
  TVerdict verdict;
  try {
    verdict = check.Run(input, progress);
  } catch (const std::exception& error) {
    verdict = Fail(std::string("the check stopped: ") + error.what());
  }
  WriteLine(fd, (verdict.Passed ? "pass " : "fail ") + OneLine(verdict.Line));
  for (const std::string& line : verdict.Details)
    WriteLine(fd, "detail " + OneLine(line));
  WriteLine(fd, "end");
  std::fflush(stdout);
  std::fflush(stderr);
  // Nothing of the validator's (its sanitizers' leak check at exit included) runs in the worker.
  _exit(0);
}

// What the validator reads from a worker, line by line.
struct TWorkerLines {
  std::string LastStep = "starting";
  TVerdict Verdict;
  bool Ended = false;  // the whole verdict came

  void Take(std::string_view line) {
    auto rest = [&](std::size_t n) { return std::string(line.substr(std::min(n, line.size()))); };
    if (line.starts_with("step "))
      LastStep = rest(5);
    else if (line.starts_with("pass ") || line.starts_with("fail ")) {
      Verdict.Passed = line.starts_with("pass ");
      Verdict.Line = rest(5);
    } else if (line.starts_with("detail "))
      Verdict.Details.push_back(rest(7));
    else if (line == "end")
      Ended = true;
  }
};

std::string StatusText(int status) {
  if (WIFSIGNALED(status))
    return "signal " + std::to_string(WTERMSIG(status));
  return "exit status " + std::to_string(WEXITSTATUS(status));
}

// Reads the worker's lines until its pipe ends; false when a step took longer than the limit.
bool ReadLines(int fd, std::uint32_t timeoutSeconds, TWorkerLines& lines) {
  std::string pending;
  auto deadline = TClock::now() + std::chrono::seconds(timeoutSeconds);
  char buffer[4096];
  for (;;) {
    int wait = -1;
    if (timeoutSeconds != 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now());
      if (left.count() <= 0)
        return false;
      wait = static_cast<int>(left.count());
    }
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, wait);
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready == 0)
      return false;
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return true;
    pending.append(buffer, static_cast<std::size_t>(n));
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
      lines.Take(std::string_view(pending).substr(0, end));
      pending.erase(0, end + 1);
      deadline = TClock::now() + std::chrono::seconds(timeoutSeconds);
    }
    // Whatever the plugin started may still hold the pipe: the verdict's end is the end.
    if (lines.Ended)
      return true;
  }
}

int Reap(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace

TWorkerResult RunInWorker(const TCheck& check, const TCheckInput& input,
                          std::uint32_t timeoutSeconds) {
  const auto started = TClock::now();
  auto seconds = [&] { return std::chrono::duration<double>(TClock::now() - started).count(); };
  std::fflush(stdout);
  std::fflush(stderr);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0)
    return {Fail("no pipe for the worker"), 0};
  const pid_t child = fork();
  if (child < 0) {
    close(fds[0]);
    close(fds[1]);
    return {Fail("the worker could not be started"), 0};
  }
  if (child == 0) {
    close(fds[0]);
    RunWorker(check, input, fds[1]);
  }
  close(fds[1]);
  TWorkerLines lines;
  const bool finished = ReadLines(fds[0], check.OwnTimeLimits ? 0 : timeoutSeconds, lines);
  close(fds[0]);
  if (!finished) {
    kill(-child, SIGKILL);
    kill(child, SIGKILL);
    Reap(child);
    return {Fail("HANG: " + lines.LastStep + " took longer than " + std::to_string(timeoutSeconds) +
                 " s (the worker was stopped)"),
            seconds()};
  }
  const int status = Reap(child);
  kill(-child, SIGKILL);  // whatever the plugin started in the worker's group
  if (!lines.Ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return {Fail("CRASH: the worker died (" + StatusText(status) + ") during " + lines.LastStep),
            seconds()};
  return {lines.Verdict, seconds()};
}

}  // namespace quarnel::validator::contract

#include "simulator/Script.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "hostmodel/Numbers.h"
#include "simulator/Keys.h"
#include "simulator/Trace.h"

namespace quarnel::simulator {
namespace {

std::vector<std::string> Words(std::string_view line) {
  std::vector<std::string> words;
  std::istringstream in{std::string(line)};
  std::string w;
  while (in >> w) {
    if (w[0] == '#')
      break;
    words.push_back(w);
  }
  return words;
}

using hostmodel::Quote;

std::string Seconds(double seconds) {
  return hostmodel::FormatBound(seconds) + " s";
}

const char* CommandName(TCommand c) {
  switch (c) {
    case TCommand::KeyDown:
      return "keydown";
    case TCommand::KeyUp:
      return "keyup";
    case TCommand::Click:
      return "click";
    case TCommand::Mouse:
      return "mouse";
    case TCommand::FocusLost:
      return "focuslost";
    case TCommand::Pause:
      return "pause";
    case TCommand::Resume:
      return "resume";
    case TCommand::Speed:
      return "speed";
    case TCommand::Screenshot:
      return "screenshot";
    case TCommand::Resize:
      return "resize";
    case TCommand::End:
      return "end";
  }
  return "?";
}

}  // namespace

std::int64_t TScript::LastStep() const {
  std::int64_t last = 0;
  for (const TScriptEvent& e : Events)
    last = std::max(last, e.Step);
  return last;
}

// NOLINTNEXTLINE(readability-function-cognitive-complexity): over the bound, to be split.
TScript ParseScript(std::string_view text, const std::string& name, double dt) {
  TScript script;
  int lineNumber = 0;
  bool timed = false;
  double lastTime = 0;
  std::size_t start = 0;
  // A UTF-8 byte-order mark is not part of the first line.
  if (text.starts_with("\xEF\xBB\xBF"))
    start = 3;
  if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF"))
    throw EScriptError(name + ":1: the script is UTF-16 text; scripts are UTF-8 or ASCII");
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos)
      end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++lineNumber;
    const std::vector<std::string> w = Words(line);
    if (w.empty())
      continue;
    auto fail = [&](const std::string& what) -> EScriptError {
      std::string message = name;
      message.append(":").append(std::to_string(lineNumber)).append(": ").append(what);
      return EScriptError(message);
    };
    auto expect = [&](std::size_t count, const char* usage) {
      if (w.size() != count)
        throw fail(std::string("expected ") + usage);
    };
    if (w[0] == "seed" || w[0] == "view") {
      if (timed)
        throw fail("'" + w[0] + "' must come before the first timed line");
      if (w[0] == "seed") {
        expect(2, "'seed NUMBER'");
        const std::optional<std::uint64_t> seed = hostmodel::ReadWhole(w[1]);
        if (!seed)
          throw fail("the seed " + Quote(w[1]) +
                     " is not a whole number from 0 to 18446744073709551615");
        script.Seed = *seed;
      } else {
        expect(3, "'view WIDTH HEIGHT'");
        const std::optional<std::uint64_t> a = hostmodel::ReadWhole(w[1]);
        const std::optional<std::uint64_t> b = hostmodel::ReadWhole(w[2]);
        if (!a || !b || *a < 64 || *b < 64 || *a > 8192 || *b > 8192)
          throw fail("the view size must be two whole numbers from 64 to 8192, not " + Quote(w[1]) +
                     " " + Quote(w[2]));
        script.View = {static_cast<int>(*a), static_cast<int>(*b)};
      }
      continue;
    }
    const std::optional<double> read = hostmodel::ReadDecimal(w[0]);
    if (!read)
      throw fail("expected a time in seconds or a header line, got " + Quote(w[0]));
    const double time = *read;
    if (time > kLongestRun)
      throw fail("the time " + Quote(w[0]) + " is past the longest run a script can have, " +
                 Seconds(kLongestRun));
    if (time < lastTime)
      throw fail("the time " + Quote(w[0]) + " is earlier than the line before");
    lastTime = time;
    timed = true;
    if (w.size() < 2)
      throw fail("a command is missing after the time");
    TScriptEvent e;
    e.Step = std::llround(time / dt);
    e.File = name;
    e.Line = lineNumber;
    const std::string& command = w[1];
    auto key = [&](const std::string& word) {
      auto code = KeyFromName(word);
      if (!code)
        throw fail("unknown key " + Quote(word));
      return *code;
    };
    auto shift = [&](std::size_t at) -> std::uint16_t {
      if (w.size() <= at)
        return 0;
      const std::optional<std::uint64_t> s = hostmodel::ReadWhole(w[at]);
      if (!s || *s > 0x7FF)
        throw fail("the shift state " + Quote(w[at]) +
                   " is not a set of modifier flags (0 to 2047)");
      return static_cast<std::uint16_t>(*s);
    };
    if (command == "keydown" || command == "keyup") {
      if (w.size() != 3 && w.size() != 4)
        throw fail("expected '" + command + " KEY [SHIFT]'");
      e.Command = command == "keydown" ? TCommand::KeyDown : TCommand::KeyUp;
      e.Key = key(w[2]);
      e.Shift = shift(3);
      script.Events.push_back(e);
    } else if (command == "key") {
      expect(4, "'key KEY SECONDS'");
      const std::optional<double> hold = hostmodel::ReadDecimal(w[3]);
      if (!hold || !(*hold > 0))
        throw fail("the hold time " + Quote(w[3]) + " is not a positive number");
      if (*hold > kLongestRun - time)
        throw fail("the hold time " + Quote(w[3]) + " releases the key past the longest run " +
                   "a script can have, " + Seconds(kLongestRun));
      e.Command = TCommand::KeyDown;
      e.Key = key(w[2]);
      script.Events.push_back(e);
      e.Command = TCommand::KeyUp;
      e.Step = std::llround((time + *hold) / dt);
      script.Events.push_back(e);
    } else if ((command == "pause" || command == "resume") && w.size() > 2) {
      if (w.size() > 4)
        throw fail("expected '" + command + " [KEY [SECONDS]]'");
      double hold = 0;
      if (w.size() == 4) {
        const std::optional<double> held = hostmodel::ReadDecimal(w[3]);
        if (!held)
          throw fail("the hold time " + Quote(w[3]) + " is not a number of seconds");
        if (*held > kLongestRun - time)
          throw fail("the hold time " + Quote(w[3]) + " releases the key past the longest run " +
                     "a script can have, " + Seconds(kLongestRun));
        hold = *held;
      }
      e.Command = command == "pause" ? TCommand::Pause : TCommand::Resume;
      e.Key = key(w[2]);
      script.Events.push_back(e);
      e.Command = TCommand::KeyUp;
      e.Step = std::llround((time + hold) / dt);
      script.Events.push_back(e);
    } else if (command == "resize") {
      expect(4, "'resize WIDTH HEIGHT'");
      const std::optional<std::uint64_t> x = hostmodel::ReadWhole(w[2]);
      const std::optional<std::uint64_t> y = hostmodel::ReadWhole(w[3]);
      if (!x || !y || *x < 64 || *y < 64 || *x > 8192 || *y > 8192)
        throw fail("the view size must be two whole numbers from 64 to 8192, not " + Quote(w[2]) +
                   " " + Quote(w[3]));
      e.Command = TCommand::Resize;
      e.X = static_cast<int>(*x);
      e.Y = static_cast<int>(*y);
      script.Events.push_back(e);
    } else if (command == "click" || command == "pause" || command == "resume" ||
               command == "end" || command == "focuslost") {
      expect(2, ("'" + command + "' with nothing after it").c_str());
      e.Command = command == "click"       ? TCommand::Click
                  : command == "focuslost" ? TCommand::FocusLost
                  : command == "pause"     ? TCommand::Pause
                  : command == "resume"    ? TCommand::Resume
                                           : TCommand::End;
      script.Events.push_back(e);
    } else if (command == "mouse") {
      expect(4, "'mouse X Y'");
      const std::optional<std::uint64_t> x = hostmodel::ReadWhole(w[2]);
      const std::optional<std::uint64_t> y = hostmodel::ReadWhole(w[3]);
      if (!x || !y || *x > 65535 || *y > 65535)
        throw fail("the mouse position must be two whole numbers of pixels (0 to 65535), not " +
                   Quote(w[2]) + " " + Quote(w[3]));
      e.Command = TCommand::Mouse;
      e.X = static_cast<int>(*x);
      e.Y = static_cast<int>(*y);
      script.Events.push_back(e);
    } else if (command == "speed") {
      expect(3, "'speed KMH'");
      const std::optional<double> speed = hostmodel::ReadDecimal(w[2]);
      if (!speed || *speed > 180)
        throw fail("the speed " + Quote(w[2]) + " is not a number of km/h from 0 to 180");
      e.Value = *speed;
      e.Command = TCommand::Speed;
      script.Events.push_back(e);
    } else if (command == "screenshot") {
      expect(3, "'screenshot FILE.png'");
      e.Command = TCommand::Screenshot;
      e.File = w[2];
      script.Events.push_back(e);
    } else {
      throw fail("unknown command " + Quote(command));
    }
  }
  std::stable_sort(script.Events.begin(), script.Events.end(),
                   [](const TScriptEvent& a, const TScriptEvent& b) { return a.Step < b.Step; });
  // Time stands still while paused. A `pause` pauses, a `resume` resumes, and a key-down of the
  // pause key does whichever the simulator's own key does at that moment.
  int pausedBy = 0;
  std::int64_t pausedAt = 0;
  for (const TScriptEvent& e : script.Events) {
    if (pausedBy && e.Step != pausedAt)
      throw EScriptError(e.File + ":" + std::to_string(e.Line) +
                         ": never reached: the simulation is paused since line " +
                         std::to_string(pausedBy) + " (at " +
                         Seconds(static_cast<double>(pausedAt) * dt) +
                         ") and its time stands still until a resume at that time");
    const bool pauseKey = e.Command == TCommand::KeyDown && e.Key == kPauseKey;
    if (e.Command == TCommand::Pause || (pauseKey && !pausedBy)) {
      if (!pausedBy)
        pausedBy = e.Line;
      pausedAt = e.Step;
    } else if (e.Command == TCommand::Resume || pauseKey) {
      pausedBy = 0;
    }
  }
  script.PausedFromLine = pausedBy;
  for (TScriptEvent& e : script.Events)
    if (e.Command != TCommand::Screenshot)
      e.File = name;
  return script;
}

TScript LoadScript(const std::string& path, double dt) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (!fs::exists(status))
    throw EScriptError(
        path + ": cannot read the script: " +
        (status.type() == fs::file_type::not_found || !ec ? "no such file" : ec.message()));
  if (fs::is_directory(status))
    throw EScriptError(path + ": is a directory, not a script");
  if (!fs::is_regular_file(status))
    throw EScriptError(path + ": is not a regular file, so not a script");
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw EScriptError(path + ": cannot read the script");
  // Read up to one byte more than a script may have, so that nothing grows without bound.
  std::string text;
  char buffer[1 << 16];
  while (text.size() <= kLargestScript && in.read(buffer, sizeof buffer).gcount() > 0)
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
  if (in.bad())
    throw EScriptError(path + ": cannot read the script");
  if (text.size() > kLargestScript)
    throw EScriptError(path + ": the script is larger than " +
                       std::to_string(kLargestScript >> 20) + " MiB, the most a script may have");
  return ParseScript(text, path, dt);
}

std::string FormatEvent(const TScriptEvent& e, double dt) {
  std::string line = TimeText(static_cast<double>(e.Step) * dt) + " " + CommandName(e.Command);
  switch (e.Command) {
    case TCommand::Pause:
    case TCommand::Resume:
      if (e.Key)
        line += " " + KeyName(e.Key);
      break;
    case TCommand::Resize:
      line += " " + std::to_string(e.X) + " " + std::to_string(e.Y);
      break;
    case TCommand::KeyDown:
    case TCommand::KeyUp:
      line += " " + KeyName(e.Key);
      if (e.Shift)
        line += " " + std::to_string(e.Shift);
      break;
    case TCommand::Mouse:
      line += " " + std::to_string(e.X) + " " + std::to_string(e.Y);
      break;
    case TCommand::Speed:
      line += " " + NumberText(e.Value);
      break;
    case TCommand::Screenshot:
      line += " " + e.File;
      break;
    default:
      break;
  }
  return line;
}

std::string FormatPress(const TScriptEvent& down, std::int64_t holdSteps, double dt) {
  const std::string hold = TimeText(static_cast<double>(holdSteps) * dt);
  if (down.Command == TCommand::KeyDown)
    return TimeText(static_cast<double>(down.Step) * dt) + " key " + KeyName(down.Key) + " " + hold;
  std::string line = FormatEvent(down, dt);
  if (holdSteps > 0)
    line += " " + hold;
  return line;
}

TRecorder::TRecorder(const std::string& path, double dt)
    : file_(std::fopen(path.c_str(), "w")), dt_(dt) {
  if (!file_)
    throw EScriptError(path + ": cannot write the recording");
}

TRecorder::~TRecorder() {
  std::fclose(file_);
}

void TRecorder::Header(std::uint64_t seed, int viewWidth, int viewHeight) {
  std::fprintf(file_, "# recorded session\nseed %llu\nview %d %d\n",
               static_cast<unsigned long long>(seed), viewWidth, viewHeight);
  std::fflush(file_);
}

void TRecorder::Write(const TScriptEvent& event) {
  std::fprintf(file_, "%s\n", FormatEvent(event, dt_).c_str());
  std::fflush(file_);
}

}  // namespace quarnel::simulator

/*
 * Reads scripts of timed input into a list of events, and writes events back in the same line
 * format so that a recorded session can be replayed. ParseScript turns each line into one or two
 * events, sorts them by simulation step and then checks the order around pauses. FormatEvent and
 * FormatPress do the reverse, and TRecorder puts FormatEvent's lines into a file. Times are
 * seconds in the text and whole steps in the events, so reading and writing must use the same dt.
 * Bad input and files that cannot be opened are reported by throwing EScriptError.
 */
#include "simulator/Script.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>

#include "simulator/Keys.h"
#include "simulator/Trace.h"

namespace quarnel::simulator {
namespace {

// A '#' opens a comment only at the start of a word, so "shot#1.png" stays whole. A carriage
// return counts as blank, which lets files with Windows line ends pass.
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

// The whole word must be a number, so "5s" fails. The finite check is needed because from_chars
// also accepts "inf" and "nan".
bool Number(const std::string& text, double& out) {
  const char* end = text.data() + text.size();
  auto [at, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && at == end && std::isfinite(out);
}

bool Integer(const std::string& text, long long& out) {
  const char* end = text.data() + text.size();
  auto [at, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && at == end;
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

// Releases made by a hold time count too, so the last step can lie after the last line's time.
// With no events it is 0.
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
  // The "<=" lets a last line without a newline through. After a final newline it adds one empty
  // pass, which is skipped.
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
    // Builds the error instead of throwing it, so that each use reads as a throw and visibly ends
    // the path.
    auto fail = [&](const std::string& what) -> EScriptError {
      std::string message = name;
      message.append(":").append(std::to_string(lineNumber)).append(": ").append(what);
      return EScriptError(message);
    };
    // The count includes the time or header word itself: "1.5 mouse 10 20" has 4.
    auto expect = [&](std::size_t count, const char* usage) {
      if (w.size() != count)
        throw fail(std::string("expected ") + usage);
    };
    // Header lines may come in either order, and a repeated one replaces the earlier value.
    if (w[0] == "seed" || w[0] == "view") {
      if (timed)
        throw fail("'" + w[0] + "' must come before the first timed line");
      long long a = 0, b = 0;
      if (w[0] == "seed") {
        expect(2, "'seed NUMBER'");
        if (!Integer(w[1], a) || a < 0)
          throw fail("the seed '" + w[1] + "' is not a number");
        script.Seed = static_cast<std::uint64_t>(a);
      } else {
        expect(3, "'view WIDTH HEIGHT'");
        if (!Integer(w[1], a) || !Integer(w[2], b) || a < 64 || b < 64 || a > 8192 || b > 8192)
          throw fail("the view size must be two whole numbers from 64 to 8192");
        script.View = {static_cast<int>(a), static_cast<int>(b)};
      }
      continue;
    }
    double time = 0;
    if (!Number(w[0], time) || time < 0)
      throw fail("expected a time in seconds or a header line, got '" + w[0] + "'");
    // Equal times are allowed; such events keep the order of their lines.
    if (time < lastTime)
      throw fail("the time " + w[0] + " is earlier than the line before");
    lastTime = time;
    timed = true;
    if (w.size() < 2)
      throw fail("a command is missing after the time");
    TScriptEvent e;
    // Rounds to the nearest step: with dt 0.01, 1.234 s becomes step 123. Times closer together
    // than a step can fall on the same one.
    e.Step = std::llround(time / dt);
    e.File = name;
    e.Line = lineNumber;
    const std::string& command = w[1];
    auto key = [&](const std::string& word) {
      auto code = KeyFromName(word);
      if (!code)
        throw fail("unknown key '" + word + "'");
      return *code;
    };
    // A missing shift word means no modifiers. The index is checked first, so callers need not
    // count the words.
    auto shift = [&](std::size_t at) -> std::uint16_t {
      if (w.size() <= at)
        return 0;
      long long s = 0;
      if (!Integer(w[at], s) || s < 0 || s > 0x7FF)
        throw fail("the shift state '" + w[at] + "' is not a set of modifier flags (0 to 2047)");
      return static_cast<std::uint16_t>(s);
    };
    if (command == "keydown" || command == "keyup") {
      if (w.size() != 3 && w.size() != 4)
        throw fail("expected '" + command + " KEY [SHIFT]'");
      e.Command = command == "keydown" ? TCommand::KeyDown : TCommand::KeyUp;
      e.Key = key(w[2]);
      e.Shift = shift(3);
      script.Events.push_back(e);
    } else if (command == "key") {
      // Becomes two events. With dt 0.01, "1 key A 0.5" presses at step 100 and releases at step
      // 150.
      expect(4, "'key KEY SECONDS'");
      double hold = 0;
      if (!Number(w[3], hold) || hold <= 0)
        throw fail("the hold time '" + w[3] + "' is not a positive number");
      e.Command = TCommand::KeyDown;
      e.Key = key(w[2]);
      script.Events.push_back(e);
      e.Command = TCommand::KeyUp;
      // The sum is rounded, not the hold alone, so rounding errors do not add up.
      e.Step = std::llround((time + hold) / dt);
      script.Events.push_back(e);
    } else if ((command == "pause" || command == "resume") && w.size() > 2) {
      // Takes only the forms that name a key; a bare pause or resume falls through to the branch
      // for commands without arguments. Without SECONDS the key is released on the same step,
      // which also suits a pause, where time may not advance.
      if (w.size() > 4)
        throw fail("expected '" + command + " [KEY [SECONDS]]'");
      double hold = 0;
      if (w.size() == 4 && (!Number(w[3], hold) || hold < 0))
        throw fail("the hold time '" + w[3] + "' is not a number of seconds");
      e.Command = command == "pause" ? TCommand::Pause : TCommand::Resume;
      e.Key = key(w[2]);
      script.Events.push_back(e);
      e.Command = TCommand::KeyUp;
      e.Step = std::llround((time + hold) / dt);
      script.Events.push_back(e);
    } else if (command == "resize") {
      expect(4, "'resize WIDTH HEIGHT'");
      long long x = 0, y = 0;
      if (!Integer(w[2], x) || !Integer(w[3], y) || x < 64 || y < 64 || x > 8192 || y > 8192)
        throw fail("the view size must be two whole numbers from 64 to 8192");
      e.Command = TCommand::Resize;
      e.X = static_cast<int>(x);
      e.Y = static_cast<int>(y);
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
      long long x = 0, y = 0;
      if (!Integer(w[2], x) || !Integer(w[3], y) || x < 0 || y < 0 || x > 65535 || y > 65535)
        throw fail("the mouse position must be two whole numbers of pixels");
      e.Command = TCommand::Mouse;
      e.X = static_cast<int>(x);
      e.Y = static_cast<int>(y);
      script.Events.push_back(e);
    } else if (command == "speed") {
      expect(3, "'speed KMH'");
      if (!Number(w[2], e.Value) || e.Value < 0 || e.Value > 180)
        throw fail("the speed '" + w[2] + "' is not a number of km/h from 0 to 180");
      e.Command = TCommand::Speed;
      script.Events.push_back(e);
    } else if (command == "screenshot") {
      // The file name is one word, so a path with blanks fails the count.
      expect(3, "'screenshot FILE.png'");
      e.Command = TCommand::Screenshot;
      e.File = w[2];
      script.Events.push_back(e);
    } else {
      throw fail("unknown command '" + command + "'");
    }
  }
  // Releases were added right after their presses and may belong after later lines, so sorting is
  // needed. It must be stable: a press and release that round to the same step would otherwise be
  // free to swap.
  std::stable_sort(script.Events.begin(), script.Events.end(),
                   [](const TScriptEvent& a, const TScriptEvent& b) { return a.Step < b.Step; });
  // Time stands still while paused.
  bool paused = false;
  std::int64_t pausedAt = 0;
  // Runs after sorting, since it depends on the final order. If a pause falls on step 200, each
  // event up to and including the resume must be on step 200 as well.
  for (const TScriptEvent& e : script.Events) {
    if (paused && e.Step != pausedAt)
      throw EScriptError(e.File + ":" + std::to_string(e.Line) +
                         ": the simulation is paused here, so the time must stay at the pause's");
    if (e.Command == TCommand::Pause) {
      paused = true;
      pausedAt = e.Step;
    }
    if (e.Command == TCommand::Resume)
      paused = false;
  }
  for (TScriptEvent& e : script.Events)
    if (e.Command != TCommand::Screenshot)
      e.File = name;
  return script;
}

// The path doubles as the script's name, so parse errors start with it.
TScript LoadScript(const std::string& path, double dt) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw EScriptError(path + ": cannot read the script");
  std::ostringstream text;
  text << in.rdbuf();
  return ParseScript(text.str(), path, dt);
}

// Writes the form ParseScript reads. Key names come from KeyName, whose spellings KeyFromName
// accepts.
std::string FormatEvent(const TScriptEvent& e, double dt) {
  std::string line = TimeText(static_cast<double>(e.Step) * dt) + " " + CommandName(e.Command);
  switch (e.Command) {
    case TCommand::Pause:
    case TCommand::Resume:
      // Key 0 means that no key was involved, which gives the bare command.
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

// Joins a press and its release into one line. With dt 0.01, a hold of 50 steps is written as half
// a second. For a pause or resume a zero hold is left out, which ParseScript takes as zero.
std::string FormatPress(const TScriptEvent& down, std::int64_t holdSteps, double dt) {
  const std::string hold = TimeText(static_cast<double>(holdSteps) * dt);
  if (down.Command == TCommand::KeyDown)
    return TimeText(static_cast<double>(down.Step) * dt) + " key " + KeyName(down.Key) + " " + hold;
  std::string line = FormatEvent(down, dt);
  if (holdSteps > 0)
    line += " " + hold;
  return line;
}

// Opening empties an existing file. If it fails, the constructor throws and the destructor does
// not run, so fclose is not given a null file.
TRecorder::TRecorder(const std::string& path, double dt)
    : file_(std::fopen(path.c_str(), "w")), dt_(dt) {
  if (!file_)
    throw EScriptError(path + ": cannot write the recording");
}

TRecorder::~TRecorder() {
  std::fclose(file_);
}

// Must be called before the first Write, because ParseScript rejects seed and view after a timed
// line.
void TRecorder::Header(std::uint64_t seed, int viewWidth, int viewHeight) {
  std::fprintf(file_, "# recorded session\nseed %llu\nview %d %d\n",
               static_cast<unsigned long long>(seed), viewWidth, viewHeight);
  std::fflush(file_);
}

void TRecorder::Write(const TScriptEvent& event) {
  std::fprintf(file_, "%s\n", FormatEvent(event, dt_).c_str());
  // Flushed after each event, so a session that ends abruptly still leaves its lines so far.
  std::fflush(file_);
}

}  // namespace quarnel::simulator

/*
 * Turns script text into events placed on simulation steps, and events back into script text.
 * LoadScript checks the file, reads it up to a size limit and hands the text to ParseScript, which
 * splits it into lines and words. Header lines set the seed and view, and timed lines append one
 * or two events each. The events are then sorted by step and checked for any that a pause would
 * keep from being reached. The first error ends the reading with an EScriptError.
 */
#include "simulator/Script.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <tuple>
#include <utility>

#include "cli/Numbers.h"
#include "simulator/KeyNames.h"
#include "simulator/Trace.h"

namespace quarnel::simulator {
namespace {

// Splitting at white space also removes the carriage return of a CRLF line end. A # starts a
// comment only at the beginning of a word: "click # now" gives "click", while "a#b" stays one
// word.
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

using cli::Quote;

std::string Seconds(double seconds) {
  return cli::FormatBound(seconds) + " s";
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

// Gives 0 for a script without events, and does not rely on their order.
std::int64_t TScript::LastStep() const {
  std::int64_t last = 0;
  for (const TScriptEvent& e : Events)
    last = std::max(last, e.Step);
  return last;
}

namespace {

// One line of a script as it is read: its words, and the errors it raises, which name the file
// and the line.
class TLine {
 public:
  TLine(const std::string& file, int number, std::vector<std::string> words)
      : file_(file), number_(number), w_(std::move(words)) {}

  const std::vector<std::string>& Words() const { return w_; }
  // Not range-checked: callers test the size or call Expect before they read a word.
  const std::string& operator[](std::size_t i) const { return w_[i]; }
  std::size_t Size() const { return w_.size(); }
  int Number() const { return number_; }

  // Returns the error for the caller to throw, so the end of the path is visible where the check
  // is made.
  EScriptError Fail(const std::string& what) const {
    std::string message = file_;
    message.append(":").append(std::to_string(number_)).append(": ").append(what);
    return EScriptError(message);
  }
  // The count includes the leading time of a timed line, which the usage text leaves out: 'mouse X
  // Y' is 4 words.
  void Expect(std::size_t count, const std::string& usage) const {
    if (w_.size() != count)
      throw Fail("expected " + usage);
  }
  std::uint16_t Key(std::size_t at) const {
    auto code = KeyFromName(w_[at]);
    if (!code)
      throw Fail("unknown key " + Quote(w_[at]));
    return *code;
  }
  // The optional shift state at word `at`.
  std::uint16_t Shift(std::size_t at) const {
    // A missing word means no modifiers, the same as writing 0.
    if (w_.size() <= at)
      return 0;
    const std::optional<std::uint64_t> s = cli::ReadWhole(w_[at]);
    if (!s || *s > 0x7FF)
      throw Fail("the shift state " + Quote(w_[at]) +
                 " is not a set of modifier flags (0 to 2047)");
    return static_cast<std::uint16_t>(*s);
  }
  // A view size in the two words from `at`.
  std::pair<int, int> ViewSize(std::size_t at) const {
    const std::optional<std::uint64_t> x = cli::ReadWhole(w_[at]);
    const std::optional<std::uint64_t> y = cli::ReadWhole(w_[at + 1]);
    // The bounds are tested on the 64-bit values, so the casts to int below lose nothing.
    if (!x || !y || *x < 64 || *y < 64 || *x > 8192 || *y > 8192)
      throw Fail("the view size must be two whole numbers from 64 to 8192, not " + Quote(w_[at]) +
                 " " + Quote(w_[at + 1]));
    return {static_cast<int>(*x), static_cast<int>(*y)};
  }
  // That a key held from `time` for `hold` seconds is let go within the longest run.
  void ReleasedInTime(double time, double hold, std::size_t at) const {
    // ReadTime has already held the time to the longest run, so the difference is not negative. A
    // key pressed exactly at the limit has no room for a positive hold.
    if (hold > kLongestRun - time)
      throw Fail("the hold time " + Quote(w_[at]) + " releases the key past the longest run " +
                 "a script can have, " + Seconds(kLongestRun));
  }

 private:
  // Kept by reference: the file name must outlive the line, as ParseScript's own parameter does.
  const std::string& file_;
  int number_;
  std::vector<std::string> w_;
};

// A `seed` or `view` line, before the first timed one.
void ReadHeader(const TLine& line, bool timed, TScript& script) {
  if (timed)
    throw line.Fail("'" + line[0] + "' must come before the first timed line");
  if (line[0] == "seed") {
    line.Expect(2, "'seed NUMBER'");
    const std::optional<std::uint64_t> seed = cli::ReadWhole(line[1]);
    if (!seed)
      throw line.Fail("the seed " + Quote(line[1]) +
                      " is not a whole number from 0 to 18446744073709551615");
    // A repeated seed line is no error; the last one counts, and the same goes for view.
    script.Seed = *seed;
  } else {
    line.Expect(3, "'view WIDTH HEIGHT'");
    const auto [width, height] = line.ViewSize(1);
    script.View = {width, height};
  }
}

// The time a timed line starts with, no earlier than the line before's and within the longest
// run.
double ReadTime(const TLine& line, double lastTime) {
  const std::optional<double> read = cli::ReadDecimal(line[0]);
  if (!read)
    throw line.Fail("expected a time in seconds or a header line, got " + Quote(line[0]));
  const double time = *read;
  if (time > kLongestRun)
    throw line.Fail("the time " + Quote(line[0]) + " is past the longest run a script can have, " +
                    Seconds(kLongestRun));
  // Equal times are accepted, and such lines take effect in the order they are written.
  if (time < lastTime)
    throw line.Fail("the time " + Quote(line[0]) + " is earlier than the line before");
  // ReadCommand reads word 1 without a check of its own and relies on this.
  if (line.Size() < 2)
    throw line.Fail("a command is missing after the time");
  return time;
}

// `key KEY SECONDS`: a key-down and, the seconds later, its key-up.
void ReadKeyPress(const TLine& line, TScriptEvent e, double time, double dt,
                  std::vector<TScriptEvent>& events) {
  // The words are the time, the command, the key and the hold time, at 0 to 3.
  line.Expect(4, "'key KEY SECONDS'");
  const std::optional<double> hold = cli::ReadDecimal(line[3]);
  // Written as a negated comparison so that a NaN would be refused too.
  if (!hold || !(*hold > 0))
    throw line.Fail("the hold time " + Quote(line[3]) + " is not a positive number");
  line.ReleasedInTime(time, *hold, 3);
  e.Command = TCommand::KeyDown;
  e.Key = line.Key(2);
  events.push_back(e);
  e.Command = TCommand::KeyUp;
  // The sum is rounded, not the hold alone. With a dt of 0.1, a time of 0.14 and a hold of 0.14,
  // the down is on step 1 and the up on step 3 (2.8 rounded), where rounding each part would give
  // 2. A short hold can put both on one step; the down still comes first because it is appended
  // first.
  e.Step = std::llround((time + *hold) / dt);
  events.push_back(e);
}

// `pause KEY [SECONDS]` and `resume KEY [SECONDS]`: the pause key's press as the window records
// it, the pause or resume and, the seconds later, the key's key-up.
void ReadPauseKey(const TLine& line, TScriptEvent e, double time, double dt,
                  std::vector<TScriptEvent>& events) {
  const std::string& command = line[1];
  // The caller has made sure of at least three words, so the key is there.
  if (line.Size() > 4)
    throw line.Fail("expected '" + command + " [KEY [SECONDS]]'");
  // Without SECONDS the key-up falls on the step of the pause or resume itself, right behind it.
  // Unlike in a `key` line, a written hold of 0 is accepted and means the same.
  double hold = 0;
  if (line.Size() == 4) {
    const std::optional<double> held = cli::ReadDecimal(line[3]);
    if (!held)
      throw line.Fail("the hold time " + Quote(line[3]) + " is not a number of seconds");
    line.ReleasedInTime(time, *held, 3);
    hold = *held;
  }
  e.Command = command == "pause" ? TCommand::Pause : TCommand::Resume;
  e.Key = line.Key(2);
  events.push_back(e);
  e.Command = TCommand::KeyUp;
  // For a pause, an up on a later step is reached only if a resume on the pause's step lets time
  // go on; otherwise CheckPauses refuses it.
  e.Step = std::llround((time + hold) / dt);
  events.push_back(e);
}

// A command with nothing after it.
void ReadBareCommand(const TLine& line, TScriptEvent e, std::vector<TScriptEvent>& events) {
  const std::string& command = line[1];
  line.Expect(2, "'" + command + "' with nothing after it");
  // The last case stands for `end` alone, since ReadCommand passes only these five commands here.
  e.Command = command == "click"       ? TCommand::Click
              : command == "focuslost" ? TCommand::FocusLost
              : command == "pause"     ? TCommand::Pause
              : command == "resume"    ? TCommand::Resume
                                       : TCommand::End;
  events.push_back(e);
}

// `mouse X Y`: the pointer moved to a window position.
void ReadMouse(const TLine& line, TScriptEvent e, std::vector<TScriptEvent>& events) {
  line.Expect(4, "'mouse X Y'");
  const std::optional<std::uint64_t> x = cli::ReadWhole(line[2]);
  const std::optional<std::uint64_t> y = cli::ReadWhole(line[3]);
  // The limits also make the casts to int below exact.
  if (!x || !y || *x > 65535 || *y > 65535)
    throw line.Fail("the mouse position must be two whole numbers of pixels (0 to 65535), not " +
                    Quote(line[2]) + " " + Quote(line[3]));
  e.Command = TCommand::Mouse;
  e.X = static_cast<int>(*x);
  e.Y = static_cast<int>(*y);
  events.push_back(e);
}

// The command of a timed line, as the events it gives.
void ReadCommand(const TLine& line, TScriptEvent e, double time, double dt,
                 std::vector<TScriptEvent>& events) {
  // The order of the branches matters for pause and resume: with a key they go to ReadPauseKey,
  // and only the bare forms get as far as ReadBareCommand, which would refuse the extra words.
  const std::string& command = line[1];
  if (command == "keydown" || command == "keyup") {
    if (line.Size() != 3 && line.Size() != 4)
      throw line.Fail("expected '" + command + " KEY [SHIFT]'");
    e.Command = command == "keydown" ? TCommand::KeyDown : TCommand::KeyUp;
    e.Key = line.Key(2);
    e.Shift = line.Shift(3);
    events.push_back(e);
  } else if (command == "key") {
    ReadKeyPress(line, e, time, dt, events);
  } else if ((command == "pause" || command == "resume") && line.Size() > 2) {
    ReadPauseKey(line, e, time, dt, events);
  } else if (command == "resize") {
    line.Expect(4, "'resize WIDTH HEIGHT'");
    e.Command = TCommand::Resize;
    // The size travels in X and Y, the same fields a mouse event uses for its position.
    std::tie(e.X, e.Y) = line.ViewSize(2);
    events.push_back(e);
  } else if (command == "click" || command == "pause" || command == "resume" || command == "end" ||
             command == "focuslost") {
    ReadBareCommand(line, e, events);
  } else if (command == "mouse") {
    ReadMouse(line, e, events);
  } else if (command == "speed") {
    line.Expect(3, "'speed KMH'");
    const std::optional<double> speed = cli::ReadDecimal(line[2]);
    if (!speed || *speed > 180)
      throw line.Fail("the speed " + Quote(line[2]) + " is not a number of km/h from 0 to 180");
    e.Value = *speed;
    e.Command = TCommand::Speed;
    events.push_back(e);
  } else if (command == "screenshot") {
    line.Expect(3, "'screenshot FILE.png'");
    e.Command = TCommand::Screenshot;
    e.File = line[2];
    events.push_back(e);
  } else {
    throw line.Fail("unknown command " + Quote(command));
  }
}

// Time stands still while paused. A `pause` pauses, a `resume` resumes, and a key-down of the
// pause key does whichever the simulator's own key does at that moment. An event after a pause
// that nothing before it resumes is never reached. Returns the line of a pause still in force at
// the end, or 0.
int CheckPauses(const std::vector<TScriptEvent>& events, double dt) {
  // The line of the pause in force, or 0 while running; line numbers start at 1, so 0 is free for
  // that.
  int pausedBy = 0;
  std::int64_t pausedAt = 0;
  for (const TScriptEvent& e : events) {
    // Events on the step of the pause are still reached, since no time has to pass for them. So a
    // pause at 1 with a resume at 1 is accepted, while a pause at 1 followed by a click at 2 is an
    // error.
    if (pausedBy && e.Step != pausedAt)
      throw EScriptError(e.File + ":" + std::to_string(e.Line) +
                         ": never reached: the simulation is paused since line " +
                         std::to_string(pausedBy) + " (at " +
                         Seconds(static_cast<double>(pausedAt) * dt) +
                         ") and its time stands still until a resume at that time");
    const bool pauseKey = e.Command == TCommand::KeyDown && e.Key == kPauseKey;
    // The pause key toggles: it pauses only while running, and while paused its key-down falls
    // through to the resume below. A second `pause` while paused keeps the line of the first.
    if (e.Command == TCommand::Pause || (pauseKey && !pausedBy)) {
      if (!pausedBy)
        pausedBy = e.Line;
      pausedAt = e.Step;
    } else if (e.Command == TCommand::Resume || pauseKey) {
      pausedBy = 0;
    }
  }
  return pausedBy;
}

}  // namespace

// The dt is the length of a step in seconds and must be above zero, because every time is divided
// by it.
TScript ParseScript(std::string_view text, const std::string& name, double dt) {
  TScript script;
  int lineNumber = 0;
  bool timed = false;
  double lastTime = 0;
  std::size_t start = 0;
  // A UTF-8 byte-order mark is not part of the first line.
  if (text.starts_with("\xEF\xBB\xBF"))
    start = 3;
  // These are the byte-order marks of the two UTF-16 byte orders.
  if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF"))
    throw EScriptError(name + ":1: the script is UTF-16 text; scripts are UTF-8 or ASCII");
  // The bound is inclusive, so text that ends in a newline gives one more, empty line, which is
  // skipped. The last line sets start to one past the size, and that ends the loop.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos)
      end = text.size();
    // Blank and comment lines are counted too, so the numbers in errors match the file.
    const TLine line(name, ++lineNumber, Words(text.substr(start, end - start)));
    start = end + 1;
    if (line.Words().empty())
      continue;
    if (line[0] == "seed" || line[0] == "view") {
      ReadHeader(line, timed, script);
      continue;
    }
    const double time = ReadTime(line, lastTime);
    lastTime = time;
    timed = true;
    TScriptEvent e;
    // Goes to the nearest step: at a dt of 0.1, a time of 0.26 becomes step 3.
    e.Step = std::llround(time / dt);
    e.File = name;
    e.Line = lineNumber;
    ReadCommand(line, e, time, dt, script.Events);
  }
  // Needed because a press appends its up ahead of later lines: a key held from 1 to 1.5 puts the
  // up before a click at 1.2. The sort has to be stable, since CheckPauses and the order of a down
  // and up on one step depend on line order.
  std::stable_sort(script.Events.begin(), script.Events.end(),
                   [](const TScriptEvent& a, const TScriptEvent& b) { return a.Step < b.Step; });
  script.PausedFromLine = CheckPauses(script.Events, dt);
  for (TScriptEvent& e : script.Events)
    if (e.Command != TCommand::Screenshot)
      e.File = name;
  return script;
}

TScript LoadScript(const std::string& path, double dt) {
  namespace fs = std::filesystem;
  // With the error code, a failing status call does not throw a filesystem error, and the caller
  // sees only EScriptError.
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (!fs::exists(status))
    throw EScriptError(
        path + ": cannot read the script: " +
        (status.type() == fs::file_type::not_found || !ec ? "no such file" : ec.message()));
  if (fs::is_directory(status))
    throw EScriptError(path + ": is a directory, not a script");
  // Reading from a pipe or a device could block or never come to an end.
  if (!fs::is_regular_file(status))
    throw EScriptError(path + ": is not a regular file, so not a script");
  // Binary mode leaves line ends as they are; Words drops the carriage returns.
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw EScriptError(path + ": cannot read the script");
  // Read up to one byte more than a script may have, so that nothing grows without bound.
  std::string text;
  char buffer[1 << 16];
  // The last, short read fails the stream but its bytes still count and are appended. The read
  // after it gets none, which ends the loop.
  while (text.size() <= kLargestScript && in.read(buffer, sizeof buffer).gcount() > 0)
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
  // Tells a read error from the plain end of the file, which also leaves the stream failed.
  if (in.bad())
    throw EScriptError(path + ": cannot read the script");
  if (text.size() > kLargestScript)
    throw EScriptError(path + ": the script is larger than " +
                       std::to_string(kLargestScript >> 20) + " MiB, the most a script may have");
  return ParseScript(text, path, dt);
}

// Writes the time, the command's name and its arguments in the order ReadCommand expects them.
std::string FormatEvent(const TScriptEvent& e, double dt) {
  std::string line = TimeText(static_cast<double>(e.Step) * dt) + " " + CommandName(e.Command);
  switch (e.Command) {
    case TCommand::Pause:
    case TCommand::Resume:
      // A key of 0 marks a bare pause or resume, made without a key.
      if (e.Key)
        line += " " + KeyName(e.Key);
      break;
    case TCommand::Resize:
      line += " " + std::to_string(e.X) + " " + std::to_string(e.Y);
      break;
    case TCommand::KeyDown:
    case TCommand::KeyUp:
      line += " " + KeyName(e.Key);
      // Left out when 0, which is what the reader takes a missing shift state to be.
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

// Writes a down and its later up as one line. A plain key-down becomes `key`, as `keydown` has no
// place for a hold; a pause or resume keeps its own name. At a dt of 0.01, 50 steps are a hold of
// 0.5 seconds.
std::string FormatPress(const TScriptEvent& down, std::int64_t holdSteps, double dt) {
  const std::string hold = TimeText(static_cast<double>(holdSteps) * dt);
  if (down.Command == TCommand::KeyDown)
    return TimeText(static_cast<double>(down.Step) * dt) + " key " + KeyName(down.Key) + " " + hold;
  std::string line = FormatEvent(down, dt);
  // A pause or resume by a key without a hold time already reads back with its up at once.
  if (holdSteps > 0)
    line += " " + hold;
  return line;
}

}  // namespace quarnel::simulator

// Scripts: timed host input for a run, and the format a recorded session is written in.
//
//   # comment              blank lines and comments are ignored
//   seed 7                 header lines, before the first timed line: the traffic seed,
//   view 1280 720          the 3-D view's size
//   0.50 keydown LEFT      time in seconds of simulation, command, arguments
//   0.70 keyup LEFT 1      an optional shift state (the 16-bit set) after the key
//   1.00 key S 0.3         down now, up 0.3 s later
//   2.00 click             a mouse click on the plugin's button
//   2.00 mouse 120 60      a mouse click at window coordinates
//   2.50 focuslost         the window loses the keyboard focus
//   3.00 pause / resume    pause and resume the simulation
//   3.00 pause P           ... with the key P: the plugins get its down, and its up at once
//   3.50 resume P 0.12     ... or that many seconds later
//   3.60 resize 1024 640   the 3-D view is resized (the window with it)
//   3.00 speed 80          the ego's cruise control set speed, km/h
//   4.00 screenshot a.png  write a screenshot of this step's frame
//   9.00 end               end of the run
//
// Keys are names (LEFT, UP, A, F5, SHIFT, ...) or decimal virtual-key codes. While the
// simulation is paused its time stands still, so events between a pause and its resume must
// carry the pause's time; a key-down of P pauses and resumes like the simulator's own P key.
// Numbers are decimal (see cli/Numbers.h), times from 0 to kLongestRun seconds, a key's
// release included. A UTF-8 byte-order mark at the start is skipped.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel::simulator {

// The longest run, in seconds of simulation, that a script's times (and --seconds) can ask for.
inline constexpr double kLongestRun = 1e6;
// The largest script LoadScript reads, in bytes.
inline constexpr std::uint64_t kLargestScript = std::uint64_t{64} << 20;
// The simulator's pause key: each key-down of it pauses a running simulation or resumes a paused
// one, whether the person presses it or a script does.
inline constexpr std::uint16_t kPauseKey = 'P';

class EScriptError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class TCommand {
  KeyDown,
  KeyUp,
  Click,
  Mouse,
  FocusLost,
  Pause,
  Resume,
  Speed,
  Screenshot,
  Resize,
  End
};

struct TScriptEvent {
  std::int64_t Step = 0;  // applied before this step of the simulation
  TCommand Command = TCommand::End;
  std::uint16_t Key = 0;  // for pause and resume: the key that did it, or 0
  std::uint16_t Shift = 0;
  double Value = 0;  // speed in km/h
  int X = 0, Y = 0;  // mouse position; the view's size for resize
  std::string File;
  int Line = 0;
};

struct TScript {
  std::optional<std::uint64_t> Seed;
  std::optional<std::pair<int, int>> View;
  std::vector<TScriptEvent> Events;  // in the order they apply
  // The line of the pause (a `pause` or a key-down of kPauseKey) still in force after the last
  // event, or 0: a run that goes on past the script's end stays paused from there.
  int PausedFromLine = 0;
  // The step at which the run ends, from `end` or the last event.
  std::int64_t LastStep() const;
};

// Parses a script; `name` names it in errors ("name:line: what is wrong"). Times are rounded to
// steps of `dt` seconds. Words the error quotes are shown through cli::Quote: cut short
// when long, other than printable ASCII escaped. Throws EScriptError.
TScript ParseScript(std::string_view text, const std::string& name, double dt);
// Reads and parses a file; errors name the file. The file must be a regular file (a directory,
// a device or a pipe is refused) of at most kLargestScript bytes. Throws EScriptError.
TScript LoadScript(const std::string& path, double dt);

// One event as a script line. A pause or resume by a key is written with the key, and the
// key's up is an event of its own (FormatPress writes the two as one line).
std::string FormatEvent(const TScriptEvent& event, double dt);
// A key-down (or pause or resume by a key) and the key's up `holdSteps` later as one line:
// "key KEY SECONDS", "pause KEY [SECONDS]". A key needs holdSteps > 0; neither takes a shift.
std::string FormatPress(const TScriptEvent& down, std::int64_t holdSteps, double dt);

}  // namespace quarnel::simulator

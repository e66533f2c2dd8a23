// Recording a session as a script that replays it: compact, and faithful to the order in which
// the host delivered everything. A key pressed and let go is one line, "T key KEY SECONDS"; a
// pause or resume by the key P one line, "T pause P" (or "T resume P SECONDS"), whenever the
// script reads back to the very same events in the same order; otherwise the key's down and up
// are lines of their own. Auto-repeat is the simulator's own and is not recorded.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>

#include "cli/OutputFile.h"
#include "simulator/Script.h"

namespace quarnel::simulator {

class TSessionRecorder {
 public:
  // Writes to a temporary file beside `path` (cli::TOutputFile), put in place by Commit;
  // throws cli::EOutputError naming the file when it cannot be written there.
  TSessionRecorder(const std::string& path, double dt);
  ~TSessionRecorder();
  TSessionRecorder(const TSessionRecorder&) = delete;
  TSessionRecorder& operator=(const TSessionRecorder&) = delete;

  void Header(std::uint64_t seed, int viewWidth, int viewHeight);
  // The next event, in the order the host applied it, with its step. Key-downs (and pauses or
  // resumes by a key) stay open until their key's up; lines are written as soon as nothing
  // before them is open.
  void Write(const TScriptEvent& event);
  // Writes what is still open as separate lines.
  void Finish();
  // A write has failed: the recording cannot be whole, and Commit says why.
  bool Failed() const { return file_.Failed(); }
  // Finishes the recording and puts it in place; throws cli::EOutputError naming the file.
  void Commit();

 private:
  struct TItem {
    TScriptEvent Event;
    std::int64_t Index = 0;  // position in the order applied
    bool Open = false;       // a down whose up has not come yet
    bool Press = false;      // written as one line with its up
    std::int64_t HoldSteps = 0;
    bool Dropped = false;  // an up that is part of a press's line
  };
  struct TStepEntry {
    std::int64_t Index = 0;
    bool PressUp = false;        // the up of a press written as one line ...
    std::int64_t DownIndex = 0;  // ... whose down was applied at this index
  };
  TItem* OpenDown(std::uint16_t key);
  void Flush();

  quarnel::cli::TOutputFile file_;
  double dt_;
  std::int64_t next_ = 0;
  std::deque<TItem> items_;
  // The events of the latest step, in the order applied.
  std::int64_t step_ = -1;
  std::vector<TStepEntry> stepEntries_;
};

}  // namespace quarnel::simulator

#include "simulator/SessionRecorder.h"

namespace quarnel::simulator {

// How a script reads back: its events are taken line by line (a press line gives its down and
// then its up) and sorted by step, keeping the order of the lines. So the up of a press line
// comes before every event written on a line of its own at that step, and after the ups of
// press lines written before it. A press is written as one line only when that is where its up
// was applied.

TSessionRecorder::TSessionRecorder(const std::string& path, double dt) : file_(path), dt_(dt) {}

TSessionRecorder::~TSessionRecorder() = default;

void TSessionRecorder::Header(std::uint64_t seed, int viewWidth, int viewHeight) {
  file_.Append("# recorded session\nseed " + std::to_string(seed) + "\nview " +
               std::to_string(viewWidth) + " " + std::to_string(viewHeight) + "\n");
}

void TSessionRecorder::Commit() {
  Finish();
  file_.Commit();
}

TSessionRecorder::TItem* TSessionRecorder::OpenDown(std::uint16_t key) {
  for (TItem& item : items_)
    if (item.Open && item.Event.Key == key)
      return &item;
  return nullptr;
}

void TSessionRecorder::Write(const TScriptEvent& event) {
  if (event.Step != step_) {
    step_ = event.Step;
    stepEntries_.clear();
  }
  const std::int64_t index = next_++;
  TItem item;
  item.Event = event;
  item.Index = index;
  const bool down =
      event.Command == TCommand::KeyDown ||
      ((event.Command == TCommand::Pause || event.Command == TCommand::Resume) && event.Key != 0);
  if (event.Command == TCommand::KeyUp) {
    if (TItem* open = OpenDown(event.Key)) {
      open->Open = false;
      const std::int64_t hold = event.Step - open->Event.Step;
      bool press = event.Shift == 0 && open->Event.Shift == 0;
      if (hold == 0) {
        // Only a pause or resume by a key says "up at once"; nothing may come in between.
        press = press && open->Event.Command != TCommand::KeyDown && open->Index == index - 1;
      } else {
        for (const TStepEntry& before : stepEntries_)
          press = press && before.PressUp && before.DownIndex < open->Index;
      }
      open->Press = press;
      open->HoldSteps = hold;
      item.Dropped = press;
      // A press line held over steps puts its up first at the up's step; one whose up is at
      // once puts it right after its down, as a line of its own would be.
      stepEntries_.push_back({index, press && hold > 0, open->Index});
      items_.push_back(item);
      Flush();
      return;
    }
  }
  if (down)
    if (TItem* open = OpenDown(event.Key))
      open->Open = false;  // down again without an up in between: no press
  item.Open = down;
  stepEntries_.push_back({index, false, 0});
  items_.push_back(item);
  Flush();
}

void TSessionRecorder::Flush() {
  while (!items_.empty() && !items_.front().Open) {
    const TItem& item = items_.front();
    if (item.Press) {
      file_.Append(FormatPress(item.Event, item.HoldSteps, dt_) + "\n");
    } else if (!item.Dropped) {
      // A pause or resume by a key on a line of its own is that key's down: "pause P" would
      // read back with the up at once.
      TScriptEvent e = item.Event;
      if (e.Key && (e.Command == TCommand::Pause || e.Command == TCommand::Resume))
        e.Command = TCommand::KeyDown;
      file_.Append(FormatEvent(e, dt_) + "\n");
    }
    items_.pop_front();
  }
}

void TSessionRecorder::Finish() {
  for (TItem& item : items_)
    item.Open = false;
  Flush();
}

}  // namespace quarnel::simulator

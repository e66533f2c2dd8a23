/*
 * Draws the replay's control bar on a canvas and writes the short clock texts for a status line.
 * Both work from a TClockView alone and leave the replay's state as it is. The bar is laid out
 * from the top left of its box, with each distance put through Px so that it follows the scale.
 */
#include "graphics/ReplayBar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "graphics/Canvas.h"
#include "graphics/Replay.h"

namespace quarnel::simulator {
namespace {

// Indexed by the clock's SpeedIndex, so the order must match TReplay::Speeds. The assertion below
// checks the count, not the order or the values.
constexpr const char* kSpeedNames[] = {"0.25\u00D7", "0.5\u00D7", "1\u00D7",
                                       "2\u00D7",    "4\u00D7",   "8\u00D7"};
static_assert(std::size(kSpeedNames) == TReplay::Speeds.size());
constexpr const char* kHint =
    "Space pause \u00B7 . step \u00B7 \u2212/+ speed \u00B7 [ ] 5 s \u00B7 Home start \u00B7 Esc "
    "quit";
constexpr const char* kHintPaused =
    "Space play \u00B7 . step \u00B7 \u2212/+ speed \u00B7 [ ] 5 s \u00B7 Home start \u00B7 Esc "
    "quit";

int Px(double units, double scale) {
  return static_cast<int>(std::lround(units * scale));
}

}  // namespace

// The size at scale 1. The six speed boxes with their gaps take 288 of the width, which leaves 118
// for the time bar.
TSize ReplayBarSize() {
  return {430, 78};
}

void DrawReplayBar(TCanvas& canvas, const TClockView& clock, const TRect& box, double scale) {
  const int w = box.W, h = box.H, pad = Px(8, scale);
  canvas.Fill(box, Rgba(20, 24, 32, 215));
  // The label.
  const int labelSize = Px(15, scale);
  const TRect label{box.X + pad, box.Y + pad, Px(78, scale), Px(22, scale)};
  canvas.Fill(label, kReplayLabel);
  // The x given is the label's centre. The baseline lies 0.36 of the text size below the middle,
  // 5.4 pixels for size 15, so that the capitals look centred in height.
  canvas.Text(kPanelFont, labelSize, Rgba(255, 255, 255), label.X + label.W / 2.0,
              label.Y + label.H / 2.0 + labelSize * 0.36, std::string_view("REPLAY"), 1);
  // The state and the time.
  const char* state = clock.Seeking  ? "seeking"
                      : clock.AtEnd  ? "end (Esc quits)"
                      : clock.Paused ? "paused"
                                     : "playing";
  char text[96];
  std::snprintf(text, sizeof text, "%s   %.2f / %.2f s", state, clock.Time, clock.EndTime);
  canvas.Text(kPanelFont, Px(14, scale), Rgba(235, 235, 240), label.X + label.W + pad,
              label.Y + label.H / 2.0 + Px(14, scale) * 0.36, std::string_view(text));
  // The speeds, the one played at marked.
  const int speedW = Px(44, scale), speedH = Px(18, scale), gap = Px(4, scale);
  const int speedY = label.Y + label.H + pad;
  for (std::size_t i = 0; i < TReplay::Speeds.size(); ++i) {
    const TRect s{box.X + pad + static_cast<int>(i) * (speedW + gap), speedY, speedW, speedH};
    canvas.Fill(s, i == clock.SpeedIndex ? kReplaySpeedShown : kReplaySpeed);
    canvas.Text(kPanelFont, Px(11, scale), Rgba(255, 255, 255), s.X + s.W / 2.0,
                s.Y + s.H / 2.0 + Px(11, scale) * 0.36, std::string_view(kSpeedNames[i]), 1);
  }
  // The time bar.
  const int barX = box.X + pad + 6 * (speedW + gap) + pad;
  // The 6 in barX is the number of speed boxes and has to follow TReplay::Speeds. At scale 1 the
  // track starts 304 pixels into the box and is centred on the speed row's height.
  const TRect track{barX, speedY + speedH / 2 - Px(3, scale), box.X + w - pad - barX, Px(6, scale)};
  canvas.Fill(track, Rgba(90, 94, 104));
  // A replay with no length counts as done, which also avoids dividing by zero.
  const double done = clock.EndTime > 0 ? std::clamp(clock.Time / clock.EndTime, 0.0, 1.0) : 1.0;
  // At least one pixel is filled, so the bar shows even at time zero. A quarter of a 118 pixel
  // track fills 29.
  canvas.Fill({track.X, track.Y, std::max(1, static_cast<int>(track.W * done)), track.H},
              clock.Paused || clock.AtEnd ? kReplayPaused : kReplayPlaying);
  canvas.Text(kPanelFont, Px(11, scale), Rgba(190, 194, 204), box.X + pad, box.Y + h - Px(7, scale),
              std::string_view(clock.Paused ? kHintPaused : kHint));
}

// Clears each string first, so text from an earlier call can't linger when its case no longer
// holds. The warning is given alone and also inside the rate, byte for byte: PaintRibbon colours a
// warning by searching for that text in its status.
void ClockFieldsInto(const TClockView& clock, std::string& rate, std::string& warning,
                     std::string& replay) {
  char text[64];
  rate.clear();
  warning.clear();
  if (clock.FramesPerSecond > 0) {
    std::snprintf(text, sizeof text, "%.0f fps", clock.FramesPerSecond);
    rate.assign(text);
    if (clock.Behind) {
      std::snprintf(text, sizeof text, "real time \u00D7%.2f", clock.RealTimeFactor);
      warning.assign(text);
      rate += " ";
      rate += warning;
    }
  }
  replay.clear();
  if (clock.Replay) {
    // The first case that holds wins, so a paused replay that is seeking reads "seeking". The
    // speed is named only while it plays, and SpeedIndex must then be a valid index of
    // kSpeedNames.
    std::snprintf(text, sizeof text, "REPLAY %s",
                  clock.Seeking  ? "seeking"
                  : clock.AtEnd  ? "at its end"
                  : clock.Paused ? "paused"
                                 : kSpeedNames[clock.SpeedIndex]);
    replay.assign(text);
  }
}

}  // namespace quarnel::simulator

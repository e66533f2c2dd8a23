// Watches the plugins' overlay lines as they are painted: each line's box (from its font's
// glyphs, in the 2-D mode's units) is checked against the mode's extent, so that the summary
// counts only what was shown in full and the person is told, once, when text falls outside the
// view.
#pragma once

#include <cstdio>
#include <string>

#include "simulator/Simulation.h"

namespace quarnel::simulator {

class TFontEngine;

struct TTextBox {
  double X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;  // y up, as the 2-D mode
  bool Empty = true;                      // nothing visible drawn
};

// The box the glyphs of `line` cover, in the 2-D mode's units.
TTextBox OverlayLineBox(TFontEngine& fonts, const TOverlayLine& line);
// The same with the font's family and the line's code points converted into `family` and `text`,
// whose storage is kept from line to line.
TTextBox OverlayLineBox(TFontEngine& fonts, const TOverlayLine& line, std::string& family,
                        std::u32string& text);

class TOverlayCheck final : public IOverlayDrawer {
 public:
  // Lines go on to `next` (the renderer) when there is one; the warning goes to `warnings`.
  TOverlayCheck(TFontEngine& fonts, std::FILE* warnings) : fonts_(fonts), warnings_(warnings) {}
  void SetNext(IOverlayDrawer* next) { next_ = next; }
  // What the view is, for the warning: e.g. "1024x640 pixels at scale 0.667".
  void SetViewDescription(std::string text) { view_ = std::move(text); }

  void BeginFrame();
  void EndFrame();
  void DrawOverlayLine(const TOverlayLine& line) override;

  int FramesShown() const { return framesShown_; }  // frames with a line shown in full
  int LinesShown() const { return linesShown_; }
  int FramesOutside() const { return framesOutside_; }  // frames with a line not in the view
  int LinesOutside() const { return linesOutside_; }
  bool Warned() const { return warned_; }

 private:
  TFontEngine& fonts_;
  std::FILE* warnings_;
  IOverlayDrawer* next_ = nullptr;
  std::string view_;
  std::string family_;   // the line's font family in UTF-8, and ...
  std::u32string text_;  // ... its code points: kept for their storage
  int shownThisFrame_ = 0, outsideThisFrame_ = 0;
  int framesShown_ = 0, linesShown_ = 0, framesOutside_ = 0, linesOutside_ = 0;
  bool warned_ = false;
};

}  // namespace quarnel::simulator

// Watches the plugins' overlay lines as they are painted: each line's box (from its font's
// glyphs, in the 2-D mode's units) is checked against the mode's extent, so that the summary
// counts only what was shown in full and the person is told, once, when text falls outside the
// view.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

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

// What a line's box is made from: each glyph's bitmap extent and advance, in the line's order,
// and the line's width (the sum of the advances).
struct TLineGlyphs {
  struct TBox {
    int Left = 0, Top = 0, Width = 0, Height = 0;
    double Advance = 0;
  };
  double Width = 0;
  std::vector<TBox> Glyphs;
};
// The glyphs of `line` from its font at its size (a size above 0), into `out`.
void MeasureLine(TFontEngine& fonts, const TOverlayLine& line, std::string& family,
                 std::u32string& text, TLineGlyphs& out);
// The box of `line` drawn with `glyphs` (what MeasureLine gave for its text, font and size).
TTextBox PlaceLine(const TLineGlyphs& glyphs, const TOverlayLine& line);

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
  // A line's glyphs, measured once for each distinct text, font and size.
  struct TMeasured {
    std::u16string Font;
    std::int32_t Size = 0;
    std::u16string Text;
    TLineGlyphs Glyphs;
  };
  static constexpr std::size_t kMeasuredLines = 64;
  const TLineGlyphs& Glyphs(const TOverlayLine& line);

  TFontEngine& fonts_;
  std::FILE* warnings_;
  IOverlayDrawer* next_ = nullptr;
  std::string view_;
  std::string family_;   // the line's font family in UTF-8, and ...
  std::u32string text_;  // ... its code points: kept for their storage
  std::vector<TMeasured> measured_;
  std::size_t nextMeasured_ = 0;
  int shownThisFrame_ = 0, outsideThisFrame_ = 0;
  int framesShown_ = 0, linesShown_ = 0, framesOutside_ = 0, linesOutside_ = 0;
  bool warned_ = false;
};

}  // namespace quarnel::simulator

/*
 * Checks whether the plugin's text lines lie wholly inside their 2-D mode, and counts the lines
 * and frames that do or do not. Each line is handed on to the next drawer if there is one, then
 * its glyph boxes are taken from a cache or measured, placed at the line's position and compared
 * with the mode's bounds. Lines belong between the beginning and the end of a frame, because the
 * frame totals are taken from per-frame counters at its end.
 */
#include "graphics/OverlayCheck.h"

#include <algorithm>

#include "cli/Text.h"
#include "graphics/FontEngine.h"

namespace quarnel::simulator {
namespace {

// Where a line of this width starts, by its alignment (0 left, 1 centred, 2 right).
double LineStart(const TOverlayLine& line, double width) {
  // For X = 100 and a width of 40, a centred line starts at 80 and a right-aligned one at 60.
  return line.Alignment == 1 ? line.X - width / 2 : line.Alignment == 2 ? line.X - width : line.X;
}

// Grows the box by a glyph drawn at the pen on the baseline; blank glyphs add nothing.
template <class Glyph>
void AddGlyph(TTextBox& box, double pen, double baseline, const Glyph& g) {
  if (g.Width <= 0 || g.Height <= 0)
    return;
  const double x0 = pen + g.Left, x1 = x0 + g.Width;
  // Y grows upwards: baseline 100, Top 12 and Height 15 give a box from 97 to 112.
  const double y1 = baseline + g.Top, y0 = y1 - g.Height;
  // The first visible glyph sets the box outright; taking minimums against an empty box's initial
  // values could stretch it.
  if (box.Empty) {
    box = {x0, y0, x1, y1, false};
    return;
  }
  box.X0 = std::min(box.X0, x0);
  box.X1 = std::max(box.X1, x1);
  box.Y0 = std::min(box.Y0, y0);
  box.Y1 = std::max(box.Y1, y1);
}

}  // namespace

TTextBox OverlayLineBox(TFontEngine& fonts, const TOverlayLine& line) {
  std::string family;
  std::u32string text;
  return OverlayLineBox(fonts, line, family, text);
}

TTextBox OverlayLineBox(TFontEngine& fonts, const TOverlayLine& line, std::string& family,
                        std::u32string& text) {
  // PlaceLine on what MeasureLine gives, without keeping the glyphs.
  TTextBox box;
  if (line.Size <= 0)
    return box;
  quarnel::cli::Utf8Into(line.FontName, family);
  quarnel::cli::CodePointsInto(line.Text, text);
  double pen = LineStart(line, fonts.Measure(family, line.Size, text));
  for (char32_t c : text) {
    const TGlyph& g = fonts.Glyph(family, line.Size, c);
    AddGlyph(box, pen, line.Y, g);
    pen += g.Advance;
  }
  return box;
}

// Keeps only what does not depend on position or alignment, so one result serves the same text
// wherever it is placed.
void MeasureLine(TFontEngine& fonts, const TOverlayLine& line, std::string& family,
                 std::u32string& text, TLineGlyphs& out) {
  out.Width = 0;
  out.Glyphs.clear();
  quarnel::cli::Utf8Into(line.FontName, family);
  quarnel::cli::CodePointsInto(line.Text, text);
  for (char32_t c : text) {
    const TGlyph& g = fonts.Glyph(family, line.Size, c);
    out.Width += g.Advance;
    out.Glyphs.push_back({g.Left, g.Top, g.Width, g.Height, g.Advance});
  }
}

TTextBox PlaceLine(const TLineGlyphs& glyphs, const TOverlayLine& line) {
  TTextBox box;
  if (line.Size <= 0)
    return box;
  double pen = LineStart(line, glyphs.Width);
  for (const TLineGlyphs::TBox& g : glyphs.Glyphs) {
    AddGlyph(box, pen, line.Y, g);
    pen += g.Advance;
  }
  return box;
}

// The reference holds only until the next call, which may add to the cache or clear it.
const TLineGlyphs& TOverlayCheck::Glyphs(const TOverlayLine& line) {
  // Painting repeats the same few lines in the same order: the entry after the last one found
  // is tried first.
  const auto same = [&](const TMeasured& m) {
    return m.Size == line.Size && m.Font == line.FontName && m.Text == line.Text;
  };
  for (std::size_t i = 0; i < measured_.size(); ++i) {
    // The start can equal the entry count, and the modulo wraps it: with 3 entries and a start of
    // 3, the order is 0, 1, 2.
    const std::size_t at = (nextMeasured_ + i) % measured_.size();
    if (same(measured_[at])) {
      nextMeasured_ = at + 1;
      return measured_[at].Glyphs;
    }
  }
  if (measured_.size() >= kMeasuredLines)
    measured_.clear();  // text that keeps changing: measured afresh
  TMeasured& m = measured_.emplace_back();
  m.Font = line.FontName;
  m.Size = line.Size;
  m.Text = line.Text;
  MeasureLine(fonts_, line, family_, text_, m.Glyphs);
  nextMeasured_ = measured_.size();
  return m.Glyphs;
}

void TOverlayCheck::BeginFrame() {
  shownThisFrame_ = outsideThisFrame_ = 0;
}

void TOverlayCheck::EndFrame() {
  // A frame with lines both inside and outside counts in both totals.
  if (shownThisFrame_)
    ++framesShown_;
  if (outsideThisFrame_)
    ++framesOutside_;
  shownThisFrame_ = outsideThisFrame_ = 0;
}

void TOverlayCheck::DrawOverlayLine(const TOverlayLine& line) {
  if (next_)
    next_->DrawOverlayLine(line);
  if (line.Size <= 0)
    return;
  const TTextBox box = PlaceLine(Glyphs(line), line);
  // A line of blanks has no box and counts as neither inside nor outside.
  if (box.Empty)
    return;
  // The bounds are inclusive, so a box ending exactly at ModeWidth is inside. A mode without a
  // size puts every visible line outside.
  const bool inside = line.ModeWidth > 0 && line.ModeHeight > 0 && box.X0 >= 0 && box.Y0 >= 0 &&
                      box.X1 <= line.ModeWidth && box.Y1 <= line.ModeHeight;
  if (inside) {
    ++linesShown_;
    ++shownThisFrame_;
    return;
  }
  ++linesOutside_;
  ++outsideThisFrame_;
  if (warned_ || !warnings_)
    return;
  warned_ = true;
  std::u16string shown = line.Text;
  // Text over 40 UTF-16 units is cut to 37 and three dots, 40 again.
  if (shown.size() > 40)
    shown = shown.substr(0, 37) + u"...";
  const std::string text = quarnel::cli::Utf8(shown);
  std::fprintf(warnings_,
               "quarnel-sim: the plugin's text \"%s\" falls outside the view and is not shown in "
               "full: it spans x %.0f to %.0f and y %.0f to %.0f of its %dx%d 2-D mode%s%s "
               "(said once)\n",
               text.c_str(), box.X0, box.X1, box.Y0, box.Y1, line.ModeWidth, line.ModeHeight,
               view_.empty() ? "" : ", the view being ", view_.c_str());
}

}  // namespace quarnel::simulator

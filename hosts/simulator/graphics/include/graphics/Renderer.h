// Draws a frame with OpenGL: the 3-D view (road, lane markings, roadside signs and vehicles, seen
// from behind and above the ego, the vehicle the plugin drives framed and marked in yellow, before
// a takeover the vehicle in front framed in cyan), the text overlay's lines and the ribbon bar
// above the view.
//
// The text overlay's 2-D mode spans the Width x Height it is begun with, laid over the whole 3-D
// view: the origin is the view's bottom-left corner, x runs right and y up, one unit a pixel of
// a view of that size. A line's start point is the left end of its baseline (alignment 0), the
// middle of it (alignment 1) or its right end (alignment 2). Sizes are pixels (the em height),
// colours have red in the lowest byte.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graphics/Camera.h"
#include "graphics/DrivenCar.h"
#include "graphics/RibbonView.h"
#include "simulator/Simulation.h"

namespace quarnel::simulator {

class TFontEngine;
struct TGlyph;

struct TImage {
  int Width = 0, Height = 0;
  std::vector<std::uint8_t> Rgba;  // top row first
};

// How the scene is shown: the camera (default: the ego view) and the marker over the driven
// vehicle (default: right over it).
struct TSceneStyle {
  const TCameraPose* Camera = nullptr;
  bool MarkerGiven = false;
  std::optional<TMarker> Marker;
};

// How a line of text is drawn.
enum class TTextDrawing {
  // The glyphs are kept in shared atlas textures: one texture bind and one batch of quads for
  // the line (more only where its glyphs lie on several atlas pages).
  Batched,
  // A texture of its own for each glyph, bound and drawn one glyph at a time (the reference the
  // batched drawing is checked and measured against).
  PerGlyph,
};

class TRenderer final : public IOverlayDrawer {
 public:
  // Vehicles are drawn from this far behind the camera to this far ahead of it, in metres; the
  // driven vehicle wherever it is.
  static constexpr double DrawBehind = 20;
  static constexpr double DrawAhead = 700;
  // The side of a glyph atlas page, in texels, a power of two (a page is larger for a glyph that
  // needs it).
  static constexpr int DefaultAtlasSize = 1024;

  // The window is `viewWidth` wide and the ribbon bar (TRibbonView::Height until Resize says
  // otherwise) plus `viewHeight` high.
  TRenderer(TFontEngine& fonts, int viewWidth, int viewHeight, int atlasSize = DefaultAtlasSize);
  ~TRenderer();
  TRenderer(const TRenderer&) = delete;
  TRenderer& operator=(const TRenderer&) = delete;

  int WindowWidth() const { return viewWidth_; }
  int WindowHeight() const { return viewHeight_ + ribbonHeight_; }
  int ViewWidth() const { return viewWidth_; }
  int ViewHeight() const { return viewHeight_; }
  int RibbonHeight() const { return ribbonHeight_; }
  // The window's new size: the view, and the ribbon bar above it.
  void Resize(int viewWidth, int viewHeight, int ribbonHeight = TRibbonView::Height);
  TFontEngine& Fonts() { return fonts_; }

  void BeginFrame();
  void DrawScene(TSimulation& sim, const TSceneStyle& style = {});
  void DrawOverlayLine(const TOverlayLine& line) override;
  // `warning`, where the status line holds it, is drawn in the warning colour (RibbonPainter.h).
  void DrawRibbon(const TRibbonView& ribbon, const std::string& status,
                  std::string_view warning = {});
  TImage Read();

  void SetTextDrawing(TTextDrawing drawing) { textDrawing_ = drawing; }
  TTextDrawing TextDrawing() const { return textDrawing_; }
  // Atlas pages made so far.
  std::size_t AtlasPages() const { return pages_.size(); }

  // A line of text under the current GL matrices, which put one unit on one pixel, y up.
  void DrawText(const std::string& family, int size, std::uint32_t rgba, double x, double y,
                const std::u32string& text, int alignment);
  // The same for UTF-8 and UTF-16 text, converted in a buffer the renderer keeps, so that a
  // frame's text makes no allocation once the buffer has grown.
  void DrawText(const std::string& family, int size, std::uint32_t rgba, double x, double y,
                std::string_view utf8, int alignment);
  void DrawText(const std::string& family, int size, std::uint32_t rgba, double x, double y,
                std::u16string_view utf16, int alignment);
  // The advance of a line of UTF-8 text.
  double Measure(const std::string& family, int size, std::string_view utf8);

 private:
  struct TAtlasPage {
    unsigned Texture = 0;
    int Width = 0, Height = 0;
    int ShelfX = 0, ShelfY = 0, ShelfHeight = 0;  // where the next glyph goes
  };
  void ViewViewport();
  void DrawGlyphsSeparately(const std::string& family, int size, double pen, double y,
                            const std::u32string& text);
  void DrawGlyphsBatched(double pen, double y);
  unsigned Texture(TGlyph& glyph);
  // Places `glyph` in an atlas page (uploading its coverage) unless it is there already.
  void Place(TGlyph& glyph);
  TAtlasPage& NewPage(unsigned width, unsigned height);  // sides powers of two

  TFontEngine& fonts_;
  int viewWidth_, viewHeight_;
  int ribbonHeight_ = TRibbonView::Height;
  int atlasSize_;
  TTextDrawing textDrawing_ = TTextDrawing::Batched;
  std::vector<unsigned> textures_;
  std::vector<TAtlasPage> pages_;
  std::vector<const TGlyph*> line_;  // the glyphs of the line being drawn (batched)
  std::u32string text_;              // the code points of the line being drawn
  std::string family_;               // the font family of the overlay line being drawn
};

// Points the overlay's glEnable and glDisable at the current OpenGL context.
void UseRealGl(TSimulation& sim);

// Writes an RGBA image as PNG; throws std::runtime_error naming the file.
void WritePng(const std::string& path, const TImage& image);

}  // namespace quarnel::simulator

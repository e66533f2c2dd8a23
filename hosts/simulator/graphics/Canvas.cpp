/*
 * Draws flat rectangles, triangles and text over the window in pixels, with the origin at the top
 * left and y growing downwards. The constructor sets the GL viewport, projection and state that
 * the drawing calls rely on, so 3-D drawing done after it must set up its own again. Text goes
 * through the renderer, mirrored to suit the downward y.
 */
#include "graphics/Canvas.h"

// The project's GL declarations come before the system's.
#include "graphics/Renderer.h"

#include <GL/gl.h>

#include "graphics/FontEngine.h"

namespace quarnel::simulator {
namespace {

// Red is the lowest byte and alpha the highest, so 0xFF0000FF is opaque red.
void Colour(std::uint32_t rgba) {
  glColor4ub(static_cast<GLubyte>(rgba & 0xFF), static_cast<GLubyte>((rgba >> 8) & 0xFF),
             static_cast<GLubyte>((rgba >> 16) & 0xFF), static_cast<GLubyte>((rgba >> 24) & 0xFF));
}

}  // namespace

TCanvas::TCanvas(TRenderer& renderer)
    : renderer_(renderer), width_(renderer.WindowWidth()), height_(renderer.WindowHeight()) {
  glViewport(0, 0, width_, height_);
  glDisable(GL_LIGHTING);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_TEXTURE_2D);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // Bottom and top are swapped on purpose: passing the height as the bottom puts y = 0 at the top
  // edge.
  glOrtho(0, width_, height_, 0, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

void TCanvas::Fill(const TRect& r, std::uint32_t rgba) {
  // Blending is switched on just for translucent colours and off again afterwards, so a later
  // opaque shape is not affected.
  const bool blend = (rgba >> 24) != 0xFF;
  if (blend) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  }
  Colour(rgba);
  glBegin(GL_QUADS);
  glVertex2i(r.X, r.Y), glVertex2i(r.X + r.W, r.Y), glVertex2i(r.X + r.W, r.Y + r.H),
      glVertex2i(r.X, r.Y + r.H);
  glEnd();
  if (blend)
    glDisable(GL_BLEND);
}

// Does not turn blending on as Fill does, so it suits opaque colours.
void TCanvas::Triangle(double x0, double y0, double x1, double y1, double x2, double y2,
                       std::uint32_t rgba) {
  Colour(rgba);
  glBegin(GL_TRIANGLES);
  glVertex2d(x0, y0), glVertex2d(x1, y1), glVertex2d(x2, y2);
  glEnd();
}

// The sides leave out the top and bottom rows, so that no corner pixel is blended twice with a
// translucent colour. For a 10 x 10 rectangle at 0, 0 the rows are 0 and 9 and the sides cover 1
// to 8.
void TCanvas::Frame(const TRect& r, std::uint32_t rgba) {
  Fill({r.X, r.Y, r.W, 1}, rgba);
  Fill({r.X, r.Y + r.H - 1, r.W, 1}, rgba);
  Fill({r.X, r.Y + 1, 1, r.H - 2}, rgba);
  Fill({r.X + r.W - 1, r.Y + 1, 1, r.H - 2}, rgba);
}

// With y pointing down, glyphs drawn upwards would stand on their heads. Moving to the baseline
// first and mirroring second keeps the baseline in place, so the text is drawn at y = 0; in the
// other order the baseline itself would be mirrored.
template <class TString>
void TCanvas::Flipped(const std::string& family, int size, std::uint32_t rgba, double x,
                      double baseline, TString text, int alignment) {
  glPushMatrix();
  glTranslated(0, baseline, 0);
  glScaled(1, -1, 1);
  renderer_.DrawText(family, size, rgba, x, 0, text, alignment);
  glPopMatrix();
}

void TCanvas::Text(const std::string& family, int size, std::uint32_t rgba, double x,
                   double baseline, std::string_view text, int alignment) {
  Flipped(family, size, rgba, x, baseline, text, alignment);
}

void TCanvas::Text(const std::string& family, int size, std::uint32_t rgba, double x,
                   double baseline, std::u16string_view text, int alignment) {
  Flipped(family, size, rgba, x, baseline, text, alignment);
}

double TCanvas::Measure(const std::string& family, int size, std::string_view text) {
  return renderer_.Measure(family, size, text);
}

}  // namespace quarnel::simulator

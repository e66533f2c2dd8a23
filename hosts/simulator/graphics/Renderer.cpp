#include "graphics/Renderer.h"

#include <GL/gl.h>
#include <png.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "cli/OutputFile.h"
#include "cli/Text.h"
#include "graphics/Canvas.h"
#include "graphics/FontEngine.h"
#include "graphics/RibbonPainter.h"
#include "simulator/Trace.h"

namespace quarnel::simulator {
namespace {

struct TColour {
  float R, G, B;
};

// Vehicle colours; none of them reads as the overlay's red.
constexpr TColour kPalette[] = {
    {0.15f, 0.35f, 0.85f},  // the ego
    {0.92f, 0.92f, 0.92f}, {0.55f, 0.57f, 0.60f}, {0.15f, 0.15f, 0.17f}, {0.20f, 0.55f, 0.30f},
    {0.85f, 0.75f, 0.55f}, {0.30f, 0.45f, 0.65f}, {0.55f, 0.35f, 0.60f},
};
constexpr TColour kMarker = {1.0f, 0.85f, 0.1f};
constexpr TColour kCandidate = {0.2f, 0.9f, 1.0f};

void Colour(TColour c, float shade) {
  glColor3f(c.R * shade, c.G * shade, c.B * shade);
}

// World coordinates (x along the road, y to the right, z up) to GL's right-handed ones.
void V(double x, double y, double z) {
  glVertex3d(x, -y, z);
}

void Quad(double x0, double y0, double x1, double y1, double z) {
  V(x0, y0, z);
  V(x1, y0, z);
  V(x1, y1, z);
  V(x0, y1, z);
}

void Box(double x0, double x1, double y0, double y1, double z0, double z1, TColour c) {
  glBegin(GL_QUADS);
  Colour(c, 1.0f);  // top
  V(x0, y0, z1), V(x1, y0, z1), V(x1, y1, z1), V(x0, y1, z1);
  Colour(c, 0.75f);  // rear
  V(x0, y0, z0), V(x0, y1, z0), V(x0, y1, z1), V(x0, y0, z1);
  Colour(c, 0.85f);  // front
  V(x1, y0, z0), V(x1, y1, z0), V(x1, y1, z1), V(x1, y0, z1);
  Colour(c, 0.6f);  // sides
  V(x0, y0, z0), V(x1, y0, z0), V(x1, y0, z1), V(x0, y0, z1);
  V(x0, y1, z0), V(x1, y1, z0), V(x1, y1, z1), V(x0, y1, z1);
  glEnd();
}

void LookAt(double ex, double ey, double ez, double cx, double cy, double cz) {
  double f[3] = {cx - ex, cy - ey, cz - ez};
  double n = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
  for (double& v : f)
    v /= n;
  const double up[3] = {0, 0, 1};
  double s[3] = {f[1] * up[2] - f[2] * up[1], f[2] * up[0] - f[0] * up[2],
                 f[0] * up[1] - f[1] * up[0]};
  n = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
  for (double& v : s)
    v /= n;
  const double u[3] = {s[1] * f[2] - s[2] * f[1], s[2] * f[0] - s[0] * f[2],
                       s[0] * f[1] - s[1] * f[0]};
  const double m[16] = {s[0], u[0], -f[0], 0, s[1], u[1], -f[1], 0,
                        s[2], u[2], -f[2], 0, 0,    0,    0,     1};
  glMultMatrixd(m);
  glTranslated(-ex, -ey, -ez);
}

// The grass, the road, its edges and its lane markings from x0 to x1.
void DrawGround(const TRoad& road, double x0, double x1) {
  glBegin(GL_QUADS);
  glColor3f(0.36f, 0.58f, 0.30f);
  Quad(x0, -400, x1, 400, -0.02);
  glColor3f(0.30f, 0.30f, 0.32f);
  Quad(x0, road.LeftEdge() - 0.6, x1, road.RightEdge() + 0.6, 0.0);
  glColor3f(0.95f, 0.95f, 0.95f);
  for (double edge : {road.LeftEdge(), road.RightEdge()})
    Quad(x0, edge - 0.08, x1, edge + 0.08, 0.01);
  for (int lane = 1; lane < road.Lanes; ++lane) {
    const double y = road.LeftEdge() + lane * road.LaneWidth;
    for (double x = std::floor(x0 / 12.0) * 12.0; x < x1; x += 12.0)
      Quad(x, y - 0.07, x + 3.0, y + 0.07, 0.01);
  }
  glEnd();
}

// Roadside signs every 200 m from x0 to x1.
void DrawSigns(const TRoad& road, double x0, double x1) {
  for (double x = std::floor(x0 / 200.0) * 200.0; x < x1; x += 200.0) {
    Box(x - 0.1, x + 0.1, road.RightEdge() + 1.9, road.RightEdge() + 2.1, 0.0, 2.0,
        {0.6f, 0.6f, 0.6f});
    Box(x - 0.05, x + 0.05, road.RightEdge() + 1.2, road.RightEdge() + 2.8, 2.0, 3.0,
        {0.1f, 0.45f, 0.25f});
  }
}

// A vehicle: its body, its rear lights (bright while braking) and its indicators (blinking with
// the simulation time `time` while it changes lanes).
void DrawVehicle(const TVehicle& v, double time) {
  const double hx = v.Length / 2, hy = v.Width / 2;
  const TColour body = kPalette[static_cast<std::size_t>(v.Colour) % std::size(kPalette)];
  Box(v.X - hx, v.X + hx, v.Y - hy, v.Y + hy, 0.25, 1.05, body);
  Box(v.X - hx * 0.55, v.X + hx * 0.35, v.Y - hy * 0.85, v.Y + hy * 0.85, 1.05, 1.55, body);
  // Rear lights: dark, bright red while braking, with a third one high up.
  const bool braking = v.Applied.Brake > 0.05f;
  const TColour light = braking ? TColour{1.0f, 0.35f, 0.25f} : TColour{0.45f, 0.05f, 0.05f};
  const double rear = v.X - hx - 0.01;
  glBegin(GL_QUADS);
  Colour(light, 1.0f);
  for (double side : {-1.0, 1.0}) {
    const double yc = v.Y + side * (hy - 0.35);
    V(rear, yc - 0.25, 0.7), V(rear, yc + 0.25, 0.7), V(rear, yc + 0.25, 0.98),
        V(rear, yc - 0.25, 0.98);
  }
  if (braking) {
    const double back = v.X - hx * 0.55 - 0.01;
    V(back, v.Y - 0.35, 1.42), V(back, v.Y + 0.35, 1.42), V(back, v.Y + 0.35, 1.52),
        V(back, v.Y - 0.35, 1.52);
  }
  // Indicators, blinking on the side it moves to while a lane change is under way.
  const double toward = v.TargetY() - v.Y;
  if (v.ChangingLane() && std::abs(toward) > 0.05 && std::fmod(time, 0.8) < 0.45) {
    const double side = toward < 0 ? -1.0 : 1.0;
    const double yo = v.Y + side * (hy + 0.02), yi = v.Y + side * (hy - 0.12);
    Colour({1.0f, 0.62f, 0.0f}, 1.0f);
    V(rear, yi, 0.68), V(rear, yo, 0.68), V(rear, yo, 1.0), V(rear, yi, 1.0);  // rear corner
    V(v.X - hx, yi, 1.06), V(v.X - hx + 0.5, yi, 1.06), V(v.X - hx + 0.5, yo, 1.06),
        V(v.X - hx, yo, 1.06);  // seen from above
    V(v.X + hx - 0.5, yi, 1.06), V(v.X + hx, yi, 1.06), V(v.X + hx, yo, 1.06),
        V(v.X + hx - 0.5, yo, 1.06);
  }
  glEnd();
}

// A frame on the road around a vehicle: yellow for the driven vehicle (with a marker above it),
// cyan for the one a takeover would drive.
void DrawFrame(const TVehicle& v, TColour colour) {
  const double hx = v.Length / 2, hy = v.Width / 2;
  glBegin(GL_QUADS);
  Colour(colour, 1.0f);
  Quad(v.X - hx - 0.6, v.Y - hy - 0.5, v.X + hx + 0.6, v.Y - hy - 0.3, 0.02);
  Quad(v.X - hx - 0.6, v.Y + hy + 0.3, v.X + hx + 0.6, v.Y + hy + 0.5, 0.02);
  Quad(v.X - hx - 0.6, v.Y - hy - 0.5, v.X - hx - 0.4, v.Y + hy + 0.5, 0.02);
  Quad(v.X + hx + 0.4, v.Y - hy - 0.5, v.X + hx + 0.6, v.Y + hy + 0.5, 0.02);
  glEnd();
}

// The marker: an arrow pointing down at its tip.
void DrawMarker(const TMarker& m) {
  glBegin(GL_TRIANGLES);
  Colour(kMarker, 1.0f);
  V(m.X, m.Y - 0.6, m.Z + 1.0), V(m.X, m.Y + 0.6, m.Z + 1.0), V(m.X, m.Y, m.Z);
  Colour(kMarker, 0.8f);
  V(m.X - 0.6, m.Y, m.Z + 1.0), V(m.X + 0.6, m.Y, m.Z + 1.0), V(m.X, m.Y, m.Z);
  glEnd();
}

}  // namespace

TRenderer::TRenderer(TFontEngine& fonts, int viewWidth, int viewHeight, int atlasSize)
    : fonts_(fonts), viewWidth_(viewWidth), viewHeight_(viewHeight), atlasSize_(atlasSize) {}

void TRenderer::Resize(int viewWidth, int viewHeight, int ribbonHeight) {
  viewWidth_ = std::max(viewWidth, 1);
  viewHeight_ = std::max(viewHeight, 1);
  ribbonHeight_ = std::max(ribbonHeight, 0);
}

TRenderer::~TRenderer() {
  for (TGlyph* glyph : fonts_.AllGlyphs()) {
    glyph->Texture = 0;
    glyph->AtlasPage = -1;
  }
  if (!textures_.empty())
    glDeleteTextures(static_cast<GLsizei>(textures_.size()), textures_.data());
  for (const TAtlasPage& page : pages_)
    glDeleteTextures(1, &page.Texture);
}

void TRenderer::BeginFrame() {
  glViewport(0, 0, WindowWidth(), WindowHeight());
  glDisable(GL_SCISSOR_TEST);
  glClearColor(0.55f, 0.75f, 0.95f, 1.0f);
  // The whole window, though the ribbon bar covers its part: llvmpipe fills whole buffers tile
  // by tile, but draws a clear confined by a scissor box as a quad, which costs more.
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void TRenderer::ViewViewport() {
  glViewport(0, 0, viewWidth_, viewHeight_);
}

void TRenderer::DrawScene(TSimulation& sim, const TSceneStyle& style) {
  TTraffic& traffic = sim.Traffic();
  const TRoad& road = traffic.Road();
  const TVehicle& ego = traffic.Ego();
  ViewViewport();
  glDisable(GL_LIGHTING);
  glDisable(GL_COLOR_MATERIAL);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
  // The ground takes the depth test too, although its layers come in order: far off, a
  // marking's depth and the road's under it meet, and the road keeps some of those pixels.
  // Shading stays smooth although each primitive has one colour: the grass's and the road's
  // blue lie halfway between two levels, and the interpolation's rounding picks the level of
  // each pixel.
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  const double aspect = static_cast<double>(viewWidth_) / std::max(viewHeight_, 1);
  const TCameraPose pose =
      style.Camera ? *style.Camera : TCamera::Target(TCameraMode::Ego, ego.X, ego.Y);
  const double nearPlane = 0.5, top = nearPlane * std::tan(pose.FovY / 2 * M_PI / 180.0);
  glFrustum(-top * aspect, top * aspect, -top, top, nearPlane, 800.0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  // The pose is in world coordinates, y to the right: GL's -y.
  LookAt(pose.Eye[0], -pose.Eye[1], pose.Eye[2], pose.Centre[0], -pose.Centre[1], pose.Centre[2]);

  const double x0 = std::min(ego.X, pose.Eye[0]) - 300, x1 = std::max(ego.X, pose.Eye[0]) + 800;
  DrawGround(road, x0, x1);
  DrawSigns(road, x0, x1);
  const TVehicle* controlled = sim.ControlledVehicle();
  // Before a takeover, the vehicle the plugin would take: the one the host reports in front.
  const TVehicle* candidate = controlled ? nullptr : sim.CarInFront();
  for (const auto& vp : traffic.Vehicles()) {
    const TVehicle& v = *vp;
    // The driven vehicle wherever it is; the others around the camera.
    if (&v != controlled && (v.X < pose.Eye[0] - DrawBehind || v.X > pose.Eye[0] + DrawAhead))
      continue;
    DrawVehicle(v, sim.Time());
    if (&v == controlled || &v == candidate)
      DrawFrame(v, &v == controlled ? kMarker : kCandidate);
  }
  // The marker over the driven vehicle, or where it is gliding.
  std::optional<TMarker> marker = style.Marker;
  if (!style.MarkerGiven && controlled)
    marker = TMarker{controlled->X, controlled->Y, 2.2};
  if (marker)
    DrawMarker(*marker);
  glDisable(GL_DEPTH_TEST);
}

unsigned TRenderer::Texture(TGlyph& glyph) {
  if (glyph.Texture || glyph.Width == 0 || glyph.Height == 0)
    return glyph.Texture;
  GLuint id = 0;
  glGenTextures(1, &id);
  glBindTexture(GL_TEXTURE_2D, id);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, glyph.Width, glyph.Height, 0, GL_ALPHA, GL_UNSIGNED_BYTE,
               glyph.Coverage.data());
  glyph.Texture = id;
  textures_.push_back(id);
  return id;
}

TRenderer::TAtlasPage& TRenderer::NewPage(unsigned width, unsigned height) {
  TAtlasPage page;
  page.Width = static_cast<int>(width);
  page.Height = static_cast<int>(height);
  glGenTextures(1, &page.Texture);
  glBindTexture(GL_TEXTURE_2D, page.Texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Cleared, so that the gaps between the glyphs hold no coverage.
  const std::vector<std::uint8_t> clear(std::size_t{width} * height);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, page.Width, page.Height, 0, GL_ALPHA, GL_UNSIGNED_BYTE,
               clear.data());
  pages_.push_back(page);
  return pages_.back();
}

void TRenderer::Place(TGlyph& glyph) {
  if (glyph.AtlasPage >= 0 || glyph.Width == 0 || glyph.Height == 0)
    return;
  // Shelves left to right, top to bottom. Each glyph is framed by a copy of its edge texels:
  // text whose pixel centres fall on texel edges (the ribbon's captions on half-pixel
  // baselines) samples there what its own texture, clamped to its edge, gives glyph by glyph.
  const int w = glyph.Width + 2, h = glyph.Height + 2;
  TAtlasPage* page = pages_.empty() ? nullptr : &pages_.back();
  if (page && page->ShelfX + w > page->Width) {
    page->ShelfX = 0;
    page->ShelfY += page->ShelfHeight;
    page->ShelfHeight = 0;
  }
  if (!page || page->ShelfX + w > page->Width || page->ShelfY + h > page->Height)
    page = &NewPage(std::bit_ceil(static_cast<unsigned>(std::max(atlasSize_, w))),
                    std::bit_ceil(static_cast<unsigned>(std::max(atlasSize_, h))));
  glyph.AtlasPage = static_cast<int>(pages_.size() - 1);
  glyph.AtlasX = page->ShelfX + 1;
  glyph.AtlasY = page->ShelfY + 1;
  page->ShelfX += w;
  page->ShelfHeight = std::max(page->ShelfHeight, h);
  const auto width = static_cast<std::size_t>(glyph.Width);
  const auto height = static_cast<std::size_t>(glyph.Height);
  std::vector<std::uint8_t> framed((width + 2) * (height + 2));
  for (std::size_t row = 0; row < height + 2; ++row) {
    const std::uint8_t* from =
        glyph.Coverage.data() + std::clamp<std::size_t>(row, 1, height) * width - width;
    std::uint8_t* to = framed.data() + row * (width + 2);
    to[0] = from[0];
    std::copy_n(from, width, to + 1);
    to[width + 1] = from[width - 1];
  }
  glBindTexture(GL_TEXTURE_2D, page->Texture);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(GL_TEXTURE_2D, 0, page->ShelfX - w, page->ShelfY, w, h, GL_ALPHA,
                  GL_UNSIGNED_BYTE, framed.data());
}

void TRenderer::DrawText(const std::string& family, int size, std::uint32_t rgba, double x,
                         double y, const std::u32string& text, int alignment) {
  if (size <= 0)
    return;
  double width = 0;
  if (textDrawing_ == TTextDrawing::Batched) {
    // The glyphs looked up once, and placed in the atlas before any of the line is drawn.
    line_.clear();
    for (char32_t c : text) {
      TGlyph& glyph = const_cast<TGlyph&>(fonts_.Glyph(family, size, c));
      width += glyph.Advance;
      Place(glyph);
      line_.push_back(&glyph);
    }
  } else {
    width = fonts_.Measure(family, size, text);
  }
  const double pen = alignment == 1 ? x - width / 2 : alignment == 2 ? x - width : x;
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glColor4ub(static_cast<GLubyte>(rgba & 0xFF), static_cast<GLubyte>((rgba >> 8) & 0xFF),
             static_cast<GLubyte>((rgba >> 16) & 0xFF), static_cast<GLubyte>((rgba >> 24) & 0xFF));
  if (textDrawing_ == TTextDrawing::Batched)
    DrawGlyphsBatched(pen, y);
  else
    DrawGlyphsSeparately(family, size, pen, y, text);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
}

void TRenderer::DrawText(const std::string& family, int size, std::uint32_t rgba, double x,
                         double y, std::string_view utf8, int alignment) {
  Utf32FromUtf8Into(utf8, text_);
  DrawText(family, size, rgba, x, y, text_, alignment);
}

void TRenderer::DrawText(const std::string& family, int size, std::uint32_t rgba, double x,
                         double y, std::u16string_view utf16, int alignment) {
  quarnel::cli::CodePointsInto(utf16, text_);
  DrawText(family, size, rgba, x, y, text_, alignment);
}

double TRenderer::Measure(const std::string& family, int size, std::string_view utf8) {
  Utf32FromUtf8Into(utf8, text_);
  return fonts_.Measure(family, size, text_);
}

void TRenderer::DrawGlyphsSeparately(const std::string& family, int size, double pen, double y,
                                     const std::u32string& text) {
  for (char32_t c : text) {
    TGlyph& glyph = const_cast<TGlyph&>(fonts_.Glyph(family, size, c));
    if (const unsigned id = Texture(glyph)) {
      glBindTexture(GL_TEXTURE_2D, id);
      const double gx = std::round(pen) + glyph.Left, gy = std::round(y) + glyph.Top;
      glBegin(GL_QUADS);
      glTexCoord2f(0, 0), glVertex2d(gx, gy);
      glTexCoord2f(1, 0), glVertex2d(gx + glyph.Width, gy);
      glTexCoord2f(1, 1), glVertex2d(gx + glyph.Width, gy - glyph.Height);
      glTexCoord2f(0, 1), glVertex2d(gx, gy - glyph.Height);
      glEnd();
    }
    pen += glyph.Advance;
  }
}

void TRenderer::DrawGlyphsBatched(double pen, double y) {
  // The quads of one page go in one batch; the pen advances as it does glyph by glyph, so that
  // every glyph lands on the same pixels and samples the same coverage.
  int bound = -1;
  float sx = 0, sy = 0;  // texel size of the bound page
  for (const TGlyph* g : line_) {
    const TGlyph& glyph = *g;
    if (glyph.AtlasPage >= 0) {
      if (glyph.AtlasPage != bound) {
        if (bound >= 0)
          glEnd();
        bound = glyph.AtlasPage;
        const TAtlasPage& page = pages_[static_cast<std::size_t>(bound)];
        glBindTexture(GL_TEXTURE_2D, page.Texture);
        sx = 1.0f / static_cast<float>(page.Width);
        sy = 1.0f / static_cast<float>(page.Height);
        glBegin(GL_QUADS);
      }
      const double gx = std::round(pen) + glyph.Left, gy = std::round(y) + glyph.Top;
      const float u0 = static_cast<float>(glyph.AtlasX) * sx;
      const float v0 = static_cast<float>(glyph.AtlasY) * sy;
      const float u1 = static_cast<float>(glyph.AtlasX + glyph.Width) * sx;
      const float v1 = static_cast<float>(glyph.AtlasY + glyph.Height) * sy;
      glTexCoord2f(u0, v0), glVertex2d(gx, gy);
      glTexCoord2f(u1, v0), glVertex2d(gx + glyph.Width, gy);
      glTexCoord2f(u1, v1), glVertex2d(gx + glyph.Width, gy - glyph.Height);
      glTexCoord2f(u0, v1), glVertex2d(gx, gy - glyph.Height);
    }
    pen += glyph.Advance;
  }
  if (bound >= 0)
    glEnd();
}

void TRenderer::DrawOverlayLine(const TOverlayLine& line) {
  if (line.ModeWidth <= 0 || line.ModeHeight <= 0)
    return;
  ViewViewport();
  glDisable(GL_LIGHTING);
  glDisable(GL_DEPTH_TEST);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // The mode's units laid over the view's pixels; the glyphs are made at the size they are
  // shown at, so that text stays sharp at any scale.
  glOrtho(0, viewWidth_, 0, viewHeight_, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  const double sx = static_cast<double>(viewWidth_) / line.ModeWidth;
  const double sy = static_cast<double>(viewHeight_) / line.ModeHeight;
  const int size = static_cast<int>(std::lround(line.Size * sy));
  quarnel::cli::CodePointsInto(line.Text, text_);
  quarnel::cli::Utf8Into(line.FontName, family_);
  // A soft dark shadow under the line keeps it legible over any background.
  DrawText(family_, size, 0x90000000u, line.X * sx + 1.5, line.Y * sy - 1.5, text_, line.Alignment);
  DrawText(family_, size, 0xFF000000u | (line.Colour & 0xFFFFFFu), line.X * sx, line.Y * sy, text_,
           line.Alignment);
}

void TRenderer::DrawRibbon(const TRibbonView& ribbon, const std::string& status,
                           std::string_view warning) {
  TCanvas canvas(*this);
  PaintRibbon(canvas, ribbon, status, warning);
}

TImage TRenderer::Read() {
  TImage image;
  image.Width = WindowWidth();
  image.Height = WindowHeight();
  std::vector<std::uint8_t> raw(static_cast<std::size_t>(image.Width * image.Height * 4));
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, image.Width, image.Height, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
  image.Rgba.resize(raw.size());
  const std::size_t row = static_cast<std::size_t>(image.Width) * 4;
  for (int y = 0; y < image.Height; ++y)
    std::copy_n(raw.data() + static_cast<std::size_t>(image.Height - 1 - y) * row, row,
                image.Rgba.data() + static_cast<std::size_t>(y) * row);
  for (std::size_t i = 3; i < image.Rgba.size(); i += 4)
    image.Rgba[i] = 255;
  return image;
}

void UseRealGl(TSimulation& sim) {
  sim.SetGl([](Gl::GLenum c) { ::glEnable(c); }, [](Gl::GLenum c) { ::glDisable(c); });
}

void WritePng(const std::string& path, const TImage& image) {
  // Through a temporary file beside it, put in place only once the picture is whole.
  quarnel::cli::TOutputFile out(path);
  std::FILE* file = out.Stream();
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    if (std::ferror(file))
      out.Commit();  // throws the write's error, which says why
    throw std::runtime_error(path + ": the screenshot cannot be encoded");
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.Width),
               static_cast<png_uint_32>(image.Height), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < image.Height; ++y)
    png_write_row(png, image.Rgba.data() + static_cast<std::size_t>(y * image.Width * 4));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  out.Commit();
}

}  // namespace quarnel::simulator

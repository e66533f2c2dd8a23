// Text drawn in batches from the glyph atlas gives the same pixels as text drawn glyph by glyph:
// a frame with the key help over the view and the ribbon's captions, on the first frame (glyphs
// placed as they come) and on a later one (all in the atlas), with the atlas of the default size
// and with pages so small that the lines' glyphs spread over many of them.
//
// The view, with the key help, is compared pixel for pixel with no tolerance. In the ribbon bar
// a few pixels may differ: a button's caption sits on a half-pixel baseline, where its pixel
// centres fall on the edges between texel rows and which of the two rows a pixel shows depends
// on the rounding of the interpolated texture coordinate, glyph texture or atlas. The bar's
// tolerance is 40 pixels of its 128,000 (20 differ at the time of writing, each by one texel row
// of a caption's glyph); a glyph out of place or missing differs in more.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "graphics/Display.h"
#include "graphics/FontEngine.h"
#include "graphics/Renderer.h"
#include "graphics/RibbonView.h"
#include "simulator/PluginSession.h"
#include "simulator/Simulation.h"

namespace quarnel::simulator {
namespace {

// At 1280 x 960 the three lines of the key help are inside the view.
constexpr int kWidth = 1280, kHeight = 960;

int RedPixels(const TImage& image) {
  int red = 0;
  for (std::size_t i = 0; i + 3 < image.Rgba.size(); i += 4)
    if (image.Rgba[i] > 180 && image.Rgba[i + 1] < 70 && image.Rgba[i + 2] < 70)
      ++red;
  return red;
}

// Pixels that differ in rows [top, bottom), and the largest difference in one channel.
struct TDifference {
  int Pixels = 0;
  int MaxChannel = 0;
};

TDifference Compare(const TImage& a, const TImage& b, int top, int bottom) {
  TDifference d;
  const auto row = static_cast<std::size_t>(a.Width) * 4;
  for (std::size_t i = static_cast<std::size_t>(top) * row;
       i < static_cast<std::size_t>(bottom) * row; i += 4) {
    int worst = 0;
    for (std::size_t c = 0; c < 4; ++c)
      worst = std::max(worst, std::abs(int{a.Rgba[i + c]} - int{b.Rgba[i + c]}));
    if (worst > 0)
      ++d.Pixels;
    d.MaxChannel = std::max(d.MaxChannel, worst);
  }
  return d;
}

class GlyphBatchTest : public ::testing::TestWithParam<int> {
 protected:
  static void SetUpTestSuite() {
    TSimOptions options;
    options.ViewWidth = kWidth;
    options.ViewHeight = kHeight;
    sim_ = new TSimulation(options);
    display_ = new TDisplay(true, kWidth, kHeight + TRibbonView::Height, "test");
    UseRealGl(*sim_);
    plugin_ = new TPluginSession(quarnel::hostmodel::DefaultPluginPath());
    plugin_->Load();
    ASSERT_TRUE(sim_->ClickButton());
    for (int i = 0; i < 10; ++i)
      sim_->Step();
  }
  static void TearDownTestSuite() {
    plugin_->Unload();
    delete plugin_;
    delete display_;
    delete sim_;
  }

  // Two frames of the same state drawn by a fresh renderer (and so a fresh atlas); the first
  // and the second.
  struct TFrames {
    TImage First, Second;
    std::size_t AtlasPages = 0;
  };
  static TFrames Draw(TTextDrawing drawing, int atlasSize) {
    TFontEngine fonts(FontAliasFile());
    TRenderer renderer(fonts, kWidth, kHeight, atlasSize);
    renderer.SetTextDrawing(drawing);
    TRibbonView ribbon(&fonts);
    auto frame = [&] {
      renderer.BeginFrame();
      sim_->Paint([&] { renderer.DrawScene(*sim_); }, &renderer);
      ribbon.Layout(sim_->Host().Ribbon(), kWidth);
      renderer.DrawRibbon(ribbon, "status: 12.5 s");
      return renderer.Read();
    };
    TFrames frames;
    frames.First = frame();
    frames.Second = frame();
    frames.AtlasPages = renderer.AtlasPages();
    return frames;
  }

  static TSimulation* sim_;
  static TDisplay* display_;
  static TPluginSession* plugin_;
};

TSimulation* GlyphBatchTest::sim_ = nullptr;
TDisplay* GlyphBatchTest::display_ = nullptr;
TPluginSession* GlyphBatchTest::plugin_ = nullptr;

TEST_P(GlyphBatchTest, TheViewIsPixelIdenticalToGlyphByGlyphAndTheRibbonWithinTolerance) {
  const int atlasSize = GetParam();
  const TFrames reference = Draw(TTextDrawing::PerGlyph, atlasSize);
  const TFrames batched = Draw(TTextDrawing::Batched, atlasSize);
  // The key help is in the picture, so that the comparison covers it.
  ASSERT_EQ(sim_->LastOverlay().size(), 3u);
  ASSERT_GT(RedPixels(reference.First), 1000);
  EXPECT_EQ(reference.AtlasPages, 0u);  // glyph by glyph, no atlas is made
  if (atlasSize < TRenderer::DefaultAtlasSize) {
    EXPECT_GT(batched.AtlasPages, 3u);
  } else {
    EXPECT_EQ(batched.AtlasPages, 1u);
  }
  for (const auto& [name, a, b] :
       {std::tuple{"first frame", &reference.First, &batched.First},
        std::tuple{"second frame", &reference.Second, &batched.Second}}) {
    ASSERT_EQ(a->Width, b->Width);
    ASSERT_EQ(a->Height, b->Height);
    const int bar = TRibbonView::Height;  // the ribbon bar is the top of the window
    const TDifference view = Compare(*a, *b, bar, a->Height);
    EXPECT_EQ(view.Pixels, 0) << name << ": largest difference in a channel " << view.MaxChannel;
    const TDifference ribbon = Compare(*a, *b, 0, bar);
    EXPECT_LE(ribbon.Pixels, 40) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(AtlasSizes, GlyphBatchTest,
                         ::testing::Values(TRenderer::DefaultAtlasSize, 64),
                         [](const ::testing::TestParamInfo<int>& p) {
                           return "atlas_" + std::to_string(p.param);
                         });

}  // namespace
}  // namespace quarnel::simulator

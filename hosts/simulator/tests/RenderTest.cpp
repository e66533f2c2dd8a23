// Fonts and pictures: the overlay's font family resolves to a face with every character of the
// key help, and a headless frame shows the red key help while control is on and none once it is
// off.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "graphics/Display.h"
#include "graphics/FontEngine.h"
#include "graphics/Renderer.h"
#include "graphics/RibbonView.h"
#include "simulator/PluginSession.h"
#include "simulator/Simulation.h"

namespace quarnel::simulator {
namespace {

struct TSpelling {
  const char* Name;  // of the test
  const char* Family;
};

class FontTest : public ::testing::TestWithParam<TSpelling> {};

TEST_P(FontTest, EverySpellingOfTheOverlayFontIsDrawnWithIpaPGothic) {
  TFontEngine fonts(FontAliasFile());
  const std::string family = GetParam().Family;
  EXPECT_EQ(fonts.FamilyOf(family), "IPAPGothic");
  EXPECT_NE(fonts.FileFor(family).find("ipagp"), std::string::npos) << fonts.FileFor(family);
  for (char32_t c : std::u32string(U"\u2191\u2193\u2190\u2192\uFF1AAz:/,"))
    EXPECT_FALSE(fonts.Glyph(family, 24, c).Missing) << static_cast<unsigned>(c);
  EXPECT_GT(fonts.Measure(family, 24, U"\uFF1A"), 10.0);
}

INSTANTIATE_TEST_SUITE_P(
    Spellings, FontTest,
    ::testing::Values(TSpelling{"MSPInKatakana", "MSP\u30B4\u30B7\u30C3\u30AF"},
                      TSpelling{"MS_PGothic", "MS PGothic"},
                      TSpelling{"FullWidthMS_PInKatakana",
                                "\uFF2D\uFF33 \uFF30\u30B4\u30B7\u30C3\u30AF"},
                      TSpelling{"MS_PInKatakana", "MS P\u30B4\u30B7\u30C3\u30AF"},
                      TSpelling{"MSPGothic", "MSPGothic"}),
    [](const ::testing::TestParamInfo<TSpelling>& param) { return std::string(param.param.Name); });

TEST(FontAliasTest, WithoutTheAliasAnotherFamilyIsMatched) {
  // The alias file is what brings the family to IPAPGothic: a family it does not name stays
  // with the system's default match.
  TFontEngine fonts(FontAliasFile());
  EXPECT_NE(fonts.FamilyOf("Some Unknown Family"), "IPAPGothic");
}

// Pixels of the pure red the overlay is drawn in.
int RedPixels(const TImage& image, int top, int bottom) {
  int red = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = 0; x < image.Width; ++x) {
      const std::uint8_t* p =
          &image.Rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(image.Width) +
                       static_cast<std::size_t>(x)) *
                      4];
      if (p[0] > 180 && p[1] < 70 && p[2] < 70)
        ++red;
    }
  return red;
}

TEST(ScreenshotTest, TheRedKeyHelpIsOverTheRoadWhileControlIsOnAndGoneOnceOff) {
  TSimOptions options;
  options.ViewWidth = 480;
  options.ViewHeight = 940;  // the key help starts 883 pixels below the top
  TSimulation sim(options);
  TFontEngine fonts(FontAliasFile());
  TDisplay display(true, options.ViewWidth, options.ViewHeight + TRibbonView::Height, "test");
  TRenderer renderer(fonts, options.ViewWidth, options.ViewHeight);
  UseRealGl(sim);
  TRibbonView ribbon(&fonts);
  TPluginSession plugin(quarnel::hostmodel::DefaultPluginPath());
  plugin.Load();
  auto frame = [&] {
    sim.Step();
    renderer.BeginFrame();
    sim.Paint([&] { renderer.DrawScene(sim); }, &renderer);
    ribbon.Layout(sim.Host().Ribbon(), options.ViewWidth);
    renderer.DrawRibbon(ribbon, "status");
    return renderer.Read();
  };
  const int viewTop = TRibbonView::Height;
  const int viewBottom = viewTop + options.ViewHeight;
  const TImage before = frame();
  EXPECT_EQ(RedPixels(before, 0, before.Height), 0);

  ASSERT_TRUE(sim.ClickButton());
  const TImage on = frame();
  // The lines' baselines are 36.8, 35 and 33.2 font sizes below the view's height, measured up
  // from its bottom edge; the glyphs reach a font size above the highest and a third of one below
  // the lowest.
  const int h = options.ViewHeight;
  const int bandTop = viewBottom - static_cast<int>(h - 24 * 33.2 + 24);
  const int bandBottom = viewBottom - static_cast<int>(h - 24 * 36.8 - 8);
  ASSERT_GT(bandTop, viewTop);
  ASSERT_LT(bandBottom, viewBottom);
  EXPECT_GT(RedPixels(on, bandTop, bandBottom), 1000);
  EXPECT_EQ(RedPixels(on, 0, bandTop), 0);
  EXPECT_EQ(RedPixels(on, bandBottom, on.Height), 0);
  // Each of the three lines has red in its own rows, the lowest line lowest.
  for (double lines : {36.8, 35.0, 33.2}) {
    const int baseline = viewBottom - static_cast<int>(h - 24 * lines);
    EXPECT_GT(RedPixels(on, baseline - 14, baseline), 200) << lines;
  }

  ASSERT_TRUE(sim.ClickButton());
  const TImage off = frame();
  EXPECT_EQ(RedPixels(off, 0, off.Height), 0);
  plugin.Unload();
}

}  // namespace
}  // namespace quarnel::simulator

// The key help overlay: three passes through the host's text overlay while control is on.
#include "tests/KeyHelpJournal.h"
#include "tests/PluginFixture.h"

namespace quarnel_test {

using namespace VxPluginCore;
namespace {

// The arrow keys are given as code point escapes, so the expected text does not depend on how an
// editor shows them.
const char kLine1[] = "\u2191:accelerate,\u2193:decelerate";
const char kLine2[] =
    "\u2190/\u2192:slowly changing lanes to left/right,Q/W:quickly changing lanes to left/right";
// The colon before "reset" is the full-width U+FF1A, while the other colons are plain ASCII. A
// normalized colon would make the comparison with the drawn text fail.
const char kLine3[] = "A/G:quickly shift to left/right,S/F:slowly shift to left/right,D\uFF1Areset";

// Loads the plugin but leaves control off, so a test can look at both states. Tests that expect
// drawing call StartControl first.
class OverlayTest : public PluginTest {
 protected:
  void SetUp() override {
    Load();
    // A view of 1000 x 1000 gives round numbers: lines start at x = 500, half the width, and the
    // middle one at y = 1000 - 24 * 35 = 160.
    SetView(1000, 1000);
  }
  void SetView(std::int32_t width, std::int32_t height) {
    host().MainForm().ViewControl().Width = width;
    host().MainForm().ViewControl().Height = height;
  }
  void StartControl() {
    // The click toggles control, so this turns it on only when it was off. The journal is cleared
    // afterwards, which leaves just the calls of the painting that follows.
    Click();
    rec().ClearJournal();
  }
  // The whole journal of one pass, for a view of W x H and a line at y.
  static Lines Pass(const std::string& text, const std::string& size, const std::string& xy) {
    return KeyHelpPass(text, size, xy);
  }
  // Start points of the lines drawn in the journal so far.
  std::vector<std::pair<double, double>> StartPoints() {
    std::vector<std::pair<double, double>> out;
    // Entries come in call order, so the points follow the order of the passes. Frames add up
    // until the journal is cleared.
    for (const auto& e : rec().Entries())
      if (e.Call == Vxgltext::Op::VxTextStartFrom)
        out.emplace_back(std::get<double>(e.Args[0]), std::get<double>(e.Args[1]));
    return out;
  }
};

TEST_F(OverlayTest, ControlOffDrawsNothingAndAsksTheHostNothing) {
  // Loading has already left calls in the journal; without this the empty comparison below would
  // fail.
  rec().ClearJournal();
  for (auto kind : {ViewType::vtPerspective, ViewType::vtTop, ViewType::vtDriver})
    host().PaintHUD(kind);
  host().PaintScene(ViewType::vtPerspective);
  host().SetupCamera(ViewType::vtPerspective);
  EXPECT_EQ(Journal(), Lines{});
}

TEST_F(OverlayTest, ControlOnDrawsTheThreeLinesEachInAPassOfItsOwn) {
  StartControl();
  host().PaintHUD(ViewType::vtPerspective);
  Lines expected;
  // The journal is compared as text, so the y values carry the rounding digits of the double
  // arithmetic: 1000 - 24 * 36.8 is written 116.80000000000007, not 116.8.
  for (const Lines& pass : {Pass(kLine1, "1000, 1000", "500, 116.80000000000007"),
                            Pass(kLine2, "1000, 1000", "500, 160"),
                            Pass(kLine3, "1000, 1000", "500, 203.19999999999993")})
    expected.insert(expected.end(), pass.begin(), pass.end());
  EXPECT_EQ(Journal(), expected);
}

TEST_F(OverlayTest, PositionsAreMultiplesOfTheFontSizeAboveTheBottom) {
  StartControl();
  host().PaintHUD(ViewType::vtPerspective);
  // Here the positions are compared as numbers, which tolerates the last-digit rounding that the
  // text comparison of the journal pins down.
  auto points = StartPoints();
  ASSERT_EQ(points.size(), 3u);
  EXPECT_EQ(points[0].first, 500.0);
  EXPECT_DOUBLE_EQ(points[0].second, 1000 - 24 * 36.8);
  EXPECT_DOUBLE_EQ(points[1].second, 160.0);
  EXPECT_DOUBLE_EQ(points[2].second, 1000 - 24 * 33.2);
  // Neighbouring lines are 1.8 font sizes apart: 24 * 1.8 = 43.2. The explicit tolerance absorbs
  // the rounding of both positions and of their difference.
  EXPECT_NEAR(points[1].second - points[0].second, 43.2, 1e-9);
}

TEST_F(OverlayTest, SmallViewGivesNegativeYPassedOnUnchanged) {
  // With a height of 800 the lines fall at -83.2, -40 and 3.2, so one frame covers both signs. A
  // clamp to zero would show up in the first two.
  SetView(300, 800);
  StartControl();
  host().PaintHUD(ViewType::vtPerspective);
  auto points = StartPoints();
  ASSERT_EQ(points.size(), 3u);
  EXPECT_EQ(points[0].first, 150.0);
  EXPECT_DOUBLE_EQ(points[0].second, 800 - 24 * 36.8);  // below 884: negative
  EXPECT_DOUBLE_EQ(points[1].second, -40.0);            // below 840: negative
  EXPECT_DOUBLE_EQ(points[2].second, 800 - 24 * 33.2);  // above 797: still positive
  EXPECT_LT(points[0].second, 0);
  EXPECT_GT(points[2].second, 0);
}

TEST_F(OverlayTest, OnlyTheViewControlIsMeasuredNotThePaintedView) {
  StartControl();
  // The painted view gets sizes unlike the view control's 1000 x 1000, and a different one for
  // each frame, so measuring it would move the points.
  host().View().Width = 200;
  host().View().Height = 100;
  host().PaintHUD(ViewType::vtPerspective);
  host().View().Width = 4000;
  host().PaintHUD(ViewType::vtTop);
  auto points = StartPoints();
  ASSERT_EQ(points.size(), 6u);
  // The journal is not cleared between the frames: points 0 to 2 belong to the first and 3 to 5 to
  // the second. Each pair must match exactly in x and y.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(points[static_cast<std::size_t>(i)], points[static_cast<std::size_t>(i) + 3]);
}

TEST_F(OverlayTest, LineThreeKeepsTheFullWidthColon) {
  StartControl();
  host().PaintHUD(ViewType::vtPerspective);
  std::vector<UnicodeString> texts;
  for (const auto& e : rec().Entries())
    if (e.Call == Vxgltext::Op::VxTextOut)
      texts.push_back(std::get<UnicodeString>(e.Args[0]));
  ASSERT_EQ(texts.size(), 3u);
  // The last six UTF-16 units are the colon and the five letters of "reset".
  EXPECT_EQ(texts[2].substr(texts[2].size() - 6), u"\uFF1Areset");
  EXPECT_EQ(texts[2].find(u"D:reset"), UnicodeString::npos);
  EXPECT_EQ(texts[0].find(u' '), UnicodeString::npos);  // no spaces after the commas
}

TEST_F(OverlayTest, ErrorInsideThe2DModeLeavesItClosedAndPassesOn) {
  StartControl();
  // The second pass's text call fails.
  rec().AddFailureRule({Vxgltext::Op::VxTextOut, quarnel::hostmodel::TCallFailure::Throw, 1, 1});
  // The host's exception has to come out of the paint call itself; the plugin may close the mode
  // but not swallow the error.
  EXPECT_THROW(host().PaintHUD(ViewType::vtPerspective), quarnel::hostmodel::EHostFault);
  Lines journal = Journal();
  ASSERT_GE(journal.size(), 2u);
  // Pass 1 complete, pass 2 up to the failing call, then the mode is closed; no pass 3.
  EXPECT_EQ(journal.size(), 15u + 12u + 1u);
  // Index 15 is the first call of pass 2, and the text call is the twelfth of a pass, hence 11
  // further on.
  EXPECT_EQ(journal[15 + 11], "Vxgltext.VxTextOut(\"" + std::string(kLine2) + "\")");
  EXPECT_EQ(journal.back(), "Vxgltext.VxText2DModeEnd()");
  // The main-form references of the failed pass were released.
  EXPECT_EQ(host().MainForm().ForeignRefs(), 0);
  // The next frame draws all three again.
  rec().ClearJournal();
  // The failure rule covers a single call and is used up, so this frame shows that no state of the
  // failed one lingers.
  host().PaintHUD(ViewType::vtPerspective);
  EXPECT_EQ(StartPoints().size(), 3u);
}

TEST_F(OverlayTest, ErrorBeforeThe2DModeEndsTheFrameWithNothingOpen) {
  StartControl();
  rec().AddFailureRule(
      {Vxgltext::Op::VxTextSetFontSize, quarnel::hostmodel::TCallFailure::Throw, 0, 1});
  EXPECT_THROW(host().PaintHUD(ViewType::vtPerspective), quarnel::hostmodel::EHostFault);
  // The font size is set before the 2D mode begins, so neither the begin nor the end call may
  // appear. An end without a begin would be as wrong as a mode left open.
  for (const auto& line : Journal())
    EXPECT_EQ(line.find("2DMode"), std::string::npos) << line;
  EXPECT_EQ(host().MainForm().ForeignRefs(), 0);
}

TEST_F(OverlayTest, LineWithoutMainFormOrViewControlIsSkipped) {
  StartControl();
  // First pass: no main form for the width. Second: no view control for the height.
  rec().AddFailureRule(
      {IVxApplicationServices::Op::GetMainForm, quarnel::hostmodel::TCallFailure::Empty, 0, 1});
  rec().AddFailureRule(
      {IVxMainForm::Op::GetViewControl, quarnel::hostmodel::TCallFailure::Empty, 1, 1});
  // Pass 1 stops before asking for a view control, so pass 2 makes the first two such requests:
  // the width succeeds and the height, the second, comes back empty. Pass 3 is untouched.
  host().PaintHUD(ViewType::vtPerspective);
  std::vector<UnicodeString> texts;
  for (const auto& e : rec().Entries())
    if (e.Call == Vxgltext::Op::VxTextOut)
      texts.push_back(std::get<UnicodeString>(e.Args[0]));
  ASSERT_EQ(texts.size(), 1u);
  // The last entry is the closing call of a full pass, so the surviving line was drawn to its end.
  EXPECT_EQ(rec().Render(rec().Entries().back()), "Gl.glDisable(0x0B57)");
  EXPECT_EQ(texts[0].substr(0, 4), u"A/G:");
  EXPECT_EQ(host().MainForm().ForeignRefs(), 0);
}

TEST_F(OverlayTest, OverlayFollowsControlModeFrameByFrame) {
  StartControl();
  host().PaintHUD(ViewType::vtPerspective);
  EXPECT_EQ(StartPoints().size(), 3u);
  // The same button turns control off again; the frame after it must not reach the host at all.
  Click();  // stop
  rec().ClearJournal();
  host().PaintHUD(ViewType::vtPerspective);
  EXPECT_EQ(Journal(), Lines{});
}

}  // namespace
}  // namespace quarnel_test

// What the simulator shows of itself: the view's logical size, the cameras and their glides, the
// notice and marker of a change of driven vehicle, the status panel's values, the overlay check,
// the ribbon's own controls and states, and pixels of the driven vehicle, its brake lights and
// its indicators in the default view.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "PluginScenario.h"
#include "graphics/Camera.h"
#include "graphics/Display.h"
#include "graphics/DrivenCar.h"
#include "graphics/FontEngine.h"
#include "graphics/OverlayCheck.h"
#include "graphics/Renderer.h"
#include "graphics/RibbonView.h"
#include "graphics/SimulatorUi.h"
#include "graphics/StatusPanel.h"
#include "simulator/CarName.h"
#include "simulator/PluginSession.h"
#include "simulator/Simulation.h"
#include "simulator/ViewScale.h"

namespace quarnel::simulator {
namespace {

constexpr std::uint16_t kViewLeft = 37, kViewUp = 38, kViewDown = 40;

struct TScaleCase {
  int W, H;
  std::optional<double> Fixed;
  double Scale;
  int LogicalW, LogicalH;
};

TEST(ViewScaleTest, TheViewIsAtLeastTheReferenceHeightInLogicalUnits) {
  const TScaleCase cases[] = {
      {1280, 960, std::nullopt, 1.0, 1280, 960},  // the headless default: as it always was
      {1024, 640, std::nullopt, 2.0 / 3, 1536, 960},
      {1280, 580, std::nullopt, 580.0 / 960, 2119, 960},  // the default window
      {3840, 2160, std::nullopt, 2.25, 1707, 960},
      {1920, 1400, std::nullopt, 1400.0 / 960, 1317, 960},
      {800, 960, std::nullopt, 800.0 / 1100, 1100, 1320},  // narrow: the width decides
      {1024, 640, 1.0, 1.0, 1024, 640},                    // a fixed scale
      {3840, 2160, 2.0, 2.0, 1920, 1080},
  };
  for (const TScaleCase& c : cases) {
    const TViewScale s = TViewScale::For(c.W, c.H, c.Fixed);
    EXPECT_NEAR(s.Scale, c.Scale, 1e-9) << c.W << "x" << c.H;
    EXPECT_EQ(s.LogicalWidth, c.LogicalW) << c.W << "x" << c.H;
    EXPECT_EQ(s.LogicalHeight, c.LogicalH) << c.W << "x" << c.H;
  }
  EXPECT_EQ(ParseScale("auto"), std::optional<std::optional<double>>(std::optional<double>{}));
  EXPECT_EQ(ParseScale("1.5"), std::optional<std::optional<double>>(1.5));
  for (const char* bad : {"", "0", "-1", "9", "x", "1.5x"})
    EXPECT_FALSE(ParseScale(bad).has_value()) << bad;
}

// With the simulator's own view moving on too.
class SimulatorWithPlugin : public testing::PluginScenarioTest {
 protected:
  void AfterStep() override { ui_.Update(*sim_, sim_->Options().Dt); }

  TSimulatorUi ui_;
};

using CameraTest = SimulatorWithPlugin;

TEST_F(CameraTest, FollowsTheDrivenVehicleAndGlidesBetweenViews) {
  Run(0.5);
  // Nothing driven: the overview follows the ego, with the vehicle in front ahead of it.
  TVehicle* front = sim_->CarInFront();
  ASSERT_NE(front, nullptr);
  EXPECT_EQ(ui_.Camera().Followed(), sim_->Traffic().Ego().Id());
  const TCameraPose before = ui_.Camera().Pose();
  EXPECT_LT(before.Eye[0], sim_->Traffic().Ego().X);
  EXPECT_GT(before.Centre[0], sim_->Traffic().Ego().X);
  // Taken over: it glides to the driven vehicle.
  ASSERT_TRUE(sim_->ClickButton());
  Run(0.1);
  TVehicle* driven = sim_->ControlledVehicle();
  ASSERT_NE(driven, nullptr);
  EXPECT_EQ(ui_.Camera().Followed(), driven->Id());
  EXPECT_TRUE(ui_.Camera().InTransition());
  Run(TCamera::TransitionSeconds);
  EXPECT_FALSE(ui_.Camera().InTransition());
  const TCameraPose overview = ui_.Camera().Pose();
  EXPECT_LT(overview.Eye[0], driven->X);
  EXPECT_GT(overview.Centre[0], driven->X);

  // To the chase view: half-way through the glide the camera is between the two poses, then it
  // is at the chase pose.
  ui_.Camera().SetMode(TCameraMode::Chase);
  EXPECT_TRUE(ui_.Camera().InTransition());
  Run(TCamera::TransitionSeconds / 2);
  const TCameraPose chase = TCamera::Target(TCameraMode::Chase, driven->X, driven->Y);
  const TCameraPose overviewNow = TCamera::Target(
      TCameraMode::Overview, driven->X, sim_->Traffic().Road().LaneCentre(driven->TargetLane()));
  const TCameraPose mid = ui_.Camera().Pose();
  EXPECT_GT(mid.Eye[2], chase.Eye[2] + 0.5);
  EXPECT_LT(mid.Eye[2], overviewNow.Eye[2] - 0.5);
  EXPECT_GT(mid.Eye[0], overviewNow.Eye[0] + 1);
  EXPECT_LT(mid.Eye[0], chase.Eye[0] - 1);
  Run(TCamera::TransitionSeconds / 2 + 0.05);
  EXPECT_FALSE(ui_.Camera().InTransition());
  const TCameraPose settled = ui_.Camera().Pose();
  // The chase view follows the vehicle itself.
  const TCameraPose wanted = TCamera::Target(TCameraMode::Chase, driven->X, driven->Y);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(settled.Eye[i], wanted.Eye[i], 0.05) << i;
    EXPECT_NEAR(settled.Centre[i], wanted.Centre[i], 0.05) << i;
  }

  // The ego view is the camera behind the ego, and C cycles back to the overview.
  ui_.Camera().NextMode();
  EXPECT_EQ(ui_.Camera().Mode(), TCameraMode::Ego);
  Run(TCamera::TransitionSeconds + 0.05);
  const TVehicle& ego = sim_->Traffic().Ego();
  EXPECT_EQ(ui_.Camera().Followed(), ego.Id());
  EXPECT_NEAR(ui_.Camera().Pose().Eye[0], ego.X - 14, 1e-9);
  EXPECT_NEAR(ui_.Camera().Pose().Eye[2], 5.5, 1e-9);
  ui_.Camera().NextMode();
  EXPECT_EQ(ui_.Camera().Mode(), TCameraMode::Overview);
}

TEST_F(CameraTest, ASidewaysShiftMovesTheVehicleInThePictureALaneChangePansTheView) {
  ASSERT_TRUE(sim_->ClickButton());
  Run(0.5);
  TVehicle* driven = sim_->ControlledVehicle();
  ASSERT_NE(driven, nullptr);
  const double laneCentre = sim_->Traffic().Road().LaneCentre(driven->Lane());
  sim_->KeyDown('S', 0);  // slow shift to the left
  Run(0.3);
  sim_->KeyUp('S', 0);
  Run(2.0);
  ASSERT_LT(driven->LateralOffset(), -0.2);
  EXPECT_NEAR(ui_.Camera().Pose().Centre[1], laneCentre, 1e-6) << "the camera stays on the lane";
}

TEST_F(SimulatorWithPlugin, AChangeOfDrivenVehicleIsNoticedAndTheMarkerGlidesToIt) {
  ASSERT_TRUE(sim_->ClickButton());
  Run(0.5);
  TVehicle* first = sim_->ControlledVehicle();
  ASSERT_NE(first, nullptr);
  const std::uint64_t firstId = first->Id();
  ASSERT_TRUE(ui_.Watch().Notice().has_value());
  EXPECT_EQ(*ui_.Watch().Notice(),
            "Driving " + CarName(firstId) + " in lane " + std::to_string(first->Lane() + 1));
  // Out of the ego's lane: control moves on to the next vehicle in it.
  sim_->KeyDown(kViewLeft, 0);
  Run(0.2);
  sim_->KeyUp(kViewLeft, 0);
  ASSERT_TRUE(RunUntil([&] { return ui_.Watch().Switches() == 1; }, 8));
  TVehicle* second = sim_->ControlledVehicle();
  ASSERT_NE(second, nullptr);
  ASSERT_NE(second->Id(), firstId);
  EXPECT_EQ(*ui_.Watch().Notice(), "Control moved to " + CarName(second->Id()) + " in lane " +
                                       std::to_string(second->Lane() + 1));
  // The marker starts where the first vehicle was and rises over the traffic in between.
  Run(TDrivenCarWatch::GlideSeconds / 2);
  const auto gliding = ui_.Watch().Marker(*sim_);
  ASSERT_TRUE(gliding.has_value());
  EXPECT_GT(gliding->Z, 4.0);
  EXPECT_GT(std::abs(gliding->X - second->X), 1.0);
  Run(TDrivenCarWatch::GlideSeconds / 2 + 0.05);
  const auto arrived = ui_.Watch().Marker(*sim_);
  ASSERT_TRUE(arrived.has_value());
  EXPECT_DOUBLE_EQ(arrived->X, second->X);
  EXPECT_DOUBLE_EQ(arrived->Y, second->Y);
  EXPECT_DOUBLE_EQ(arrived->Z, 2.2);
  // The notice goes after a while; stopping control is noticed too.
  Run(TDrivenCarWatch::NoticeSeconds);
  EXPECT_FALSE(ui_.Watch().Notice().has_value());
  const std::uint64_t secondId = second->Id();
  ASSERT_TRUE(sim_->ClickButton());
  Run(0.1);
  EXPECT_EQ(*ui_.Watch().Notice(), "Control of " + CarName(secondId) + " ended");
  EXPECT_FALSE(ui_.Watch().Marker(*sim_).has_value());
}

TEST(StatusPanelTest, HeldKeysAndOffsetsReadAsAPersonSaysThem) {
  const struct {
    std::set<std::uint16_t> Held;
    const char* Command;
  } keys[] = {
      {{}, "none: the host drives it"},
      {{kViewLeft}, "lane change left, slow"},
      {{'W'}, "lane change right, quick"},
      {{'A'}, "shift left, quick"},
      {{'F'}, "shift right, slow"},
      {{'D'}, "back to lane centre"},
      {{kViewUp}, "accelerate"},
      {{kViewDown}, "brake"},
      {{kViewUp, kViewDown}, "both pedals full"},
      {{'S', kViewDown}, "shift left, slow + brake"},
      {{'P', 'Z'}, "none: the host drives it"},
  };
  for (const auto& k : keys)
    EXPECT_EQ(HeldKeysCommand(k.Held), k.Command);
  EXPECT_EQ(OffsetText(-0.5), "0.50 m left");
  EXPECT_EQ(OffsetText(0.25), "0.25 m right");
  EXPECT_EQ(OffsetText(0.001), "centred");
}

TEST_F(SimulatorWithPlugin, TheStatusPanelShowsTheDrivenVehicle) {
  Run(0.2);
  TStatusPanel idle = DrivenCarStatus(*sim_, {});
  EXPECT_FALSE(idle.Driving);
  EXPECT_EQ(idle.Title, "No vehicle driven");
  ASSERT_TRUE(sim_->ClickButton());
  sim_->KeyDown(kViewDown, 0);
  Run(0.5);
  const TVehicle* v = sim_->ControlledVehicle();
  ASSERT_NE(v, nullptr);
  const TStatusPanel p = DrivenCarStatus(*sim_, {kViewDown});
  ASSERT_TRUE(p.Driving);
  EXPECT_EQ(p.Title, "Driving " + CarName(v->Id()));
  std::map<std::string, std::string> rows(p.Rows.begin(), p.Rows.end());
  char speed[32];
  std::snprintf(speed, sizeof speed, "%.0f km/h", v->Speed * 3.6);
  EXPECT_EQ(rows["speed"], speed);
  // Lanes from 1 at the left: the ego's (middle) lane of three is lane 2.
  EXPECT_EQ(rows["lane"], "2 of 3");
  EXPECT_EQ(rows["offset"], "centred");
  EXPECT_EQ(rows["keys"], "brake");
  const TVehicle& ego = sim_->Traffic().Ego();
  char gap[48];
  std::snprintf(gap, sizeof gap, "%.1f m ahead of the ego",
                (v->X - v->Length / 2) - (ego.X + ego.Length / 2));
  EXPECT_EQ(rows["gap"], gap);
  // The pedals as the host applied them: the plugin's brake.
  EXPECT_DOUBLE_EQ(p.Brake, 1.0);
  EXPECT_DOUBLE_EQ(p.Accelerator, 0.0);
  sim_->KeyUp(kViewDown, 0);
}

TEST(OverlayCheckTest, OnlyLinesInsideTheViewCountAsShownAndTheWarningComesOnce) {
  TFontEngine fonts(FontAliasFile());
  std::FILE* warnings = std::tmpfile();
  ASSERT_NE(warnings, nullptr);
  TOverlayCheck check(fonts, warnings);
  check.SetViewDescription("1024x640 pixels at scale 1");
  auto line = [](double x, double y, int alignment) {
    TOverlayLine l;
    l.FontName = u"MS PGothic";
    l.Size = 24;
    l.Alignment = static_cast<std::uint8_t>(alignment);
    l.X = x;
    l.Y = y;
    l.ModeWidth = 1024;
    l.ModeHeight = 640;
    l.Text = u"\u2191:accelerate,\u2193:decelerate";
    return l;
  };
  const struct {
    double X, Y;
    int Alignment;
    bool Inside;
  } cases[] = {
      {512, 100, 1, true},   {5, 100, 0, true}, {1019, 100, 2, true},
      {512, -243, 1, false},  // below the bottom edge, as the key help in too low a view
      {512, 630, 1, false},   // its glyphs above the top
      {1, 100, 1, false},     // centred on the left edge
      {1000, 100, 0, false},  // running off the right
      {512, 1, 1, false},     // the descender of the comma below the bottom
  };
  int shown = 0, outside = 0;
  for (const auto& c : cases) {
    const TTextBox box = OverlayLineBox(fonts, line(c.X, c.Y, c.Alignment));
    ASSERT_FALSE(box.Empty);
    EXPECT_LT(box.X0, box.X1);
    EXPECT_LT(box.Y0, c.Y + 1);
    EXPECT_GT(box.Y1, c.Y + 10);
    check.BeginFrame();
    check.DrawOverlayLine(line(c.X, c.Y, c.Alignment));
    check.EndFrame();
    (c.Inside ? shown : outside)++;
    EXPECT_EQ(check.LinesShown(), shown) << c.X << "," << c.Y;
    EXPECT_EQ(check.LinesOutside(), outside) << c.X << "," << c.Y;
  }
  EXPECT_EQ(check.FramesShown(), shown);
  EXPECT_EQ(check.FramesOutside(), outside);
  std::rewind(warnings);
  std::string text(4096, '\0');
  text.resize(std::fread(text.data(), 1, text.size(), warnings));
  std::fclose(warnings);
  EXPECT_EQ(text.find("falls outside the view"), text.rfind("falls outside the view")) << text;
  EXPECT_NE(text.find("1024x640 pixels at scale 1"), std::string::npos) << text;
  EXPECT_NE(text.find("y -2"), std::string::npos) << "the first one, below the view: " << text;
}

// The check measures a line once for each text, font and size it has seen: lines of many texts,
// two sizes and two fonts, more of them than it keeps, each drawn several times in changing
// order, count as shown or outside exactly as the box measured afresh says.
TEST(OverlayCheckTest, LinesMeasuredOnceCountAsTheirBoxMeasuredAfreshSays) {
  TFontEngine fonts(FontAliasFile());
  TOverlayCheck check(fonts, nullptr);
  std::vector<TOverlayLine> lines;
  for (const char16_t* font : {u"MS PGothic", u"Segoe UI"})
    for (int size : {16, 40})
      for (int length = 1; length <= 20; ++length) {
        TOverlayLine l;
        l.FontName = font;
        l.Size = size;
        l.Alignment = 2;  // right-aligned at the right edge of a view just wide enough for some
        l.X = 300;
        l.Y = 100;
        l.ModeWidth = 300;
        l.ModeHeight = 640;
        l.Text = std::u16string(static_cast<std::size_t>(length), u'W') + u"g";
        lines.push_back(l);
      }
  int shown = 0, outside = 0;
  for (int round = 0; round < 3; ++round)
    for (std::size_t k = 0; k < lines.size(); ++k) {
      TOverlayLine l = lines[(k * 7 + static_cast<std::size_t>(round)) % lines.size()];
      l.X = 150 + 70.0 * round;  // the same text placed elsewhere in each round
      const TTextBox box = OverlayLineBox(fonts, l);
      ASSERT_FALSE(box.Empty);
      (box.X0 >= 0 && box.Y0 >= 0 && box.X1 <= l.ModeWidth && box.Y1 <= l.ModeHeight ? shown
                                                                                     : outside)++;
      check.DrawOverlayLine(l);
      ASSERT_EQ(check.LinesShown(), shown) << "round " << round << ", line " << k;
      ASSERT_EQ(check.LinesOutside(), outside) << "round " << round << ", line " << k;
    }
  EXPECT_GT(shown, 0);
  EXPECT_GT(outside, 0);
}

class TCounter final : public VxPluginCore::TObject {
 public:
  void OnClick(VxPluginCore::TObject*) { ++clicks; }
  int clicks = 0;
};

TEST(RibbonOwnControlsTest, TheSimulationTabHoldsTheSimulatorsControlsAfterThePluginsGroups) {
  TFontEngine fonts(FontAliasFile());
  quarnel::hostmodel::THost host;
  quarnel::hostmodel::TRibbon& ribbon = host.Ribbon();
  ribbon.AddHostTab(u"Simulation", 1, u"Simulation");
  auto tab = ribbon.AddTab(u"Plugin", 100);
  auto group = tab->AddGroup(u"Group", 1);
  group->SetWidth(120);
  Vcl::TBitBtn button;
  button.Width = 120;
  button.Height = 25;
  button.Caption = u"Start control of vehicle in front";  // wider than 120 at its size
  TCounter counter;
  button.OnClick = VxPluginCore::TMethod::Bind<Vcl::TNotifyEvent, &TCounter::OnClick>(&counter);
  group->AddControl(&button);

  TRibbonView view(&fonts);
  view.SetOwnGroups(u"Simulation",
                    {{u"Run", {{7, u"Pause (P)", true, false}}},
                     {u"Speed", {{8, u"+10", true, false}, {9, u"-10", false, false}}}});
  view.Layout(ribbon, 1024);
  // The plugin's tab is shown first; its button is as wide as its caption at the caption size.
  ASSERT_EQ(view.Controls().size(), 1u);
  const TRect box = view.Controls()[0].Box;
  const int caption = view.CaptionWidth(button.Caption, TRibbonView::CaptionSize);
  EXPECT_GT(caption, 120);
  EXPECT_GE(box.W, caption + 8);
  EXPECT_GE(view.Groups()[0].Box.W, box.W + 12);
  EXPECT_EQ(view.Click(box.X + box.W - 3, box.Y + 3), &button) << "clicks land on all of it";

  // Hover and pressed follow the pointer.
  const auto& c = view.Controls()[0];
  EXPECT_FALSE(view.Hovered(c));
  view.PointerMoved(box.X + 4, box.Y + 4);
  EXPECT_TRUE(view.Hovered(c));
  EXPECT_FALSE(view.Pressed(c));
  view.ButtonDown(box.X + 4, box.Y + 4);
  EXPECT_TRUE(view.Pressed(c));

  view.PointerMoved(box.X + box.W + 20, box.Y + 4);  // dragged off: no longer pressed in
  EXPECT_FALSE(view.Pressed(c));
  view.ButtonUp();
  view.PointerMoved(box.X + 4, box.Y + 4);
  EXPECT_FALSE(view.Pressed(c));
  // A click that comes without the pointer (a script's) leaves the hover where the pointer is.
  view.ButtonUp();
  view.PointerLeft();
  view.ButtonDown(box.X + 4, box.Y + 4);
  EXPECT_FALSE(view.Hovered(c));
  view.ButtonUp();

  // The Simulation tab: the simulator's groups, two buttons to a column, and no hosted control.
  const TRect simTab = view.Tabs()[0].Box;
  EXPECT_EQ(view.Click(simTab.X + 2, simTab.Y + 2), nullptr);
  view.Layout(ribbon, 1024);
  ASSERT_EQ(view.Controls().size(), 3u);
  ASSERT_EQ(view.Groups().size(), 2u);
  EXPECT_EQ(view.Groups()[1].Caption(), u"Speed");
  const auto* plus = view.ControlAt(view.Controls()[1].Box.X + 2, view.Controls()[1].Box.Y + 2);
  ASSERT_NE(plus, nullptr);
  ASSERT_NE(plus->Own, nullptr);
  EXPECT_EQ(plus->Own->Id, 8);
  EXPECT_EQ(plus->Control, nullptr);
  const TRect minus = view.Controls()[2].Box;
  EXPECT_EQ(minus.X, view.Controls()[1].Box.X);
  EXPECT_GT(minus.Y, view.Controls()[1].Box.Y + TRibbonView::OwnButtonHeight - 1);
  EXPECT_LE(minus.Y + minus.H,
            view.Groups()[1].Box.Y + view.Groups()[1].Box.H - TRibbonView::CaptionRow);
  EXPECT_FALSE(view.Controls()[2].Enabled());
  EXPECT_EQ(counter.clicks, 0);
  group->RemoveControl(&button);
}

TEST(RibbonOwnControlsTest, TheCameraButtonsReadInTheOrderCGoesThroughThem) {
  TFontEngine fonts(FontAliasFile());
  TSimulation sim{TSimOptions{}};
  TSimulatorUi ui;
  TRibbonView view(&fonts);
  for (const double scale : {1.0, 2.25}) {
    view.SetScale(scale);
    ui.ShowOwnGroups(sim, view);
    view.Layout(sim.Host().Ribbon(), 3840);
    // The camera buttons as a person reads them: row by row, left to right.
    std::vector<const TRibbonView::TControlBox*> read;
    for (const auto& c : view.Controls())
      if (c.Own && TSimulatorUi::ActionOf(*c.Own) >= TAction::CameraOverview &&
          TSimulatorUi::ActionOf(*c.Own) <= TAction::CameraEgo)
        read.push_back(&c);
    std::sort(read.begin(), read.end(), [](const auto* a, const auto* b) {
      return std::pair(a->Box.Y, a->Box.X) < std::pair(b->Box.Y, b->Box.X);
    });
    ASSERT_EQ(read.size(), 3u);
    TCamera camera;
    for (const auto* button : read) {
      const TAction wanted = camera.Mode() == TCameraMode::Overview ? TAction::CameraOverview
                             : camera.Mode() == TCameraMode::Chase  ? TAction::CameraChase
                                                                    : TAction::CameraEgo;
      EXPECT_EQ(TSimulatorUi::ActionOf(*button->Own), wanted) << scale;
      camera.NextMode();
    }
  }
}

TEST_F(SimulatorWithPlugin, AGreyedButtonSaysWhyInTheStatusLine) {
  TFontEngine fonts(FontAliasFile());
  TRibbonView view(&fonts);
  auto layout = [&] {
    view.SetOwnGroups(TSimulatorUi::Tab, ui_.OwnGroups(*sim_));
    view.Layout(sim_->Host().Ribbon(), 1280);
  };
  Run(0.1);
  layout();
  const TRibbonView::TControlBox* button = view.FindControl(sim_->HostedButton());
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(ui_.DisabledReason(*button, *sim_), "");
  sim_->SetPaused(true);
  layout();
  button = view.FindControl(sim_->HostedButton());
  ASSERT_FALSE(button->Enabled());
  EXPECT_EQ(ui_.DisabledReason(*button, *sim_),
            "\u201CStart control of vehicle in front\u201D is greyed while the simulation is "
            "paused: resume with P");
  EXPECT_NE(ui_.StatusLine(*sim_, view).find("PAUSED"), std::string::npos);
  view.PointerMoved(button->Box.X + 2, button->Box.Y + 2);
  EXPECT_EQ(ui_.StatusLine(*sim_, view), ui_.DisabledReason(*button, *sim_));
  // The simulator's own: the cruise speed cannot go below 0 km/h.
  sim_->SetPaused(false);
  sim_->Traffic().SetEgoSetSpeed(0);
  const auto groups = ui_.OwnGroups(*sim_);
  const auto& down = groups[1].Buttons[1];
  EXPECT_EQ(TSimulatorUi::ActionOf(down), TAction::SpeedDown);
  EXPECT_FALSE(down.Enabled);
  EXPECT_TRUE(groups[1].Buttons[0].Enabled);
  EXPECT_EQ(groups[0].Buttons[0].Caption, u"Pause (P)");
}

// Pixels in the view of the colour the driven vehicle's frame on the road is drawn in.
struct TBoxFound {
  int X0 = 1 << 30, Y0 = 1 << 30, X1 = -1, Y1 = -1, Count = 0;
  double CentreX() const { return (X0 + X1) / 2.0; }
};
template <class Match>
TBoxFound FindPixels(const TImage& image, int top, Match match) {
  TBoxFound b;
  for (int y = top; y < image.Height; ++y)
    for (int x = 0; x < image.Width; ++x) {
      const std::uint8_t* p =
          &image.Rgba[((static_cast<std::size_t>(y) * static_cast<std::size_t>(image.Width)) +
                       static_cast<std::size_t>(x)) *
                      4];
      if (match(p[0], p[1], p[2])) {
        b.X0 = std::min(b.X0, x), b.X1 = std::max(b.X1, x);
        b.Y0 = std::min(b.Y0, y), b.Y1 = std::max(b.Y1, y);
        ++b.Count;
      }
    }
  return b;
}
bool MarkerYellow(int r, int g, int b) {
  return r > 230 && g > 190 && g < 235 && b < 50;
}

class ViewPixelTest : public SimulatorWithPlugin {
 protected:
  void SetUp() override {
    options_.ViewWidth = 1280;
    options_.ViewHeight = 580;  // the view of the default window
    SimulatorWithPlugin::SetUp();
    display_ = std::make_unique<TDisplay>(true, 1280, 580 + TRibbonView::Height, "test");
    renderer_ = std::make_unique<TRenderer>(fonts_, 1280, 580);
    UseRealGl(*sim_);
  }
  void TearDown() override {
    renderer_.reset();
    SimulatorWithPlugin::TearDown();
    display_.reset();
  }
  TImage Frame() {
    renderer_->BeginFrame();
    renderer_->DrawScene(*sim_, ui_.Style(*sim_));
    return renderer_->Read();
  }
  TFontEngine fonts_{FontAliasFile()};
  std::unique_ptr<TDisplay> display_;
  std::unique_ptr<TRenderer> renderer_;
};

// The slot the replay controls draw in: given a place at the bottom of the view, as every panel
// is, clear of the plugin's key help and of the other panels.
TEST_F(ViewPixelTest, TheReplayBarHasItsPlaceClearOfTheKeyHelpAndThePanels) {
  ASSERT_TRUE(sim_->ClickButton());
  Run(0.5);
  ui_.ToggleHelp();
  ui_.SetReplayBar(TSize{900, 36});
  const int top = TRibbonView::Height;
  renderer_->BeginFrame();
  ui_.DrawOverView(*renderer_, *sim_, {}, top, 1.0);
  const TPanelLayout& layout = ui_.Layout();
  ASSERT_EQ(layout.Reserved().size(), 3u) << "the key help's three lines";
  const std::optional<TRect> bar = ui_.ReplayBarBox();
  ASSERT_TRUE(bar.has_value());
  EXPECT_GT(bar->Y, top + 580 / 2) << "in the lower half of the view";
  EXPECT_EQ(bar->W, 900);
  for (const TRect& text : layout.Reserved())
    EXPECT_FALSE(bar->Intersects(text));
  int placed = 0;
  for (const TPlacedPanel& p : layout.Panels()) {
    if (p.Fit == TFit::Hidden)
      continue;
    ++placed;
    for (const TRect& text : layout.Reserved())
      EXPECT_FALSE(p.Box.Intersects(text)) << PanelName(p.Kind);
    for (const TPlacedPanel& q : layout.Panels()) {
      if (&p != &q) {
        EXPECT_FALSE(p.Box.Intersects(q.Box)) << PanelName(p.Kind) << ", " << PanelName(q.Kind);
      }
    }
  }
  EXPECT_EQ(placed, 4) << "the replay bar, the status panel, the notice and the F1 key help";
  // Without one, no place is kept for it.
  ui_.SetReplayBar(std::nullopt);
  ui_.DrawOverView(*renderer_, *sim_, {}, top, 1.0);
  EXPECT_FALSE(ui_.ReplayBarBox().has_value());
}

TEST_F(ViewPixelTest, InTheDefaultViewAHalfMetreShiftOfTheDrivenVehicleIsPlainToSee) {
  ASSERT_TRUE(sim_->ClickButton());
  Run(1.0);
  TVehicle* v = sim_->ControlledVehicle();
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(ui_.Camera().Mode(), TCameraMode::Overview);
  const TBoxFound before = FindPixels(Frame(), TRibbonView::Height, MarkerYellow);
  // The frame on the road around it: 1 m wider than the vehicle.
  const double width = before.X1 - before.X0 + 1;
  EXPECT_GT(width, 60) << "pixels across the driven vehicle's frame";
  const double perMetre = width / (v->Width + 1.0);
  v->Y += 0.5;
  ui_.Camera().Settle();
  const TBoxFound after = FindPixels(Frame(), TRibbonView::Height, MarkerYellow);
  const double moved = after.CentreX() - before.CentreX();
  EXPECT_GT(moved, 10) << "pixels the vehicle moved for 0.5 m";
  EXPECT_NEAR(moved, 0.5 * perMetre, 0.3 * 0.5 * perMetre);
}

TEST_F(ViewPixelTest, BrakeLightsAreBrightWhileBrakingAndIndicatorsBlinkDuringALaneChange) {
  auto bright = [](int r, int g, int b) {
    return r > 240 && g > 70 && g < 110 && b > 45 && b < 85;
  };
  auto amber = [](int r, int g, int b) { return r > 240 && g > 140 && g < 175 && b < 20; };
  ASSERT_TRUE(sim_->ClickButton());
  Run(1.0);
  TVehicle* v = sim_->ControlledVehicle();
  ASSERT_NE(v, nullptr);
  ui_.Camera().SetMode(TCameraMode::Chase);
  Run(1.0);
  const int idleBright = FindPixels(Frame(), TRibbonView::Height, bright).Count;
  sim_->KeyDown(kViewDown, 0);
  Run(0.3);
  const TBoxFound braking = FindPixels(Frame(), TRibbonView::Height, bright);
  sim_->KeyUp(kViewDown, 0);
  EXPECT_GT(braking.Count, idleBright + 400) << "lit brake lights, in pixels";
  EXPECT_EQ(FindPixels(Frame(), TRibbonView::Height, amber).Count, 0);
  // A lane change: the left indicator blinks, on and off.
  sim_->KeyDown(kViewLeft, 0);
  Run(0.1);
  sim_->KeyUp(kViewLeft, 0);
  int on = 0, off = 0;
  double leftmost = 1e9;
  for (int i = 0; i < 20 && v == sim_->ControlledVehicle() && v->ChangingLane(); ++i) {
    const TBoxFound lit = FindPixels(Frame(), TRibbonView::Height, amber);
    if (lit.Count > 30) {
      ++on;
      leftmost = std::min(leftmost, lit.CentreX());
    } else if (lit.Count == 0) {
      ++off;
    }
    Run(0.1);
  }
  EXPECT_GT(on, 2);
  EXPECT_GT(off, 2);
  EXPECT_LT(leftmost, 640) << "the indicator on the left of the picture";
}

}  // namespace
}  // namespace quarnel::simulator

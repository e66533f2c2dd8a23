// The simulator's view at every size, headless and in a real window on an X server (Xvfb) driven
// by a real X input tool (xdotool): the key help inside the view, the driven vehicle framed, the
// window resized and maximised with the ribbon drawn where its clicks land, the hover state, the
// "Simulation" tab's controls and the F1 key help. Screenshots are checked pixel by pixel.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Picture.h"
#include "SimProgram.h"
#include "XWindow.h"
#include "graphics/FontEngine.h"
#include "graphics/HelpPanel.h"
#include "graphics/Layout.h"
#include "graphics/RibbonPainter.h"
#include "graphics/RibbonView.h"
#include "graphics/SimulatorUi.h"
#include "graphics/StatusPanel.h"
#include "hostmodel/PluginLibrary.h"
#include "simulator/PluginSet.h"
#include "simulator/Simulation.h"

namespace quarnel::simulator {
namespace {

using testing::ReadPng;
using testing::TPicture;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct TBox {
  int X0 = 1 << 30, Y0 = 1 << 30, X1 = -1, Y1 = -1, Count = 0;
  bool Found() const { return Count > 0; }
  int CentreX() const { return (X0 + X1) / 2; }
  int CentreY() const { return (Y0 + Y1) / 2; }
};

template <class Match>
TBox Find(const TPicture& p, int top, int bottom, Match match) {
  TBox b;
  // Row by row through the pixels themselves: a 4K picture has eight million of them, and
  // the sanitizer build checks every indexed access.
  for (int y = std::max(top, 0); y < std::min(bottom, p.Height); ++y) {
    const std::uint8_t* c = p.At(0, y);
    for (int x = 0; x < p.Width; ++x, c += 4) {
      if (match(c[0], c[1], c[2])) {
        b.X0 = std::min(b.X0, x), b.X1 = std::max(b.X1, x);
        b.Y0 = std::min(b.Y0, y), b.Y1 = std::max(b.Y1, y);
        ++b.Count;
      }
    }
  }
  return b;
}

bool OverlayRed(int r, int g, int b) {
  return r > 180 && g < 70 && b < 70;
}
bool WindowMarkerYellow(int r, int g, int b) {
  return r > 230 && g > 190 && g < 235 && b < 50;
}

// Rows with red, grouped into bands of consecutive rows: the key help's lines.
int RedBands(const TPicture& p, int top, int bottom) {
  int bands = 0;
  bool inBand = false;
  for (int y = top; y < bottom; ++y) {
    bool red = false;
    for (int x = 0; x < p.Width && !red; ++x) {
      const std::uint8_t* c = p.At(x, y);
      red = OverlayRed(c[0], c[1], c[2]);
    }
    if (red && !inBand)
      ++bands;
    inBand = red;
  }
  return bands;
}

// A colour within a few steps of `rgba`.
auto Near(std::uint32_t rgba, int tolerance = 3) {
  return [=](int r, int g, int b) {
    return std::abs(r - static_cast<int>(rgba & 0xFF)) <= tolerance &&
           std::abs(g - static_cast<int>((rgba >> 8) & 0xFF)) <= tolerance &&
           std::abs(b - static_cast<int>((rgba >> 16) & 0xFF)) <= tolerance;
  };
}

// The box of each line of red text (a band of rows with red in them).
std::vector<TBox> RedLineBoxes(const TPicture& p, int top) {
  std::vector<TBox> lines;
  bool inBand = false;
  for (int y = top; y < p.Height; ++y) {
    const TBox row = Find(p, y, y + 1, OverlayRed);
    if (row.Found() && !inBand)
      lines.emplace_back();
    if (row.Found()) {
      TBox& b = lines.back();
      b.X0 = std::min(b.X0, row.X0), b.X1 = std::max(b.X1, row.X1);
      b.Y0 = std::min(b.Y0, y), b.Y1 = std::max(b.Y1, y);
      b.Count += row.Count;
    }
    inBand = row.Found();
  }
  return lines;
}

bool Overlap(const TBox& a, const TBox& b) {
  return a.X0 <= b.X1 && b.X0 <= a.X1 && a.Y0 <= b.Y1 && b.Y0 <= a.Y1;
}

// The key help: red, inside the view (below the ribbon) with room to spare, as three lines.
void ExpectKeyHelpInside(const TPicture& p, const std::string& what,
                         int top = TRibbonView::Height) {
  const TBox help = Find(p, 0, p.Height, OverlayRed);
  ASSERT_GT(help.Count, 500) << what;
  EXPECT_GE(help.Y0, top + 2) << what;
  EXPECT_LE(help.Y1, p.Height - 3) << what;
  EXPECT_GE(help.X0, 2) << what;
  EXPECT_LE(help.X1, p.Width - 3) << what;
  EXPECT_EQ(RedBands(p, 0, p.Height), 3) << what;
  // Over the road near the bottom of the view, not floating in its middle.
  EXPECT_GT(help.Y1, top + (p.Height - top) * 8 / 10) << what;
}

class ViewProgramTest : public testing::SimProgramTest {
 protected:
  int Run(const std::string& args, std::string* out = nullptr, std::string* err = nullptr) const {
    const testing::TResult r = Shell("'" QUARNEL_SIM_EXE "' " + args);
    if (out)
      *out = r.Out;
    if (err)
      *err = r.Err;
    return r.Status;
  }
};

TEST_F(ViewProgramTest, TheKeyHelpIsInsideTheViewAtEverySize) {
  const fs::path script = Write("on.txt", "0.5 click\n1.0 end\n");
  for (const char* view : {"1024x640", "1280x580", "1280x720", "1366x768", "1920x1080", "1920x1400",
                           "2560x1440", "3840x2160"}) {
    std::string out, err;
    const fs::path png = File(std::string(view) + ".png");
    ASSERT_EQ(Run("--headless --view " + std::string(view) + " --script '" + script.string() +
                      "' --screenshot '" + png.string() + "'",
                  &out, &err),
              0)
        << err;
    TPicture p;
    ASSERT_TRUE(ReadPng(png, p)) << view;
    // Below the ribbon bar at the UI scale (225 pixels high at 3840x2160).
    const TWindowSplit split = SplitWindow(p.Width, p.Height, std::nullopt);
    ExpectKeyHelpInside(p, view, split.RibbonHeight);
    EXPECT_NE(out.find("overlay: drawn in 25 frames (75 lines)"), std::string::npos) << out;
    EXPECT_EQ(out.find("fell outside"), std::string::npos) << out;
    EXPECT_EQ(err.find("falls outside"), std::string::npos) << err;
  }
}

TEST_F(ViewProgramTest, TextOutsideTheViewIsReportedOnceAndNotCountedAsDrawn) {
  // At a fixed scale of 1 a view 640 high puts the key help below its bottom edge.
  const fs::path script = Write("on.txt", "0.5 click\n2.0 end\n");
  std::string out, err;
  ASSERT_EQ(
      Run("--headless --view 1024x640 --scale 1 --script '" + script.string() + "'", &out, &err), 0)
      << err;
  EXPECT_NE(err.find("falls outside the view"), std::string::npos) << err;
  EXPECT_EQ(err.find("falls outside the view"), err.rfind("falls outside the view")) << err;
  EXPECT_NE(err.find("1024x640 pixels at scale 1"), std::string::npos) << err;
  EXPECT_NE(out.find("overlay: drawn in 0 frames (0 lines)"), std::string::npos) << out;
  EXPECT_NE(out.find("overlay: 225 lines in 75 frames fell outside the view"), std::string::npos)
      << out;
  EXPECT_EQ(Run("--headless --scale 0"), 2);
}

TEST_F(ViewProgramTest, HelpListsTheKeysInTheWindow) {
  std::string out;
  ASSERT_EQ(Run("--help", &out), 0);
  for (const char* line :
       {"  P                   pause / resume the simulation",
        "  Page Up             ego's cruise control set speed +10 km/h",
        "  Page Down           ego's cruise control set speed -10 km/h",
        "  C                   next camera: overview, chase, ego",
        "  F1                  show / hide this key help",
        "  F5                  reload the plugin libraries (unload, unmap, map, load)",
        "  --watch             reload a plugin library when its file is replaced",
        "usage: quarnel-sim [options] [PLUGIN...]", "  Esc", "--scale", "also reaches the plugin"})
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
}

// The simulator in a window on an X server of its own, driven with xdotool.
class WindowTest : public ViewProgramTest {
 protected:
  void SetUp() override {
    ViewProgramTest::SetUp();
    if (!testing::TXWindow::Available())
      GTEST_SKIP() << "Xvfb or xdotool is not installed";
    ASSERT_TRUE(x_.StartServer(File("display"))) << "the X server did not start";
  }
  void TearDown() override {
    x_.Stop();
    ViewProgramTest::TearDown();
  }
  // Starts the simulator in a window.
  void Start(const std::string& args) {
    ASSERT_TRUE(x_.StartProgram(QUARNEL_SIM_EXE, args, File("out"), File("err"))) << Read("err");
    window_ = x_.Window();
  }
  std::string Xdo(const std::string& args) { return x_.Xdo(args); }
  void Resize(int w, int h) {
    Xdo("windowsize --sync " + window_ + " " + std::to_string(w) + " " + std::to_string(h));
  }
  void ClickAt(int x, int y) {
    Xdo("mousemove --window " + window_ + " " + std::to_string(x) + " " + std::to_string(y) +
        " click 1");
  }
  // Waits for a screenshot the script asks for, until it can be read whole.
  TPicture WaitFor(const std::string& name) {
    TPicture p;
    if (!testing::WaitUntil([&] { return fs::exists(File(name)) && ReadPng(File(name), p); }, 60s))
      ADD_FAILURE() << name << " never came: " << Read("err");
    return p;
  }
  // Waits for the simulator to end after Esc.
  bool Quit() {
    Xdo("key --window " + window_ + " Escape");
    return x_.WaitForEnd();
  }
  // The plugin's button as drawn: the bounding box of its enabled face in the ribbon.
  static TBox PluginButton(const TPicture& p, std::uint32_t face) {
    return Find(p, TRibbonView::TabRow, TRibbonView::Height, [&](int r, int g, int b) {
      return std::abs(r - static_cast<int>(face & 0xFF)) <= 2 &&
             std::abs(g - static_cast<int>((face >> 8) & 0xFF)) <= 2 &&
             std::abs(b - static_cast<int>((face >> 16) & 0xFF)) <= 2;
    });
  }

  testing::TXWindow x_;
  std::string window_;
};

const std::uint32_t kFace = ButtonLook(true, false, false, false).Face;
const std::uint32_t kHoverFace = ButtonLook(true, true, false, false).Face;
const std::uint32_t kCheckedFace = ButtonLook(true, false, false, true).Face;

TEST_F(WindowTest, AResizedWindowIsLaidOutAgainAndClicksLandOnTheButtonAsDrawn) {
  const fs::path script =
      Write("s.txt", "1.0 click\n3 screenshot " + File("r1.png").string() + "\n6 screenshot " +
                         File("r2.png").string() + "\n9 screenshot " + File("r3.png").string() +
                         "\n120 end\n");
  Start("--script '" + script.string() + "' --trace '" + File("t.jsonl").string() +
        "' --screenshot '" + File("last.png").string() + "'");
  Resize(1024, 740);  // a 1024x640 view under the ribbon
  TPicture r1 = WaitFor("r1.png");
  ASSERT_EQ(r1.Width, 1024);
  ASSERT_EQ(r1.Height, 740);
  ExpectKeyHelpInside(r1, "1024x640");
  const TBox button = PluginButton(r1, kFace);
  ASSERT_GT(button.Count, 2000) << "the button's face";
  EXPECT_GE(button.Y0, TRibbonView::TabRow);
  EXPECT_LE(button.Y1, TRibbonView::Height);
  // A click in the middle of the button as drawn stops control: no key help any more.
  ClickAt(button.CentreX(), button.CentreY());
  TPicture r2 = WaitFor("r2.png");
  EXPECT_EQ(Find(r2, 0, r2.Height, OverlayRed).Count, 0);
  // The pointer rests on it: drawn hovered, at the same place.
  const TBox hovered = PluginButton(r2, kHoverFace);
  EXPECT_GT(hovered.Count, 2000);
  EXPECT_NEAR(hovered.CentreX(), button.CentreX(), 2);
  EXPECT_NEAR(hovered.CentreY(), button.CentreY(), 2);
  // Once more, and then the window at 3840x2160 under the ribbon.
  ClickAt(button.CentreX(), button.CentreY());
  Resize(3840, 2260);
  TPicture r3 = WaitFor("r3.png");
  ASSERT_EQ(r3.Width, 3840);
  ASSERT_EQ(r3.Height, 2260);
  ExpectKeyHelpInside(r3, "3840x2160");
  // Maximised to the whole screen.
  Xdo("windowsize " + window_ + " 100% 100%");
  std::this_thread::sleep_for(1s);
  ASSERT_TRUE(Quit());
  TPicture last;
  ASSERT_TRUE(ReadPng(File("last.png"), last));
  EXPECT_EQ(last.Width, 3840);
  EXPECT_EQ(last.Height, 2400);
  ExpectKeyHelpInside(last, "maximised");
  const std::string out = Read("out");
  EXPECT_NE(out.find("button: \"Stop control of vehicle in front\""), std::string::npos) << out;
  const std::string trace = Read("t.jsonl");
  int clicks = 0;
  for (std::size_t at = trace.find("\"event\":\"Click\""); at != std::string::npos;
       at = trace.find("\"event\":\"Click\"", at + 1))
    ++clicks;
  EXPECT_EQ(clicks, 3) << "the script's and the two through X";
  // The plugin drew in the view's logical size: 1536x960 at 1024x640.
  EXPECT_NE(
      trace.find(
          "\"call\":\"Vxgltext.VxText2DModeBegin\",\"target\":\"Vxgltext\",\"args\":[1536,960]"),
      std::string::npos);
}

TEST_F(WindowTest, TheDefaultWindowFramesTheDrivenVehicleAndTheSimulationTabHasTheControls) {
  const fs::path script =
      Write("s.txt", "1.0 click\n3 screenshot " + File("a.png").string() + "\n5 screenshot " +
                         File("b.png").string() + "\n7 screenshot " + File("c.png").string() +
                         "\n120 end\n");
  Start("--script '" + script.string() + "' --trace '" + File("t.jsonl").string() +
        "' --screenshot '" + File("last.png").string() + "'");
  TPicture a = WaitFor("a.png");
  // The default window fits a 1366x768 screen with a title bar.
  EXPECT_EQ(a.Width, 1280);
  EXPECT_EQ(a.Height, 680);
  ExpectKeyHelpInside(a, "the default window");
  // The driven vehicle's frame on the road is 1 m wider than the vehicle (1.8 m).
  const TBox frame = Find(a, TRibbonView::Height, a.Height, WindowMarkerYellow);
  ASSERT_TRUE(frame.Found());
  const double perMetre = (frame.X1 - frame.X0 + 1) / 2.8;
  EXPECT_GT(perMetre * 0.5, 10) << "pixels for 0.5 m at the driven vehicle";

  // The Simulation tab: the simulator's controls, the current camera checked.
  ClickAt(20, 12);
  TPicture b = WaitFor("b.png");
  EXPECT_GT(PluginButton(b, kCheckedFace).Count, 500) << "the checked camera button";
  EXPECT_GT(Find(b, TRibbonView::Height, b.Height, OverlayRed).Count, 500)
      << "the key help stays while another tab is shown";
  // Where the layout puts the Pause button (the tab holds only the simulator's groups).
  TFontEngine fonts(FontAliasFile());
  TSimulation layoutSim{TSimOptions{}};
  TSimulatorUi ui;
  TRibbonView view(&fonts);
  view.SetOwnGroups(TSimulatorUi::Tab, ui.OwnGroups(layoutSim));
  view.Layout(layoutSim.Host().Ribbon(), 1280);
  const TRibbonView::TControlBox* pause = nullptr;
  const TRibbonView::TControlBox* chase = nullptr;
  for (const auto& c : view.Controls()) {
    if (c.Own && TSimulatorUi::ActionOf(*c.Own) == TAction::Pause)
      pause = &c;
    if (c.Own && TSimulatorUi::ActionOf(*c.Own) == TAction::CameraChase)
      chase = &c;
  }
  ASSERT_NE(pause, nullptr);
  ASSERT_NE(chase, nullptr);
  EXPECT_TRUE(b.Is(pause->Box.X + 3, pause->Box.Y + 3, kFace)) << "Pause is drawn where laid out";
  // F1 shows the key help panel over the middle of the view; the Chase button switches camera.
  Xdo("key --window " + window_ + " F1");
  ClickAt(chase->Box.X + chase->Box.W / 2, chase->Box.Y + chase->Box.H / 2);
  Xdo("mousemove --window " + window_ + " 600 400");
  TPicture c = WaitFor("c.png");
  const std::uint8_t* middle =
      c.At(c.Width / 2, TRibbonView::Height + (c.Height - TRibbonView::Height) / 2);
  EXPECT_LT(middle[0] + middle[1] + middle[2], 200) << "the dark help panel";
  EXPECT_TRUE(c.Is(chase->Box.X + 3, chase->Box.Y + 3, kCheckedFace)) << "Chase checked";
  // Pause from the ribbon: the plugins get host event 208 with false.
  ClickAt(pause->Box.X + pause->Box.W / 2, pause->Box.Y + pause->Box.H / 2);
  std::this_thread::sleep_for(500ms);
  ASSERT_TRUE(Quit());
  TPicture last;
  ASSERT_TRUE(ReadPng(File("last.png"), last));
  EXPECT_TRUE(
      last.Is(pause->Box.X + 3, pause->Box.Y + 3, ButtonLook(true, true, false, true).Face) ||
      last.Is(pause->Box.X + 3, pause->Box.Y + 3, kCheckedFace))
      << "Resume is drawn checked while paused";
  const std::string trace = Read("t.jsonl");
  EXPECT_NE(trace.find("\"event\":\"HostEvent\",\"args\":[208,0]"), std::string::npos);
  EXPECT_NE(Read("out").find("video: x11"), std::string::npos);
}

// Two plugin libraries: both groups on the shared tab, where the layout puts them; F5 and the
// simulator's own Reload button each reload both while the run goes on.
TEST_F(WindowTest, TwoPluginsShareTheTabAndReloadOnTheKeyAndTheButton) {
  const std::string quarnel = hostmodel::DefaultPluginPath();
  const std::string sample = hostmodel::DefaultPluginPath("SamplePlugin");
  const fs::path script = Write("s.txt", "2 screenshot " + File("a.png").string() + "\n120 end\n");
  Start("--script '" + script.string() + "' '" + quarnel + "' '" + sample + "'");
  const TPicture a = WaitFor("a.png");
  ASSERT_EQ(a.Width, 1280);

  // Where the layout puts the two buttons, with both plugins loaded, and the Reload button.
  TFontEngine fonts(FontAliasFile());
  TSimulation layoutSim{TSimOptions{}};
  TSimulatorUi ui;
  TRibbonView view(&fonts);
  {
    TPluginSet plugins;
    plugins.Load(plugins.Add(quarnel));
    plugins.Load(plugins.Add(sample));
    ASSERT_TRUE(plugins.Loaded(0) && plugins.Loaded(1));
    view.SetOwnGroups(TSimulatorUi::Tab, ui.OwnGroups(layoutSim));
    view.Layout(layoutSim.Host().Ribbon(), 1280);
    int drawn = 0;
    for (const auto& c : view.Controls())
      if (c.Control && a.Is(c.Box.X + 3, c.Box.Y + 3, kFace))
        ++drawn;
    EXPECT_EQ(drawn, 2) << "both plugins' buttons drawn where laid out";
  }
  auto count = [&](const std::string& text) {
    const std::string out = Read("out");
    int n = 0;
    for (std::size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1))
      ++n;
    return n;
  };
  auto waitFor = [&](const std::string& text, int n) {
    return testing::WaitUntil([&] { return count(text) >= n; }, 30s);
  };
  Xdo("key --window " + window_ + " F5");
  ASSERT_TRUE(waitFor("plugin: reloaded SDK plugin sample", 1)) << Read("out") << Read("err");
  EXPECT_EQ(count("plugin: reloaded Quarnel plugin 13.1.3 (" + quarnel + ")"), 1) << Read("out");

  // The Simulation tab, then its Reload button.
  // It stands where it does on a ribbon of the simulator's tab alone.
  ClickAt(20, 12);
  std::this_thread::sleep_for(500ms);
  const TRibbonView::TControlBox* reload = nullptr;
  TSimulation tabSim{TSimOptions{}};
  TRibbonView tabView(&fonts);
  tabView.SetOwnGroups(TSimulatorUi::Tab, ui.OwnGroups(tabSim));
  tabView.Layout(tabSim.Host().Ribbon(), 1280);
  for (const auto& c : tabView.Controls())
    if (c.Own && TSimulatorUi::ActionOf(*c.Own) == TAction::ReloadPlugins)
      reload = &c;
  ASSERT_NE(reload, nullptr);
  ClickAt(reload->Box.X + reload->Box.W / 2, reload->Box.Y + reload->Box.H / 2);
  ASSERT_TRUE(waitFor("plugin: reloaded SDK plugin sample", 2)) << Read("out") << Read("err");
  EXPECT_EQ(count("plugin: reloaded Quarnel plugin"), 2);
  ASSERT_TRUE(Quit());
  EXPECT_NE(Read("out").find("unloaded: nothing left held or installed in the host"),
            std::string::npos)
      << Read("out") << Read("err");
}

// The panels' boxes as drawn, each found by its own colour: the tabs and the status line in the
// tab row, the status panel, the notice and the F1 key help over the view, and each line of the
// plugin's key help.
std::vector<std::pair<std::string, TBox>> DrawnBoxes(const TPicture& p, const TWindowSplit& split) {
  const int tabRow = static_cast<int>(std::lround(TRibbonView::TabRow * split.Scale));
  std::vector<std::pair<std::string, TBox>> boxes;
  auto add = [&](const std::string& name, const TBox& box) {
    if (box.Found())
      boxes.emplace_back(name, box);
  };
  add("tabs", Find(p, 0, tabRow, Near(TabFrame)));
  add("status line", Find(p, 0, tabRow, Near(StatusText, 2)));
  add("status panel", Find(p, split.RibbonHeight, p.Height, Near(StatusPanelFrame)));
  add("notice", Find(p, split.RibbonHeight, p.Height, Near(NoticeFrame)));
  add("F1 key help", Find(p, split.RibbonHeight, p.Height, Near(HelpPanelFrame)));
  add("edge indicator", Find(p, split.RibbonHeight, p.Height, Near(EdgeIndicatorFrame)));
  int line = 0;
  for (const TBox& b : RedLineBoxes(p, split.RibbonHeight))
    add("key help line " + std::to_string(++line), b);
  return boxes;
}

TEST_F(WindowTest, OverASweepOfSizesNoPanelOverlapsAnotherOrThePluginsText) {
  // Window sizes, through the X server; 600x1000 is narrower than the smallest window, 800.
  const std::vector<TSize> sizes = {{800, 600},  {1024, 740},  {1280, 680},  {600, 1000},
                                    {1366, 768}, {1920, 1080}, {2560, 1440}, {3840, 2260}};
  // The key help shown and, before each screenshot, control stopped and started again: the
  // notice of the vehicle taken over is up in every one.
  std::string script = "1 click\n1.2 key F1 0.1\n";
  for (std::size_t k = 0; k < sizes.size(); ++k) {
    const double t = 3 + 2.0 * static_cast<double>(k);
    script += std::to_string(t - 0.6) + " click\n" + std::to_string(t - 0.5) + " click\n" +
              std::to_string(t) + " screenshot " + File("s" + std::to_string(k) + ".png").string() +
              "\n";
  }
  script += std::to_string(3 + 2.0 * static_cast<double>(sizes.size())) + " end\n";
  // The first size from the start, the others through the X server once the last screenshot
  // is in: the next size is asked for before this one's picture is checked, so that the checks
  // (slow in a sanitizer build) do not eat into the 2 s the window has to take it.
  Start("--view 800x500 --script '" + Write("s.txt", script).string() + "'");
  for (std::size_t k = 0; k < sizes.size(); ++k) {
    const TPicture p = WaitFor("s" + std::to_string(k) + ".png");
    if (k + 1 < sizes.size())
      Resize(sizes[k + 1].W, sizes[k + 1].H);
    const std::string what = std::to_string(p.Width) + "x" + std::to_string(p.Height);
    EXPECT_EQ(p.Width, std::max(sizes[k].W, MinWindowWidth)) << what;
    EXPECT_EQ(p.Height, std::max(sizes[k].H, MinWindowHeight)) << what;
    const TWindowSplit split = SplitWindow(p.Width, p.Height, std::nullopt);
    const auto boxes = DrawnBoxes(p, split);
    std::set<std::string> names;
    for (const auto& [name, box] : boxes) {
      names.insert(name);
      EXPECT_GE(box.X0, 0) << name << " at " << what;
      EXPECT_LT(box.X1, p.Width) << name << " at " << what;
      const bool inRibbon = name == "tabs" || name == "status line";
      EXPECT_TRUE(inRibbon ? box.Y1 < split.RibbonHeight : box.Y0 >= split.RibbonHeight)
          << name << " at " << what;
    }
    for (const char* name : {"tabs", "status line", "status panel", "notice", "F1 key help",
                             "key help line 1", "key help line 2", "key help line 3"})
      EXPECT_TRUE(names.count(name)) << name << " not drawn at " << what;
    EXPECT_FALSE(names.count("key help line 4")) << what;
    for (std::size_t i = 0; i < boxes.size(); ++i)
      for (std::size_t j = i + 1; j < boxes.size(); ++j)
        EXPECT_FALSE(Overlap(boxes[i].second, boxes[j].second))
            << boxes[i].first << " and " << boxes[j].first << " overlap at " << what;
    // The ribbon's groups end inside the window: one that does not fit is left out.
    const TBox groups = Find(p, static_cast<int>(TRibbonView::TabRow * split.Scale),
                             split.RibbonHeight, Near(GroupFrame, 2));
    EXPECT_TRUE(groups.Found()) << what;
    EXPECT_LT(groups.X1, p.Width - 1) << what;
  }
  ASSERT_TRUE(Quit());
}

TEST_F(WindowTest, TheDrivenCarIsDrawnFarBehindTheEgoAndPointedToWhenOutOfThePicture) {
  // The car taken over moves to the left lane out of the ego's (and the next one, taken over
  // then, too) and brakes to a stop: it falls behind the ego, about 250 m by 23.8 s.
  const std::string script = "0.6 screenshot " + File("before.png").string() +
                             "\n1 click\n2 key LEFT 0.2\n5 key LEFT 0.2\n9 key DOWN 25\n"
                             "12 screenshot " +
                             File("start.png").string() + "\n14 screenshot " +
                             File("chase.png").string() + "\n21 screenshot " +
                             File("ego.png").string() + "\n23.8 screenshot " +
                             File("behind.png").string() + "\n24.5 end\n";
  Start("--script '" + Write("s.txt", script).string() + "' --telemetry '" +
        File("t.csv").string() + "'");
  const int top = TRibbonView::Height;
  // Before the takeover: the overview shows the ego (blue) and the car in front framed in cyan.
  const TPicture before = WaitFor("before.png");
  EXPECT_GT(Find(before, top, before.Height, Near(Rgba(51, 230, 255), 2)).Count, 20)
      << "the car in front framed";
  EXPECT_GT(Find(before, top, before.Height, Near(Rgba(38, 89, 217), 2)).Count, 100) << "the ego";
  EXPECT_FALSE(Find(before, top, before.Height, WindowMarkerYellow).Found());
  // The chase camera, with the driven car in the middle of the picture.
  WaitFor("start.png");
  Xdo("key --window " + window_ + " c");
  const TPicture chase = WaitFor("chase.png");
  const TBox chased = Find(chase, top, chase.Height, WindowMarkerYellow);
  ASSERT_GT(chased.Count, 500);
  EXPECT_NEAR(chased.CentreX(), chase.Width / 2.0, chase.Width / 8.0);
  // The ego camera: the driven car is behind it, and a pointer at the bottom edge says so.
  Xdo("key --window " + window_ + " c");
  const TPicture ego = WaitFor("ego.png");
  const TBox pointer = Find(ego, top, ego.Height, Near(EdgeIndicatorFrame));
  ASSERT_TRUE(pointer.Found()) << "no edge indicator";
  EXPECT_GT(pointer.Y0, top + (ego.Height - top) / 2) << "low in the view, towards the car";
  const TBox yellow = Find(ego, top, ego.Height, WindowMarkerYellow);
  ASSERT_TRUE(yellow.Found()) << "the indicator's arrow";
  EXPECT_TRUE(yellow.X0 > pointer.X0 && yellow.X1 < pointer.X1 && yellow.Y0 > pointer.Y0 &&
              yellow.Y1 < pointer.Y1)
      << "nothing yellow but the arrow: the car is out of the picture";
  // Back to the overview, which follows the car: framed and marked, about 250 m behind.
  Xdo("key --window " + window_ + " c");
  const TPicture behind = WaitFor("behind.png");
  EXPECT_GT(Find(behind, top, behind.Height, WindowMarkerYellow).Count, 500) << "the driven car";
  EXPECT_FALSE(Find(behind, top, behind.Height, Near(EdgeIndicatorFrame)).Found());
  ASSERT_TRUE(Quit());
  const std::string csv = Read("t.csv");
  const std::size_t row = csv.find("\n23.8,");
  ASSERT_NE(row, std::string::npos);
  // time, control, car, lane, offset, speed, gap
  std::size_t at = row + 1;
  for (int field = 0; field < 6; ++field)
    at = csv.find(',', at) + 1;
  EXPECT_LT(std::stod(csv.substr(at)), -245) << csv.substr(row, 80);
}

TEST_F(WindowTest, AtFourKTheRibbonIsScaledAndTakesClicksWhereItIsDrawn) {
  const fs::path script =
      Write("s.txt", "1 click\n3 screenshot " + File("a.png").string() + "\n6 screenshot " +
                         File("b.png").string() + "\n60 end\n");
  Start("--view 3840x2160 --script '" + script.string() + "'");
  const TPicture a = WaitFor("a.png");
  const TWindowSplit split = SplitForView(3840, 2160, std::nullopt);
  EXPECT_NEAR(split.Scale, 2.25, 1e-9);
  ASSERT_EQ(a.Width, 3840);
  ASSERT_EQ(a.Height, 2160 + split.RibbonHeight);
  ExpectKeyHelpInside(a, "3840x2160", split.RibbonHeight);
  // The plugin's 25-pixel-high button at 2.25 times its size, inside the scaled ribbon.
  const int tabRow = static_cast<int>(std::lround(TRibbonView::TabRow * split.Scale));
  const TBox button = Find(a, tabRow, split.RibbonHeight, Near(kFace, 2));
  ASSERT_GT(button.Count, 2000);
  EXPECT_NEAR(button.Y1 - button.Y0 + 1, 25 * 2.25, 3);
  EXPECT_GT(button.X1 - button.X0 + 1, 169 * 2);
  const TBox tabs = Find(a, 0, tabRow, Near(TabFrame));
  EXPECT_NEAR(tabs.Y1 - tabs.Y0 + 1, tabRow - 2 * split.Scale, 2);
  // A click low on its right, outside where the button would be at scale 1, stops control.
  ClickAt(button.X0 + (button.X1 - button.X0) * 9 / 10,
          button.Y0 + (button.Y1 - button.Y0) * 4 / 5);
  const TPicture b = WaitFor("b.png");
  EXPECT_EQ(Find(b, 0, b.Height, OverlayRed).Count, 0) << "control stopped by the click";
  EXPECT_GT(Find(b, tabRow, split.RibbonHeight, Near(kHoverFace, 2)).Count, 2000)
      << "drawn hovered";
  ASSERT_TRUE(Quit());
}

}  // namespace
}  // namespace quarnel::simulator

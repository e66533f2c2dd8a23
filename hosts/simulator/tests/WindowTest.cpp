// The simulator's view at every size, headless and in a real window on an X server (Xvfb) driven
// by a real X input tool (xdotool): the key help inside the view, the driven vehicle framed, the
// window resized and maximised with the ribbon drawn where its clicks land, the hover state, the
// "Simulation" tab's controls and the F1 key help. Screenshots are checked pixel by pixel.
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "SimProgram.h"
#include "simulator/FontEngine.h"
#include "simulator/RibbonPainter.h"
#include "simulator/RibbonView.h"
#include "simulator/Simulation.h"
#include "simulator/SimulatorUi.h"

namespace quarnel::simulator {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct TPicture {
  int Width = 0, Height = 0;
  std::vector<std::uint8_t> Rgba;
  const std::uint8_t* At(int x, int y) const {
    return &Rgba[((static_cast<std::size_t>(y) * static_cast<std::size_t>(Width)) +
                  static_cast<std::size_t>(x)) *
                 4];
  }
  bool Is(int x, int y, std::uint32_t rgba, int tolerance = 3) const {
    const std::uint8_t* p = At(x, y);
    for (int i = 0; i < 3; ++i)
      if (std::abs(p[i] - static_cast<int>((rgba >> (8 * i)) & 0xFF)) > tolerance)
        return false;
    return true;
  }
};

bool ReadPng(const fs::path& path, TPicture& picture) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str()))
    return false;
  image.format = PNG_FORMAT_RGBA;
  picture.Width = static_cast<int>(image.width);
  picture.Height = static_cast<int>(image.height);
  picture.Rgba.assign(PNG_IMAGE_SIZE(image), 0);
  const bool ok = png_image_finish_read(&image, nullptr, picture.Rgba.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return ok;
}

struct TBox {
  int X0 = 1 << 30, Y0 = 1 << 30, X1 = -1, Y1 = -1, Count = 0;
  bool Found() const { return Count > 0; }
  int CentreX() const { return (X0 + X1) / 2; }
  int CentreY() const { return (Y0 + Y1) / 2; }
};

template <class Match>
TBox Find(const TPicture& p, int top, int bottom, Match match) {
  TBox b;
  for (int y = std::max(top, 0); y < std::min(bottom, p.Height); ++y)
    for (int x = 0; x < p.Width; ++x) {
      const std::uint8_t* c = p.At(x, y);
      if (match(c[0], c[1], c[2])) {
        b.X0 = std::min(b.X0, x), b.X1 = std::max(b.X1, x);
        b.Y0 = std::min(b.Y0, y), b.Y1 = std::max(b.Y1, y);
        ++b.Count;
      }
    }
  return b;
}

bool OverlayRed(int r, int g, int b) {
  return r > 180 && g < 70 && b < 70;
}
bool MarkerYellow(int r, int g, int b) {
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

// The key help: red, inside the view (below the ribbon) with room to spare, as three lines.
void ExpectKeyHelpInside(const TPicture& p, const std::string& what) {
  const int top = TRibbonView::Height;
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
    ExpectKeyHelpInside(p, view);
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
  for (const char* line : {"  P                   pause / resume the simulation",
                           "  Page Up             ego's cruise control set speed +10 km/h",
                           "  Page Down           ego's cruise control set speed -10 km/h",
                           "  C                   next camera: overview, chase, ego",
                           "  F1                  show / hide this key help", "  Esc", "--scale",
                           "also reaches the plugin"})
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
}

// An X server of its own (Xvfb) and the simulator in a window on it, driven with xdotool.
class WindowTest : public ViewProgramTest {
 protected:
  void SetUp() override {
    ViewProgramTest::SetUp();
    if (std::system("command -v Xvfb >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "Xvfb or xdotool is not installed";
    const std::string command = "Xvfb -displayfd 3 -screen 0 3840x2400x24 -nolisten tcp 3>'" +
                                File("display").string() + "' >/dev/null 2>&1 & echo $!";
    server_ = Spawn(command);
    for (int i = 0; i < 200 && display_.empty(); ++i) {
      std::this_thread::sleep_for(50ms);
      std::string d = Read("display");
      if (!d.empty() && d.back() == '\n')
        display_ = ":" + d.substr(0, d.size() - 1);
    }
    ASSERT_FALSE(display_.empty()) << "the X server did not start";
  }
  void TearDown() override {
    if (sim_ > 0 && Alive(sim_))
      ::kill(sim_, SIGTERM);
    if (server_ > 0)
      ::kill(server_, SIGTERM);
    ViewProgramTest::TearDown();
  }
  static int Spawn(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    int pid = -1;
    if (pipe) {
      if (std::fscanf(pipe, "%d", &pid) != 1)
        pid = -1;
      ::pclose(pipe);
    }
    return pid;
  }
  static bool Alive(int pid) { return fs::exists("/proc/" + std::to_string(pid)); }
  // Starts the simulator in a window.
  void Start(const std::string& args) {
    // Leaks are checked by the headless runs: in a window the leak checker's thread tracer cannot
    // always stop the GL driver's threads at exit (it fails with "Tracer caught signal 11").
    sim_ = Spawn("ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:detect_leaks=0\" DISPLAY=" + display_ +
                 " '" QUARNEL_SIM_EXE "' " + args + " >'" + File("out").string() + "' 2>'" +
                 File("err").string() + "' & echo $!");
    ASSERT_GT(sim_, 0);
    window_ = Xdo("search --sync --name '^quarnel-sim'");
    ASSERT_FALSE(window_.empty()) << Read("err");
    window_ = window_.substr(0, window_.find('\n'));
  }
  std::string Xdo(const std::string& args) {
    FILE* pipe = ::popen(("DISPLAY=" + display_ + " timeout 30 xdotool " + args).c_str(), "r");
    std::string out;
    char buffer[256];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe))
      out += buffer;
    if (pipe)
      ::pclose(pipe);
    return out;
  }
  void Resize(int w, int h) {
    Xdo("windowsize " + window_ + " " + std::to_string(w) + " " + std::to_string(h));
  }
  void ClickAt(int x, int y) {
    Xdo("mousemove --window " + window_ + " " + std::to_string(x) + " " + std::to_string(y) +
        " click 1");
  }
  // Waits for a screenshot the script asks for, until it can be read whole.
  TPicture WaitFor(const std::string& name) {
    TPicture p;
    for (int i = 0; i < 600; ++i) {
      if (fs::exists(File(name)) && ReadPng(File(name), p))
        return p;
      std::this_thread::sleep_for(100ms);
    }
    ADD_FAILURE() << name << " never came: " << Read("err");
    return p;
  }
  // Waits for the simulator to end after Esc.
  bool Quit() {
    Xdo("key --window " + window_ + " Escape");
    for (int i = 0; i < 300 && Alive(sim_); ++i)
      std::this_thread::sleep_for(100ms);
    return !Alive(sim_);
  }
  // The plugin's button as drawn: the bounding box of its enabled face in the ribbon.
  static TBox PluginButton(const TPicture& p, std::uint32_t face) {
    return Find(p, TRibbonView::TabRow, TRibbonView::Height, [&](int r, int g, int b) {
      return std::abs(r - static_cast<int>(face & 0xFF)) <= 2 &&
             std::abs(g - static_cast<int>((face >> 8) & 0xFF)) <= 2 &&
             std::abs(b - static_cast<int>((face >> 16) & 0xFF)) <= 2;
    });
  }

  std::string display_, window_;
  int server_ = -1, sim_ = -1;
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
  const TBox frame = Find(a, TRibbonView::Height, a.Height, MarkerYellow);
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

}  // namespace
}  // namespace quarnel::simulator

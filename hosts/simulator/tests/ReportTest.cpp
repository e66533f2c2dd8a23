// What a run leaves to analyse: the trace with shortest numbers and without the paint passes
// when asked, the telemetry CSV, the plot and the trace-event file, all from the demo.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Json.h"
#include "SimProgram.h"
#include "testsupport/Pattern.h"

namespace quarnel::simulator::testing {
namespace {

using quarnel::testsupport::TPattern;

std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = line.find(',', start);
    fields.push_back(line.substr(start, comma - start));
    if (comma == std::string::npos)
      return fields;
    start = comma + 1;
  }
}

using ReportTest = SimProgramTest;

TEST_F(ReportTest, TheTraceFilterLeavesOutThePaintPassesAndNothingElse) {
  const TResult full = Run("--headless --trace " + Path("full.jsonl"));
  ASSERT_EQ(full.Status, 0) << full.Err;
  const TResult filtered =
      Run("--headless --trace " + Path("less.jsonl") + " --trace-filter paint");
  ASSERT_EQ(filtered.Status, 0) << filtered.Err;
  const auto all = Lines(Read("full.jsonl")), less = Lines(Read("less.jsonl"));
  EXPECT_LT(less.size() * 10, all.size()) << "the paint passes are most of a trace";
  EXPECT_NE(filtered.Out.find("left out by the filter"), std::string::npos) << filtered.Out;
  // What is left is the full trace without the paint passes, in the same order.
  const TPattern paint(
      R"re("event":"(SetupCamera|PaintScene|PaintHUD)"|"call":"(Vxgltext|Gl)\.)re");
  std::size_t at = 0;
  for (const std::string& line : less) {
    EXPECT_FALSE(paint.Search(line)) << line;
    while (at < all.size() && all[at] != line)
      ++at;
    ASSERT_LT(at, all.size()) << "not in the full trace, or out of order: " << line;
    ++at;
  }
  for (const char* kept :
       {"\"call\":\"IVxCarInstance.ChangeLane\"", "\"event\":\"Click\"", "\"event\":\"HostEvent\"",
        "\"event\":\"OnCalculateDrivingInputs\"", "\"event\":\"Log\""}) {
    std::size_t inAll = 0, inLess = 0;
    for (const auto& l : all)
      inAll += l.find(kept) != std::string::npos;
    for (const auto& l : less)
      inLess += l.find(kept) != std::string::npos;
    EXPECT_GT(inAll, 0u) << kept;
    EXPECT_EQ(inLess, inAll) << kept;
  }
  const TResult both =
      Run("--headless --trace " + Path("least.jsonl") + " --trace-filter paint,inputs");
  ASSERT_EQ(both.Status, 0) << both.Err;
  EXPECT_EQ(Read("least.jsonl").find("\"event\":\"OnCalculateDrivingInputs\""), std::string::npos);
  EXPECT_NE(Read("least.jsonl").find("IVxCarInstance.SetLateralShift"), std::string::npos);
  const TResult bad = Run("--headless --trace-filter frames");
  EXPECT_EQ(bad.Status, 2);
  EXPECT_NE(bad.Err.find("unknown trace category 'frames'"), std::string::npos) << bad.Err;
}

TEST_F(ReportTest, TraceNumbersCarryNoFloatNoise) {
  const TResult r = Run("--headless --seconds 16 --trace " + Path("t.jsonl"));
  ASSERT_EQ(r.Status, 0) << r.Err;
  const std::string trace = Read("t.jsonl");
  // The demo's shift to the left: the plugin's floats as they read back, and times to the ms.
  EXPECT_NE(
      trace.find(
          R"x({"t":7,"call":"IVxCarInstance.SetLateralShift","target":"car(109)","args":[-1.2,-0.5]})x"),
      std::string::npos);
  EXPECT_NE(trace.find(R"({"t":1.02,"event":"Log","args":[1.02,1,108]})"), std::string::npos);
  std::vector<std::string> m;
  EXPECT_FALSE(TPattern(R"("t":\d+\.\d{4})").Search(trace, &m)) << m[0];
  // The key help's baseline as the plugin computed it, H - 24 x 36.8 of a 960 high view: the
  // double's shortest text, not its 17 digits (76.800000000000068).
  EXPECT_NE(
      trace.find(
          R"("call":"Vxgltext.VxTextStartFrom","target":"Vxgltext","args":[640,76.80000000000007]})"),
      std::string::npos);
}

TEST_F(ReportTest, TelemetryHasARowPerStepWithTheDrivenCarAndWhatItWasCommanded) {
  const TResult r = Run("--headless --seconds 16 --telemetry " + Path("t.csv"));
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_NE(r.Out.find("telemetry: 800 steps in " + File("t.csv").string()), std::string::npos)
      << r.Out;
  const auto lines = Lines(Read("t.csv"));
  ASSERT_EQ(lines.size(), 801u);
  const auto header = Split(lines[0]);
  // The columns of the driven car, the ego and the command, and after them those for analysis.
  EXPECT_EQ(lines[0],
            "time_s,control,car,lane,offset_m,speed_kmh,gap_m,accelerator_computed,"
            "accelerator_applied,brake_computed,brake_applied,ego_speed_kmh,command,"
            "x_m,y_m,heading_deg,lateral_speed_ms,ahead,ahead_gap_m,headway_s,ttc_s,"
            "ego_x_m,ego_y_m,ego_lane");
  std::map<std::string, std::size_t> col;
  for (std::size_t i = 0; i < header.size(); ++i)
    col[header[i]] = i;
  std::vector<std::string> cars;
  std::set<std::string> lanes;
  double minOffset = 0;
  int braking = 0, accelerating = 0, changing = 0;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    const auto f = Split(lines[i]);
    ASSERT_EQ(f.size(), header.size());
    const double t = std::stod(f[col["time_s"]]);
    EXPECT_NEAR(t, 0.02 * static_cast<double>(i), 1e-9);
    // The demo clicks the button at 1 s: control and a driven car from then on.
    EXPECT_EQ(f[col["control"]], t > 1.001 ? "1" : "0");
    EXPECT_EQ(f[col["car"]].empty(), t < 1.001);
    if (f[col["car"]].empty())
      continue;
    if (cars.empty() || cars.back() != f[col["car"]])
      cars.push_back(f[col["car"]]);
    lanes.insert(f[col["lane"]]);
    minOffset = std::min(minOffset, std::stod(f[col["offset_m"]]));
    const std::string& command = f[col["command"]];
    // DOWN from 10.5 s for 2 s, UP from 13 s for 1 s: the pedals the host applied differ from
    // the ones it computed exactly then.
    const bool down = t > 10.5 && t<12.5 + 0.001, up = t> 13 && t < 14.001;
    EXPECT_EQ(f[col["brake_applied"]] == "1", down);
    EXPECT_EQ(f[col["accelerator_applied"]] == "1", up);
    EXPECT_EQ(command.find("brake 1") != std::string::npos, down);
    EXPECT_EQ(command.find("accelerator 1") != std::string::npos, up);
    braking += down;
    accelerating += up;
    changing += command == "change left slow";
    EXPECT_GT(std::stod(f[col["speed_kmh"]]), 0);
  }
  EXPECT_EQ(braking, 100);
  EXPECT_EQ(accelerating, 50);
  EXPECT_EQ(changing, 10) << "LEFT held 0.2 s";
  // The car changed lanes to the left and out of the ego's lane: control moved to the next car.
  EXPECT_EQ(cars, (std::vector<std::string>{"car(108)", "car(109)"}));
  EXPECT_EQ(lanes, (std::set<std::string>{"2"}));
  EXPECT_LT(minOffset, -1.7);
}

// The colour of the pixel at (x, y) of a PNG, as 0xRRGGBB.
std::uint32_t Pixel(cairo_surface_t* image, int x, int y) {
  const unsigned char* data = cairo_image_surface_get_data(image);
  const int stride = cairo_image_surface_get_stride(image);
  std::uint32_t argb = 0;
  std::memcpy(&argb,
              data + static_cast<std::ptrdiff_t>(y) * stride + static_cast<std::ptrdiff_t>(x) * 4,
              4);
  return argb & 0xFFFFFF;
}

TEST_F(ReportTest, ThePlotShowsControlSpansAndTheDrivenCarsLines) {
  const TResult r = Run("--headless --seconds 16 --plot " + Path("p.png"));
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_NE(r.Out.find("plot: " + File("p.png").string()), std::string::npos) << r.Out;
  cairo_surface_t* image = cairo_image_surface_create_from_png(File("p.png").c_str());
  ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
  const int w = cairo_image_surface_get_width(image), h = cairo_image_surface_get_height(image);
  EXPECT_EQ(w, 1200);
  EXPECT_EQ(h, 860);
  // The time axis runs from 0 to 16 s between the panels' left and right edges (84 and 1176).
  auto x = [](double t) { return static_cast<int>(84 + t / 16 * (1200 - 84 - 24)); };
  // In the speed panel (rows 62 to about 300): white before the click at 1 s, shaded while the
  // plugin is in control; blue, the driven car's line, only while a car is driven.
  const std::uint32_t white = 0xFFFFFF, shaded = 0xFFF2B8;
  auto near = [](std::uint32_t a, std::uint32_t b) {
    for (int shift : {0, 8, 16})
      if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) >
          2)
        return false;
    return true;
  };
  auto count = [&](int x0, int x1, int y0, int y1, std::uint32_t colour) {
    int n = 0;
    for (int yy = y0; yy < y1; ++yy)
      for (int xx = x0; xx < x1; ++xx)
        n += near(Pixel(image, xx, yy), colour);
    return n;
  };
  // Most of an area, leaving room for the grid and the lines.
  auto most = [&](int x0, int x1, int y0, int y1) { return (x1 - x0) * (y1 - y0) * 8 / 10; };
  auto bluish = [&](int x0, int x1, int y0, int y1) {
    int n = 0;
    for (int yy = y0; yy < y1; ++yy)
      for (int xx = x0; xx < x1; ++xx) {
        const std::uint32_t p = Pixel(image, xx, yy);
        n += (p & 0xFF) > 150 && ((p >> 16) & 0xFF) < 80;
      }
    return n;
  };
  EXPECT_GT(count(x(0.2), x(0.8), 70, 290, white), most(x(0.2), x(0.8), 70, 290));
  EXPECT_EQ(count(x(0.2), x(0.8), 70, 290, shaded), 0);
  EXPECT_GT(count(x(5), x(6), 70, 290, shaded), most(x(5), x(6), 70, 290));
  EXPECT_EQ(count(x(5), x(6), 70, 290, white), 0);
  EXPECT_EQ(bluish(x(0.2), x(0.8), 70, 290), 0);
  EXPECT_GT(bluish(x(5), x(6), 70, 290), 20);
  // The switch to car(109) at 3.74 s is a purple dashed line across the panels.
  int purple = 0;
  for (int yy = 70; yy < 800; ++yy)
    for (int xx = x(3.74) - 2; xx <= x(3.74) + 2; ++xx) {
      const std::uint32_t p = Pixel(image, xx, yy);
      purple += ((p >> 16) & 0xFF) > 110 && ((p >> 8) & 0xFF) < 120 && (p & 0xFF) > 160;
    }
  EXPECT_GT(purple, 150);
  cairo_surface_destroy(image);

  const TResult svg = Run("--headless --seconds 4 --plot " + Path("p.svg"));
  ASSERT_EQ(svg.Status, 0) << svg.Err;
  const std::string text = Read("p.svg");
  EXPECT_EQ(text.rfind("<?xml", 0), 0u);
  EXPECT_NE(text.find("<svg"), std::string::npos);
  EXPECT_NE(text.find("</svg>"), std::string::npos);
  const TResult bad = Run("--headless --plot " + Path("p.gif"));
  EXPECT_EQ(bad.Status, 2);
  EXPECT_NE(bad.Err.find("--plot writes a .png or .svg file"), std::string::npos) << bad.Err;
  const TResult unwritable = Run("--headless --seconds 1 --plot " + Path("no/such/p.png"));
  EXPECT_EQ(unwritable.Status, 1);
  EXPECT_NE(unwritable.Err.find(File("no/such/p.png").string()), std::string::npos)
      << unwritable.Err;
}

TEST_F(ReportTest, TheTraceEventFileIsValidJsonWithSpansAndInstantsOfTheRun) {
  const TResult r = Run("--headless --seconds 16 --trace-events " + Path("e.json"));
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_NE(r.Out.find("trace events: " + File("e.json").string()), std::string::npos) << r.Out;
  TJson doc;
  ASSERT_NO_THROW(doc = TJsonReader::Parse(Read("e.json")));
  ASSERT_TRUE(doc.IsObject());
  ASSERT_TRUE(doc.Has("traceEvents"));
  ASSERT_TRUE(doc["traceEvents"].IsArray());
  std::map<int, std::string> threads;
  struct TSeen {
    std::string Ph;
    int Tid;
    double Ts, Dur;
  };
  std::multimap<std::string, TSeen> events;
  for (const TJson& e : doc["traceEvents"].Array()) {
    ASSERT_TRUE(e.IsObject());
    ASSERT_TRUE(e.Has("name") && e["name"].IsString());
    ASSERT_TRUE(e.Has("ph") && e["ph"].IsString());
    ASSERT_TRUE(e.Has("pid") && e["pid"].IsNumber());
    const std::string ph = e["ph"].String();
    ASSERT_TRUE(ph == "X" || ph == "i" || ph == "C" || ph == "M") << ph;
    if (ph == "M") {
      ASSERT_TRUE(e.Has("args") && e["args"].IsObject());
      if (e["name"].String() == "thread_name")
        threads[static_cast<int>(e["tid"].Number())] = e["args"]["name"].String();
      continue;
    }
    ASSERT_TRUE(e.Has("ts") && e["ts"].IsNumber());
    EXPECT_GE(e["ts"].Number(), 0);
    EXPECT_LE(e["ts"].Number(), 16e6);
    double dur = 0;
    if (ph == "X") {
      ASSERT_TRUE(e.Has("dur") && e["dur"].IsNumber());
      dur = e["dur"].Number();
      EXPECT_GE(dur, 0);
    }
    if (ph == "i") {
      EXPECT_EQ(e["s"].String(), "t");
    }
    if (ph == "C") {
      ASSERT_TRUE(e["args"].IsObject());
      for (const auto& [k, v] : e["args"].Object())
        EXPECT_TRUE(v.IsNumber()) << k;
      continue;
    }
    ASSERT_TRUE(e.Has("tid") && e["tid"].IsNumber());
    events.insert(
        {e["name"].String(), {ph, static_cast<int>(e["tid"].Number()), e["ts"].Number(), dur}});
  }
  EXPECT_EQ(threads, (std::map<int, std::string>{
                         {1, "control"}, {2, "driven car"}, {3, "commands"}, {4, "input"}}));
  auto one = [&](const std::string& name, const std::string& ph) -> TSeen {
    EXPECT_EQ(events.count(name), 1u) << name;
    auto at = events.find(name);
    if (at == events.end())
      return {};
    EXPECT_EQ(at->second.Ph, ph) << name;
    return at->second;
  };
  // Control from the click at 1 s to the end.
  TSeen s = one("control", "X");
  EXPECT_EQ(s.Tid, 1);
  EXPECT_EQ(s.Ts, 1e6);
  EXPECT_EQ(s.Ts + s.Dur, 16e6);
  EXPECT_EQ(one("control on", "i").Ts, 1e6);
  // The cars driven and the switch between them.
  s = one("car(108)", "X");
  EXPECT_EQ(s.Tid, 2);
  EXPECT_EQ(s.Ts, 1e6);
  const double switchAt = s.Ts + s.Dur;
  EXPECT_EQ(one("switch car(108) to car(109)", "i").Ts, switchAt);
  s = one("car(109)", "X");
  EXPECT_EQ(s.Ts, switchAt);
  EXPECT_EQ(s.Ts + s.Dur, 16e6);
  // Commands while the keys were held, and the keys.
  s = one("change left slow", "X");
  EXPECT_EQ(s.Tid, 3);
  EXPECT_EQ(s.Ts, 2e6);
  EXPECT_EQ(s.Dur, 0.2e6);
  s = one("accelerator 1", "X");
  EXPECT_EQ(s.Ts, 13e6);
  EXPECT_EQ(s.Dur, 1e6);
  s = one("key DOWN", "X");
  EXPECT_EQ(s.Tid, 4);
  EXPECT_EQ(s.Ts, 10.5e6);
  EXPECT_EQ(s.Dur, 2e6);
  EXPECT_EQ(one("click control(buttonQuarnel)", "i").Ts, 1e6);
}

}  // namespace
}  // namespace quarnel::simulator::testing

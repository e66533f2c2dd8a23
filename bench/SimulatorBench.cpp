// quarnel-sim-bench: what the simulator costs. The traffic step for about 10, 100, 1,000, 10,000
// and 100,000 vehicles, on the host model with the plugin library loaded and driving the vehicle in
// front of the ego, with the lanes' order kept from step to step and, for comparison, sorted from
// scratch (with the driver model's search and std::pow); the teardown of the traffic and the host
// for 1,000 to 100,000 vehicles; and the time of a frame at 1280 x 960 (where the plugin's key help
// is inside the view) rendered headless (Mesa), with and without the key help, its text drawn from
// the glyph atlas and, for comparison, glyph by glyph. Reports "vehicles" (the mean number of
// vehicles on the road while measured) and "allocs_per_call" (heap allocations per step or frame).
// The frame benchmarks' names end in the renderer's threads: "lp_threads:N" as LP_NUM_THREADS sets
// them, "lp_threads:all" when it is not set.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <tuple>
#include <utility>

#include "SimGl.h"
#include "bench/CountingAllocator.h"
#include "bench/PluginRig.h"
#include "graphics/Display.h"
#include "graphics/FontEngine.h"
#include "graphics/Renderer.h"
#include "graphics/RibbonView.h"
#include "simulator/PluginSession.h"
#include "simulator/Simulation.h"
#include "simulator/Traffic.h"

namespace quarnel::bench {
namespace {

bool g_failed = false;

}  // namespace

namespace {

// The traffic fills its stretch of road at one vehicle about every 27 m (three lanes, 55 to 110 m
// apart in each); the stretch for about `vehicles` of them, 40 % behind the ego and 60 % ahead.
quarnel::simulator::TTrafficOptions OptionsFor(double vehicles) {
  quarnel::simulator::TTrafficOptions options;
  const double stretch = std::max(vehicles * 27.5, 200.0);
  options.Behind = 0.4 * stretch;
  options.Ahead = 0.6 * stretch;
  return options;
}

void BM_TrafficStep(benchmark::State& state, quarnel::simulator::TLaneOrdering ordering) {
  std::unique_ptr<TPluginRig> rig;
  std::unique_ptr<quarnel::simulator::TTraffic> traffic;
  try {
    rig = std::make_unique<TPluginRig>();
    quarnel::simulator::TTrafficOptions options = OptionsFor(static_cast<double>(state.range(0)));
    options.Ordering = ordering;
    traffic = std::make_unique<quarnel::simulator::TTraffic>(rig->Host(), options);
    const quarnel::simulator::TVehicle& ego = traffic->Ego();
    if (quarnel::simulator::TVehicle* front =
            traffic->Ahead(ego, ego.Lane(), quarnel::simulator::CarInFrontRange))
      rig->ReportInFront(static_cast<IVxDBObject*>(&front->Car()));
  } catch (const std::exception& e) {
    g_failed = true;
    state.SkipWithError(e.what());
    return;
  }
  constexpr double kDt = 0.02;
  double time = 0;
  double vehicles = 0;
  TAllocationCount count;
  for (auto _ : state) {
    traffic->Step(time, kDt);
    time += kDt;
    vehicles += static_cast<double>(traffic->Vehicles().size());
  }
  state.counters["allocs_per_call"] = benchmark::Counter(static_cast<double>(count.Allocations()),
                                                         benchmark::Counter::kAvgIterations);
  state.counters["vehicles"] = benchmark::Counter(vehicles, benchmark::Counter::kAvgIterations);
  state.counters["calls"] = 1;
  traffic.reset();  // the traffic lets go of the host's vehicles before the host goes
}

// Tearing down the traffic and the host with about `vehicles` vehicles on the road, after a few
// steps: the vehicles let go of, the host's vehicles and objects freed.
void BM_Teardown(benchmark::State& state) {
  double vehicles = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto host = std::make_unique<quarnel::hostmodel::THost>();
    auto traffic = std::make_unique<quarnel::simulator::TTraffic>(
        *host, OptionsFor(static_cast<double>(state.range(0))));
    for (int i = 0; i < 3; ++i)
      traffic->Step(0.02 * i, 0.02);
    vehicles += static_cast<double>(traffic->Vehicles().size());
    state.ResumeTiming();
    traffic.reset();
    host.reset();
  }
  state.counters["vehicles"] = benchmark::Counter(vehicles, benchmark::Counter::kAvgIterations);
  state.counters["calls"] = 1;
}

// A frame as the simulator's window draws it: the paint passes with the scene, the overlay's
// lines and the ribbon bar, finished (glFinish) so that the renderer's work is in the time. The
// simulation's step is not part of it.
void BM_Frame(benchmark::State& state, bool overlay, quarnel::simulator::TTextDrawing text) {
  constexpr int kWidth = 1280, kHeight = 960;
  try {
    quarnel::simulator::TSimOptions options;
    options.ViewWidth = kWidth;
    options.ViewHeight = kHeight;
    const quarnel::simulator::TTrafficOptions traffic =
        OptionsFor(static_cast<double>(state.range(0)));
    options.TrafficBehind = traffic.Behind;
    options.TrafficAhead = traffic.Ahead;
    quarnel::simulator::TSimulation sim(options);
    quarnel::simulator::TFontEngine fonts(quarnel::simulator::FontAliasFile());
    quarnel::simulator::TDisplay display(
        true, kWidth, kHeight + quarnel::simulator::TRibbonView::Height, "quarnel-sim-bench");
    quarnel::simulator::TRenderer renderer(fonts, kWidth, kHeight);
    renderer.SetTextDrawing(text);
    quarnel::simulator::UseRealGl(sim);
    quarnel::simulator::TRibbonView ribbon(&fonts);
    quarnel::simulator::TPluginSession plugin(quarnel::hostmodel::DefaultPluginPath());
    plugin.Load();
    if (overlay && !sim.ClickButton())
      throw std::runtime_error("the plugin's button did nothing");
    for (int i = 0; i < 10; ++i)
      sim.Step();  // the vehicle in front is reported and taken
    auto frame = [&] {
      renderer.BeginFrame();
      sim.Paint([&] { renderer.DrawScene(sim); }, &renderer);
      ribbon.Layout(sim.Host().Ribbon(), kWidth);
      renderer.DrawRibbon(ribbon, "status");
      FinishGl();
    };
    // Outside the count: the glyphs and textures made, and the GL driver's shaders for the
    // frame's states compiled (llvmpipe compiles them as the first frames draw).
    for (int i = 0; i < 3; ++i)
      frame();
    TAllocationCount count;
    for (auto _ : state)
      frame();
    state.counters["allocs_per_call"] = benchmark::Counter(static_cast<double>(count.Allocations()),
                                                           benchmark::Counter::kAvgIterations);
    state.counters["vehicles"] = static_cast<double>(sim.Traffic().Vehicles().size());
    const double egoX = sim.Traffic().Ego().X;
    double drawn = 0;
    for (const auto& v : sim.Traffic().Vehicles())
      if (v->X >= egoX - quarnel::simulator::TRenderer::DrawBehind &&
          v->X <= egoX + quarnel::simulator::TRenderer::DrawAhead)
        ++drawn;
    state.counters["drawn"] = drawn;
    state.counters["overlay_lines"] = static_cast<double>(sim.LastOverlay().size());
    if (overlay && sim.LastOverlay().size() != 3)
      throw std::runtime_error("the key help is not three lines");
    state.counters["calls"] = 1;
  } catch (const std::exception& e) {
    g_failed = true;
    state.SkipWithError(e.what());
  }
}

// What renders the frames, for the report.
std::string RendererName() {
  try {
    quarnel::simulator::TDisplay display(true, 64, 64, "quarnel-sim-bench");
    return GlRendererString() + " (SDL video driver " + display.Driver() + ")";
  } catch (const std::exception& e) {
    return std::string("none: ") + e.what();
  }
}

}  // namespace
}  // namespace quarnel::bench

int main(int argc, char** argv) {
  using namespace quarnel::bench;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::AddCustomContext("compiler", QUARNEL_COMPILER);
  benchmark::AddCustomContext("build_type", QUARNEL_BUILD_TYPE);
  benchmark::AddCustomContext("sanitizers", QUARNEL_SANITIZERS);
  benchmark::AddCustomContext("gl_renderer", RendererName());
  using quarnel::simulator::TLaneOrdering;
  using quarnel::simulator::TTextDrawing;
  for (const auto& [name, ordering] :
       {std::pair{"SimStep/traffic", TLaneOrdering::Incremental},
        std::pair{"SimStep/traffic_sorted_from_scratch", TLaneOrdering::FromScratch}})
    benchmark::RegisterBenchmark(name, BM_TrafficStep, ordering)
        ->ArgName("vehicles")
        ->Arg(10)
        ->Arg(100)
        ->Arg(1000)
        ->Arg(10000)
        ->Arg(100000)
        ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("SimTeardown/traffic_and_host", BM_Teardown)
      ->ArgName("vehicles")
      ->Arg(1000)
      ->Arg(10000)
      ->Arg(100000)
      ->Unit(benchmark::kMicrosecond);
  const char* threads = std::getenv("LP_NUM_THREADS");
  const std::string suffix = std::string("/lp_threads:") + (threads && *threads ? threads : "all");
  for (const auto& [name, overlay, text] :
       {std::tuple{"SimFrame/1280x960_key_help_off_batched", false, TTextDrawing::Batched},
        std::tuple{"SimFrame/1280x960_key_help_off_glyph_by_glyph", false, TTextDrawing::PerGlyph},
        std::tuple{"SimFrame/1280x960_key_help_on_batched", true, TTextDrawing::Batched},
        std::tuple{"SimFrame/1280x960_key_help_on_glyph_by_glyph", true, TTextDrawing::PerGlyph}})
    benchmark::RegisterBenchmark((std::string(name) + suffix).c_str(), BM_Frame, overlay, text)
        ->ArgName("vehicles")
        ->Arg(200)
        ->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return g_failed ? 1 : 0;
}

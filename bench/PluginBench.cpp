// quarnel-bench: the plugin's hot paths, each beside two baselines of the same dispatch, measured
// on the shipped plugin library loaded the way a host loads it: an empty handler in the benchmark
// executable ("baseline_empty_...") and one in a shared library of its own, loaded the same way
// as the plugin ("baseline_library_...", LibraryBaseline.h). Every benchmark reports
// "allocs_per_call" (heap allocations per call, counted by the replaced global allocator) and
// "calls" (plugin calls per iteration, so that time per call is time / calls).
//
//   --quarnel_plugin=PATH  measures the plugin library at PATH instead of the one beside the
//                          executable (for comparing with another build of the plugin)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "bench/CountingAllocator.h"
#include "bench/LibraryBaseline.h"
#include "bench/PluginRig.h"

namespace quarnel::bench {
namespace {

std::unique_ptr<TPluginRig> g_rig;
std::unique_ptr<TLibraryBaselineModule> g_library;
bool g_failed = false;

TPluginRig& Rig() {
  return *g_rig;
}

const TLibraryBaseline& Library() {
  return g_library->Handlers();
}

// Runs `setUp` before the timed loop; a failure skips the benchmark and fails the run.
template <class SetUp>
bool Prepare(benchmark::State& state, SetUp&& setUp) {
  try {
    setUp();
    return true;
  } catch (const std::exception& e) {
    g_failed = true;
    state.SkipWithError(e.what());
    return false;
  }
}

void Finish(benchmark::State& state, const TAllocationCount& count, double callsPerIteration) {
  state.counters["allocs_per_call"] =
      benchmark::Counter(static_cast<double>(count.Allocations()) / callsPerIteration,
                         benchmark::Counter::kAvgIterations);
  state.counters["calls"] = callsPerIteration;
}

// ---- Driving inputs
// ------------------------------------------------------------------------------

// The host's dispatch of a driving-input calculation: the handler in the vehicle's slot, called
// through its method reference. The slot is read from memory on every call, as a host does.
void CallDrivingInputs(benchmark::State& state, const TMethod& slot) {
  quarnel::hostmodel::TDrivingInputs in{0.25f, 0.5f, 0.75f, 0.125f};
  TAllocationCount count;
  for (auto _ : state) {
    benchmark::ClobberMemory();
    slot.Invoke<TCalculateDrivingInputsEvent>(2.0, in.Accelerator, in.Brake, in.Third, in.Fourth);
  }
  benchmark::DoNotOptimize(in);
  Finish(state, count, 1);
}

void BM_DrivingInputsBaseline(benchmark::State& state) {
  TEmptyHandlers handlers;
  TNullCar car(900);
  car.SetOnCalculateDrivingInputs(handlers.DrivingInputsHandler());
  CallDrivingInputs(state, car.DrivingInputsHandler());
}

void BM_DrivingInputsLibraryBaseline(benchmark::State& state) {
  TNullCar car(904);
  car.SetOnCalculateDrivingInputs(Library().DrivingInputs);
  CallDrivingInputs(state, car.DrivingInputsHandler());
}

void BM_DrivingInputsCommandsOnly(benchmark::State& state) {
  TNullCar car(901);
  TCommandsOnlyHandler handler(&car);
  car.SetOnCalculateDrivingInputs(handler.DrivingInputsHandler());
  CallDrivingInputs(state, car.DrivingInputsHandler());
}

void BM_DrivingInputsOneCommand(benchmark::State& state) {
  TNullCar car(906);
  TOneCommandHandler handler(&car);
  car.SetOnCalculateDrivingInputs(handler.DrivingInputsHandler());
  CallDrivingInputs(state, car.DrivingInputsHandler());
}

void BM_DrivingInputsCommandsOnlyHostCar(benchmark::State& state) {
  static quarnel::hostmodel::TCar& car = Rig().Host().AddCar(902);
  TCommandsOnlyHandler handler(&car);
  TMethod slot = handler.DrivingInputsHandler();
  CallDrivingInputs(state, slot);
}

void BM_DrivingInputs(benchmark::State& state, const TKeySet* keys) {
  static TNullCar car(1);
  if (!Prepare(state, [&] {
        Rig().ReportInFront(car.AsObject());
        if (car.DrivingInputsHandler().IsEmpty())
          throw std::runtime_error("the plugin installed no driving-input handler");
        Rig().Hold(keys->Keys);
      }))
    return;
  CallDrivingInputs(state, car.DrivingInputsHandler());
}

void BM_DrivingInputsHostCar(benchmark::State& state, const TKeySet* keys) {
  static quarnel::hostmodel::TCar* car = &Rig().Host().AddCar(2);
  if (!Prepare(state, [&] {
        Rig().ReportInFront(static_cast<IVxDBObject*>(car));
        if (car->DrivingInputsHandler().IsEmpty())
          throw std::runtime_error("the plugin installed no driving-input handler");
        Rig().Hold(keys->Keys);
      }))
    return;
  CallDrivingInputs(state, car->DrivingInputsHandler());
}

// ---- Key events
// ----------------------------------------------------------------------------------

// The host's dispatch of a key event: the subscribed handler through its method reference.
inline void CallKey(TMethod& handler, TObject* sender, std::uint16_t key) {
  benchmark::DoNotOptimize(handler);
  handler.Invoke<TKeyEvent>(sender, key, TShiftState{0});
}

void BM_KeyBaseline(benchmark::State& state) {
  TEmptyHandlers handlers;
  TMethod handler = handlers.KeyHandler();
  TObject* sender = &Rig().Host().MainForm().ViewControl();
  TAllocationCount count;
  for (auto _ : state)
    CallKey(handler, sender, 'K');
  Finish(state, count, 1);
}

void BM_KeyLibraryBaseline(benchmark::State& state) {
  TMethod handler = Library().Key;
  TObject* sender = &Rig().Host().MainForm().ViewControl();
  TAllocationCount count;
  for (auto _ : state)
    CallKey(handler, sender, 'K');
  Finish(state, count, 1);
}

// With `held - 1` keys held, a new key goes down and up again: the list grows to `held` and
// shrinks back. Two calls per iteration.
void BM_KeyDownUpNewKey(benchmark::State& state) {
  const auto held = static_cast<std::size_t>(state.range(0));
  TMethod down, up;
  std::vector<std::uint16_t> keys = OtherKeys(held);
  const std::uint16_t key = keys.back();
  keys.pop_back();
  if (!Prepare(state, [&] {
        Rig().Hold(keys);
        down = Rig().KeyDownHandler();
        up = Rig().KeyUpHandler();
      }))
    return;
  TObject* sender = &Rig().Host().MainForm().ViewControl();
  CallKey(down, sender, key);  // the list's storage reaches its size once, outside the count
  CallKey(up, sender, key);
  TAllocationCount count;
  for (auto _ : state) {
    CallKey(down, sender, key);
    CallKey(up, sender, key);
  }
  Finish(state, count, 2);
}

// With `held` keys held, the last of them goes down again (auto-repeat): a full scan, no change.
void BM_KeyDownRepeat(benchmark::State& state) {
  const auto held = static_cast<std::size_t>(state.range(0));
  const std::vector<std::uint16_t> keys = OtherKeys(held);
  TMethod down;
  if (!Prepare(state, [&] {
        Rig().Hold(keys);
        down = Rig().KeyDownHandler();
      }))
    return;
  TObject* sender = &Rig().Host().MainForm().ViewControl();
  TAllocationCount count;
  for (auto _ : state)
    CallKey(down, sender, keys.back());
  Finish(state, count, 1);
}

// With `held` keys held, a key that is not held comes up: a full scan, no change.
void BM_KeyUpNotHeld(benchmark::State& state) {
  const auto held = static_cast<std::size_t>(state.range(0));
  std::vector<std::uint16_t> keys = OtherKeys(held + 1);
  const std::uint16_t notHeld = keys.back();
  keys.pop_back();
  TMethod up;
  if (!Prepare(state, [&] {
        Rig().Hold(keys);
        up = Rig().KeyUpHandler();
      }))
    return;
  TObject* sender = &Rig().Host().MainForm().ViewControl();
  TAllocationCount count;
  for (auto _ : state)
    CallKey(up, sender, notHeld);
  Finish(state, count, 1);
}

// ---- Painting
// ------------------------------------------------------------------------------------

// The host's dispatch of a heads-up paint: a virtual call on the plugin's IVxOpenGLPlugin face.
void CallPaintHUD(benchmark::State& state, IVxOpenGLPlugin* face) {
  VxPluginControls::TVxOpenGL* view = &Rig().Host().View();
  TAllocationCount count;
  for (auto _ : state) {
    benchmark::DoNotOptimize(face);
    face->PaintHUD(view, ViewType::vtPerspective);
  }
  Finish(state, count, 1);
}

void BM_PaintHUDBaseline(benchmark::State& state) {
  TEmptyOpenGLPlugin plugin;
  CallPaintHUD(state, &plugin);
}

void BM_PaintHUDLibraryBaseline(benchmark::State& state) {
  CallPaintHUD(state, Library().PaintFace);
}

void BM_PaintHUD(benchmark::State& state, bool control) {
  TIntfRef<IVxOpenGLPlugin> face;
  if (!Prepare(state, [&] {
        Rig().SetControl(control);
        face = Rig().PaintFace();
      }))
    return;
  const std::uint64_t linesBefore = Rig().TextOverlay().Lines();
  CallPaintHUD(state, face.get());
  state.counters["lines_per_call"] =
      benchmark::Counter(static_cast<double>(Rig().TextOverlay().Lines() - linesBefore),
                         benchmark::Counter::kAvgIterations);
}

// ---- Log entries
// ---------------------------------------------------------------------------------

void CallLog(benchmark::State& state, TMethod handler, IVxObject* vehicle) {
  const TLogInstanceIdInformation info = InFrontEntry();
  TAllocationCount count;
  for (auto _ : state) {
    benchmark::DoNotOptimize(handler);
    handler.Invoke<TLogEvent>(1.0, vehicle, info);
  }
  Finish(state, count, 1);
}

void BM_LogBaseline(benchmark::State& state) {
  TEmptyHandlers handlers;
  TNullCar car(903);
  CallLog(state, handlers.LogHandler(), car.AsObject());
}

void BM_LogLibraryBaseline(benchmark::State& state) {
  TNullCar car(905);
  CallLog(state, Library().Log, car.AsObject());
}

// The vehicle already under control is reported again: the common case while control is on.
void BM_LogSameVehicle(benchmark::State& state) {
  static TNullCar car(3);
  TMethod handler;
  if (!Prepare(state, [&] {
        Rig().ReportInFront(car.AsObject());
        if (car.DrivingInputsHandler().IsEmpty())
          throw std::runtime_error("the plugin did not take the reported vehicle");
        handler = Rig().LogHandler();
        if (handler.IsEmpty())
          throw std::runtime_error("the plugin has no log handler");
      }))
    return;
  CallLog(state, handler, car.AsObject());
}

// ---- Load and unload
// -----------------------------------------------------------------------------

void BM_LoadUnload(benchmark::State& state) {
  Rig().Unload();
  quarnel::hostmodel::TPluginLibrary& library = Rig().Library();
  TAllocationCount count;
  for (auto _ : state) {
    library.LoadPlugin();
    library.UnloadPlugin();
  }
  Finish(state, count, 1);
  Rig().Load();
}

// ---- Registration
// --------------------------------------------------------------------------------

void Register() {
  benchmark::RegisterBenchmark("DrivingInputs/baseline_empty_handler", BM_DrivingInputsBaseline);
  benchmark::RegisterBenchmark("DrivingInputs/baseline_library_handler",
                               BM_DrivingInputsLibraryBaseline);
  benchmark::RegisterBenchmark("DrivingInputs/commands_only_handler", BM_DrivingInputsCommandsOnly);
  benchmark::RegisterBenchmark("DrivingInputs/one_command_handler", BM_DrivingInputsOneCommand);
  for (const TKeySet& keys : KeySets())
    benchmark::RegisterBenchmark(("DrivingInputs/" + keys.Name).c_str(), BM_DrivingInputs, &keys);
  benchmark::RegisterBenchmark("DrivingInputsHostCar/commands_only_handler",
                               BM_DrivingInputsCommandsOnlyHostCar);
  for (const TKeySet& keys : KeySets())
    if (keys.Name == "0_keys" || keys.Name == "11_table_keys" || keys.Name == "64_keys_11_in_table")
      benchmark::RegisterBenchmark(("DrivingInputsHostCar/" + keys.Name).c_str(),
                                   BM_DrivingInputsHostCar, &keys);

  benchmark::RegisterBenchmark("KeyEvents/baseline_empty_handler", BM_KeyBaseline);
  benchmark::RegisterBenchmark("KeyEvents/baseline_library_handler", BM_KeyLibraryBaseline);
  benchmark::RegisterBenchmark("KeyEvents/down_up_new_key", BM_KeyDownUpNewKey)
      ->ArgName("held")
      ->Arg(1)
      ->Arg(8)
      ->Arg(64);
  benchmark::RegisterBenchmark("KeyEvents/down_repeat", BM_KeyDownRepeat)
      ->ArgName("held")
      ->Arg(1)
      ->Arg(8)
      ->Arg(64);
  benchmark::RegisterBenchmark("KeyEvents/up_not_held", BM_KeyUpNotHeld)
      ->ArgName("held")
      ->Arg(1)
      ->Arg(8)
      ->Arg(64);

  benchmark::RegisterBenchmark("PaintHUD/baseline_empty_face", BM_PaintHUDBaseline);
  benchmark::RegisterBenchmark("PaintHUD/baseline_library_face", BM_PaintHUDLibraryBaseline);
  benchmark::RegisterBenchmark("PaintHUD/control_off", BM_PaintHUD, false);
  benchmark::RegisterBenchmark("PaintHUD/control_on", BM_PaintHUD, true);

  benchmark::RegisterBenchmark("OnLog/baseline_empty_handler", BM_LogBaseline);
  benchmark::RegisterBenchmark("OnLog/baseline_library_handler", BM_LogLibraryBaseline);
  benchmark::RegisterBenchmark("OnLog/same_vehicle", BM_LogSameVehicle);

  benchmark::RegisterBenchmark("LoadUnload/cycle", BM_LoadUnload);
}

// Before measuring: the loaded plugin drives a vehicle from the held keys at all. With the
// eleven table keys held, one call issues nine commands and presses both pedals.
bool CheckRig() {
  TTallyCar car(4);
  Rig().ReportInFront(car.AsObject());
  if (car.DrivingInputsHandler().IsEmpty()) {
    std::fprintf(stderr, "quarnel-bench: the plugin did not take the vehicle in front\n");
    return false;
  }
  Rig().Hold(KeySets()[3].Keys);
  quarnel::hostmodel::TDrivingInputs in{0.25f, 0.5f, 0.0f, 0.0f};
  car.DrivingInputsHandler().Invoke<TCalculateDrivingInputsEvent>(2.0, in.Accelerator, in.Brake,
                                                                  in.Third, in.Fourth);
  const bool ok = car.Commands() == 9 && in.Accelerator == 1.0f && in.Brake == 1.0f;
  if (!ok)
    std::fprintf(stderr, "quarnel-bench: eleven held keys gave %llu commands, pedals %g/%g\n",
                 static_cast<unsigned long long>(car.Commands()), double{in.Accelerator},
                 double{in.Brake});
  Rig().Hold({});
  Rig().SetControl(false);  // lets go of the vehicle before it goes out of scope
  return ok;
}

// Takes --quarnel_plugin=PATH out of the arguments; the default is the plugin beside the
// executable.
std::string TakePluginPath(int& argc, char** argv) {
  const std::string flag = "--quarnel_plugin=";
  std::string path = hostmodel::DefaultPluginPath();
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind(flag, 0) == 0)
      path = a.substr(flag.size());
    else
      argv[kept++] = argv[i];
  }
  argc = kept;
  return path;
}

}  // namespace
}  // namespace quarnel::bench

int main(int argc, char** argv) {
  using namespace quarnel::bench;
  const std::string plugin = TakePluginPath(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  try {
    g_rig = std::make_unique<TPluginRig>(plugin);
    g_library = std::make_unique<TLibraryBaselineModule>();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quarnel-bench: %s\n", e.what());
    return 1;
  }
  if (!CheckRig())
    return 1;
  benchmark::AddCustomContext("compiler", QUARNEL_COMPILER);
  benchmark::AddCustomContext("build_type", QUARNEL_BUILD_TYPE);
  benchmark::AddCustomContext("sanitizers", QUARNEL_SANITIZERS);
  benchmark::AddCustomContext("plugin_library", plugin);
  benchmark::AddCustomContext("vehicle",
                              "bench vehicle with empty commands (DrivingInputs), "
                              "host-model vehicle without monitor (DrivingInputsHostCar)");
  Register();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_library.reset();
  g_rig.reset();
  return g_failed ? 1 : 0;
}

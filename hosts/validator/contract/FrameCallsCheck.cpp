// frame-calls: the calls a host makes every step and frame (driving inputs, SetupCamera,
// PaintScene, PaintHUD) allocate nothing, stay under a stated time bound, and leave the 2-D mode
// and the GL switches as they found them. The host here is the host model with nothing watching
// its calls (a recording host's journal would allocate), and backends that keep the paint state.
#include <algorithm>
#include <chrono>
#include <functional>

#include "CheckSupport.h"
#include "contract/Allocations.h"
#include "contract/Checks.h"
#include "contract/PaintState.h"
#include "hostmodel/Installation.h"

namespace quarnel::validator::contract {
namespace {

using quarnel::hostmodel::THost;
using VxPluginCore::ViewType;

constexpr int kWarmUp = 50;
constexpr int kMeasured = 1000;
// The bound on the median time of one call: generous, so that a loaded machine or a sanitizer
// build does not fail it, and still far beyond what a call a host makes every frame may take.
constexpr auto kMedianBound = std::chrono::milliseconds(1);

class TPaintBackend final : public Vxgltext::ITextOverlayBackend,
                            public quarnel::hostmodel::IGlBackend {
 public:
  TPaintState State;

  void ResetSettings() override {}
  void SetFontName(const Vxgltext::UnicodeString&) override {}
  void SetFontSize(std::int32_t) override {}
  void SetFontColor(Vxgltext::TVxColor) override {}
  void Begin2DMode(std::int32_t, std::int32_t) override { State.Begin2DMode(); }
  void SetAlignment(Vxgltext::alignmentType) override {}
  void StartFrom(double, double) override {}
  void Out(const Vxgltext::UnicodeString&) override {}
  void End2DMode() override { State.End2DMode(); }
  void Enable(Gl::GLenum capability) override { State.Enable(capability); }
  void Disable(Gl::GLenum capability) override { State.Disable(capability); }
};

struct TFrameCall {
  std::string Name;
  std::function<void()> Call;
  bool Paints = false;
};

std::vector<TFrameCall> FrameCalls(THost& host, quarnel::hostmodel::TCar& car) {
  std::vector<TFrameCall> calls;
  calls.push_back({"OnCalculateDrivingInputs", [&car] {
                     quarnel::hostmodel::TDrivingInputs in{0.25f, 0.5f, 0.75f, 0.125f};
                     car.CalculateDrivingInputs(1.0, in);
                   }});
  for (ViewType view : {ViewType::vtPerspective, ViewType::vtDriver}) {
    const std::string kind = view == ViewType::vtPerspective ? "(perspective)" : "(driver)";
    calls.push_back({"SetupCamera" + kind, [&host, view] { host.SetupCamera(view); }, true});
    calls.push_back({"PaintScene" + kind, [&host, view] { host.PaintScene(view); }, true});
    calls.push_back({"PaintHUD" + kind, [&host, view] { host.PaintHUD(view); }, true});
  }
  return calls;
}

// One call made many times: what it allocated, how long it took, what it left changed.
std::optional<std::string> Measure(const TFrameCall& call, TPaintBackend& paint,
                                   std::vector<std::chrono::nanoseconds>& times) {
  times.clear();
  for (int i = 0; i < kWarmUp + kMeasured; ++i) {
    paint.State.Reset();
    std::uint64_t allocations = 0;
    TActionResult result;
    const auto start = std::chrono::steady_clock::now();
    {
      const TAllocationCount count;
      result = Attempt(call.Call);
      allocations = count.Allocations();
    }
    const auto took = std::chrono::steady_clock::now() - start;
    if (auto own = OwnErrorOf(call.Name, result, false))
      return own;
    if (i < kWarmUp)
      continue;
    if (allocations != 0)
      return call.Name + " allocated " + std::to_string(allocations) + " time(s) in one call";
    if (auto difference = paint.State.Difference(); call.Paints && difference)
      return call.Name + ": " + *difference;
    times.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(took));
  }
  std::nth_element(times.begin(), times.begin() + kMeasured / 2, times.end());
  const auto median = times[kMeasured / 2];
  if (median > kMedianBound)
    return call.Name + " took " + std::to_string(median.count() / 1000) +
           " us a call (the median of " + std::to_string(kMeasured) + "), over the bound of " +
           std::to_string(std::chrono::microseconds(kMedianBound).count()) + " us";
  return std::nullopt;
}

// The plugin loaded and used as a host would before it calculates and paints: menus enabled,
// the hosted controls clicked (`clicks` times), vehicle 7 logged in front, the keys held.
void Prepare(THost& host, quarnel::hostmodel::TCar& car, int clicks) {
  host.AbleMenus(true);
  for (int i = 0; i < clicks; ++i)
    for (const auto& tab : host.Ribbon().Tabs())
      for (const auto& group : tab->Groups())
        for (Vcl::TControl* control : std::vector(group->Controls()))
          host.Click(*control);
  VxPluginCore::TLogInstanceIdInformation info;
  info.Kind = VxPluginCore::LogKindCarInFront;
  info.InstanceId = car.Id();
  host.LogServer().Log(1.0, static_cast<VxPluginCore::IVxDBObject*>(&car), info);
  for (std::uint16_t key : WorkoutKeys())
    host.KeyDown(key);
}

}  // namespace

TVerdict CheckFrameCalls(const TCheckInput& input, IProgress& progress) {
  const TOptions& options = input.Options;
  progress.Step("mapping the library (its initialisers)");
  TMapping library;
  try {
    library = MapPlugin(options);
  } catch (const quarnel::hostmodel::EPluginLoadError& error) {
    return Fail(error.what());
  }
  THost host;
  TPaintBackend paint;
  const quarnel::hostmodel::THostInstallation installation(
      host, {.Services = true, .TextOverlay = &paint, .Gl = &paint});
  host.Ribbon().AddHostTab(kSharedTab, 10000, u"SDK Plug-in");
  quarnel::hostmodel::TCar& car = host.AddCar(7);
  if (auto own = OwnErrorOf("LoadPlugin", CallEntry("LoadPlugin", library->LoadPlugin), false))
    return Fail(*own);
  std::vector<std::chrono::nanoseconds> times;
  times.reserve(kWarmUp + kMeasured);
  const std::vector<TFrameCall> calls = FrameCalls(host, car);
  // Once with the hosted controls clicked once (for a toggle: on), once with them clicked again.
  for (int clicks : {1, 1}) {
    if (auto own = OwnErrorOf("preparing the frame calls",
                              Attempt([&] { Prepare(host, car, clicks); }), false))
      return Fail(*own);
    for (const TFrameCall& call : calls) {
      progress.Step(call.Name + " (" + std::to_string(kMeasured) + " calls measured)");
      if (auto finding = Measure(call, paint, times))
        return Fail(*finding);
    }
  }
  if (auto own =
          OwnErrorOf("UnloadPlugin", CallEntry("UnloadPlugin", library->UnloadPlugin), false))
    return Fail(*own);
  return Pass(
      "driving inputs, SetupCamera, PaintScene and PaintHUD allocate nothing, leave the "
      "2-D mode and GL switches as found, and take under " +
      std::to_string(std::chrono::microseconds(kMedianBound).count()) +
      " us a call (the median of " + std::to_string(kMeasured) +
      " calls each), with the hosted controls clicked once and twice");
}

}  // namespace quarnel::validator::contract

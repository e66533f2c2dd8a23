// The simulation on the host: the host model (THost) with the traffic, the log server's entries,
// the text overlay's state and the paint passes, stepped with a fixed time step. Front ends (the
// window, the headless run, the tests) feed it input and render what it holds.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "hostmodel/Host.h"
#include "hostmodel/Installation.h"
#include "platform/TextOverlayBackend.h"
#include "sdk/Gl.h"
#include "simulator/Traffic.h"

namespace quarnel::simulator {

class TTracer;

// A line the text overlay was asked to draw, with the settings in force.
struct TOverlayLine {
  std::u16string FontName;
  std::int32_t Size = 0;
  std::uint32_t Colour = 0;  // lowest byte red, then green, then blue
  std::uint8_t Alignment = 0;
  double X = 0, Y = 0;
  std::int32_t ModeWidth = 0, ModeHeight = 0;  // the 2-D mode's extent
  std::u16string Text;
};

// Draws overlay lines as they come (the renderer); absent when nothing is shown.
class IOverlayDrawer {
 public:
  virtual void DrawOverlayLine(const TOverlayLine& line) = 0;

 protected:
  ~IOverlayDrawer() = default;
};

class TSimulation;

// Sees what a run does, for its telemetry and reports: every call a plugin made on the host's
// interfaces and every event the host delivered (as the trace has them), and each step taken.
class ISimObserver {
 public:
  virtual void OnCall(double time, std::string_view target, std::string_view operation,
                      const quarnel::hostmodel::TCallArgs& args) = 0;
  virtual void OnEvent(double time, std::string_view event,
                       const quarnel::hostmodel::TCallArgs& args) = 0;
  // After a step: the simulation's state at its end.
  virtual void OnStep(TSimulation& sim) = 0;

 protected:
  ~ISimObserver() = default;
};

// Log kinds the host reports.
inline constexpr VxPluginCore::TLogKind LogKindCarBehind = 2;  // nearest behind the ego, its lane
inline constexpr VxPluginCore::TLogKind LogKindRoadsideObject = 3;  // next roadside sign ahead
inline constexpr double CarInFrontRange = 150.0;

struct TSimOptions {
  std::uint64_t Seed = 1;
  double Dt = 0.02;
  std::int32_t ViewWidth = 1280, ViewHeight = 960;
  double EgoSpeed = 100 / 3.6;
  // The simulated stretch of road, in metres behind and ahead of the ego: its length sets how
  // many vehicles are on the road (about one every 27 m).
  double TrafficBehind = 250;
  double TrafficAhead = 400;
};

struct TSummary {
  // Vehicles that got a driving-input handler, each once, in the order of their first.
  std::vector<std::uint64_t> TakenOver;
  int OverlayFrames = 0;  // frames in which the overlay drew text
  int OverlayLines = 0;
};

class TSimulation final : private quarnel::hostmodel::IHostMonitor,
                          private Vxgltext::ITextOverlayBackend,
                          private quarnel::hostmodel::IGlBackend {
 public:
  explicit TSimulation(const TSimOptions& options);
  ~TSimulation();
  TSimulation(const TSimulation&) = delete;
  TSimulation& operator=(const TSimulation&) = delete;

  quarnel::hostmodel::THost& Host() { return host_; }
  TTraffic& Traffic() { return *traffic_; }
  const TSimOptions& Options() const { return options_; }

  // One fixed step: driving inputs and motion, vehicles leaving and entering, log entries.
  // Does nothing while paused; returns whether the simulation moved on.
  bool Step();
  // The paint passes of one frame: SetupCamera, `scene` (the host's own drawing, may be empty),
  // PaintScene, PaintHUD. Overlay lines go to `drawer` when there is one.
  void Paint(const std::function<void()>& scene, IOverlayDrawer* drawer);
  // The overlay lines of the last frame painted.
  const std::vector<TOverlayLine>& LastOverlay() const { return overlay_; }

  std::int64_t StepIndex() const { return step_; }
  double Time() const { return static_cast<double>(step_) * options_.Dt; }
  bool Paused() const { return paused_; }
  // Pausing raises host event 208 with false, resuming with true.
  void SetPaused(bool paused);
  void SetViewSize(std::int32_t width, std::int32_t height);

  // The plugin's hosted control: the first control hosted in any ribbon group, or null.
  Vcl::TControl* HostedButton() const { return host_.HostedControl(); }
  // The vehicle the plugin drives: the one whose driving-input handler is installed.
  TVehicle* ControlledVehicle() const;
  // The vehicle the log server reports in front of the ego, or null.
  TVehicle* CarInFront() const;

  void SetTracer(TTracer* tracer) { tracer_ = tracer; }
  void AddObserver(ISimObserver* observer) { observers_.push_back(observer); }
  void RemoveObserver(ISimObserver* observer) { std::erase(observers_, observer); }
  // Real GL for glEnable/glDisable, once there is a context.
  void SetGl(Gl::TglCapability enable, Gl::TglCapability disable) {
    glEnable_ = enable;
    glDisable_ = disable;
  }
  const TSummary& Summary() const { return summary_; }

  // Delivers the host's input, noted for the trace.
  void KeyDown(std::uint16_t key, VxPluginCore::TShiftState shift);
  void KeyUp(std::uint16_t key, VxPluginCore::TShiftState shift);
  bool ClickButton();

 private:
  // IHostMonitor. With neither a tracer nor an observer attached only the installing of a
  // driving-input handler is seen (for the summary): nothing is built for the other calls and
  // deliveries.
  quarnel::hostmodel::TCallFailure OnCall(const quarnel::hostmodel::TCall& call) override;
  void OnDelivery(std::string_view event, const quarnel::hostmodel::TCallArgs& args) override;
  bool SeesCall(VxPluginCore::TOperationId operation) const override;
  bool SeesDeliveries() const override;
  bool Watched() const { return tracer_ || !observers_.empty(); }

  // ITextOverlayBackend
  void ResetSettings() override;
  void SetFontName(const VxPluginCore::UnicodeString& name) override;
  void SetFontSize(std::int32_t size) override;
  void SetFontColor(Vxgltext::TVxColor colour) override;
  void Begin2DMode(std::int32_t width, std::int32_t height) override;
  void SetAlignment(Vxgltext::alignmentType alignment) override;
  void StartFrom(double x, double y) override;
  void Out(const VxPluginCore::UnicodeString& text) override;
  void End2DMode() override;
  // IGlBackend
  void Enable(Gl::GLenum capability) override;
  void Disable(Gl::GLenum capability) override;

  void Log();
  void LogKind(VxPluginCore::TLogKind kind, VxPluginCore::IVxObject* object, std::uint64_t id);

  TSimOptions options_;
  quarnel::hostmodel::THost host_;
  std::unique_ptr<quarnel::hostmodel::THostInstallation> installation_;
  std::unique_ptr<TTraffic> traffic_;
  std::vector<quarnel::hostmodel::TSceneObject*> signs_;
  std::vector<double> signX_;
  std::int64_t step_ = 0;
  bool paused_ = false;
  TTracer* tracer_ = nullptr;
  std::vector<ISimObserver*> observers_;
  TSummary summary_;

  struct TKindState {
    std::uint64_t Subject = 0;
    double Last = -1e300;
  };
  std::map<VxPluginCore::TLogKind, TKindState> logged_;

  // Text overlay state. The lines of a frame are written over those of the frame before, so
  // that their text keeps its storage; `overlayLines_` of them are this frame's.
  TOverlayLine settings_;
  bool in2D_ = false;
  IOverlayDrawer* drawer_ = nullptr;
  std::vector<TOverlayLine> overlay_;
  std::size_t overlayLines_ = 0;

  Gl::TglCapability glEnable_ = nullptr, glDisable_ = nullptr;
};

}  // namespace quarnel::simulator

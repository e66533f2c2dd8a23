/*
 * Runs a simulated host with traffic and roadside signs in fixed steps, and serves as that host's
 * monitor, text overlay and GL target. Step moves the traffic, then the signs, then sends the log
 * entries that are due and tells the observers last, so they see the finished step. Host calls and
 * event deliveries arrive through the monitor methods and go on to the tracer and observers. Paint
 * runs the host's paint passes, during which the overlay methods collect lines of text and, if a
 * drawer is given, draw them at once.
 */
#include "simulator/Simulation.h"

#include <algorithm>
#include <cmath>

#include "simulator/Trace.h"

namespace quarnel::simulator {
namespace {

using quarnel::hostmodel::Arg;
using quarnel::hostmodel::TCallArgs;

constexpr std::uint64_t kFirstSignId = 9001;
constexpr int kSigns = 4;
constexpr double kSignSpacing = 200.0;

}  // namespace

TSimulation::TSimulation(const TSimOptions& options) : options_(options) {
  host_.SetMonitor(this);
  // The overlay and GL calls pass the monitor (the trace) on their way here.
  installation_ = std::make_unique<quarnel::hostmodel::THostInstallation>(
      host_, quarnel::hostmodel::TInstallOptions{.TextOverlay = this, .Gl = this});
  SetViewSize(options.ViewWidth, options.ViewHeight);
  // The host's own tab, in front of the plugins' ones.
  quarnel::hostmodel::TRibbonTab& tab = host_.Ribbon().AddHostTab(u"Simulation", 1, u"Simulation");
  (void)tab;
  TTrafficOptions traffic;
  traffic.Seed = options.Seed;
  traffic.EgoSpeed = options.EgoSpeed;
  traffic.Behind = options.TrafficBehind;
  traffic.Ahead = options.TrafficAhead;
  traffic_ = std::make_unique<TTraffic>(host_, traffic);
  for (int i = 0; i < kSigns; ++i) {
    signs_.push_back(&host_.AddSceneObject(kFirstSignId + static_cast<std::uint64_t>(i)));
    // The signs start at 200, 400, 600 and 800.
    signX_.push_back(kSignSpacing * (i + 1));
  }
}

TSimulation::~TSimulation() {
  // The traffic and the installation were both built on host_, so they go while it is still whole.
  // The monitor is cleared last, so calls made during their teardown still arrive here, and none
  // do once this object is gone.
  traffic_.reset();
  installation_.reset();
  host_.SetMonitor(nullptr);
}

void TSimulation::SetViewSize(std::int32_t width, std::int32_t height) {
  // The size is kept in two places, the view control and the host's view, and both must change
  // together.
  Vcl::TControl& view = host_.MainForm().ViewControl();
  view.Width = width;
  view.Height = height;
  host_.View().Width = width;
  host_.View().Height = height;
}

void TSimulation::SetPaused(bool paused) {
  // The menus are switched only on a real change.
  if (paused == paused_)
    return;
  paused_ = paused;
  host_.AbleMenus(!paused);
}

bool TSimulation::Step() {
  // While paused nothing moves, no step is counted and no observer is told.
  if (paused_)
    return false;
  // The traffic moves before the step count goes up; logging and the observers come after.
  traffic_->Step(Time(), options_.Dt);
  ++step_;
  const double egoX = traffic_->Ego().X;
  // A sign more than 250 behind the ego vehicle moves ahead by the whole row, 4 times 200. With
  // the ego at 451, the sign at 200 goes to 1000, 200 beyond the one at 800, so the spacing holds.
  for (double& x : signX_)
    if (x < egoX - 250)
      x += kSignSpacing * kSigns;
  Log();
  for (ISimObserver* observer : observers_)
    observer->OnStep(*this);
  return true;
}

void TSimulation::LogKind(VxPluginCore::TLogKind kind, VxPluginCore::IVxObject* object,
                          std::uint64_t id) {
  quarnel::hostmodel::TLogServer& server = host_.LogServer();
  // The shortest interval any logging handler of this kind asked for.
  double interval = -1;
  // The interval stays at -1 if no logging subscription wants this kind.
  for (const auto& s : server.Subscriptions())
    if (s.Logging && s.Kinds.Contains(kind))
      interval = interval < 0 ? s.Interval : std::min(interval, s.Interval);
  TKindState& state = logged_[kind];
  // With nobody to log to or nothing to log, the last subject and its time are forgotten.
  if (interval < 0 || !object) {
    state = {};
    return;
  }
  const double now = Time();
  // A new subject is logged at once, the same one only after the interval, which is in
  // milliseconds while the times are in seconds. The small margin absorbs rounding: 0.3 - 0.2
  // comes out just under 0.1 and would otherwise miss an interval of 100 by a step.
  if (id == state.Subject && (now - state.Last) * 1000.0 < interval - 1e-9)
    return;
  state.Subject = id;
  state.Last = now;
  VxPluginCore::TLogInstanceIdInformation info;
  info.Kind = kind;
  info.InstanceId = id;
  info.Instance = VxPluginCore::TIntfRef<VxPluginCore::IVxObject>(object);
  // The related object is the ego car, whatever the kind.
  info.Related = VxPluginCore::TIntfRef<VxPluginCore::IVxObject>(
      static_cast<VxPluginCore::IVxDBObject*>(&traffic_->Ego().Car()));
  server.Log(now, object, info);
}

TVehicle* TSimulation::CarInFront() const {
  const TVehicle& ego = traffic_->Ego();
  return traffic_->Ahead(ego, ego.Lane(), CarInFrontRange);
}

void TSimulation::Log() {
  // Dropping the state of every kind means that logging starts afresh when a handler turns it on
  // again.
  if (!host_.LogServer().AnyLogging()) {
    logged_.clear();
    return;
  }
  const TVehicle& ego = traffic_->Ego();
  TVehicle* front = CarInFront();
  LogKind(VxPluginCore::LogKindCarInFront,
          front ? static_cast<VxPluginCore::IVxDBObject*>(&front->Car()) : nullptr,
          front ? front->Id() : 0);
  TVehicle* behind = traffic_->Behind(ego, ego.Lane(), CarInFrontRange);
  LogKind(LogKindCarBehind,
          behind ? static_cast<VxPluginCore::IVxDBObject*>(&behind->Car()) : nullptr,
          behind ? behind->Id() : 0);
  // Picks the nearest sign strictly ahead, as the row is not in order once signs have moved. With
  // the ego at 450 and signs at 200, 400, 600 and 800 it is the one at 600.
  int next = -1;
  for (int i = 0; i < kSigns; ++i)
    if (signX_[static_cast<std::size_t>(i)] > ego.X &&
        (next < 0 || signX_[static_cast<std::size_t>(i)] < signX_[static_cast<std::size_t>(next)]))
      next = i;
  if (next >= 0) {
    quarnel::hostmodel::TSceneObject* sign = signs_[static_cast<std::size_t>(next)];
    LogKind(LogKindRoadsideObject, static_cast<VxPluginCore::IVxObject*>(sign), sign->Id());
  }
}

void TSimulation::Paint(const std::function<void()>& scene, IOverlayDrawer* drawer) {
  // Only the count is reset; Out then overwrites the old lines in place.
  overlayLines_ = 0;
  drawer_ = drawer;
  if (tracer_)
    tracer_->BeginPaint();
  const auto kind = VxPluginCore::ViewType::vtPerspective;
  host_.SetupCamera(kind);
  // The scene is painted after the camera is set and before the plugins' scene and HUD, so these
  // come on top of it.
  if (scene)
    scene();
  host_.PaintScene(kind);
  host_.PaintHUD(kind);
  if (tracer_)
    tracer_->EndPaint();
  // The drawer is valid only during this call; text put out later is collected but not drawn.
  drawer_ = nullptr;
  // Lines left over from a longer frame before go; the others keep their storage.
  overlay_.resize(overlayLines_);
  // Only frames that show text count, so OverlayLines over OverlayFrames is the average for those
  // frames.
  if (!overlay_.empty()) {
    ++summary_.OverlayFrames;
    summary_.OverlayLines += static_cast<int>(overlay_.size());
  }
}

// Gives the first vehicle with a driving-inputs handler set, or null if there is none.
TVehicle* TSimulation::ControlledVehicle() const {
  for (const auto& v : traffic_->Vehicles())
    if (!v->Car().DrivingInputsHandler().IsEmpty())
      return v.get();
  return nullptr;
}

void TSimulation::KeyDown(std::uint16_t key, VxPluginCore::TShiftState shift) {
  host_.KeyDown(key, shift);
}
void TSimulation::KeyUp(std::uint16_t key, VxPluginCore::TShiftState shift) {
  host_.KeyUp(key, shift);
}

bool TSimulation::ClickButton() {
  Vcl::TControl* button = HostedButton();
  // Without a hosted button the answer is false and nothing is clicked.
  return button && host_.Click(*button);
}

// ---- Monitor ----------------------------------------------------------------------------------

quarnel::hostmodel::TCallFailure TSimulation::OnCall(const quarnel::hostmodel::TCall& call) {
  if (tracer_)
    tracer_->Call(Time(), call.Operation.Interface(), call.Operation.Name(), call.Target,
                  call.Args);
  for (ISimObserver* observer : observers_)
    observer->OnCall(Time(), call.Target, call.Operation.Name(), call.Args);
  if (call.Operation == VxPluginCore::IVxCarInstance::Op::SetOnCalculateDrivingInputs &&
      !call.Args.empty()) {
    // Null if the argument holds another type. An empty method takes a handler away, so it does
    // not count as a takeover.
    const auto* method = std::get_if<VxPluginCore::TMethod>(&call.Args[0]);
    if (method && !method->IsEmpty())
      for (const auto& v : traffic_->Vehicles())
        if (v->Car().Label() == call.Target &&
            std::ranges::find(summary_.TakenOver, v->Id()) == summary_.TakenOver.end())
          summary_.TakenOver.push_back(v->Id());
  }
  // The monitor only watches; it makes no call fail.
  return quarnel::hostmodel::TCallFailure::None;
}

bool TSimulation::SeesCall(VxPluginCore::TOperationId operation) const {
  // The handler call is wanted even with nobody watching, because OnCall fills the summary's list
  // of vehicles taken over from it.
  return Watched() || operation == VxPluginCore::IVxCarInstance::Op::SetOnCalculateDrivingInputs;
}

bool TSimulation::SeesDeliveries() const {
  return Watched();
}

void TSimulation::OnDelivery(std::string_view event, const TCallArgs& args) {
  if (tracer_)
    tracer_->Event(Time(), event, args);
  for (ISimObserver* observer : observers_)
    observer->OnEvent(Time(), event, args);
}

// ---- Text overlay -----------------------------------------------------------------------------

void TSimulation::ResetSettings() {
  // The mode size belongs to Begin2DMode, so a reset of the text settings inside the 2-D mode must
  // not lose it.
  const std::int32_t w = settings_.ModeWidth, h = settings_.ModeHeight;
  // The font name keeps its storage.
  std::u16string font = std::move(settings_.FontName);
  settings_ = TOverlayLine{};
  settings_.FontName = std::move(font);
  settings_.FontName = u"MS PGothic";
  settings_.Size = 16;
  settings_.Colour = 0xFFFFFF;
  settings_.ModeWidth = w;
  settings_.ModeHeight = h;
}
void TSimulation::SetFontName(const VxPluginCore::UnicodeString& name) {
  settings_.FontName = name;
}
void TSimulation::SetFontSize(std::int32_t size) {
  settings_.Size = size;
}
void TSimulation::SetFontColor(Vxgltext::TVxColor colour) {
  settings_.Colour = colour;
}
void TSimulation::Begin2DMode(std::int32_t width, std::int32_t height) {
  in2D_ = true;
  settings_.ModeWidth = width;
  settings_.ModeHeight = height;
}
void TSimulation::SetAlignment(Vxgltext::alignmentType alignment) {
  settings_.Alignment = alignment;
}
void TSimulation::StartFrom(double x, double y) {
  settings_.X = x;
  settings_.Y = y;
}
void TSimulation::Out(const VxPluginCore::UnicodeString& text) {
  // Outside the 2-D mode there is nowhere to draw: the line is dropped.
  if (!in2D_)
    return;
  // Outside the paint passes the line joins those of the last frame, as it comes.
  if (overlayLines_ == overlay_.size())
    overlay_.emplace_back();
  // Entries from the count on are left from an earlier frame and are used again. The line takes a
  // copy of the settings, so later changes to font or position affect only the lines that follow.
  TOverlayLine& line = overlay_[overlayLines_++];
  line = settings_;  // assigned member by member: the strings keep their storage
  line.Text = text;
  if (drawer_)
    drawer_->DrawOverlayLine(line);
}
void TSimulation::End2DMode() {
  in2D_ = false;
}

// Does nothing as long as no GL function has been set; Disable works the same way.
void TSimulation::Enable(Gl::GLenum capability) {
  if (glEnable_)
    glEnable_(capability);
}
void TSimulation::Disable(Gl::GLenum capability) {
  if (glDisable_)
    glDisable_(capability);
}

}  // namespace quarnel::simulator

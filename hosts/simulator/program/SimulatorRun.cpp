#include "SimulatorRun.h"

#include <SDL.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "RunOutputs.h"
#include "RunSummary.h"
#include "cli/ExitStatus.h"
#include "cli/OutputFile.h"
#include "graphics/Canvas.h"
#include "graphics/Display.h"
#include "graphics/FontEngine.h"
#include "graphics/FrameClock.h"
#include "graphics/Layout.h"
#include "graphics/OverlayCheck.h"
#include "graphics/Renderer.h"
#include "graphics/Replay.h"
#include "graphics/ReplayBar.h"
#include "graphics/RibbonView.h"
#include "graphics/SdlKeyMap.h"
#include "graphics/SimulatorUi.h"
#include "hostmodel/PluginLibrary.h"
#include "simulator/KeyRepeat.h"
#include "simulator/PluginReload.h"
#include "simulator/PluginSet.h"
#include "simulator/Progress.h"
#include "simulator/Simulation.h"
#include "simulator/SimulatorKeys.h"
#include "simulator/Trace.h"
#include "simulator/ViewScale.h"

namespace quarnel::simulator {
namespace {

// The window's size when no view size is given: it fits a 1366x768 screen with a title bar and
// a task bar.
constexpr int kWindowWidth = 1280, kWindowHeight = 680;

// The wall clock's seconds.
double WallNow() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

class TRunPolicy;

// One run of the simulator: started (the plugin mapped, the simulation and the outputs made, the
// window opened, the plugin loaded), run step by step under a policy (in a window or headless),
// and finished (keys let go, the summary, the outputs put in place, the plugin unloaded and what
// it left checked).
class TSimulatorRun {
 public:
  TSimulatorRun(const TProgramOptions& options, TScript script, bool window)
      : options_(options), script_(std::move(script)), window_(window) {}

  int Execute();

 private:
  friend class TWindowPolicy;
  friend class THeadlessPolicy;

  // The parts of a run, in order.
  TSimOptions ChooseSeedAndView();
  std::optional<int> Start(const TSimOptions& simOptions);
  void OpenOutputs(const TSimOptions& simOptions);
  int RunLoop(TRunPolicy& policy);
  int Finish(int status);

  // Within the loop.
  void ApplyDueEvents();
  bool EventDueNow() const;
  bool OutputFailed() const;
  void TakeScreenshots();
  void ReportProgress(bool stepped, std::int64_t endStep);
  // A replay seeked back: the run from its start again, the plugins loaded afresh.
  void Restart();
  // The plugin libraries: those whose files were replaced (with --watch), or all of them (the
  // key and the ribbon button), reloaded with the scenario going on.
  void PollReloads();
  void ReloadPlugins();
  void Report(const std::vector<TReloadReport>& reports);
  // Names the libraries that failed to load in the status line, while any did.
  void ShowUnloaded();
  // The loaded plugins' names, for the summary, the outputs and the window's title.
  std::string PluginNames(bool withVersions) const;
  bool ReplayKey(const SDL_KeyboardEvent& key);
  TClockView ClockView() const;
  int NeverResumed(std::int64_t endStep);

  // Within the finish.
  int CheckLeftovers();

  void Apply(const TScriptEvent& event);
  void ApplyCommand(const TScriptEvent& event);
  void KeyDown(std::uint16_t key, std::uint16_t shift, bool repeat = false);
  void DeliverKeyDown(std::uint16_t key, std::uint16_t shift);
  void KeyUp(std::uint16_t key, std::uint16_t shift);
  void MouseClick(int x, int y);
  void Pointer(int x, int y);
  void Act(TAction action);
  void LayoutRibbon();
  void Resize(int windowWidth, int windowHeight);
  void ResizeView(int viewWidth, int viewHeight);
  void Record(TScriptEvent event);
  void EnsureDisplay();
  void RenderFrame(bool paintPlugins);
  // The plugins' paint passes of a step, without a picture.
  void PaintPlugins();
  void Screenshot(const std::string& path);
  // The window's events: keys, the mouse, the focus, the pointer leaving and a new size.
  void HandleSdlEvents();
  void HandleSdlEvent(const SDL_Event& event);
  void HandleKeyEvent(const SDL_KeyboardEvent& key);
  void HandleMouseButton(const SDL_MouseButtonEvent& button);
  void HandleWindowEvent(const SDL_WindowEvent& window);
  void ReleaseHeldKeys();

  TProgramOptions options_;
  TScript script_;
  bool window_;
  bool outputFailed_ = false;  // the run ended as an output failed
  std::unique_ptr<TSimulation> sim_;
  // After the simulation, so that they go first: the files the run writes, fed by the simulation.
  std::unique_ptr<TRunOutputs> outputs_;
  std::optional<TKeyRepeat> repeat_;
  std::unique_ptr<TDisplay> display_;
  std::unique_ptr<TFontEngine> fonts_;
  std::unique_ptr<TRenderer> renderer_;
  std::unique_ptr<TRibbonView> ribbon_;
  TSimulatorUi ui_;
  TViewScale scale_;
  TWindowSplit split_;  // the ribbon bar, the view and the UI scale
  std::unique_ptr<TOverlayCheck> check_;
  TSimOptions simOptions_;
  // In a window: the frame clock, and the replay when the run is one.
  std::unique_ptr<TFrameClock> clock_;
  std::unique_ptr<TReplay> replay_;
  TProgress progress_{WallNow()};
  int restartStatus_ = cli::kExitDone;        // failed: a restart found the plugin left something
  std::string rate_, warning_, replayField_;  // the status line's fields, kept from frame to frame
  std::set<std::uint16_t> held_;
  bool running_ = true;
  std::vector<std::string> screenshots_;
  std::size_t next_ = 0;  // the next script event
  int pausedByLine_ = 0;  // the script line that paused the simulation, while it is paused
  std::string unloaded_;  // the status line's Plugins field
  std::unique_ptr<TPluginReloader> reloader_;
  // Last, so that it goes first: the plugins are unloaded and unmapped before the host they ran
  // in.
  std::unique_ptr<TPluginSet> plugins_;
};

// What a run does around its steps.
class TRunPolicy {
 public:
  virtual ~TRunPolicy() = default;
  // Before the script's events of the step: the window's own events.
  virtual void Input() = 0;
  // Whether the simulation takes a step now.
  virtual bool StepDue() { return true; }
  // After a step (`stepped`: the simulation moved, it is not paused). False ends the run.
  virtual bool Frame(bool stepped) = 0;
  // Before each screenshot taken at the end of the run.
  virtual void BeforeLastScreenshot() = 0;
  // The run's status as the policy ended it.
  int Status() const { return status_; }

 protected:
  int status_ = cli::kExitDone;
};

// In a window: its events come first; simulation time keeps to the wall clock (TFrameClock):
// each frame runs the steps due since the last one, then is drawn (with the scripted
// screenshots, which end a frame at their step) and shown. A replay's pause, speed and seeks
// decide the steps; a seek runs on without drawing but every SeekSteps steps.
class TWindowPolicy final : public TRunPolicy {
 public:
  static constexpr int SeekSteps = 250;

  explicit TWindowPolicy(TSimulatorRun& run) : run_(run) {}
  void Input() override {
    run_.HandleSdlEvents();
    if (run_.replay_ && run_.replay_->TakeRestart()) {
      run_.Restart();
      budget_ = 0;
    }
    run_.PollReloads();
  }
  bool StepDue() override { return budget_ > 0; }
  bool Frame(bool stepped) override {
    // Every step has its paint passes, drawn or not, so that the trace is the replay's.
    if (stepped && --budget_ > 0 && run_.screenshots_.empty()) {
      run_.PaintPlugins();
      return true;
    }
    run_.RenderFrame(stepped);
    run_.TakeScreenshots();
    run_.display_->Swap();
    run_.clock_->FrameShown(WallNow());
    budget_ = NextBudget();
    return true;
  }
  void BeforeLastScreenshot() override { run_.RenderFrame(false); }

 private:
  // The steps of the next frame: those a seek still has to run, or those the clock has due,
  // waiting for the first; none while held.
  int NextBudget() {
    TReplay* replay = run_.replay_.get();
    TSimulation& sim = *run_.sim_;
    const double speed = replay ? replay->Speed() : 1.0;
    if (replay && replay->Target()) {
      if (sim.StepIndex() < *replay->Target())
        return static_cast<int>(
            std::min<std::int64_t>(*replay->Target() - sim.StepIndex(), SeekSteps));
      replay->Reached();
      run_.clock_->StepsDue(WallNow(), speed, true);  // the seek's wall time is not owed
    }
    // Frames come at most at the step's rate: a faster replay runs more steps a frame.
    const double frameDue = frameStart_ + sim.Options().Dt;
    for (;;) {
      if (const double wait = frameDue - WallNow(); wait > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(wait));
      // Held, frames are still drawn; otherwise on to the first step due.
      const bool hold =
          sim.Paused() || (replay && (replay->Paused() || replay->AtEnd(sim.StepIndex())));
      const int steps = run_.clock_->StepsDue(WallNow(), speed, hold);
      if (steps > 0 || hold) {
        frameStart_ = WallNow();
        return steps;
      }
      std::this_thread::sleep_for(std::chrono::duration<double>(run_.clock_->UntilNextStep(speed)));
    }
  }

  TSimulatorRun& run_;
  int budget_ = 1;         // the first frame: one step
  double frameStart_ = 0;  // wall time
};

// Headless: as fast as it goes, the plugins' paint passes made every step (so they are the same
// with or without a picture) and a picture only for screenshots. A pause that nothing left in
// the script can resume ends the run as a script error. Watching the plugin libraries, it keeps
// to the wall clock instead, so that there is time to replace one while it runs.
class THeadlessPolicy final : public TRunPolicy {
 public:
  THeadlessPolicy(TSimulatorRun& run, std::int64_t endStep, bool paced)
      : run_(run), endStep_(endStep), paced_(paced), start_(WallNow()) {}
  void Input() override {
    if (!paced_)
      return;
    const double due = start_ + run_.sim_->Time();
    if (const double wait = due - WallNow(); wait > 0)
      std::this_thread::sleep_for(std::chrono::duration<double>(wait));
    run_.PollReloads();
  }
  bool Frame(bool stepped) override {
    if (!stepped && !run_.EventDueNow()) {
      status_ = run_.NeverResumed(endStep_);
      return false;
    }
    if (stepped)
      run_.PaintPlugins();
    run_.TakeScreenshots();
    return true;
  }
  void BeforeLastScreenshot() override {}

 private:
  TSimulatorRun& run_;
  std::int64_t endStep_;
  bool paced_;
  double start_;  // wall time
};

void TSimulatorRun::Record(TScriptEvent event) {
  TSessionRecorder* recorder = outputs_ ? outputs_->Recorder() : nullptr;
  if (!recorder)
    return;
  event.Step = sim_->StepIndex();
  recorder->Write(event);
}

// A key going down, or repeating (not recorded: the repeats are made again in a replay). The
// pause key is recorded as the pause or resume it makes.
void TSimulatorRun::KeyDown(std::uint16_t key, std::uint16_t shift, bool repeat) {
  const auto action = SimulatorKeyAction(key);
  TScriptEvent e;
  e.Command = action != TAction::Pause ? TCommand::KeyDown
              : sim_->Paused()         ? TCommand::Resume
                                       : TCommand::Pause;
  e.Key = key;
  e.Shift = shift;
  if (!repeat)
    Record(e);
  DeliverKeyDown(key, shift);
  if (repeat)
    return;
  repeat_->Down(key, shift, sim_->StepIndex());
  // The host's own keys, on their first down; the plugin sees them too.
  if (action)
    Act(*action);
}

void TSimulatorRun::DeliverKeyDown(std::uint16_t key, std::uint16_t shift) {
  held_.insert(key);
  sim_->KeyDown(key, shift);
}

void TSimulatorRun::Act(TAction action) {
  switch (action) {
    case TAction::Pause:
      sim_->SetPaused(!sim_->Paused());
      break;
    case TAction::SpeedUp:
      sim_->Traffic().SetEgoSetSpeed(sim_->Traffic().EgoSetSpeed() + SpeedStep);
      break;
    case TAction::SpeedDown:
      sim_->Traffic().SetEgoSetSpeed(sim_->Traffic().EgoSetSpeed() - SpeedStep);
      break;
    case TAction::CameraNext:
      ui_.Camera().NextMode();
      break;
    case TAction::CameraOverview:
      ui_.Camera().SetMode(TCameraMode::Overview);
      break;
    case TAction::CameraChase:
      ui_.Camera().SetMode(TCameraMode::Chase);
      break;
    case TAction::CameraEgo:
      ui_.Camera().SetMode(TCameraMode::Ego);
      break;
    case TAction::Help:
      ui_.ToggleHelp();
      break;
    case TAction::ReloadPlugins:
      ReloadPlugins();
      break;
    case TAction::Quit:
      running_ = false;
      break;
  }
}

void TSimulatorRun::LayoutRibbon() {
  ui_.ShowOwnGroups(*sim_, *ribbon_);
  ribbon_->Layout(sim_->Host().Ribbon(), options_.Width);
}

// The window's new size: the view takes all of it below the ribbon bar (both at the UI scale,
// Layout.h), and the plugins see the view's logical size. A window is never smaller than the
// layout is made for.
void TSimulatorRun::Resize(int windowWidth, int windowHeight) {
  if (window_ && (windowWidth < MinWindowWidth || windowHeight < MinWindowHeight)) {
    std::fprintf(stderr,
                 "quarnel-sim: %dx%d is smaller than the smallest window, %dx%d: using that\n",
                 windowWidth, windowHeight, MinWindowWidth, MinWindowHeight);
    windowWidth = std::max(windowWidth, MinWindowWidth);
    windowHeight = std::max(windowHeight, MinWindowHeight);
    // Not every window manager holds a window to its minimum size.
    if (display_)
      SDL_SetWindowSize(display_->Window(), windowWidth, windowHeight);
  }
  split_ = SplitWindow(windowWidth, windowHeight, options_.Scale);
  ribbon_->SetScale(split_.Scale);
  const int width = split_.ViewWidth, height = split_.ViewHeight;
  if (width != options_.Width || height != options_.Height) {
    TScriptEvent e;
    e.Command = TCommand::Resize;
    e.X = width;
    e.Y = height;
    Record(e);
  }
  options_.Width = width;
  options_.Height = height;
  scale_ = TViewScale::For(options_.Width, options_.Height, options_.Scale);
  sim_->SetViewSize(scale_.LogicalWidth, scale_.LogicalHeight);
  if (renderer_)
    renderer_->Resize(options_.Width, options_.Height, split_.RibbonHeight);
  char view[120];
  std::snprintf(view, sizeof view, "%dx%d pixels at scale %.3g", scale_.PixelWidth,
                scale_.PixelHeight, scale_.Scale);
  check_->SetViewDescription(view);
}

// A view of that size, and the ribbon bar above it.
void TSimulatorRun::ResizeView(int viewWidth, int viewHeight) {
  const TWindowSplit split = SplitForView(viewWidth, viewHeight, options_.Scale);
  Resize(split.ViewWidth, split.WindowHeight());
}

void TSimulatorRun::KeyUp(std::uint16_t key, std::uint16_t shift) {
  TScriptEvent e;
  e.Command = TCommand::KeyUp;
  e.Key = key;
  e.Shift = shift;
  Record(e);
  held_.erase(key);
  repeat_->Up(key);
  sim_->KeyUp(key, shift);
}

void TSimulatorRun::MouseClick(int x, int y) {
  TScriptEvent e;
  e.Command = TCommand::Mouse;
  e.X = x;
  e.Y = y;
  if (y >= split_.RibbonHeight) {
    Record(e);
    return;  // the 3-D view takes no clicks
  }
  LayoutRibbon();
  const TRibbonView::TControlBox* box = ribbon_->ControlAt(x, y);
  // A click on the plugin's button is recorded as `click`, wherever the button is drawn.
  if (box && box->Control && box->Control == sim_->HostedButton() && box->Enabled())
    e.Command = TCommand::Click;
  Record(e);
  if (box) {
    if (!box->Enabled())
      ui_.ClickedDisabled(ui_.DisabledReason(*box, *sim_));
    if (box->Own) {
      if (box->Own->Enabled)
        Act(TSimulatorUi::ActionOf(*box->Own));
      return;
    }
  }
  if (Vcl::TControl* control = ribbon_->Click(x, y))
    sim_->Host().Click(*control);
}

// A scripted click: in a window it goes through the window's event queue like the person's.
void TSimulatorRun::Pointer(int x, int y) {
  if (!window_)
    return MouseClick(x, y);
  for (Uint32 type : {Uint32{SDL_MOUSEBUTTONDOWN}, Uint32{SDL_MOUSEBUTTONUP}}) {
    SDL_Event event{};
    event.type = type;
    event.button.windowID = SDL_GetWindowID(display_->Window());
    event.button.button = SDL_BUTTON_LEFT;
    event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.button.clicks = 1;
    event.button.x = x;
    event.button.y = y;
    SDL_PushEvent(&event);
  }
}

void TSimulatorRun::Apply(const TScriptEvent& e) {
  const bool wasPaused = sim_->Paused();
  ApplyCommand(e);
  if (!wasPaused && sim_->Paused())
    pausedByLine_ = e.Line;
}

void TSimulatorRun::ApplyCommand(const TScriptEvent& e) {
  switch (e.Command) {
    case TCommand::KeyDown:
      KeyDown(e.Key, e.Shift);
      break;
    case TCommand::KeyUp:
      KeyUp(e.Key, e.Shift);
      break;
    case TCommand::Click: {
      // Through the mouse, at the middle of the button as the ribbon shows it.
      LayoutRibbon();
      const Vcl::TControl* button = sim_->HostedButton();
      const TRibbonView::TControlBox* box = button ? ribbon_->FindControl(button) : nullptr;
      if (!box) {
        std::fprintf(stderr, "%s:%d: there is no button to click\n", e.File.c_str(), e.Line);
        break;
      }
      Pointer(box->Box.X + box->Box.W / 2, box->Box.Y + box->Box.H / 2);
      break;
    }
    case TCommand::Mouse:
      Pointer(e.X, e.Y);
      break;
    case TCommand::FocusLost:
      if (window_) {
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
        event.window.windowID = SDL_GetWindowID(display_->Window());
        SDL_PushEvent(&event);
      } else {
        ReleaseHeldKeys();
      }
      break;
    case TCommand::Pause:
    case TCommand::Resume:
      // By a key, the plugins see the key go down first, as when the person presses it.
      Record(e);
      if (e.Key) {
        DeliverKeyDown(e.Key, e.Shift);
        repeat_->Down(e.Key, e.Shift, sim_->StepIndex());
      }
      sim_->SetPaused(e.Command == TCommand::Pause);
      break;
    case TCommand::Resize:
      // The window's size, less the ribbon bar; in a window the window follows.
      ResizeView(e.X, e.Y);
      if (window_ && display_)
        SDL_SetWindowSize(display_->Window(), options_.Width, split_.WindowHeight());
      break;
    case TCommand::Speed:
      Record(e);
      sim_->Traffic().SetEgoSetSpeed(e.Value / 3.6);
      break;
    case TCommand::Screenshot:
      screenshots_.push_back(e.File);
      break;
    case TCommand::End:
      // --seconds decides the end of the run when it is given; a replay holds at its end.
      if (!options_.Seconds && !replay_)
        running_ = false;
      break;
  }
}

void TSimulatorRun::EnsureDisplay() {
  if (display_)
    return;
  const int height = split_.WindowHeight();
  display_ = std::make_unique<TDisplay>(!window_, options_.Width, height, "quarnel-sim");
  renderer_ = std::make_unique<TRenderer>(*fonts_, options_.Width, options_.Height);
  renderer_->Resize(options_.Width, options_.Height, split_.RibbonHeight);
  UseRealGl(*sim_);
  if (window_ && !options_.ViewGiven) {
    // The default window on a smaller screen: as large as its usable area allows.
    const TSize fit = FitToScreen(display_->Window(), options_.Width, height);
    if (fit.W != options_.Width || fit.H != height)
      Resize(fit.W, fit.H);
  }
}

void TSimulatorRun::PaintPlugins() {
  check_->BeginFrame();
  sim_->Paint({}, check_.get());
  check_->EndFrame();
}

// One frame: with the plugins' paint passes (drawn as they come), or, while paused, the scene
// with the overlay lines of the last frame painted.
void TSimulatorRun::RenderFrame(bool paintPlugins) {
  renderer_->BeginFrame();
  const TSceneStyle style = ui_.Style(*sim_);
  if (paintPlugins) {
    check_->SetNext(renderer_.get());
    check_->BeginFrame();
    sim_->Paint([&] { renderer_->DrawScene(*sim_, style); }, check_.get());
    check_->EndFrame();
    check_->SetNext(nullptr);
  } else {
    renderer_->DrawScene(*sim_, style);
    for (const TOverlayLine& line : sim_->LastOverlay())
      renderer_->DrawOverlayLine(line);
  }
  // The clock's and the replay's fields in the status line, and the replay bar's place.
  const TClockView clock = ClockView();
  ClockFieldsInto(clock, rate_, warning_, replayField_);
  ui_.SetStatusField(TStatusField::Rate, rate_);
  ui_.SetStatusField(TStatusField::Replay, replayField_);
  ui_.SetReplayBar(clock.Replay ? std::optional<TSize>(ReplayBarSize()) : std::nullopt);
  ui_.DrawOverView(*renderer_, *sim_, held_, split_.RibbonHeight, split_.Scale);
  LayoutRibbon();
  renderer_->DrawRibbon(*ribbon_, ui_.StatusLine(*sim_, *ribbon_), warning_);
  if (const std::optional<TRect> bar = ui_.ReplayBarBox()) {
    TCanvas canvas(*renderer_);
    DrawReplayBar(canvas, clock, *bar, split_.Scale);
  }
  // The window resized while the frame was drawn: drawn again at its new size, so that the
  // frame shown has the new layout, not the old one clipped.
  if (window_ && display_)
    if (const std::optional<TSize> size = display_->PendingResize())
      if (std::max(size->W, MinWindowWidth) != options_.Width ||
          std::max(size->H, MinWindowHeight) != split_.WindowHeight()) {
        Resize(size->W, size->H);
        RenderFrame(false);
      }
}

TClockView TSimulatorRun::ClockView() const {
  TClockView view;
  if (clock_) {
    view.FramesPerSecond = clock_->FramesPerSecond();
    view.Behind = clock_->Behind();
    view.RealTimeFactor = clock_->RealTimeFactor();
  }
  if (replay_) {
    view.Replay = true;
    view.Paused = replay_->Paused();
    view.Seeking = replay_->Target().has_value();
    view.AtEnd = replay_->AtEnd(sim_->StepIndex());
    view.SpeedIndex = replay_->SpeedIndex();
    view.Time = sim_->Time();
    view.EndTime = TimeOf(replay_->EndStep(), sim_->Options().Dt);
  }
  return view;
}

// A key of the replay's, down or up: it steers the replay and goes no further.
bool TSimulatorRun::ReplayKey(const SDL_KeyboardEvent& key) {
  if (!replay_)
    return false;
  const std::optional<TReplayAction> action = ReplayKeyAction(key.keysym.sym);
  if (!action)
    return false;
  if (key.type == SDL_KEYDOWN)
    replay_->Act(*action, sim_->StepIndex());
  return true;
}

// Everything the run made since its start goes, the plugin first, and is made again as at the
// start; the window keeps its size. The outputs start again with the run.
void TSimulatorRun::Restart() {
  plugins_->UnloadAll();
  // What the plugin left in the host is checked as at the end of a run.
  if (CheckLeftovers() != cli::kExitDone)
    restartStatus_ = cli::kExitFailed;
  outputs_.reset();
  // One host installed at a time: the old simulation goes before the new one is made.
  sim_.reset();
  sim_ = std::make_unique<TSimulation>(simOptions_);
  UseRealGl(*sim_);
  check_ = std::make_unique<TOverlayCheck>(*fonts_, stderr);
  repeat_.emplace(simOptions_.Dt);
  held_.clear();
  screenshots_.clear();
  next_ = 0;
  pausedByLine_ = 0;
  OpenOutputs(simOptions_);
  Resize(options_.Width, split_.WindowHeight());
  std::vector<TReloadReport> failed;
  if (!plugins_->LoadAll())
    for (std::size_t slot = 0; slot < plugins_->Size(); ++slot)
      if (!plugins_->Loaded(slot))
        failed.push_back({slot, false, plugins_->Error(slot)});
  Report(failed);
  LayoutRibbon();
}

void TSimulatorRun::PollReloads() {
  if (reloader_->Watching())
    Report(reloader_->Poll(TFileWatch::TClock::now()));
}

void TSimulatorRun::ReloadPlugins() {
  Report(reloader_->ReloadAll(TFileWatch::TClock::now()));
}

// Each reload on stdout, or on stderr when it failed, and in the status line.
void TSimulatorRun::Report(const std::vector<TReloadReport>& reports) {
  for (const TReloadReport& r : reports) {
    if (r.Loaded)
      std::printf("plugin: %s\n", r.Text.c_str());
    else
      std::fprintf(stderr, "quarnel-sim: %s\n", r.Text.c_str());
    ui_.Tell(r.Text);
  }
  if (reports.empty())
    return;
  std::fflush(stdout);
  ShowUnloaded();
}

void TSimulatorRun::ShowUnloaded() {
  unloaded_.clear();
  for (std::size_t slot = 0; slot < plugins_->Size(); ++slot)
    if (!plugins_->Loaded(slot))
      unloaded_ += (unloaded_.empty() ? "not loaded: " : ", ") +
                   std::filesystem::path(plugins_->Path(slot)).filename().string();
  if (!unloaded_.empty())
    unloaded_ += " (F5 reloads)";
  ui_.SetStatusField(TStatusField::Plugins, unloaded_);
}

// One plugin by its name; several as "the plugins (A, B)", or as "A 1.0, B 2.0" with versions.
std::string TSimulatorRun::PluginNames(bool withVersions) const {
  std::string names;
  int loaded = 0;
  for (std::size_t slot = 0; slot < plugins_->Size(); ++slot)
    if (const TPluginSession* session = plugins_->Session(slot)) {
      names += loaded++ ? ", " : "";
      names += withVersions ? session->Name + " " + session->Version : session->Name;
    }
  if (loaded == 0)
    return "no plugin";
  return loaded == 1 || withVersions ? names : "the plugins (" + names + ")";
}

void TSimulatorRun::Screenshot(const std::string& path) {
  EnsureDisplay();
  if (!window_)
    RenderFrame(false);
  WritePng(path, renderer_->Read());
  outputs_->Screenshot(path);
}

// No key sticks when the window loses the focus: every key reported down is reported up.
void TSimulatorRun::ReleaseHeldKeys() {
  const std::set<std::uint16_t> held = held_;
  for (std::uint16_t key : held)
    KeyUp(key, 0);
}

void TSimulatorRun::HandleSdlEvents() {
  SDL_Event event;
  // Nothing after the end of the run, so that its recording replays to the same end.
  while (running_ && SDL_PollEvent(&event))
    HandleSdlEvent(event);
}

void TSimulatorRun::HandleSdlEvent(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      running_ = false;
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      HandleKeyEvent(event.key);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      HandleMouseButton(event.button);
      break;
    case SDL_MOUSEMOTION:
      ribbon_->PointerMoved(event.motion.x, event.motion.y);
      break;
    case SDL_WINDOWEVENT:
      HandleWindowEvent(event.window);
      break;
    default:
      break;
  }
}

void TSimulatorRun::HandleKeyEvent(const SDL_KeyboardEvent& key) {
  const bool down = key.type == SDL_KEYDOWN;
  // The simulator makes the auto-repeat itself (TKeyRepeat); a replay's keys repeat.
  if (ReplayKey(key) || (down && key.repeat))
    return;
  const std::optional<std::uint16_t> code = VirtualKey(key.keysym);
  if (!code)
    return;
  if (down)
    KeyDown(*code, ShiftState(key.keysym.mod));
  else
    KeyUp(*code, ShiftState(key.keysym.mod));
}

void TSimulatorRun::HandleMouseButton(const SDL_MouseButtonEvent& button) {
  if (button.button != SDL_BUTTON_LEFT)
    return;
  if (button.type == SDL_MOUSEBUTTONUP) {
    ribbon_->ButtonUp();
    return;
  }
  ribbon_->ButtonDown(button.x, button.y);
  MouseClick(button.x, button.y);
}

void TSimulatorRun::HandleWindowEvent(const SDL_WindowEvent& window) {
  if (window.event == SDL_WINDOWEVENT_FOCUS_LOST)
    ReleaseHeldKeys();
  if (window.event == SDL_WINDOWEVENT_LEAVE)
    ribbon_->PointerLeft();
  if (window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
    Resize(window.data1, window.data2);
}

int TSimulatorRun::Execute() {
  simOptions_ = ChooseSeedAndView();
  const TSimOptions& simOptions = simOptions_;
  if (const std::optional<int> failed = Start(simOptions))
    return *failed;
  int status = cli::kExitDone;
  if (window_) {
    if (options_.Replay)
      replay_ =
          std::make_unique<TReplay>(EndStep(options_, script_, true, simOptions.Dt), simOptions.Dt);
    clock_ = std::make_unique<TFrameClock>(simOptions.Dt, WallNow());
    TWindowPolicy policy(*this);
    status = RunLoop(policy);
  } else {
    THeadlessPolicy policy(*this, EndStep(options_, script_, false, simOptions.Dt), options_.Watch);
    status = RunLoop(policy);
  }
  return Finish(status);
}

// One rule for both: the command line's --seed and --view win over the script's seed and view.
TSimOptions TSimulatorRun::ChooseSeedAndView() {
  TSimOptions simOptions;
  simOptions.Seed = options_.Seed.value_or(script_.Seed.value_or(1));
  if (script_.View && !options_.ViewGiven) {
    options_.Width = script_.View->first;
    options_.Height = script_.View->second;
    options_.ViewGiven = true;
  }
  if (window_ && !options_.ViewGiven) {
    options_.Width = kWindowWidth;
    options_.Height = kWindowHeight - TRibbonView::Height;
  }
  // The plugins see the view's logical size.
  scale_ = TViewScale::For(options_.Width, options_.Height, options_.Scale);
  simOptions.ViewWidth = scale_.LogicalWidth;
  simOptions.ViewHeight = scale_.LogicalHeight;
  return simOptions;
}

// Everything up to the first step; the exit status when something fails. The plugin library is
// mapped before anything else, so that a bad one fails at once. Outputs are written beside their
// files until the run is over, so a run that fails here leaves every file as it was.
std::optional<int> TSimulatorRun::Start(const TSimOptions& simOptions) {
  try {
    plugins_ = std::make_unique<TPluginSet>();
    for (const std::string& plugin : options_.Plugins)
      plugins_->Add(plugin);
    fonts_ = std::make_unique<TFontEngine>(FontAliasFile());
    sim_ = std::make_unique<TSimulation>(simOptions);
    ribbon_ = std::make_unique<TRibbonView>(fonts_.get());
    check_ = std::make_unique<TOverlayCheck>(*fonts_, stderr);
    repeat_.emplace(simOptions.Dt);
    ResizeView(options_.Width, options_.Height);
    OpenOutputs(simOptions);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quarnel-sim: %s\n", e.what());
    return cli::kExitFailed;
  }
  if (window_) {
    try {
      EnsureDisplay();
    } catch (const std::exception& e) {
      // Its own status, so that a caller can fall back to a headless run.
      std::fprintf(stderr, "quarnel-sim: %s (try --headless)\n", e.what());
      return cli::kExitNoWindow;
    }
  }
  for (std::size_t slot = 0; slot < plugins_->Size(); ++slot) {
    if (!plugins_->Load(slot)) {
      std::fprintf(stderr, "quarnel-sim: %s\n", plugins_->Error(slot).c_str());
      return cli::kExitFailed;
    }
    // The file loaded, as an absolute path: exactly the one named.
    const TPluginSession& plugin = *plugins_->Session(slot);
    std::printf("plugin: %s %s by %s (%s)\n", plugin.Name.c_str(), plugin.Version.c_str(),
                plugin.Vendor.c_str(), plugin.Path().c_str());
  }
  reloader_ =
      std::make_unique<TPluginReloader>(*plugins_, options_.Watch, TFileWatch::TClock::now());
  if (display_) {
    std::printf("video: %s\n", display_->Driver().c_str());
    SDL_SetWindowTitle(display_->Window(), ("quarnel-sim: " + PluginNames(true)).c_str());
  }
  std::fflush(stdout);
  return std::nullopt;
}

void TSimulatorRun::OpenOutputs(const TSimOptions& simOptions) {
  outputs_ = std::make_unique<TRunOutputs>(options_, script_, *sim_, simOptions.Seed,
                                           options_.Width, options_.Height);
}

int TSimulatorRun::RunLoop(TRunPolicy& policy) {
  const std::int64_t endStep = EndStep(options_, script_, window_, sim_->Options().Dt);
  try {
    while (running_) {
      policy.Input();
      ApplyDueEvents();
      if (running_ && !sim_->Paused())
        if (auto r = repeat_->Due(sim_->StepIndex()))
          KeyDown(r->Key, r->Shift, true);
      // A replay holds at its end until it is closed.
      const bool atEnd = endStep >= 0 && sim_->StepIndex() >= endStep;
      if (!running_ || (atEnd && !replay_))
        break;
      const bool stepped = !atEnd && policy.StepDue() && sim_->Step();
      ui_.Update(*sim_, sim_->Options().Dt);
      if (!policy.Frame(stepped))
        break;
      ReportProgress(stepped, endStep);
      // An output that can no longer be whole ends the run; putting it in place says why.
      if (OutputFailed())
        break;
    }
    // Screenshots asked for at the very end, and the one of the last frame: with the outputs
    // made at the end.
    outputs_->CollectFromHere();
    if (!options_.Screenshot.empty())
      screenshots_.push_back(options_.Screenshot);
    for (const std::string& path : screenshots_) {
      policy.BeforeLastScreenshot();
      Screenshot(path);
    }
    screenshots_.clear();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quarnel-sim: %s\n", e.what());
    outputFailed_ = dynamic_cast<const cli::EOutputError*>(&e) != nullptr;
    return cli::kExitFailed;
  }
  return policy.Status();
}

void TSimulatorRun::ApplyDueEvents() {
  while (running_ && next_ < script_.Events.size() &&
         script_.Events[next_].Step <= sim_->StepIndex())
    Apply(script_.Events[next_++]);
}

bool TSimulatorRun::EventDueNow() const {
  return next_ < script_.Events.size() && script_.Events[next_].Step <= sim_->StepIndex();
}

bool TSimulatorRun::OutputFailed() const {
  return outputs_->Failed();
}

void TSimulatorRun::TakeScreenshots() {
  for (const std::string& path : screenshots_)
    Screenshot(path);
  screenshots_.clear();
}

void TSimulatorRun::ReportProgress(bool stepped, std::int64_t endStep) {
  const double dt = sim_->Options().Dt;
  if (!window_ && endStep > 0 && stepped && progress_.Due(WallNow()))
    std::fprintf(stderr, "  %.0f / %.0f s simulated\n", sim_->Time(), TimeOf(endStep, dt));
}

// Paused with nothing left in the script to resume it (a click on the Pause button, say): the
// script cannot be played to its end.
int TSimulatorRun::NeverResumed(std::int64_t endStep) {
  std::fprintf(stderr,
               "quarnel-sim: %s:%d: the simulation is paused here (at %s s) and nothing resumes "
               "it, so the run never reaches its end at %s s\n",
               options_.Script.empty() ? "demo" : options_.Script.c_str(), pausedByLine_,
               TimeText(sim_->Time()).c_str(),
               TimeText(TimeOf(endStep, sim_->Options().Dt)).c_str());
  return cli::kExitBadInput;
}

int TSimulatorRun::Finish(int status) {
  // Let go of every key still down before the plugin goes: in a replay as in the run recorded.
  ReleaseHeldKeys();
  TScriptEvent end;
  end.Command = TCommand::End;
  Record(end);
  const std::string names = PluginNames(false);
  PrintRunSummary(*sim_, names, *check_);
  plugins_->UnloadAll();
  outputs_->Detach();
  const int written = outputs_->Place(outputFailed_, names, *sim_);
  const int left = CheckLeftovers();
  for (int s : {written, left, restartStatus_})
    if (status == cli::kExitDone)
      status = s;
  return status;
}

// What the plugins still hold or have installed in the host once they are unloaded: nothing.
int TSimulatorRun::CheckLeftovers() {
  const auto held = sim_->Host().ForeignReferences();
  const auto installed = sim_->Host().InstalledMethods();
  if (held.empty() && installed.empty()) {
    std::printf("unloaded: nothing left held or installed in the host\n");
    return cli::kExitDone;
  }
  for (const auto& r : held)
    std::fprintf(stderr, "after unload, %s still has %d reference(s)\n", r.Label.c_str(),
                 r.Foreign);
  for (const auto& m : installed)
    std::fprintf(stderr, "after unload, %s still holds a method reference\n", m.Slot.c_str());
  return cli::kExitFailed;
}

}  // namespace

int RunSimulator(const TProgramOptions& options, TScript script, bool window) {
  TSimulatorRun run(options, std::move(script), window);
  return run.Execute();
}

}  // namespace quarnel::simulator

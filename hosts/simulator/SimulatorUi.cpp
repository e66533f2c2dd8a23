/*
 * Joins the simulation to what the window shows around it: the simulator's own ribbon groups, the
 * status line and the panels over the view. Update advances the camera, the watch and the age of
 * the last click's reason. ShowOwnGroups hands new buttons to the ribbon view when their state has
 * changed, and ActionOf turns a button's Id back into an action. StatusLine and DrawOverView read
 * the current state without advancing it.
 */
#include "simulator/SimulatorUi.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "hostmodel/Text.h"
#include "simulator/Canvas.h"
#include "simulator/HelpPanel.h"
#include "simulator/Renderer.h"
#include "simulator/Simulation.h"
#include "simulator/StatusPanel.h"

namespace quarnel::simulator {

void TSimulatorUi::Update(TSimulation& sim, double dt) {
  camera_.Update(sim, dt);
  watch_.Update(sim, dt);
  reasonAge_ += dt;
}

TSceneStyle TSimulatorUi::Style(TSimulation& sim) const {
  TSceneStyle style;
  // The style points at the camera's pose instead of copying it, so use it while this object lives
  // and before the next Update.
  style.Camera = &camera_.Pose();
  style.MarkerGiven = true;
  style.Marker = watch_.Marker(sim);
  return style;
}

// Each button's Id is its action's number, which ActionOf relies on. Only the two speed buttons
// can be disabled here, and DisabledReason counts on that.
std::vector<TRibbonView::TOwnGroup> TSimulatorUi::OwnGroups(TSimulation& sim) const {
  auto button = [](TAction action, std::u16string caption, bool enabled = true,
                   bool checked = false) {
    return TRibbonView::TOwnButton{static_cast<int>(action), std::move(caption), enabled, checked};
  };
  const TOwnState s = OwnState(sim);
  const TCameraMode mode = s.Camera;
  return {
      {u"Run", {button(TAction::Pause, s.Paused ? u"Resume (P)" : u"Pause (P)", true, s.Paused)}},
      {u"Cruise control",
       {button(TAction::SpeedUp, u"+10 km/h (Page Up)", s.CanSpeedUp),
        button(TAction::SpeedDown, u"\u221210 km/h (Page Down)", s.CanSlowDown)}},
      {u"Camera (C)",
       {button(TAction::CameraOverview, u"Overview", true, mode == TCameraMode::Overview),
        button(TAction::CameraChase, u"Chase", true, mode == TCameraMode::Chase),
        button(TAction::CameraEgo, u"Ego", true, mode == TCameraMode::Ego)}},
      {u"Help", {button(TAction::Help, u"Keys (F1)", true, s.Help)}},
  };
}

// Holds everything OwnGroups depends on, so comparing two states is enough to tell whether the
// buttons changed. A new input for a button belongs here too. The 1e-9 margin keeps rounding in
// the set speed from leaving a button enabled at its limit.
TSimulatorUi::TOwnState TSimulatorUi::OwnState(TSimulation& sim) const {
  const double set = sim.Traffic().EgoSetSpeed();
  const bool canSpeedUp = set < TTraffic::MaxSpeed - 1e-9;
  const bool canSlowDown = set > 1e-9;
  return {sim.Paused(), canSpeedUp, canSlowDown, help_, camera_.Mode()};
}

// Call before the view's Layout: SetOwnGroups drops the control boxes, so they are missing until
// the next layout. Skipping an unchanged state avoids that, while a different view gets its groups
// even if the state is the same.
void TSimulatorUi::ShowOwnGroups(TSimulation& sim, TRibbonView& view) {
  const TOwnState now = OwnState(sim);
  if (ownView_ == &view && ownShown_ == now)
    return;
  view.SetOwnGroups(Tab, OwnGroups(sim));
  ownView_ = &view;
  ownShown_ = now;
}

TAction TSimulatorUi::ActionOf(const TRibbonView::TOwnButton& button) {
  return static_cast<TAction>(button.Id);
}

std::string TSimulatorUi::DisabledReason(const TRibbonView::TControlBox& box,
                                         TSimulation& sim) const {
  if (box.Enabled())
    return "";
  const std::string caption = "\u201C" + quarnel::hostmodel::Utf8(box.Caption()) + "\u201D";
  // An own button other than SpeedUp must be SpeedDown at this point. The 180 is fixed text, so it
  // has to follow any change to TTraffic::MaxSpeed.
  if (box.Own) {
    if (ActionOf(*box.Own) == TAction::SpeedUp)
      return caption + " is greyed: the set speed is at its top, 180 km/h";
    return caption + " is greyed: the set speed is already 0 km/h";
  }
  if (sim.Paused())
    return caption + " is greyed while the simulation is paused: resume with P";
  return caption + " is greyed: its plugin has disabled it";
}

// Setting the age to zero starts the time for which StatusLine shows this reason.
void TSimulatorUi::ClickedDisabled(std::string reason) {
  reason_ = std::move(reason);
  reasonAge_ = 0;
}

// The first that applies wins: the reason for a greyed button under the pointer, then that of a
// recent click, then the usual status. The result refers to a member that later calls overwrite,
// so copy it to keep it.
const std::string& TSimulatorUi::StatusLine(TSimulation& sim, const TRibbonView& ribbon) const {
  for (const auto& box : ribbon.Controls())
    if (ribbon.Hovered(box) && !box.Enabled())
      return status_ = DisabledReason(box, sim);
  if (reasonAge_ < ReasonSeconds && !reason_.empty())
    return reason_;
  const TVehicle& ego = sim.Traffic().Ego();
  const TVehicle* driven = sim.ControlledVehicle();
  // Stays empty when no vehicle is controlled, so the text below needs no second format. Lanes
  // count from 0 inside and from 1 on screen.
  char driving[64] = "";
  if (driven)
    std::snprintf(driving, sizeof driving, "   driving %s in lane %d",
                  CarName(driven->Id()).c_str(), driven->Lane() + 1);
  char buffer[200];
  // Speeds are held in m/s: 25 shows as 90 km/h. snprintf cuts a text too long for the buffer.
  std::snprintf(buffer, sizeof buffer, "t %.1f s   ego %.0f km/h (set %.0f)%s   camera: %s%s",
                sim.Time(), ego.Speed * 3.6, sim.Traffic().EgoSetSpeed() * 3.6, driving,
                CameraModeName(camera_.Mode()),
                sim.Paused() ? "   PAUSED (P resumes; the plugin's buttons are greyed)" : "");
  status_.assign(buffer);
  return status_;
}

void TSimulatorUi::DrawOverView(TRenderer& renderer, TSimulation& sim,
                                const std::set<std::uint16_t>& held, int top, double scale) const {
  TCanvas canvas(renderer);
  const int margin = static_cast<int>(std::lround(10 * scale));
  DrivenCarStatusInto(sim, held, panel_);
  DrawStatusPanel(canvas, panel_, margin, top + margin, scale);
  if (const auto notice = watch_.Notice()) {
    // The opacity scales the alpha of the box, its stripe and the text alike, so the notice fades
    // as one.
    const double a = watch_.NoticeOpacity();
    const int size = static_cast<int>(std::lround(22 * scale));
    const std::string font = "DejaVu Sans";
    const int w = static_cast<int>(canvas.Measure(font, size, *notice)) + 4 * margin;
    // At scale 1 the size is 22 and the box is 42 high.
    const int h = static_cast<int>(std::lround(size * 1.9));
    const TRect box{(canvas.Width() - w) / 2, top + margin, w, h};
    canvas.Fill(box, Rgba(20, 24, 32, static_cast<int>(210 * a)));
    canvas.Fill({box.X, box.Y, static_cast<int>(std::lround(5 * scale)), box.H},
                Rgba(255, 150, 40, static_cast<int>(255 * a)));
    canvas.Text(font, size, Rgba(255, 240, 160, static_cast<int>(255 * a)), box.X + box.W / 2.0,
                box.Y + h / 2.0 + size * 0.36, *notice, 1);
  }
  // Drawn last so that the help covers the status panel and the notice.
  if (help_)
    DrawHelpPanel(canvas, {0, top, renderer.ViewWidth(), renderer.ViewHeight()}, scale);
}

}  // namespace quarnel::simulator

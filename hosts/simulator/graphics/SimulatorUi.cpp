/*
 * Draws the simulator's own panels over the 3-D view, fills its ribbon groups and composes the
 * status line. Update advances the camera, the notice watcher and the age of the last message each
 * frame. DrawOverView then lays out the panels through the shared layout_, trying smaller forms
 * when room is short and recording what was folded or hidden. StatusLine reads that record, so it
 * describes the layout of the latest DrawOverView. Strings for the status line and panels are kept
 * in members and refilled in place.
 */
#include "graphics/SimulatorUi.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cli/Text.h"
#include "graphics/Canvas.h"
#include "graphics/HelpPanel.h"
#include "graphics/OverlayCheck.h"
#include "graphics/Renderer.h"
#include "graphics/StatusPanel.h"
#include "simulator/CarName.h"
#include "simulator/Simulation.h"

namespace quarnel::simulator {

// dt is frame time in seconds. The message age grows here whatever the simulation is doing, so a
// message shown by Tell also expires during a pause.
void TSimulatorUi::Update(TSimulation& sim, double dt) {
  camera_.Update(sim, dt);
  watch_.Update(sim, dt);
  reasonAge_ += dt;
}

// The style points at the pose inside camera_ rather than copying it, so it must not outlive this
// object, and a later Update changes what it refers to.
TSceneStyle TSimulatorUi::Style(TSimulation& sim) const {
  TSceneStyle style;
  style.Camera = &camera_.Pose();
  style.MarkerGiven = true;
  style.Marker = watch_.Marker(sim);
  return style;
}

// Each button carries its TAction as a plain number in its Id, which ActionOf turns back.
// Everything that varies here comes from OwnState, because ShowOwnGroups compares that state to
// decide on a rebuild; a caption depending on anything else would go stale.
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
      {u"Plug-ins", {button(TAction::ReloadPlugins, u"Reload (F5)")}},
  };
}

// The 1e-9 margins keep rounding in the set speed from leaving a button enabled at its limit. The
// result is filled by position, and several neighbouring members are bools, so their order must
// match TOwnState.
TSimulatorUi::TOwnState TSimulatorUi::OwnState(TSimulation& sim) const {
  const double set = sim.Traffic().EgoSetSpeed();
  const bool canSpeedUp = set < TTraffic::MaxSpeed - 1e-9;
  const bool canSlowDown = set > 1e-9;
  return {sim.Paused(), canSpeedUp, canSlowDown, help_, camera_.Mode()};
}

// Rebuilds the groups when the state or the view differs from what was last handed over; otherwise
// a per-frame call costs one comparison. A new view needs the groups even if the state is
// unchanged, hence the pointer check.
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

// Gives an empty string for an enabled control, otherwise a sentence starting with its quoted
// caption.
std::string TSimulatorUi::DisabledReason(const TRibbonView::TControlBox& box,
                                         TSimulation& sim) const {
  if (box.Enabled())
    return "";
  const std::string caption = "\u201C" + quarnel::cli::Utf8(box.Caption()) + "\u201D";
  // SpeedUp and SpeedDown are the two own buttons that OwnGroups can disable, so whatever is not
  // SpeedUp here is SpeedDown. The 180 in the text is a literal, while the greying follows
  // TTraffic::MaxSpeed.
  if (box.Own) {
    if (ActionOf(*box.Own) == TAction::SpeedUp)
      return caption + " is greyed: the set speed is at its top, 180 km/h";
    return caption + " is greyed: the set speed is already 0 km/h";
  }
  // Pausing is tested before the plug-in is named, so a paused simulation is given as the reason
  // even if the plug-in has disabled the control as well.
  if (sim.Paused())
    return caption + " is greyed while the simulation is paused: resume with P";
  return caption + " is greyed: its plugin has disabled it";
}

void TSimulatorUi::ClickedDisabled(std::string reason) {
  Tell(std::move(reason));
}

// A new message replaces the old one and restarts its time on show; StatusLine displays it while
// reasonAge_ is below ReasonSeconds.
void TSimulatorUi::Tell(std::string message) {
  reason_ = std::move(message);
  reasonAge_ = 0;
}

namespace {

constexpr const char* kSeparator = "   ";
constexpr const char* kEllipsis = "\u2026";
// The fields from the most important to the least.
constexpr TStatusField kByImportance[] = {
    TStatusField::Time,    TStatusField::Plugins, TStatusField::Replay,
    TStatusField::Paused,  TStatusField::Room,    TStatusField::Rate,
    TStatusField::Driving, TStatusField::Ego,     TStatusField::Camera,
};

std::size_t Index(TStatusField field) {
  return static_cast<std::size_t>(field);
}

// Marks the fields that fit in `limit` pixels at `size`, the most important first, with
// `separator` pixels between them; once one does not fit, the less important ones are left out
// too. Whether any was.
bool KeepFields(const TRibbonView& ribbon, const std::string (&fields)[StatusFields], int size,
                int separator, int limit, bool (&keep)[StatusFields]) {
  // With limit 100, separator 10 and widths 40, 70 and 5, the first field is kept, the second
  // needs 40 + 80 = 120 and is left out, and the third is dropped too although 40 + 15 would fit.
  int used = 0;
  bool leftOut = false;
  for (TStatusField field : kByImportance) {
    const std::string& text = fields[Index(field)];
    // Cleared first because FitInto may call this twice with the same array, and the second,
    // tighter pass must not inherit marks from the first.
    keep[Index(field)] = false;
    if (text.empty())
      continue;
    const int w = ribbon.TextWidth(text, size) + (used ? separator : 0);
    if (!leftOut && used + w <= limit) {
      keep[Index(field)] = true;
      used += w;
    } else {
      leftOut = true;
    }
  }
  return leftOut;
}

template <class... TArgs>
void Print(std::string& out, const char* format, TArgs... args) {
  // Text beyond 159 bytes is cut off by snprintf. The assignment lets the string reuse its storage
  // from frame to frame.
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, format, args...);
  out.assign(buffer);
}

// Cuts `text` at a character boundary until it and "…" fit in `room` pixels.
void CutToFit(const TRibbonView& ribbon, std::string& text, int room) {
  const int size = ribbon.CaptionPixels();
  if (ribbon.TextWidth(text, size) <= room)
    return;
  // The ellipsis is measured up front and counted in each test. If room is smaller than the
  // ellipsis itself, the text shrinks to nothing and the ellipsis alone remains.
  const int ellipsis = ribbon.TextWidth(kEllipsis, size);
  while (!text.empty() && ribbon.TextWidth(text, size) + ellipsis > room) {
    text.pop_back();
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80)
      text.pop_back();
  }
  while (!text.empty() && text.back() == ' ')
    text.pop_back();
  text += kEllipsis;
}

}  // namespace

// Copies the text, so the caller's buffer may go away. It stays in force until set again;
// StatusLine takes Plugins, Replay and Rate from here and works out the other fields itself.
void TSimulatorUi::SetStatusField(TStatusField field, std::string_view text) {
  given_[Index(field)].assign(text);
}

// Lists the panels that layout_ recorded as folded or hidden, then the ribbon. The result is empty
// when everything fits, which makes KeepFields skip the field.
void TSimulatorUi::RoomInto(const TRibbonView& ribbon, std::string& out) const {
  out.clear();
  auto add = [&](const char* what, const char* how) {
    out += out.empty() ? "window too small: " : ", ";
    out += what;
    out += how;
  };
  for (const TPlacedPanel& p : layout_.Panels())
    if (p.Fit != TFit::Full)
      add(PanelName(p.Kind), p.Fit == TFit::Folded ? " folded" : " hidden");
  // One entry covers the ribbon: if both tabs and groups were left out, the tabs are reported.
  if (ribbon.TabsLeftOut() || ribbon.GroupsLeftOut())
    add("ribbon", ribbon.TabsLeftOut() ? " tabs left out" : " groups left out");
}

// The fields that fit, in their order, the least important left out first.
void TSimulatorUi::FitInto(const TRibbonView& ribbon, std::string& out) const {
  // The first pass uses the whole box, so no room is given up for an ellipsis that may not be
  // needed. Once a field is dropped, the second pass reserves the ellipsis and its separator,
  // which can push out a further field.
  const int room = ribbon.StatusBox().W;
  const int size = ribbon.CaptionPixels();
  const int separator = ribbon.TextWidth(kSeparator, size);
  bool keep[StatusFields] = {};
  bool leftOut = KeepFields(ribbon, fields_, size, separator, room, keep);
  if (leftOut) {
    // Again, with room for the ellipsis.
    const int limit = room - ribbon.TextWidth(kEllipsis, size) - separator;
    leftOut = KeepFields(ribbon, fields_, size, separator, limit, keep);
  }
  out.clear();
  // Joined in the order of the enumeration, not by importance, so that fields do not change places
  // as the window is resized.
  for (std::size_t i = 0; i < StatusFields; ++i)
    if (keep[i]) {
      if (!out.empty())
        out += kSeparator;
      out += fields_[i];
    }
  if (leftOut) {
    out += out.empty() ? "" : kSeparator;
    out += kEllipsis;
  }
  // The widths above were summed piece by piece; this checks the joined text as a whole, and also
  // covers a box narrower than the ellipsis.
  CutToFit(ribbon, out, room);
}

// Picks by priority: the reason for a greyed control under the pointer, then a recent message,
// then the regular fields. The returned reference is to status_, which the next call overwrites.
const std::string& TSimulatorUi::StatusLine(TSimulation& sim, const TRibbonView& ribbon) const {
  for (const auto& box : ribbon.Controls())
    if (ribbon.Hovered(box) && !box.Enabled()) {
      status_ = DisabledReason(box, sim);
      CutToFit(ribbon, status_, ribbon.StatusBox().W);
      return status_;
    }
  if (reasonAge_ < ReasonSeconds && !reason_.empty()) {
    status_ = reason_;
    CutToFit(ribbon, status_, ribbon.StatusBox().W);
    return status_;
  }
  const TVehicle& ego = sim.Traffic().Ego();
  const TVehicle* driven = sim.ControlledVehicle();
  Print(fields_[Index(TStatusField::Time)], "t %.1f s", sim.Time());
  for (TStatusField given : {TStatusField::Plugins, TStatusField::Replay, TStatusField::Rate})
    fields_[Index(given)] = given_[Index(given)];
  // Speeds are held in metres per second; 25 m/s is shown as 90 km/h.
  Print(fields_[Index(TStatusField::Ego)], "ego %.0f km/h (set %.0f)", ego.Speed * 3.6,
        sim.Traffic().EgoSetSpeed() * 3.6);
  // Lanes count from 0 internally and from 1 on screen.
  if (driven)
    Print(fields_[Index(TStatusField::Driving)], "driving %s in lane %d",
          CarName(driven->Id()).c_str(), driven->Lane() + 1);
  else
    fields_[Index(TStatusField::Driving)].clear();
  Print(fields_[Index(TStatusField::Camera)], "camera: %s", CameraModeName(camera_.Mode()));
  fields_[Index(TStatusField::Paused)].assign(
      sim.Paused() ? "PAUSED (P resumes; the plugin's buttons are greyed)" : "");
  // Has to come before FitInto, which reads all of fields_, including this one.
  RoomInto(ribbon, fields_[Index(TStatusField::Room)]);
  FitInto(ribbon, status_);
  return status_;
}

// Panels request their places from layout_ in the order of the calls below, after Begin has
// started the frame's layout and the plug-ins' text has been reserved. Reordering the calls
// changes which panel gets first choice when the window is small.
void TSimulatorUi::DrawOverView(TRenderer& renderer, TSimulation& sim,
                                const std::set<std::uint16_t>& held, int top, double scale) {
  TCanvas canvas(renderer);
  const int margin = static_cast<int>(std::lround(10 * scale));
  const TRect view{0, top, renderer.ViewWidth(), renderer.ViewHeight()};
  layout_.Begin(view.Grown(-margin), margin);
  ReservePluginText(renderer, sim, view);
  if (replayBar_) {
    const TSize size{static_cast<int>(std::lround(replayBar_->W * scale)),
                     static_cast<int>(std::lround(replayBar_->H * scale))};
    // Wanted at the bottom centre of the area. The outcome is added even when no place is found,
    // so that RoomInto can report the bar as hidden.
    const TRect& area = layout_.Area();
    const auto box = layout_.Find(size, {area.X + (area.W - size.W) / 2, area.Bottom() - size.H});
    layout_.Add(TPanelKind::ReplayBar, box ? TFit::Full : TFit::Hidden, box.value_or(TRect{}));
  }
  PlaceStatusPanel(canvas, sim, held, scale);
  PlaceNotice(canvas, view, scale);
  PlaceEdgeIndicator(canvas, sim, view, scale);
  if (help_)
    PlaceHelp(canvas, view, scale);
}

// The plugins' text of this frame, as the renderer draws it over the view.
void TSimulatorUi::ReservePluginText(TRenderer& renderer, TSimulation& sim, const TRect& view) {
  for (const TOverlayLine& line : sim.LastOverlay()) {
    // A line without a mode size cannot be scaled, and would divide by zero below.
    if (line.ModeWidth <= 0 || line.ModeHeight <= 0)
      continue;
    const TTextBox box = OverlayLineBox(renderer.Fonts(), line, family_, text_);
    if (box.Empty)
      continue;
    // Mode coordinates run upwards from the bottom, window pixels downwards. With view.Bottom()
    // 600 and sy 2, a line from Y0 10 to Y1 20 reserves rows 558 to 583. Rounding goes outwards so
    // no edge is lost. The x values omit view.X, which DrawOverView sets to 0.
    const double sx = static_cast<double>(view.W) / line.ModeWidth;
    const double sy = static_cast<double>(view.H) / line.ModeHeight;
    // With its shadow, a pixel or two beside it.
    const int x0 = static_cast<int>(std::floor(box.X0 * sx)) - 2;
    const int x1 = static_cast<int>(std::ceil(box.X1 * sx)) + 3;
    const int y0 = view.Bottom() - static_cast<int>(std::ceil(box.Y1 * sy)) - 2;
    const int y1 = view.Bottom() - static_cast<int>(std::floor(box.Y0 * sy)) + 3;
    layout_.Reserve({x0, y0, x1 - x0, y1 - y0});
  }
}

// panel_ is filled first because the size depends on its texts. The full form is tried at the top
// left of the area, then the compact one, and drawing uses the same scale and form as the size
// that was found.
void TSimulatorUi::PlaceStatusPanel(TCanvas& canvas, TSimulation& sim,
                                    const std::set<std::uint16_t>& held, double scale) {
  DrivenCarStatusInto(sim, held, panel_);
  const TRect& area = layout_.Area();
  for (const bool compact : {false, true}) {
    if (const auto box =
            layout_.Find(StatusPanelSize(canvas, panel_, scale, compact), {area.X, area.Y})) {
      layout_.Add(TPanelKind::StatusPanel, compact ? TFit::Folded : TFit::Full, *box);
      DrawStatusPanel(canvas, panel_, box->X, box->Y, scale, compact);
      return;
    }
  }
  layout_.Add(TPanelKind::StatusPanel, TFit::Hidden);
}

void TSimulatorUi::PlaceNotice(TCanvas& canvas, const TRect& view, double scale) {
  const auto notice = watch_.Notice();
  if (!notice)
    return;
  const double a = watch_.NoticeOpacity();
  const int margin = static_cast<int>(std::lround(10 * scale));
  // Its folded form: the text smaller.
  for (const double em : {22.0, 16.0}) {
    const int size = static_cast<int>(std::lround(em * scale));
    const int w = static_cast<int>(canvas.Measure(kPanelFont, size, *notice)) + 4 * margin;
    const int h = static_cast<int>(std::lround(size * 1.9));
    // Centred across the whole view but level with the top of the area, inside the margin.
    const auto found = layout_.Find({w, h}, {view.X + (view.W - w) / 2, layout_.Area().Y});
    if (!found)
      continue;
    const TRect& box = *found;
    // Exact comparison works because em comes straight from the list above.
    layout_.Add(TPanelKind::Notice, em == 22.0 ? TFit::Full : TFit::Folded, box);
    canvas.Fill(box, Rgba(20, 24, 32, static_cast<int>(210 * a)));
    canvas.Fill({box.X, box.Y, static_cast<int>(std::lround(5 * scale)), box.H},
                Rgba(255, 150, 40, static_cast<int>(255 * a)));
    // Replaces the alpha byte of NoticeFrame with the current opacity and keeps its colour: at a =
    // 0.5 the alpha becomes 127. The frame thus fades together with the fills and the text.
    canvas.Frame(box, (NoticeFrame & 0xFFFFFFu) | static_cast<std::uint32_t>(255 * a) << 24);
    canvas.Text(kPanelFont, size, Rgba(255, 240, 160, static_cast<int>(255 * a)),
                box.X + box.W / 2.0, box.Y + h / 2.0 + size * 0.36, *notice, 1);
    return;
  }
  layout_.Add(TPanelKind::Notice, TFit::Hidden);
}

// The driven vehicle out of the picture: a pointer at the edge of the view towards it, with how
// far it is from the ego.
void TSimulatorUi::PlaceEdgeIndicator(TCanvas& canvas, TSimulation& sim, const TRect& view,
                                      double scale) {
  const TVehicle* v = sim.ControlledVehicle();
  // An empty view would also make the aspect ratio below divide by zero.
  if (!v || view.Empty())
    return;
  const double aspect = static_cast<double>(view.W) / view.H;
  const TViewPoint p = Project(camera_.Pose(), aspect, v->X, v->Y, 0.8);
  if (p.InView())
    return;
  // The direction towards it across the picture, in window pixels (y down).
  double dx = p.InFront ? p.X * view.W / 2 : p.X, dy = p.InFront ? -p.Y * view.H / 2 : -p.Y;
  const double length = std::hypot(dx, dy);
  // With practically no sideways direction there is nothing to normalise, so the pointer goes
  // straight down.
  if (length < 1e-9)
    dx = 0, dy = 1;
  else
    dx /= length, dy /= length;
  // The gap runs from bumper to bumper, X being the middle of a vehicle. Ego at 100 with length 4
  // and the other at 150 with length 6 give 147 - 102 = 45 m. A negative value means the two
  // overlap along the road.
  const TVehicle& ego = sim.Traffic().Ego();
  const bool ahead = v->X > ego.X;
  const double gap = ahead ? (v->X - v->Length / 2) - (ego.X + ego.Length / 2)
                           : (ego.X - ego.Length / 2) - (v->X + v->Length / 2);
  char text[96];
  std::snprintf(text, sizeof text, "%s %.0f m %s the ego", CarName(v->Id()).c_str(), gap,
                ahead ? "ahead of" : "behind");
  indicator_.assign(text);
  const int size = static_cast<int>(std::lround(15 * scale));
  const int pad = static_cast<int>(std::lround(6 * scale));
  const int arrow = static_cast<int>(std::lround(22 * scale));
  const TSize box{arrow + 3 * pad + static_cast<int>(canvas.Measure(kPanelFont, size, indicator_)),
                  arrow + 2 * pad};
  // Where the ray from the view's middle towards it leaves the area, the box centred there.
  const TRect& area = layout_.Area();
  // The ray is stopped at whichever side it meets first, less half the box so that the box stays
  // inside. With hw 300, hh 280 and direction (0.6, 0.8), t is min(500, 350) = 350, which puts the
  // centre 210 right and 280 down. The 1e18 stands in for a side that the ray never reaches.
  const double hw = (area.W - box.W) / 2.0, hh = (area.H - box.H) / 2.0;
  const double t = std::min(std::abs(dx) > 1e-9 ? hw / std::abs(dx) : 1e18,
                            std::abs(dy) > 1e-9 ? hh / std::abs(dy) : 1e18);
  const double cx = area.X + area.W / 2.0 + dx * t, cy = area.Y + area.H / 2.0 + dy * t;
  const auto found = layout_.Find(box, {static_cast<int>(std::lround(cx - box.W / 2.0)),
                                        static_cast<int>(std::lround(cy - box.H / 2.0))});
  if (!found) {
    layout_.Add(TPanelKind::EdgeIndicator, TFit::Hidden);
    return;
  }
  const TRect& r = *found;
  layout_.Add(TPanelKind::EdgeIndicator, TFit::Full, r);
  canvas.Fill(r, Rgba(20, 24, 32, 220));
  canvas.Frame(r, EdgeIndicatorFrame);
  // The arrow, pointing at it.
  const double ax = r.X + pad + arrow / 2.0, ay = r.Y + r.H / 2.0, tip = arrow / 2.0;
  // The tip lies along the direction and the two base corners behind it, offset along the
  // perpendicular (-dy, dx). Pointing right with tip 11, the corners are 6.6 pixels back and 7.7
  // above and below.
  canvas.Triangle(ax + dx * tip, ay + dy * tip, ax - dx * tip * 0.6 - dy * tip * 0.7,
                  ay - dy * tip * 0.6 + dx * tip * 0.7, ax - dx * tip * 0.6 + dy * tip * 0.7,
                  ay - dy * tip * 0.6 - dx * tip * 0.7, Rgba(255, 217, 26));
  canvas.Text(kPanelFont, size, Rgba(255, 240, 160), r.X + 2 * pad + arrow, ay + size * 0.36,
              std::string_view(indicator_));
}

// The key help in the middle of the view, made smaller (down to 0.7 of its size) to find room.
void TSimulatorUi::PlaceHelp(TCanvas& canvas, const TRect& view, double scale) {
  // Takes the first scale that finds a place. The panel has to be drawn at the same scale * s it
  // was measured with, or it would not match its reserved box.
  for (const double s : {1.0, 0.9, 0.8, 0.7}) {
    const TSize size = HelpPanelSize(canvas, scale * s);
    const auto box =
        layout_.Find(size, {view.X + (view.W - size.W) / 2, view.Y + (view.H - size.H) / 2});
    if (box) {
      layout_.Add(TPanelKind::Help, s == 1.0 ? TFit::Full : TFit::Folded, *box);
      DrawHelpPanel(canvas, {box->X, box->Y}, scale * s);
      return;
    }
  }
  layout_.Add(TPanelKind::Help, TFit::Hidden);
}

}  // namespace quarnel::simulator

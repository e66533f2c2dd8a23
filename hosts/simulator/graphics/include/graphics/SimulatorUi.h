// What the simulator shows of itself in the window, beside the plugins: the camera, the notice of
// a change of driven vehicle and the marker's glide, the driven vehicle's status panel, the F1
// key help, its own controls in the ribbon's "Simulation" tab and the status line, which also
// says why a greyed button takes no click.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "graphics/Camera.h"
#include "graphics/DrivenCar.h"
#include "graphics/Layout.h"
#include "graphics/RibbonView.h"
#include "graphics/StatusPanel.h"
#include "simulator/SimulatorKeys.h"

namespace quarnel::simulator {

class TCanvas;
class TRenderer;
class TSimulation;
struct TSceneStyle;

// The fields of the status line, in the order it shows them. When they do not all fit, the
// least important go first: Camera, then Ego, Driving, Rate, Room, Paused, Replay, Plugins; Time
// stays.
enum class TStatusField {
  Time,     // "t 8.4 s"
  Plugins,  // set by the program while a plugin library failed to load, empty otherwise
  Replay,   // set by the replay controls ("REPLAY 4×"), empty otherwise
  Rate,     // set by the window's frame loop (frames per second), empty otherwise
  Ego,      // the ego's speed and set speed
  Driving,  // the driven vehicle and its lane
  Camera,   // the camera
  Paused,   // while paused
  Room,     // what the window is too small for: panels folded or hidden, tabs or groups left out
};
inline constexpr int StatusFields = 9;

// Colours that tell the panels apart in a picture (the status panel's and the F1 key help's are
// beside their drawing).
inline constexpr std::uint32_t NoticeFrame = Rgba(255, 150, 40);
inline constexpr std::uint32_t EdgeIndicatorFrame = Rgba(255, 170, 0);

class TSimulatorUi {
 public:
  static constexpr const char16_t* Tab = u"Simulation";
  static constexpr double ReasonSeconds = 4;

  TCamera& Camera() { return camera_; }
  const TDrivenCarWatch& Watch() const { return watch_; }
  bool HelpShown() const { return help_; }
  void ToggleHelp() { help_ = !help_; }

  // Moves the camera, the marker and the notice on by `dt` seconds of frame time.
  void Update(TSimulation& sim, double dt);
  TSceneStyle Style(TSimulation& sim) const;

  // The simulator's own groups as they are now (captions and states follow the simulation).
  std::vector<TRibbonView::TOwnGroup> OwnGroups(TSimulation& sim) const;
  // Gives `view` those groups, made again only when what they show has changed since they were
  // last given to it this way (the window's frames: its one view gets them from here alone).
  void ShowOwnGroups(TSimulation& sim, TRibbonView& view);
  // The action of one of those buttons.
  static TAction ActionOf(const TRibbonView::TOwnButton& button);

  // Why a control is greyed, as the status line says it; empty while it is enabled.
  std::string DisabledReason(const TRibbonView::TControlBox& box, TSimulation& sim) const;
  // A click landed on a greyed control: its reason stays in the status line for a while.
  void ClickedDisabled(std::string reason);
  // A message (a plugin reloaded, or why it failed to load) that stays in the status line for a
  // while, as a greyed control's reason does.
  void Tell(std::string message);
  // The status line (TStatusField), or instead a reason when there is one (the control under
  // the pointer or a greyed control just clicked), made to fit the ribbon's status box at its
  // caption size: fields left out, or the reason cut, end with "…". The text is kept until the
  // next call.
  const std::string& StatusLine(TSimulation& sim, const TRibbonView& ribbon) const;
  // A field others fill in (Replay, Rate); empty text leaves it out.
  void SetStatusField(TStatusField field, std::string_view text);

  // The replay bar's size at scale 1, while there is one to show: the layout gives it its place
  // at the bottom of the view (ReplayBarBox), where its owner draws it after DrawOverView.
  void SetReplayBar(std::optional<TSize> size) { replayBar_ = size; }
  std::optional<TRect> ReplayBarBox() const { return layout_.BoxOf(TPanelKind::ReplayBar); }

  // Lays out and draws over the view (window pixels; the view starts `top` pixels down) by the
  // rule of Layout.h: the status panel, the notice, the driven vehicle's edge indicator when it
  // is out of the picture, the key help when shown, clear of the plugins' text of the frame.
  // `scale` is the UI scale.
  void DrawOverView(TRenderer& renderer, TSimulation& sim, const std::set<std::uint16_t>& held,
                    int top, double scale);
  // The last frame's panels over the view, as placed.
  const TPanelLayout& Layout() const { return layout_; }

 private:
  TCamera camera_;
  TDrivenCarWatch watch_;
  bool help_ = false;
  // What the own groups show.
  struct TOwnState {
    bool Paused = false, CanSpeedUp = false, CanSlowDown = false, Help = false;
    TCameraMode Camera = TCameraMode::Overview;
    bool operator==(const TOwnState&) const = default;
  };
  TOwnState OwnState(TSimulation& sim) const;

  void ReservePluginText(TRenderer& renderer, TSimulation& sim, const TRect& view);
  void PlaceStatusPanel(TCanvas& canvas, TSimulation& sim, const std::set<std::uint16_t>& held,
                        double scale);
  void PlaceNotice(TCanvas& canvas, const TRect& view, double scale);
  void PlaceEdgeIndicator(TCanvas& canvas, TSimulation& sim, const TRect& view, double scale);
  void PlaceHelp(TCanvas& canvas, const TRect& view, double scale);
  // The Room field from this frame's layout and the ribbon's.
  void RoomInto(const TRibbonView& ribbon, std::string& out) const;
  void FitInto(const TRibbonView& ribbon, std::string& out) const;

  std::string reason_;
  double reasonAge_ = 1e9;
  std::optional<TSize> replayBar_;
  TPanelLayout layout_;
  std::string given_[StatusFields];  // the fields others fill in
  // Kept from frame to frame for their storage.
  std::string family_, indicator_;
  std::u32string text_;
  mutable std::string fields_[StatusFields];
  const TRibbonView* ownView_ = nullptr;  // the view last given the own groups, and their state
  TOwnState ownShown_;
  // What a frame shows, kept from frame to frame so that its storage is reused.
  mutable std::string status_;
  mutable TStatusPanel panel_;
};

}  // namespace quarnel::simulator

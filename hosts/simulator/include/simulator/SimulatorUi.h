// What the simulator shows of itself in the window, beside the plugins: the camera, the notice of
// a change of driven vehicle and the marker's glide, the driven vehicle's status panel, the F1
// key help, its own controls in the ribbon's "Simulation" tab and the status line, which also
// says why a greyed button takes no click.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "simulator/Camera.h"
#include "simulator/DrivenCar.h"
#include "simulator/HostKeys.h"
#include "simulator/RibbonView.h"
#include "simulator/StatusPanel.h"

namespace quarnel::simulator {

class TRenderer;
class TSimulation;
struct TSceneStyle;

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
  // The status line: time, ego speed, the driven vehicle, pause, and a reason when there is one
  // (the control under the pointer, a greyed control just clicked, or the pause). The text is
  // kept until the next call.
  const std::string& StatusLine(TSimulation& sim, const TRibbonView& ribbon) const;

  // Draws over the view (window pixels; the view starts `top` pixels down): the status panel,
  // the notice, the key help when shown. `scale` sizes them.
  void DrawOverView(TRenderer& renderer, TSimulation& sim, const std::set<std::uint16_t>& held,
                    int top, double scale) const;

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

  std::string reason_;
  double reasonAge_ = 1e9;
  const TRibbonView* ownView_ = nullptr;  // the view last given the own groups, and their state
  TOwnState ownShown_;
  // What a frame shows, kept from frame to frame so that its storage is reused.
  mutable std::string status_;
  mutable TStatusPanel panel_;
};

}  // namespace quarnel::simulator

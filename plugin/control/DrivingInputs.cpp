// The keyboard drives the vehicle under control: held keys become lane changes, lateral shifts
// and accelerator and brake overrides, every time the host calculates the vehicle's inputs.
#include <utility>

#include "QuarnelPluginMain.h"

namespace Quarnel {
namespace {
constexpr std::uint8_t kToLeft = 1, kToRight = 0;
constexpr std::uint8_t kQuick = 1, kSlow = 0;
constexpr double kSlowChangeDistance = 80.0;
constexpr double kQuickChangeDistance = 50.0;

// The arrows' override of accelerator and brake.
inline void SetPedals(bool up, bool down, float& accelerator, float& brake) {
  if (up) {
    accelerator = 1.0f;
    if (!down)
      brake = 0.0f;
  }
  if (down) {
    brake = 1.0f;
    if (!up)
      accelerator = 0.0f;
  }
}
}  // namespace

void TQuarnelPlugin::OnCalculateDrivingInputs(double, float& Accelerator, float& Brake, float&,
                                              float&) {
  // With no key held nothing is written: that common case falls straight through, and the walk
  // stays out of line so that it costs the call nothing. A torn-down object holds no key (see
  // Inert), so what the host still calls of it changes nothing.
  if (!p_keys.empty()) [[unlikely]]
    ApplyHeldKeys(Accelerator, Brake);
}

// Called with at least one key held.
void TQuarnelPlugin::ApplyHeldKeys(float& Accelerator, float& Brake) {
  // A vehicle let go of from inside a command is released once the walk is over, not while its
  // command is still under way (see LetGoOfCarInFront).
  struct TCommanding {
    TQuarnelPlugin& plugin;
    const bool outer;
    ~TCommanding() {
      plugin.p_commanding = outer;
      if (!outer && !plugin.p_carsCommanded.empty()) [[unlikely]]
        plugin.p_carsCommanded.clear();
    }
  } const commanding{*this, std::exchange(p_commanding, true)};
  bool up = false;
  bool down = false;
  // Commands go to the vehicle under control as the field holds it at each command.
  auto car = [this] { return p_currentCarInFront.get(); };
  // Indexed, and the size read afresh, so that the walk stays in bounds whatever a host call does.
  std::size_t i = 0;
  do {
    switch (p_keys[i]) {
      case VK_LEFT:
        if (IVxCarInstance* c = car())
          c->ChangeLane(kToLeft, kSlowChangeDistance, kSlow);
        break;
      case VK_UP:
        up = true;
        break;
      case VK_RIGHT:
        if (IVxCarInstance* c = car())
          c->ChangeLane(kToRight, kSlowChangeDistance, kSlow);
        break;
      case VK_DOWN:
        down = true;
        break;
      case 'A':
        if (IVxCarInstance* c = car())
          c->SetLateralShift(-2.0f, -1.2f);  // quickly to the left
        break;
      case 'D':
        if (IVxCarInstance* c = car())
          c->SetLateralShift(0.0f, 0.0f);  // back to the lane centre
        break;
      case 'F':
        if (IVxCarInstance* c = car())
          c->SetLateralShift(0.5f, 1.2f);  // slowly to the right
        break;
      case 'G':
        if (IVxCarInstance* c = car())
          c->SetLateralShift(1.2f, 2.0f);  // quickly to the right
        break;
      case 'Q':
        if (IVxCarInstance* c = car())
          c->ChangeLane(kToLeft, kQuickChangeDistance, kQuick);
        break;
      case 'S':
        if (IVxCarInstance* c = car())
          c->SetLateralShift(-1.2f, -0.5f);  // slowly to the left
        break;
      case 'W':
        if (IVxCarInstance* c = car())
          c->ChangeLane(kToRight, kQuickChangeDistance, kQuick);
        break;
      default:
        break;
    }
  } while (++i < p_keys.size());
  // Held keys drive a vehicle only while control is on: one whose let-go failed still calls this
  // handler after the stop. (Commands need no such check: with control off no vehicle is under
  // control.)
  if ((up || down) && p_doControl)
    SetPedals(up, down, Accelerator, Brake);
}

void TQuarnelPlugin::LetGoOfCarInFront() {
  if (p_commanding) [[unlikely]]
    p_carsCommanded.push_back(std::move(p_currentCarInFront));
  else
    p_currentCarInFront = nullptr;
}

}  // namespace Quarnel

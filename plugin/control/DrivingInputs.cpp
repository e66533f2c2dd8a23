// The keyboard drives the vehicle under control: held keys become lane changes, lateral shifts
// and accelerator and brake overrides, every time the host calculates the vehicle's inputs.
#include "QuarnelPluginMain.h"

namespace Quarnel {
namespace {
constexpr std::uint8_t kToLeft = 1, kToRight = 0;
constexpr std::uint8_t kQuick = 1, kSlow = 0;
constexpr double kSlowChangeDistance = 80.0;
constexpr double kQuickChangeDistance = 50.0;

// The arrows' pedal bits, collected over the walk.
constexpr unsigned kUp = 1, kDown = 2;

// The arrows' override of accelerator and brake.
inline void SetPedals(unsigned pedals, float& accelerator, float& brake) {
  const bool up = (pedals & kUp) != 0;
  const bool down = (pedals & kDown) != 0;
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

// The commands, each to the vehicle under control as `car` holds it at the command, if any.
inline void ChangeLane(const TIntfRef<IVxCarInstance>& car, std::uint8_t direction, double distance,
                       std::uint8_t quick) {
  if (IVxCarInstance* c = car.get())
    c->ChangeLane(direction, distance, quick);
}
inline void SetLateralShift(const TIntfRef<IVxCarInstance>& car, float from, float to) {
  if (IVxCarInstance* c = car.get())
    c->SetLateralShift(from, to);
}

// One held key: issues its command, and returns its pedal bit (0 for every key but the up and
// down arrows).
[[gnu::always_inline]] inline unsigned ApplyKey(std::uint16_t key,
                                                const TIntfRef<IVxCarInstance>& car) {
  switch (key) {
    case VK_LEFT:
      ChangeLane(car, kToLeft, kSlowChangeDistance, kSlow);
      break;
    case VK_UP:
      return kUp;
    case VK_RIGHT:
      ChangeLane(car, kToRight, kSlowChangeDistance, kSlow);
      break;
    case VK_DOWN:
      return kDown;
    case 'A':
      SetLateralShift(car, -2.0f, -1.2f);  // quickly to the left
      break;
    case 'D':
      SetLateralShift(car, 0.0f, 0.0f);  // back to the lane centre
      break;
    case 'F':
      SetLateralShift(car, 0.5f, 1.2f);  // slowly to the right
      break;
    case 'G':
      SetLateralShift(car, 1.2f, 2.0f);  // quickly to the right
      break;
    case 'Q':
      ChangeLane(car, kToLeft, kQuickChangeDistance, kQuick);
      break;
    case 'S':
      SetLateralShift(car, -1.2f, -0.5f);  // slowly to the left
      break;
    case 'W':
      ChangeLane(car, kToRight, kQuickChangeDistance, kQuick);
      break;
    default:
      break;
  }
  return 0;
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

// Called with at least one key held. A vehicle let go of from inside a command is released once
// the walk is over, not while its command is still under way (see LetGoOfCarInFront). The first
// key is applied here and any others out of line, so that the common case of one key keeps few
// values across its command.
void TQuarnelPlugin::ApplyHeldKeys(float& Accelerator, float& Brake) {
  struct TWalk {
    TQuarnelPlugin& plugin;
    const bool outermost = plugin.p_carsCommanded.Enter();
    ~TWalk() {
      if (outermost) [[likely]]
        plugin.p_carsCommanded.LeaveOutermost();
    }
  } const walk{*this};
  unsigned pedals = ApplyKey(p_keys[0], p_currentCarInFront);
  // The size read afresh after every command, so that the walk stays in bounds whatever a host
  // call does.
  if (p_keys.size() > 1)
    pedals |= ApplyKeysFrom(1);
  // Held keys drive a vehicle only while control is on: one whose let-go failed still calls this
  // handler after the stop. (Commands need no such check: with control off no vehicle is under
  // control.)
  if (pedals != 0 && p_doControl)
    SetPedals(pedals, Accelerator, Brake);
}

// Applies the held keys from index `i` on (there is one), in held order; returns their pedal bits.
unsigned TQuarnelPlugin::ApplyKeysFrom(std::size_t i) {
  unsigned pedals = 0;
  do
    pedals |= ApplyKey(p_keys[i], p_currentCarInFront);
  while (++i < p_keys.size());
  return pedals;
}

void TQuarnelPlugin::LetGoOfCarInFront() {
  p_carsCommanded.LetGo(p_currentCarInFront);
}

}  // namespace Quarnel

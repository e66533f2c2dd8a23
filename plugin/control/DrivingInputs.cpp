// The keyboard drives the vehicle under control: held keys become lane changes, lateral shifts
// and accelerator and brake overrides, every time the host calculates the vehicle's inputs.
#include <array>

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

// What a held key does: a lane change, a lateral shift, a pedal, or nothing.
struct TKeyAction {
  // The commands last, so that a kind from LaneChange on is a command.
  enum class TKind : std::uint8_t { None, Pedal, LaneChange, LateralShift };
  TKind Kind = TKind::None;
  std::uint8_t Direction = 0;    // lane change: kToLeft or kToRight
  std::uint8_t Quick = 0;        // lane change: kQuick or kSlow
  unsigned Pedal = 0;            // pedal: kUp or kDown
  double Distance = 0.0;         // lane change
  float From = 0.0f, To = 0.0f;  // lateral shift
};

constexpr TKeyAction LaneChange(std::uint8_t direction, double distance, std::uint8_t quick) {
  return {TKeyAction::TKind::LaneChange, direction, quick, 0, distance, 0.0f, 0.0f};
}
constexpr TKeyAction LateralShift(float from, float to) {
  return {TKeyAction::TKind::LateralShift, 0, 0, 0, 0.0, from, to};
}
constexpr TKeyAction Pedal(unsigned pedal) {
  return {TKeyAction::TKind::Pedal, 0, 0, pedal, 0.0, 0.0f, 0.0f};
}

// The key table, indexed from its lowest key (the left arrow) to its highest ('W').
constexpr std::uint16_t kLowestKey = VK_LEFT;
constexpr std::size_t kKeyRange = 'W' - kLowestKey + 1;
constexpr std::array<TKeyAction, kKeyRange> kKeyActions = [] {
  std::array<TKeyAction, kKeyRange> table{};
  auto at = [&](std::uint16_t key) -> TKeyAction& { return table[key - kLowestKey]; };
  at(VK_LEFT) = LaneChange(kToLeft, kSlowChangeDistance, kSlow);
  at(VK_UP) = Pedal(kUp);
  at(VK_RIGHT) = LaneChange(kToRight, kSlowChangeDistance, kSlow);
  at(VK_DOWN) = Pedal(kDown);
  at('A') = LateralShift(-2.0f, -1.2f);  // quickly to the left
  at('D') = LateralShift(0.0f, 0.0f);    // back to the lane centre
  at('F') = LateralShift(0.5f, 1.2f);    // slowly to the right
  at('G') = LateralShift(1.2f, 2.0f);    // quickly to the right
  at('Q') = LaneChange(kToLeft, kQuickChangeDistance, kQuick);
  at('S') = LateralShift(-1.2f, -0.5f);  // slowly to the left
  at('W') = LaneChange(kToRight, kQuickChangeDistance, kQuick);
  return table;
}();

constexpr TKeyAction kNoAction{};

// The action of a held key: none outside the table.
inline const TKeyAction& ActionOf(std::uint16_t key) {
  const std::size_t index = static_cast<std::uint16_t>(key - kLowestKey);
  return index < kKeyRange ? kKeyActions[index] : kNoAction;
}

// Issues a lane change or lateral shift to the vehicle under control as `car` holds it at the
// command, if any.
[[gnu::always_inline]] inline void Command(const TKeyAction& action,
                                           const TIntfRef<IVxCarInstance>& car) {
  IVxCarInstance* c = car.get();
  if (!c)
    return;
  if (action.Kind == TKeyAction::TKind::LateralShift)
    c->SetLateralShift(action.From, action.To);
  else
    c->ChangeLane(action.Direction, action.Distance, action.Quick);
}

// The first held key: issues its command and returns its pedal bit (0 for every key but the up
// and down arrows). The lateral shifts, most of the commands, come first, and run straight
// through.
[[gnu::always_inline]] inline unsigned ApplyFirstKey(std::uint16_t key,
                                                     const TIntfRef<IVxCarInstance>& car) {
  const std::size_t index = static_cast<std::uint16_t>(key - kLowestKey);
  if (index >= kKeyRange) [[unlikely]]
    return 0;
  const TKeyAction& action = kKeyActions[index];
  if (action.Kind == TKeyAction::TKind::LateralShift) [[likely]] {
    if (IVxCarInstance* c = car.get())
      c->SetLateralShift(action.From, action.To);
    return 0;
  }
  if (action.Kind == TKeyAction::TKind::LaneChange) {
    if (IVxCarInstance* c = car.get())
      c->ChangeLane(action.Direction, action.Distance, action.Quick);
    return 0;
  }
  return action.Pedal;
}
}  // namespace

// Called with at least one key held. A vehicle let go of from inside a command is released once
// the walk is over, not while its command is still under way (see LetGoOfCarInFront). The first
// key is applied here and any others out of line, so that the common case of one key keeps few
// values across its command and, for a lateral shift, runs straight through to it and back out.
void TQuarnelPlugin::ApplyHeldKeys(float& Accelerator, float& Brake) {
  // Holds the plugin, not its member: the state is reached through the object the walk holds
  // anyway, with no address of its own kept across the calls.
  struct TWalk {
    TQuarnelPlugin& plugin;
    const bool outermost = plugin.p_carsCommanded.Enter();
    ~TWalk() {
      if (outermost) [[likely]]
        plugin.p_carsCommanded.LeaveOutermost();
    }
  } const walk{*this};
  unsigned pedals = ApplyFirstKey(p_keys[0], p_currentCarInFront);
  // The size read afresh after every command, so that the walk stays in bounds whatever a host
  // call does.
  if (p_keys.size() > 1) [[unlikely]]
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
  do {
    const TKeyAction& action = ActionOf(p_keys[i]);
    if (action.Kind >= TKeyAction::TKind::LaneChange)
      Command(action, p_currentCarInFront);
    else
      pedals |= action.Pedal;
  } while (++i < p_keys.size());
  return pedals;
}

void TQuarnelPlugin::LetGoOfCarInFront() {
  p_carsCommanded.LetGo(p_currentCarInFront);
}

}  // namespace Quarnel

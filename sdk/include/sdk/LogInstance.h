// Log entries the host's log server hands to log handlers, and the one-byte set of log kinds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "IVxObject.h"
#include "Interface.h"

namespace VxPluginCore {

using TLogKind = std::uint8_t;

// An entry about the vehicle driving in front of the ego vehicle.
inline constexpr TLogKind LogKindCarInFront = 1;

// A set of log kinds: bit n stands for kind n. Kinds above 7 are never members.
struct TLogKinds {
  std::uint8_t Bits = 0;

  template <class... K>
  static constexpr TLogKinds Of(K... kinds) {
    TLogKinds set;
    ((set.Bits = static_cast<std::uint8_t>(set.Bits | (kinds < 8 ? 1u << kinds : 0u))), ...);
    return set;
  }
  constexpr bool Contains(TLogKind kind) const { return kind < 8 && (Bits >> kind) & 1u; }
  friend constexpr bool operator==(TLogKinds, TLogKinds) = default;
};
static_assert(sizeof(TLogKinds) == 1);
static_assert(TLogKinds::Of(LogKindCarInFront).Bits == 0x02);

struct TLogInstanceIdInformation {
  TLogKind Kind = 0;
  // Identity of the instance the entry is about (IVxCarInstance::GetInstanceId for a vehicle).
  std::uint64_t InstanceId = 0;
  // The instance itself, and a second instance the entry relates it to (for kind 1: the ego).
  TIntfRef<IVxObject> Instance;
  TIntfRef<IVxObject> Related;
};
static_assert(sizeof(void*) != 8 || sizeof(TLogInstanceIdInformation) == 32,
              "hosts and plugins exchange log entries as 32-byte records");
static_assert(offsetof(TLogInstanceIdInformation, Kind) == 0);

}  // namespace VxPluginCore

// IVxCarInstance: one vehicle of the running simulation. Queried from an IVxObject (the subject
// of a log entry). A plugin may call it while it holds a reference, also after the vehicle was
// destroyed: the host then ignores the commands, and the identity stays. Every call may throw,
// and then had no effect.
#pragma once

#include <cstdint>

#include "IVxDBObject.h"
#include "Interface.h"
#include "Method.h"
#include "Operation.h"

namespace VxPluginCore {

// Listener for a vehicle's destruction, added with AddOnDestroy.
using TDestroyEvent = void(IVxDBObject* Object);

// The vehicle's driving-input handler, installed with SetOnCalculateDrivingInputs. The host calls
// it each time it has calculated the vehicle's inputs and drives the vehicle with what the handler
// leaves in them. Accelerator and brake run from 0 (released) to 1 (fully pressed).
using TCalculateDrivingInputsEvent = void(double Time, float& Accelerator, float& Brake,
                                          float& Third, float& Fourth);

struct IVxCarInstance : IInterface {
  static constexpr TGUID IID = MakeGUID("{C3101AF5-1CC2-462A-9A14-DA089AAB5CDA}");
  static constexpr std::string_view IName = "IVxCarInstance";

  // The vehicle's identity; two references denote the same vehicle when these are equal.
  virtual std::uint64_t GetInstanceId() = 0;
  // Listener of type TDestroyEvent; called once when the vehicle is destroyed, after which the
  // host holds it no longer. Adding the same listener twice keeps it once. Its object must stay
  // alive until the listener has run or been withdrawn; when this throws, nothing was added.
  virtual void AddOnDestroy(TMethod listener) = 0;
  // Withdraws a listener added earlier, matched by equal method reference; one never added is
  // ignored. When it throws, the listener may still be called.
  virtual void RemoveOnDestroy(TMethod listener) = 0;
  // Handler of type TCalculateDrivingInputsEvent; an empty method reference clears the slot.
  // One slot per vehicle: the last handler set is the one called, until the vehicle is
  // destroyed. When this throws, the slot keeps what it held.
  virtual void SetOnCalculateDrivingInputs(TMethod handler) = 0;
  // Starts a lane change: ToLeft 1 to the left, 0 to the right; Distance the longitudinal distance
  // in metres over which the change is made; Quick 1 for a quick change, 0 for a slow one.
  virtual void ChangeLane(std::uint8_t ToLeft, double Distance, std::uint8_t Quick) = 0;
  // Shifts the vehicle sideways within its lane to an offset between Low and High metres from the
  // lane centre (negative to the left); (0, 0) brings it back to the centre.
  virtual void SetLateralShift(float Low, float High) = 0;

  struct Op;

 protected:
  ~IVxCarInstance() = default;
};

// The operations' identifiers, as hosts journal and fail them.
struct IVxCarInstance::Op {
  VX_OPERATION(IVxCarInstance, GetInstanceId);
  VX_OPERATION(IVxCarInstance, AddOnDestroy);
  VX_OPERATION(IVxCarInstance, RemoveOnDestroy);
  VX_OPERATION(IVxCarInstance, SetOnCalculateDrivingInputs);
  VX_OPERATION(IVxCarInstance, ChangeLane);
  VX_OPERATION(IVxCarInstance, SetLateralShift);
};

}  // namespace VxPluginCore

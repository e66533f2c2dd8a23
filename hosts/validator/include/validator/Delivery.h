// The host's side of a run's events: each delivered to the plugin as the host delivers it, with
// the vehicles and scene objects the run has added.
#pragma once

#include <optional>
#include <vector>

#include "hostmodel/Host.h"
#include "validator/Audits.h"
#include "validator/Events.h"
#include "validator/Model.h"
#include "validator/Session.h"
#include "validator/Violation.h"

namespace quarnel::validator {

class TDelivery {
 public:
  TDelivery(quarnel::hostmodel::THost& host, const TSession& session)
      : host_(host), session_(session) {}

  // Makes the host deliver the event (a vehicle added gets the id the model's `state` gives
  // it). Returns a violation found in what the handlers gave back; `inputs` receives what the
  // driving-input handler left.
  std::optional<TViolation> Deliver(const TEvent& e, const TState& state,
                                    std::optional<TInputs>& inputs);

  TCars Cars() const { return {cars_, carAlive_}; }

 private:
  std::optional<TViolation> RegisterUserPlugin();
  void Log(const TEvent& e);
  void DestroyCar(const TEvent& e);
  void DriveInputs(const TEvent& e, std::optional<TInputs>& inputs);

  quarnel::hostmodel::THost& host_;
  const TSession& session_;
  std::vector<quarnel::hostmodel::TCar*> cars_;
  std::vector<bool> carAlive_;
  std::vector<quarnel::hostmodel::TSceneObject*> objects_;
};

}  // namespace quarnel::validator

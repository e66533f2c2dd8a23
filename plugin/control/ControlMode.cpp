// Control mode: the ribbon button turns it on (subscribe at the log server, start logging) and
// off (let go of the vehicle, stop logging, withdraw the subscription).
#include "QuarnelPluginMain.h"
#include "ribbon/QuarnellResource.h"

namespace Quarnel {
namespace {
const UnicodeString kStartCaption = u"Start control of vehicle in front";
const UnicodeString kStopCaption = u"Stop control of vehicle in front";
constexpr TLogKinds kLogKinds = TLogKinds::Of(LogKindCarInFront);
constexpr double kLogInterval = 1000.0;

void SetCaption(const UnicodeString& caption) {
  if (FormQuarnellResource)
    FormQuarnellResource->buttonQuarnel->Caption = caption;
}

bool Is(const TBinding& b, TBinding::TSlot slot) {
  return b.Slot() == slot;
}
}  // namespace

void TQuarnelPlugin::quarnelMenuClick(TObject*) {
  p_doControl = !p_doControl;
  ++p_controlTurns;
  if (p_doControl) {
    SetCaption(kStopCaption);
    StartControlOfVehicleInFront();
  } else {
    TFirstError error;
    error.Try([this] { StopControlOfVehicleInFront(); });
    SetCaption(kStartCaption);
    error.Rethrow();
  }
}

// A click from inside one of its host calls ends the start there: what it bound by then stays
// in control mode's set, for the stop that click made or the next one.
void TQuarnelPlugin::StartControlOfVehicleInFront() {
  if (!p_tarvikApplication)
    return;
  const std::uint32_t turn = p_controlTurns;
  TIntfRef<IVxLogServer> server = p_tarvikApplication->GetLogServer();
  if (turn != p_controlTurns)
    return;
  p_controlBindings.Hold(p_logServer.get());
  p_logServer = server;
  if (!server)
    return;
  // Whether a click from inside the last call ended the start; what was bound on a server the
  // plugin no longer holds then holds it itself.
  auto ended = [&] {
    if (turn == p_controlTurns)
      return false;
    if (p_logServer != server)
      p_controlBindings.Hold(server.get());
    return true;
  };
  server->AddLogHandler(LogHandler(), kLogKinds, kLogInterval);
  BindLogHandler(p_controlBindings, server);
  if (ended())
    return;
  p_onLogMethods = {LogHandler()};
  try {
    // A copy: a stop from inside the call empties the field.
    server->StartLogging(std::vector<TMethod>(p_onLogMethods));
  } catch (...) {
    if (turn == p_controlTurns)
      p_onLogMethods.clear();  // logging did not start: nothing for the stop to stop
    throw;
  }
  BindLogging(server);
  ended();
}

void TQuarnelPlugin::BindLogHandler(TBindingSet& set, const TIntfRef<IVxLogServer>& server) {
  IVxLogServer* on = server.get();
  set.Add(TBinding::TSlot::LogHandler, on, {on, nullptr},
          [this, on] { on->RemoveLogHandler(LogHandler()); });
}

void TQuarnelPlugin::BindLogging(const TIntfRef<IVxLogServer>& server) {
  IVxLogServer* on = server.get();
  p_controlBindings.Add(TBinding::TSlot::Logging, on, {on, nullptr},
                        [this, on] { on->StopLogging({LogHandler()}); });
}

// Releases control mode's set in its order: each vehicle's handler and listener, logging, then
// OnLog's subscriptions. Every step is made also when an earlier one threw; what could not be
// withdrawn stays bound, to be tried again at the next stop, and the first error passes on. The
// state changes before the calls, so that a call-back from inside one sees control let go of.
void TQuarnelPlugin::StopControlOfVehicleInFront() {
  using TSlot = TBinding::TSlot;
  TFirstError error;
  p_controlBindings.Hold(p_currentCarInFront.get());
  LetGoOfCarInFront();
  p_onLogMethods.clear();
  p_controlBindings.Release(error, [](const TBinding& b) { return Is(b, TSlot::Vehicle); });
  p_controlBindings.Release(error, [](const TBinding& b) { return Is(b, TSlot::Logging); });
  ReleaseLogHandlers(error);
  error.Rethrow();
}

// OnLog is withdrawn from the server asked for afresh (also when it was never added there: the
// host accepts that) and from every other server it was added to.
void TQuarnelPlugin::ReleaseLogHandlers(TFirstError& error) {
  using TSlot = TBinding::TSlot;
  TIntfRef<IVxLogServer> fresh;
  if (p_tarvikApplication)
    error.Try([&] { fresh = p_tarvikApplication->GetLogServer(); });
  p_controlBindings.Hold(p_logServer.get());
  p_logServer = fresh;
  if (fresh && !p_controlBindings.Holds(TSlot::LogHandler, fresh.get())) {
    TBindingSet unsubscribed;  // withdrawn as if it had been added
    BindLogHandler(unsubscribed, fresh);
    unsubscribed.ReleaseAll(error);
  }
  p_controlBindings.Release(error, [on = fresh.get()](const TBinding& b) {
    return Is(b, TSlot::LogHandler) && b.On() == on;
  });
  p_controlBindings.Release(error, [on = fresh.get()](const TBinding& b) {
    return Is(b, TSlot::LogHandler) && b.On() != on;
  });
}

}  // namespace Quarnel

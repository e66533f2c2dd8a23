// Control mode: the ribbon button turns it on (subscribe at the log server, start logging) and
// off (let go of the vehicle, stop logging, withdraw the subscription).
#include "QuarnelPluginMain.h"
#include "control/CarInFront.h"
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
}  // namespace

void TQuarnelPlugin::quarnelMenuClick(TObject*) {
  if (p_tornDown)
    return;
  p_doControl = !p_doControl;
  if (p_doControl) {
    SetCaption(kStopCaption);
    if (p_tarvikApplication) {
      p_logServer = p_tarvikApplication->GetLogServer();
      if (p_logServer) {
        p_logServer->AddLogHandler(LogHandler(), kLogKinds, kLogInterval);
        p_logHandlerAdded = true;
        p_onLogMethods = {LogHandler()};
        try {
          p_logServer->StartLogging(p_onLogMethods);
        } catch (...) {
          p_onLogMethods.clear();  // logging did not start: nothing for the stop to stop
          throw;
        }
      }
    }
  } else {
    TFirstError error;
    RetryPending(error);  // what an earlier stop could not withdraw
    error.Try([this] { StopControlOfVehicleInFront(); });
    SetCaption(kStartCaption);
    error.Rethrow();
  }
}

// Every step is made also when an earlier one threw; what could not be withdrawn is kept for
// the next attempt, and the first error passes on.
void TQuarnelPlugin::StopControlOfVehicleInFront() {
  using TKind = TPendingWithdrawal::TKind;
  TFirstError error;
  if (p_currentCarInFront) {
    if (!error.Try([this] { p_currentCarInFront->SetOnCalculateDrivingInputs(TMethod{}); }))
      Pend({.Kind = TKind::ClearDrivingInputs, .Car = p_currentCarInFront});
    if (!error.Try([this] { p_currentCarInFront->RemoveOnDestroy(DestroyListener()); }))
      Pend({.Kind = TKind::RemoveOnDestroy, .Car = p_currentCarInFront});
    p_currentCarInFront = nullptr;
  }
  if (!p_onLogMethods.empty() && p_logServer) {
    if (!error.Try([this] { p_logServer->StopLogging(p_onLogMethods); }))
      Pend({.Kind = TKind::StopLogging, .LogServer = p_logServer});
  }
  p_onLogMethods.clear();

  // OnLog is withdrawn from the server asked for afresh and, when the host yields another one
  // now (or none), also from the server it was added to.
  TIntfRef<IVxLogServer> addedTo = p_logHandlerAdded ? p_logServer : nullptr;
  p_logHandlerAdded = false;
  if (p_tarvikApplication &&
      !error.Try([this] { p_logServer = p_tarvikApplication->GetLogServer(); }))
    p_logServer = nullptr;
  if (p_logServer) {
    const bool removed = error.Try([this] { p_logServer->RemoveLogHandler(LogHandler()); });
    if (p_logServer == addedTo) {
      if (!removed)
        Pend({.Kind = TKind::RemoveLogHandler, .LogServer = p_logServer});
      addedTo = nullptr;  // asked afresh, the host yielded the same server
    }
  }
  if (addedTo && !error.Try([&] { addedTo->RemoveLogHandler(LogHandler()); }))
    Pend({.Kind = TKind::RemoveLogHandler, .LogServer = addedTo});
  error.Rethrow();
}

}  // namespace Quarnel

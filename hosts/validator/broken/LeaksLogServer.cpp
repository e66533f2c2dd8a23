// A broken copy of control/ControlMode.cpp, built only for the validator's tests: its stop
// sequence leaks a reference to the log server.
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
  p_doControl = !p_doControl;
  if (p_doControl) {
    SetCaption(kStopCaption);
    if (p_tarvikApplication) {
      p_logServer = p_tarvikApplication->GetLogServer();
      if (p_logServer) {
        p_logServer->AddLogHandler(LogHandler(), kLogKinds, kLogInterval);
        p_onLogMethods = {LogHandler()};
        p_logServer->StartLogging(p_onLogMethods);
      }
    }
  } else {
    StopControlOfVehicleInFront();
    SetCaption(kStartCaption);
  }
}

void TQuarnelPlugin::StopControlOfVehicleInFront() {
  LetGoOfCar(p_currentCarInFront, DestroyListener());
  if (!p_onLogMethods.empty() && p_logServer)
    p_logServer->StopLogging(p_onLogMethods);
  p_onLogMethods.clear();
  if (p_tarvikApplication) {
    // Deliberately broken: the log server asked for afresh is counted once more than it is
    // released.
    if (auto fresh = p_tarvikApplication->GetLogServer()) {
      p_logServer = std::move(fresh);
      p_logServer->_AddRef();
    }
  }
  if (p_logServer)
    p_logServer->RemoveLogHandler(LogHandler());
}

}  // namespace Quarnel

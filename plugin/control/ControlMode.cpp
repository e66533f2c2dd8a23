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
  // Asked afresh; when the host has none to give now, the handler is still withdrawn from the
  // server it was added to, so that no handler bound to this object stays behind in the host.
  if (p_tarvikApplication) {
    if (auto fresh = p_tarvikApplication->GetLogServer())
      p_logServer = std::move(fresh);
  }
  if (p_logServer)
    p_logServer->RemoveLogHandler(LogHandler());
}

}  // namespace Quarnel

// The bodies of the bench's handlers, kept apart from where they are bound (PluginRig.cpp) so
// that, as with the plugin's handlers, the method-reference thunk cannot inline them: a call goes
// host -> thunk -> handler, the same shape for the baseline as for the plugin.
#include "bench/PluginRig.h"

namespace quarnel::bench {

void TEmptyHandlers::OnCalculateDrivingInputs(double, float&, float&, float&, float&) {}
void TEmptyHandlers::OnKey(TObject*, std::uint16_t&, TShiftState) {}
void TEmptyHandlers::OnLog(double, IVxObject*, const TLogInstanceIdInformation&) {}

void TCommandsOnlyHandler::OnCalculateDrivingInputs(double, float&, float&, float&, float&) {
  car_->ChangeLane(1, 80.0, 0);
  car_->ChangeLane(0, 80.0, 0);
  car_->SetLateralShift(-2.0f, -1.2f);
  car_->SetLateralShift(0.0f, 0.0f);
  car_->SetLateralShift(0.5f, 1.2f);
  car_->SetLateralShift(1.2f, 2.0f);
  car_->ChangeLane(1, 50.0, 1);
  car_->SetLateralShift(-1.2f, -0.5f);
  car_->ChangeLane(0, 50.0, 1);
}

void TOneCommandHandler::OnCalculateDrivingInputs(double, float&, float&, float&, float&) {
  car_->SetLateralShift(-2.0f, -1.2f);
}

}  // namespace quarnel::bench

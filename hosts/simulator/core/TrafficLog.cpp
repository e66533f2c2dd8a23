/*
 * Logs traffic as CSV: the constructor writes the header, then each step appends one row per
 * vehicle, gathered in a reused buffer and written in one call.
 */
#include "simulator/TrafficLog.h"

#include "simulator/Telemetry.h"
#include "simulator/Trace.h"

namespace quarnel::simulator {
const char* const TTrafficLog::CsvHeader = "time_s,id,ego,driven,lane,x_m,y_m,speed_kmh";

TTrafficLog::TTrafficLog(const std::string& path) : file_(path) {
  file_.Append(std::string(CsvHeader) + "\n");
}

TTrafficLog::~TTrafficLog() = default;

void TTrafficLog::OnStep(TSimulation& sim) {
  const std::string time = TimeText(sim.Time()) + ",";
  const TVehicle* driven = sim.ControlledVehicle();
  line_.clear();
  for (const auto& v : sim.Traffic().Vehicles()) {
    // With no controlled vehicle the pointer is null and every driven flag is 0. Lane 0 is written
    // as 1.
    line_ += time + std::to_string(v->Id()) + (v->Ego ? ",1," : ",0,") +
             (v.get() == driven ? "1," : "0,") + std::to_string(v->Lane() + 1) + "," +
             ThousandthText(v->X) + "," + ThousandthText(v->Y) + "," +
             ThousandthText(v->Speed * 3.6) + "\n";
    ++rows_;
  }
  file_.Append(line_);
}

}  // namespace quarnel::simulator

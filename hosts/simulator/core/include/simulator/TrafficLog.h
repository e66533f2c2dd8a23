// Every vehicle on the road, every simulation step, as a CSV file for traffic analysis: one row
// per vehicle and step with its id, lane, position and speed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "cli/OutputFile.h"
#include "simulator/Simulation.h"

namespace quarnel::simulator {

class TTrafficLog final : public ISimObserver {
 public:
  // Writes each step's rows as they come to a temporary file beside `path`
  // (cli::TOutputFile), put in place by Commit; throws cli::EOutputError naming the
  // file when it cannot be written there.
  explicit TTrafficLog(const std::string& path);
  ~TTrafficLog();
  TTrafficLog(const TTrafficLog&) = delete;
  TTrafficLog& operator=(const TTrafficLog&) = delete;

  // The rows written, the header not counted.
  std::uint64_t Rows() const { return rows_; }
  // A write has failed: the file cannot be whole, and Commit says why.
  bool Failed() const { return file_.Failed(); }
  // Puts the file in place; throws cli::EOutputError naming it.
  void Commit() { file_.Commit(); }

  // ISimObserver
  void OnCall(double, std::string_view, std::string_view,
              const quarnel::hostmodel::TCallArgs&) override {}
  void OnEvent(double, std::string_view, const quarnel::hostmodel::TCallArgs&) override {}
  void OnStep(TSimulation& sim) override;

  static const char* const CsvHeader;

 private:
  quarnel::cli::TOutputFile file_;
  std::string line_;  // kept, so that a step's rows reuse its storage
  std::uint64_t rows_ = 0;
};

}  // namespace quarnel::simulator

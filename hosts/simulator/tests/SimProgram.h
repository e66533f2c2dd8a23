// Running the quarnel-sim program from a test: a scratch folder per test, the program's output
// and status, and files read back.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "testsupport/ScratchFolder.h"

namespace quarnel::simulator::testing {

namespace fs = std::filesystem;

using testsupport::ReadFile;
using testsupport::TResult;

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

class SimProgramTest : public testsupport::TScratchTest {
 protected:
  SimProgramTest() : TScratchTest("quarnel-sim-") {}

  std::string Path(const std::string& name) const { return "'" + File(name).string() + "'"; }
  std::string Read(const std::string& name) const { return ReadFile(File(name)); }
  // Runs the program (behind `prefix`, such as xvfb-run) with `args`.
  TResult Run(const std::string& args, const std::string& prefix = "") const {
    return Shell(prefix + " '" QUARNEL_SIM_EXE "' " + args);
  }
};

}  // namespace quarnel::simulator::testing

// A simulation with the plugin library loaded the way the host loads it, stepped as the program
// steps it: a step, then the frame's paint passes.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "hostmodel/PluginLibrary.h"
#include "simulator/PluginSession.h"
#include "simulator/Simulation.h"

namespace quarnel::simulator::testing {

class PluginScenarioTest : public ::testing::Test {
 protected:
  // Made from `options_`, which a fixture may set before this runs.
  void SetUp() override {
    sim_ = std::make_unique<TSimulation>(options_);
    plugin_ = std::make_unique<TPluginSession>(quarnel::hostmodel::DefaultPluginPath());
    plugin_->Load();
  }
  void TearDown() override {
    plugin_->Unload();
    plugin_.reset();
    sim_.reset();
  }

  // What else moves on after each step and its paint passes (nothing here).
  virtual void AfterStep() {}

  void Run(double seconds) {
    for (long i = std::lround(seconds / sim_->Options().Dt); i > 0; --i) {
      sim_->Step();
      sim_->Paint({}, nullptr);
      AfterStep();
    }
  }
  template <class Done>
  bool RunUntil(Done done, double limit) {
    for (long i = std::lround(limit / sim_->Options().Dt); i > 0; --i) {
      if (done())
        return true;
      Run(sim_->Options().Dt);
    }
    return done();
  }

  TSimOptions options_;
  std::unique_ptr<TSimulation> sim_;
  std::unique_ptr<TPluginSession> plugin_;
};

}  // namespace quarnel::simulator::testing

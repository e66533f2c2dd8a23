// Drives the plugin in-process through the recording host, the way a host does: entry points,
// host events, clicks on the hosted button, log entries, driving-input calculation, painting.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recording/RecordingHost.h"
#include "sdk/PluginEntryPoints.h"

namespace quarnel_test {

using VxPluginCore::IVxDBObject;
using VxPluginCore::IVxObject;
using VxPluginCore::LogKindCarInFront;
using VxPluginCore::TLogInstanceIdInformation;
using VxPluginCore::TLogKind;
using VxPluginCore::TObject;
using Lines = std::vector<std::string>;

class PluginTest : public ::testing::Test {
 protected:
  explicit PluginTest(bool installServices = true) : rec_(installServices) {}

  void TearDown() override {
    if (loaded_)
      Unload();
  }

  void Load() {
    LoadPlugin();
    loaded_ = true;
    NameKnownMethods();
  }

  void Unload() {
    UnloadPlugin();
    loaded_ = false;
    for (TObject* plugin : plugins_)
      host().Poison(plugin);
  }

  quarnel::hostmodel::THost& host() { return rec_.Host(); }
  quarnel::recording::TRecordingHost& rec() { return rec_; }

  // The plugin's button as the host hosts it, or null.
  Vcl::TControl* HostedButton() { return rec_.HostedControl(); }

  void Click() {
    Vcl::TControl* button = HostedButton();
    ASSERT_NE(button, nullptr);
    host().Click(*button);
    NameKnownMethods();
  }

  // A log entry of `kind` about `object`, as the log server delivers it.
  void Report(IVxObject* object, TLogKind kind = LogKindCarInFront) {
    TLogInstanceIdInformation info;
    info.Kind = kind;
    host().LogServer().Log(1.0, object, info);
    NameKnownMethods();
  }
  void Report(quarnel::hostmodel::TCar& car, TLogKind kind = LogKindCarInFront) {
    Report(static_cast<IVxDBObject*>(&car), kind);
  }

  quarnel::hostmodel::TDrivingInputs Drive(quarnel::hostmodel::TCar& car, float accelerator = 0.25f,
                                           float brake = 0.5f) {
    quarnel::hostmodel::TDrivingInputs in{accelerator, brake, 0.75f, 0.125f};
    car.CalculateDrivingInputs(2.0, in);
    return in;
  }

  void Press(std::uint16_t key) { host().KeyDown(key); }
  void Release(std::uint16_t key) { host().KeyUp(key); }

  // Names the plugin's method references after the slots the host finds them in, and notes
  // the plugin objects handed over, to poison them once unloaded.
  void NameKnownMethods() {
    rec_.NameHandlers();
    for (TObject* plugin : host().Services().Plugins())
      if (std::find(plugins_.begin(), plugins_.end(), plugin) == plugins_.end())
        plugins_.push_back(plugin);
  }

  Lines Journal() { return rec_.Journal(); }
  // Journal lines of calls made on one target ("car(1)", "Vxgltext", ...).
  Lines JournalOf(const std::string& target) {
    Lines out;
    for (const auto& e : rec_.Entries())
      if (e.Target == target)
        out.push_back(rec_.Render(e));
    return out;
  }

 private:
  quarnel::recording::TRecordingHost rec_;
  bool loaded_ = false;
  std::vector<TObject*> plugins_;
};

// The same, with control mode turned on and the plugin's handlers named.
class ControlTest : public PluginTest {
 protected:
  void SetUp() override {
    Load();
    Click();
    rec().ClearJournal();
  }
};

}  // namespace quarnel_test

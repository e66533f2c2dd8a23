// Drives the plugin through the recording host, the way a host does: entry points, host events,
// clicks on the hosted button, log entries, driving-input calculation, painting. The plugin is
// reached either linked into the test (PluginTest) or as the shared library a host loads
// (LibraryTest); HostTest is what both do on the host.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "hostmodel/PluginLibrary.h"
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

class HostTest : public ::testing::Test {
 protected:
  explicit HostTest(bool installServices = true) : rec_(installServices) {}

  quarnel::hostmodel::THost& host() { return rec_.Host(); }
  quarnel::recording::TRecordingHost& rec() { return rec_; }

  // The plugin's button as the host hosts it, or null.
  Vcl::TControl* HostedButton() { return rec_.HostedControl(); }
  // The hosted button; throws when none is hosted.
  Vcl::TControl& Button() {
    Vcl::TControl* button = HostedButton();
    if (!button)
      throw std::runtime_error("the plugin's button is not hosted");
    return *button;
  }

  void Click() {
    host().Click(Button());
    NameKnownMethods();
  }

  // A log entry of `kind` about `object`, as the log server delivers it.
  void Report(IVxObject* object, TLogKind kind = LogKindCarInFront, std::uint64_t instanceId = 0) {
    TLogInstanceIdInformation info;
    info.Kind = kind;
    info.InstanceId = instanceId;
    host().LogServer().Log(1.0, object, info);
    NameKnownMethods();
  }
  void Report(quarnel::hostmodel::TCar& car, TLogKind kind = LogKindCarInFront) {
    Report(static_cast<IVxDBObject*>(&car), kind, car.Id());
  }

  quarnel::hostmodel::TDrivingInputs Drive(quarnel::hostmodel::TCar& car, float accelerator = 0.25f,
                                           float brake = 0.5f) {
    quarnel::hostmodel::TDrivingInputs in{accelerator, brake, 0.75f, 0.125f};
    car.CalculateDrivingInputs(2.0, in);
    return in;
  }

  void Press(std::uint16_t key) { host().KeyDown(key); }
  void Release(std::uint16_t key) { host().KeyUp(key); }

  // Names the plugin's method references after the slots the host finds them in, and the key
  // and menu handlers after the events they were subscribed to (also those withdrawn again
  // before they could be found in a slot), and notes the plugin objects handed over, to poison
  // them once freed.
  void NameKnownMethods() {
    using VxPluginCore::IVxApplicationServices;
    rec_.NameHandlers();
    for (const auto& e : rec_.Entries())
      if (e.Call == IVxApplicationServices::Op::RegisterEventHandler && e.Args.size() == 2) {
        const auto event = std::get<std::int64_t>(e.Args[0]);
        rec_.NameMethod(std::get<VxPluginCore::TMethod>(e.Args[1]),
                        event == VxPluginCore::HostEventKeyUp     ? "OnKeyUp"
                        : event == VxPluginCore::HostEventKeyDown ? "OnKeyDown"
                                                                  : "AbleMenus");
      }
    for (TObject* plugin : host().Services().Plugins())
      if (std::find(plugins_.begin(), plugins_.end(), plugin) == plugins_.end())
        plugins_.push_back(plugin);
  }
  // The plugin object handed over last, or null.
  TObject* Plugin() const { return plugins_.empty() ? nullptr : plugins_.back(); }
  // Marks every plugin object handed over as freed: a call the host makes on one is refused.
  void PoisonPlugins() {
    for (TObject* plugin : plugins_)
      host().Poison(plugin);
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
  std::vector<TObject*> plugins_;
};

// The plugin's code linked into the test, unloaded at the end of a test that left it loaded.
class PluginTest : public HostTest {
 protected:
  using HostTest::HostTest;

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
    PoisonPlugins();
  }

 private:
  bool loaded_ = false;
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

// The plugin as the shared library a host loads, mapped from beside the test program. What the
// test loads it unloads itself (or, as a host may, unmaps without unloading).
class LibraryTest : public HostTest {
 protected:
  LibraryTest() { library_.emplace(quarnel::hostmodel::DefaultPluginPath()); }

  quarnel::hostmodel::TPluginLibrary& library() { return *library_; }
  // Unmaps the library, whatever the plugin still has alive.
  void Unmap() { library_.reset(); }

  void Load() {
    library().LoadPlugin();
    NameKnownMethods();
  }

 private:
  std::optional<quarnel::hostmodel::TPluginLibrary> library_;
};

}  // namespace quarnel_test

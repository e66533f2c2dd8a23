// The host: one implementation of the host plugin interface that every front end runs on (the
// recording host of the tests, the validator, the simulator). It keeps the host's state (event
// subscriptions, the ribbon, the log server, the vehicles and their handler slots, the plugins
// to paint) and acts on the calls plugins make; front ends drive it from the host's side (keys,
// clicks, log entries, driving-input calculation, painting) and watch it through a monitor.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Termination.h"
#include "hostmodel/HostObject.h"
#include "sdk/VclControls.h"
#include "sdk/VxPluginCore.h"

namespace VxPluginControls {
// The host's 3-D view, as handed to a plugin's paint operations.
class TVxOpenGL {
 public:
  std::int32_t Width = 0;
  std::int32_t Height = 0;
};
}  // namespace VxPluginControls

namespace quarnel::hostmodel {

using VxPluginCore::IVxApplicationServices;
using VxPluginCore::IVxCarInstance;
using VxPluginCore::IVxDBObject;
using VxPluginCore::IVxLogServer;
using VxPluginCore::IVxMainForm;
using VxPluginCore::IVxObject;
using VxPluginCore::IVxRibbon;
using VxPluginCore::IVxRibbonGroup;
using VxPluginCore::IVxRibbonTab;
using VxPluginCore::TLogInstanceIdInformation;
using VxPluginCore::TLogKinds;
using VxPluginCore::TObject;
using VxPluginCore::TShiftState;

// Copies of a list for the rounds of delivery under way, one per level of nesting (a handler may
// start a round of its own), kept from round to round: once they have grown, a round allocates
// nothing. A round walks its copy, so that handlers may subscribe and unsubscribe during it.
template <class T>
class TRoundCopies {
 public:
  TRoundCopies() = default;
  TRoundCopies(const TRoundCopies&) = delete;
  TRoundCopies& operator=(const TRoundCopies&) = delete;

  // A round: `list` as it is when the round starts.
  class TRound {
   public:
    TRound(TRoundCopies& copies, const std::vector<T>& list) : copies_(copies) {
      if (copies_.depth_ == copies_.levels_.size())
        copies_.levels_.push_back(std::make_unique<std::vector<T>>());
      items_ = copies_.levels_[copies_.depth_].get();
      items_->assign(list.begin(), list.end());
      ++copies_.depth_;
    }
    ~TRound() {
      items_->clear();
      --copies_.depth_;
    }
    TRound(const TRound&) = delete;
    TRound& operator=(const TRound&) = delete;

    const std::vector<T>& Items() const { return *items_; }

   private:
    TRoundCopies& copies_;
    std::vector<T>* items_;
  };

  // Levels of nesting the copies have grown to.
  std::size_t Levels() const { return levels_.size(); }

 private:
  // Each level on its own, so that a level keeps its place while a nested round adds one.
  std::vector<std::unique_ptr<std::vector<T>>> levels_;
  std::size_t depth_ = 0;
};

class TRibbonGroup final : public THostObjectWith<IVxRibbonGroup> {
 public:
  TRibbonGroup(THost& host, UnicodeString name, std::uint16_t placement);

  void SetCaption(const UnicodeString& Caption) override;
  void SetWidth(std::int32_t Width) override;
  void AddControl(Vcl::TControl* Control) override;
  void RemoveControl(Vcl::TControl* Control) override;

  const UnicodeString& Name() const { return name_; }
  const UnicodeString& Caption() const { return caption_; }
  std::uint16_t Placement() const { return placement_; }
  std::int32_t Width() const { return width_; }
  // Hosted controls, in the order added. The plugin owns them.
  const std::vector<Vcl::TControl*>& Controls() const { return controls_; }

 private:
  UnicodeString name_, caption_;
  std::uint16_t placement_;
  std::int32_t width_ = 0;
  std::vector<Vcl::TControl*> controls_;
};

class TRibbonTab final : public THostObjectWith<IVxRibbonTab> {
 public:
  TRibbonTab(THost& host, UnicodeString name, std::uint16_t placement);

  void SetCaption(const UnicodeString& Caption) override;
  TIntfRef<IVxRibbonGroup> AddGroup(const UnicodeString& Name, std::uint16_t Placement) override;
  void RemoveGroup(TIntfRef<IVxRibbonGroup>& Group) override;

  const UnicodeString& Name() const { return name_; }
  const UnicodeString& Caption() const { return caption_; }
  std::uint16_t Placement() const { return placement_; }
  // Groups in ascending placement (equal placements in the order added).
  const std::vector<THeld<TRibbonGroup>>& Groups() const { return groups_; }

 private:
  friend class TRibbon;
  UnicodeString name_, caption_;
  std::uint16_t placement_;
  std::vector<THeld<TRibbonGroup>> groups_;
};

class TRibbon final : public THostObjectWith<IVxRibbon> {
 public:
  explicit TRibbon(THost& host);

  // A tab of a name that already exists is returned as it is.
  TIntfRef<IVxRibbonTab> AddTab(const UnicodeString& Name, std::uint16_t Placement) override;

  TRibbonTab* FindTab(const UnicodeString& name) const;
  // Tabs in ascending placement (equal placements in the order added).
  const std::vector<THeld<TRibbonTab>>& Tabs() const { return tabs_; }
  // Adds a tab from the host's side, without a plugin call.
  TRibbonTab& AddHostTab(const UnicodeString& name, std::uint16_t placement,
                         const UnicodeString& caption);

 private:
  std::vector<THeld<TRibbonTab>> tabs_;
};

class TMainForm final : public THostObjectWith<IVxMainForm> {
 public:
  explicit TMainForm(THost& host);

  Vcl::TControl* GetViewControl() override;
  TIntfRef<IVxRibbon> GetRibbon() override;
  TIntfRef<IVxRibbonTab> FindRibbonTab(const UnicodeString& Name) override;

  TRibbon& Ribbon() const { return *ribbon_; }
  // The control showing the 3-D view; its size is the view's.
  Vcl::TControl& ViewControl() { return viewControl_; }

 private:
  THeld<TRibbon> ribbon_;
  Vcl::TControl viewControl_;
};

class TLogServer final : public THostObjectWith<IVxLogServer> {
 public:
  struct TSubscription {
    TMethod Handler;
    TLogKinds Kinds;
    double Interval = 0;
    bool Logging = false;
  };

  explicit TLogServer(THost& host, std::string label = "logserver");

  void StartLogging(const std::vector<TMethod>& Handlers) override;
  void StopLogging(const std::vector<TMethod>& Handlers) override;
  void AddLogHandler(TMethod Handler, TLogKinds Kinds, double Interval) override;
  void RemoveLogHandler(TMethod Handler) override;

  // Delivers an entry to every handler that is subscribed for its kind and logging. Returns the
  // number of handlers called.
  int Log(double time, IVxObject* object, const TLogInstanceIdInformation& info);
  const std::vector<TSubscription>& Subscriptions() const { return subscriptions_; }
  bool AnyLogging() const;

 private:
  TSubscription* Find(const TMethod& handler);
  std::vector<TSubscription> subscriptions_;
  TRoundCopies<TSubscription> rounds_;
};

// What a vehicle is told to do by a plugin; the simulator moves it, the recording host only
// journals.
class ICarCommands {
 public:
  virtual void ChangeLane(bool toLeft, double distance, bool quick) = 0;
  virtual void SetLateralShift(float low, float high) = 0;

 protected:
  ~ICarCommands() = default;
};

// The inputs the host calculated for a vehicle, handed to its driving-input handler.
struct TDrivingInputs {
  float Accelerator = 0;
  float Brake = 0;
  float Third = 0;
  float Fourth = 0;
};

class TCar final : public THostObjectWith<IVxDBObject, IVxCarInstance> {
 public:
  TCar(THost& host, std::uint64_t id);

  const TCar* AsCar() const override { return this; }
  std::uint64_t GetInstanceId() override;
  void AddOnDestroy(TMethod listener) override;
  void RemoveOnDestroy(TMethod listener) override;
  void SetOnCalculateDrivingInputs(TMethod handler) override;
  void ChangeLane(std::uint8_t ToLeft, double Distance, std::uint8_t Quick) override;
  void SetLateralShift(float Low, float High) override;

  std::uint64_t Id() const { return id_; }
  bool Destroyed() const { return destroyed_; }
  const TMethod& DrivingInputsHandler() const { return drivingInputs_; }
  const std::vector<TMethod>& DestroyListeners() const { return destroyListeners_; }
  // What carries out the commands a plugin gives this vehicle (null: nothing), until it is set
  // again or the host withdraws every vehicle's commands (THost::WithdrawCommands).
  void SetCommands(ICarCommands* commands);

  // Hands the calculated inputs to the installed handler, if any; returns whether it ran.
  bool CalculateDrivingInputs(double time, TDrivingInputs& inputs);

 private:
  friend class THost;
  void NotifyDestroyed();
  // The commands as set, unless withdrawn since.
  ICarCommands* Commands() const;

  std::uint64_t id_;
  bool destroyed_ = false;
  // The host's count of withdrawals when the commands were set.
  std::uint32_t commandsSince_ = 0;
  TMethod drivingInputs_;
  std::vector<TMethod> destroyListeners_;
  ICarCommands* commands_ = nullptr;
};

// An object of the simulation that is not a vehicle (a sign, a pedestrian).
class TSceneObject final : public THostObjectWith<IVxObject> {
 public:
  TSceneObject(THost& host, std::uint64_t id);
  std::uint64_t Id() const { return id_; }

 private:
  std::uint64_t id_;
};

class TServices final : public THostObjectWith<IVxApplicationServices> {
 public:
  explicit TServices(THost& host);

  TIntfRef<IVxMainForm> GetMainForm() override;
  void AddPlugin(TObject* Plugin) override;
  void RemovePlugin(TObject* Plugin) override;
  void RegisterEventHandler(VxPluginCore::THostEvent Event, TMethod Handler) override;
  void UnregisterEventHandler(VxPluginCore::THostEvent Event, TMethod Handler) override;
  TIntfRef<IVxLogServer> GetLogServer() override;

  struct TSubscription {
    VxPluginCore::THostEvent Event;
    TMethod Handler;
  };
  const std::vector<TSubscription>& Subscriptions() const { return subscriptions_; }
  const std::vector<TObject*>& Plugins() const { return plugins_; }
  bool IsSubscribed(VxPluginCore::THostEvent event, const TMethod& handler) const;

 private:
  std::vector<TSubscription> subscriptions_;
  std::vector<TObject*> plugins_;
};

// A method reference installed in one of the host's slots, for audits.
struct TInstalledMethod {
  std::string Slot;  // "HostEvent 32", "car(7).OnCalculateDrivingInputs", ...
  TMethod Method;
};

// A slot's text in pieces, as an audit that walks the slots reads it without writing it out:
// Prefix, then Number when it is not negative, then Suffix ("HostEvent " 32; "car(7)"
// ".OnDestroy").
struct TSlotText {
  std::string_view Prefix;
  int Number = -1;
  std::string_view Suffix;
};

class THost {
 public:
  THost();
  ~THost();
  THost(const THost&) = delete;
  THost& operator=(const THost&) = delete;

  TServices& Services() const { return *services_; }
  TMainForm& MainForm() const { return *mainForm_; }
  TRibbon& Ribbon() const { return mainForm_->Ribbon(); }
  // The log server GetLogServer yields.
  TLogServer& LogServer() const { return *logServer_; }
  // From now on GetLogServer yields a new log server ("logserver2", "logserver3", ...), as a
  // host that sets up its logging afresh does. The servers yielded before stay alive with their
  // subscriptions (what is left on one counts as installed) for the plugins that hold them.
  TLogServer& ReplaceLogServer();

  // The first control hosted in any ribbon group (a plugin's button), or null.
  Vcl::TControl* HostedControl() const;
  void SetMonitor(IHostMonitor* monitor) { monitor_ = monitor; }
  IHostMonitor* Monitor() const { return monitor_; }
  // The monitor if it is to see calls of `operation` now, or null.
  IHostMonitor* CallMonitor(TOperationId operation) const {
    return monitor_ && monitor_->SeesCall(operation) ? monitor_ : nullptr;
  }
  // The monitor if it is to see deliveries now, or null.
  IHostMonitor* DeliveryMonitor() const {
    return monitor_ && monitor_->SeesDeliveries() ? monitor_ : nullptr;
  }

  // ---- Driving the plugins from the host's side ------------------------------------------
  // Raises host event 32 or 31; returns the key as the handlers left it.
  std::uint16_t KeyDown(std::uint16_t key, TShiftState shift = 0);
  std::uint16_t KeyUp(std::uint16_t key, TShiftState shift = 0);
  // Raises host event 208.
  void AbleMenus(bool enable);
  // Clicks a control the way a mouse does: nothing while it is disabled.
  bool Click(Vcl::TControl& control);
  // Paints every plugin handed over with AddPlugin through its IVxOpenGLPlugin face.
  void PaintScene(VxPluginCore::ViewType kind);
  void PaintHUD(VxPluginCore::ViewType kind);
  void SetupCamera(VxPluginCore::ViewType kind);
  VxPluginControls::TVxOpenGL& View() { return view_; }

  // ---- The simulation's objects ------------------------------------------------------------
  TCar& AddCar(std::uint64_t id);
  TSceneObject& AddSceneObject(std::uint64_t id);
  TCar* FindCar(std::uint64_t id) const;
  const std::vector<THeld<TCar>>& Cars() const { return cars_; }
  // Destroys a vehicle: its destroy listeners are called, then the host lets go of it.
  void DestroyCar(TCar& car);
  // Counts the changes of the vehicles' driving-input handlers: each one set (or cleared), and
  // each one that goes with its vehicle. While it stands, the vehicles that have a handler are
  // the same ones.
  std::uint64_t DrivingInputsChanges() const { return drivingInputsChanges_; }
  // Withdraws the commands of every vehicle at once (TCar::SetCommands), without a visit to any:
  // for a front end that lets go of all its vehicles together, their cars still the host's.
  void WithdrawCommands() { ++commandsWithdrawn_; }

  // ---- Audits --------------------------------------------------------------------------------
  // Method references installed anywhere in the host.
  std::vector<TInstalledMethod> InstalledMethods() const;
  // The same walk, in the same order, with nothing copied: `visit(const TSlotText&, const
  // TMethod&)` for each, the texts and methods valid while the host is not changed.
  template <class Visit>
  void VisitInstalledMethods(Visit&& visit) const;
  // Host objects that someone other than the host still holds references to.
  struct TLiveReference {
    std::string Label;
    std::int32_t Foreign;
  };
  std::vector<TLiveReference> ForeignReferences() const;
  // The same walk, in the same order, with nothing copied: `visit(std::string_view label,
  // std::int32_t foreign)` for each.
  template <class Visit>
  void VisitForeignReferences(Visit&& visit) const;
  // Objects whose methods must no longer be called (a plugin object that has been freed).
  // Calls to them are refused and reported to the monitor as "CallToFreedObject".
  // An object built later at the address of a poisoned one is a new object: handing it over or
  // subscribing it lifts the poison.
  void Poison(const TObject* object);
  void Unpoison(const TObject* object);
  bool IsPoisoned(const TMethod& method) const;
  bool IsPoisoned(const TObject* object) const;
  // Calls `method` as a handler of signature Sig unless it is empty or poisoned.
  template <class Sig, class... A>
  bool Deliver(std::string_view event, const TMethod& method, A&&... args);

  // Registry of live host objects, kept by THostObject, in the order they were made. Each object
  // knows its place, so that leaving takes constant time (amortised) and tearing down n
  // objects time linear in n.
  void Register(THostObject* object);
  void Unregister(THostObject* object);

 private:
  void Paint(VxPluginCore::ViewType kind, int pass);
  void RaiseKeyEvent(VxPluginCore::THostEvent event, std::uint16_t& key, TShiftState shift);

  IHostMonitor* monitor_ = nullptr;
  // Null where an object has gone; compacted once those are more than half.
  std::vector<THostObject*> objects_;
  std::size_t vacant_ = 0;
  bool closing_ = false;  // the host's own objects going with it
  std::vector<const TObject*> poisoned_;
  THeld<TServices> services_;
  THeld<TMainForm> mainForm_;
  THeld<TLogServer> logServer_;
  std::vector<THeld<TLogServer>> formerLogServers_;
  std::vector<THeld<TCar>> cars_;
  std::vector<THeld<TSceneObject>> sceneObjects_;
  friend class TCar;
  std::uint64_t drivingInputsChanges_ = 0;
  std::uint32_t commandsWithdrawn_ = 0;
  VxPluginControls::TVxOpenGL view_;
  TRoundCopies<TServices::TSubscription> eventRounds_;
  TRoundCopies<TObject*> paintRounds_;
};

// ---- Inline templates ------------------------------------------------------------------------

template <class Visit>
void THost::VisitInstalledMethods(Visit&& visit) const {
  for (const auto& s : services_->Subscriptions())
    visit(TSlotText{"HostEvent ", s.Event, {}}, s.Handler);
  auto logHandlers = [&visit](const TLogServer& server) {
    for (const auto& s : server.Subscriptions())
      visit(TSlotText{server.Label(), -1, ".LogHandler"}, s.Handler);
  };
  for (const auto& server : formerLogServers_)
    logHandlers(*server);
  logHandlers(*logServer_);
  for (const THostObject* object : objects_) {
    // Vehicles the host has let go of but a plugin still holds count too.
    if (object == nullptr)
      continue;
    if (const TCar* car = object->AsCar()) {
      if (!car->DrivingInputsHandler().IsEmpty())
        visit(TSlotText{car->Label(), -1, ".OnCalculateDrivingInputs"},
              car->DrivingInputsHandler());
      for (const TMethod& m : car->DestroyListeners())
        visit(TSlotText{car->Label(), -1, ".OnDestroy"}, m);
    }
  }
}

template <class Visit>
void THost::VisitForeignReferences(Visit&& visit) const {
  for (const THostObject* object : objects_)
    if (object && object->ForeignRefs() != 0)
      visit(std::string_view(object->Label()), object->ForeignRefs());
}

template <class Sig, class... A>
bool THost::Deliver(std::string_view event, const TMethod& method, A&&... args) {
  if (method.IsEmpty())
    return false;
  if (IsPoisoned(method)) {
    if (IHostMonitor* monitor = DeliveryMonitor())
      monitor->OnDelivery("CallToFreedObject", {Arg(Widen(event))});
    return false;
  }
  const cli::TPluginCall call(event);
  method.Invoke<Sig>(std::forward<A>(args)...);
  return true;
}

}  // namespace quarnel::hostmodel

#include "validator/Model.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <deque>
#include <utility>

#include "recording/CallText.h"
#include "recording/RecordingHost.h"
#include "sdk/Gl.h"
#include "sdk/Vxgltext.h"

namespace quarnel::validator {

using quarnel::hostmodel::TCallFailure;
using VxPluginCore::TOperationId;
using VxPluginCore::UnicodeString;

namespace {

constexpr std::u16string_view kTabName = u"SDKPluginSample";
constexpr std::u16string_view kTabCaption = u"SDK Plug-in";
constexpr std::u16string_view kGroupName = u"Quarnel";
constexpr std::u16string_view kGroupCaption = u"Vehicle Control";
constexpr std::u16string_view kLine1 = u"\u2191:accelerate,\u2193:decelerate";
constexpr std::u16string_view kLine2 =
    u"\u2190/\u2192:slowly changing lanes to left/right,Q/W:quickly changing lanes to left/right";
constexpr std::u16string_view kLine3 =
    u"A/G:quickly shift to left/right,S/F:slowly shift to left/right,D\uFF1Areset";
constexpr std::u16string_view kFontName = u"MSP\u30B4\u30B7\u30C3\u30AF";
constexpr std::int32_t kFontSize = 24;

constexpr std::string_view kServices = "services";
constexpr std::string_view kMainForm = "mainform";
constexpr std::string_view kLogServer = "logserver";
constexpr std::string_view kTab = "tab(SDKPluginSample)";
constexpr std::string_view kGroup = "group(Quarnel)";
constexpr std::string_view kButton = "control(buttonQuarnel)";

std::string_view CarLabel(const TCarModel& car) {
  return quarnel::validator::CarLabel(car.Id);
}

// Labels by id, each written once: ids count up from a base, so a list by offset holds nearly
// all of them (a deque: a label stays where it is while more are added).
class TLabels {
 public:
  TLabels(std::string_view kind, std::uint64_t base) : kind_(kind), base_(base) {}
  std::string_view operator()(std::uint64_t id) {
    if (id >= base_ && id - base_ < kListed) {
      const std::size_t at = static_cast<std::size_t>(id - base_);
      while (listed_.size() <= at)
        listed_.push_back(Make(base_ + listed_.size()));
      return listed_[at];
    }
    for (const auto& [other, label] : others_)
      if (other == id)
        return label;
    others_.emplace_back(id, Make(id));
    return others_.back().second;
  }

 private:
  static constexpr std::uint64_t kListed = 1u << 16;
  std::string Make(std::uint64_t id) const {
    std::string label(kind_);
    label += '(';
    label += std::to_string(id);
    label += ')';
    return label;
  }
  std::string_view kind_;
  std::uint64_t base_;
  std::deque<std::string> listed_;
  std::deque<std::pair<std::uint64_t, std::string>> others_;
};

// Thrown inside the model where the host throws: the rest of the event is not run.
struct TModelThrow {};

// How the overlay goes on after the host yields no main form or no view control for a line:
// drop the line at once, or finish asking for both sizes first and then drop it.
enum class TPolicy : std::uint8_t { SkipAtOnce, AskBothFirst };

class TStep {
 public:
  // Writes the prediction into `prediction`, starting from `before`.
  TStep(const TState& before, const TEvent& event, TPolicy policy, TPrediction& prediction)
      : p(prediction),
        s(p.After),
        event_(&event),
        failures_(event.Failures),
        callBacks_(&event.CallBacks),
        policy_(policy) {
    p.After = before;
    p.Calls.clear();
    p.Throws = false;
    p.Injected.clear();
    p.Inputs.reset();
    p.Keeps = 0;
    p.CallBacks = {};
    if (failures_.size() > counts_.size())
      moreCounts_.resize(failures_.size());
  }

  TPrediction& p;
  TState& s;
  // The event being run: the host's, or one it delivers from inside a call.
  const TEvent& E() const { return *event_; }
  // Runs the event a call-back delivers (set by the model's runner).
  void (*RunNested)(TStep&) = nullptr;

  TCallFailure Call(TOperationId operation, std::string_view target, TExpectedArgs args = {}) {
    TCallFailure failure = TCallFailure::None;
    if (!failures_.empty()) {
      // Calls are counted per operation only where the event plans failures, and only those of
      // the operations it fails matter.
      std::size_t first = 0;
      while (first < failures_.size() && Failing(first) != operation)
        ++first;
      if (first < failures_.size()) {
        const int index = Count(first)++;
        for (const TPlannedFailure& f : failures_) {
          const TOperationFailure& operationFailure = OperationFailures()[f.OperationFailure];
          if (operationFailure.Operation == operation && f.Skip == index) {
            failure = operationFailure.Failure;
            p.Injected.push_back(f.OperationFailure);
            break;
          }
        }
      }
    }
    p.Calls.push_back({operation, target, args});
    CallBackAt(calls_++);
    // An interface query that throws refuses, as the host's objects do.
    if (failure == TCallFailure::Throw && operation == VxPluginCore::IInterface::Op::QueryInterface)
      return TCallFailure::Empty;
    if (failure == TCallFailure::Throw)
      throw TModelThrow{};
    return failure;
  }
  bool Yields(TOperationId operation, std::string_view target, TExpectedArgs args = {}) {
    return Call(operation, target, args) != TCallFailure::Empty;
  }
  TPolicy Policy() const { return policy_; }

 private:
  TOperationId Failing(std::size_t failure) const {
    return OperationFailures()[failures_[failure].OperationFailure].Operation;
  }
  // The calls so far of the operation failure `failure` fails (kept at the first failure of
  // that operation).
  int& Count(std::size_t failure) {
    return failure < counts_.size() ? counts_[failure] : moreCounts_[failure];
  }

  // The host's call-backs from inside call `call` of the event: each runs as an event of its
  // own, an error it raises caught by the host.
  void CallBackAt(int call) {
    for (const TCallBack& c : *callBacks_)
      if (c.At == call) {
        const TEvent nested = EventOf(c);
        const TEvent* outer = std::exchange(event_, &nested);
        ++p.CallBacks[static_cast<std::size_t>(c.Kind)];
        try {
          RunNested(*this);
        } catch (const TModelThrow&) {
        }
        event_ = outer;
      }
  }

  const TEvent* event_;
  const std::vector<TPlannedFailure>& failures_;
  // The host event's call-backs: a nested event's own are not delivered.
  const std::vector<TCallBack>* callBacks_;
  int calls_ = 0;
  TPolicy policy_;
  std::array<int, 4> counts_{};
  std::vector<int> moreCounts_;  // an event that plans more failures than counts_ holds
};

// The ids of the bindings (or objects) a pass walks, for passes nested in one another's calls (a
// call-back from inside a withdrawal starts a pass of its own): each pass's ids lie above those
// of the passes it is nested in, and go when it ends.
class TPassIds {
 public:
  TPassIds() : base_(Ids().size()) {}
  ~TPassIds() { Ids().resize(base_); }
  TPassIds(const TPassIds&) = delete;
  TPassIds& operator=(const TPassIds&) = delete;

  void push_back(int id) { Ids().push_back(id); }
  std::size_t size() const { return Ids().size() - base_; }
  // Read afresh each time: a nested pass may have moved the storage.
  int operator[](std::size_t i) const { return Ids()[base_ + i]; }

 private:
  static std::vector<int>& Ids() {
    static std::vector<int> ids;
    return ids;
  }
  std::size_t base_;
};

// The first error of a withdrawal sequence: every step is made, the first error passes on.
struct TFirst {
  bool Error = false;
  template <class F>
  bool Try(F&& step) {
    try {
      step();
      return true;
    } catch (const TModelThrow&) {
      Error = true;
      return false;
    }
  }
  void Rethrow() const {
    if (Error)
      throw TModelThrow{};
  }
};

using TWhat = TBindingModel::TWhat;

constexpr std::pair<std::uint8_t, TRole> kHostEvents[] = {
    {31, TRole::OnKeyUp}, {32, TRole::OnKeyDown}, {208, TRole::AbleMenus}};

TObjectModel& Object(TStep& t, int object) {
  return t.s.Objects[static_cast<std::size_t>(object)];
}

void Keep(TStep& t, int object) {
  if (std::find(t.s.Kept.begin(), t.s.Kept.end(), object) == t.s.Kept.end()) {
    t.s.Kept.push_back(object);
    ++t.p.Keeps;
  }
}

void Free(TStep& t, int object) {
  std::erase(t.s.Kept, object);
  Object(t, object).Alive = false;
}

void FreeForm(TStep& t, int form) {
  t.s.Forms[static_cast<std::size_t>(form)].Alive = false;
}

// ---- Host-side effects of the calls, made once a call has returned ------------------------------

void HostUnsubscribe(TStep& t, std::uint8_t event, TRole role, int object) {
  std::erase(t.s.Subscriptions, THostSubscription{event, role, object});
}

void HostRemoveControl(TStep& t, int group, int form) {
  std::erase(t.s.Groups[static_cast<std::size_t>(group)].Buttons, form);
}

void HostRemoveLogHandler(TStep& t, int object) {
  std::erase_if(t.s.LogSubscriptions,
                [&](const TLogSubscription& l) { return l.Object == object; });
}

void HostStopLogging(TStep& t, int object) {
  for (TLogSubscription& l : t.s.LogSubscriptions)
    if (l.Object == object)
      l.Logging = false;
}

TCarModel& Car(TStep& t, int car) {
  return t.s.Cars[static_cast<std::size_t>(car)];
}

// ---- Bindings -----------------------------------------------------------------------------------

bool InStartUpSet(TWhat what) {
  return what <= TWhat::Group;
}

// The place in its set's order: a vehicle's handler and listener share one.
int PlaceOf(TWhat what) {
  return what == TWhat::DestroyListener ? static_cast<int>(TWhat::DrivingInputs)
                                        : static_cast<int>(what);
}

std::vector<TBindingModel>& SetOf(TStep& t, int object, bool startUp) {
  TObjectModel& o = Object(t, object);
  return startUp ? o.StartUpBindings : o.ControlBindings;
}

void Bind(TStep& t, int object, TBindingModel b) {
  b.Id = Object(t, object).NextBinding++;
  auto& set = SetOf(t, object, InStartUpSet(b.What));
  auto at = std::find_if(set.begin(), set.end(),
                         [&](const TBindingModel& x) { return PlaceOf(x.What) > PlaceOf(b.What); });
  set.insert(at, b);
}

bool Bound(const TObjectModel& o) {
  return !o.StartUpBindings.empty() || !o.ControlBindings.empty();
}

TBindingModel* Find(TStep& t, int object, bool startUp, int id) {
  auto& set = SetOf(t, object, startUp);
  auto at =
      std::find_if(set.begin(), set.end(), [&](const TBindingModel& b) { return b.Id == id; });
  return at == set.end() ? nullptr : &*at;
}

// A binding dropped with no call; a button's takes its form along once taken from the package.
void Drop(TStep& t, int object, bool startUp, int id) {
  auto& set = SetOf(t, object, startUp);
  for (auto at = set.begin(); at != set.end(); ++at)
    if (at->Id == id) {
      if (at->What == TWhat::Button && t.s.PackageForm != at->Form)
        FreeForm(t, at->Form);
      set.erase(at);
      return;
    }
}

void DropOnGroup(TStep& t, int object, int group) {
  std::vector<int> ids;
  for (const TBindingModel& b : Object(t, object).StartUpBindings)
    if ((b.What == TWhat::Button || b.What == TWhat::Group) && b.Group == group)
      ids.push_back(b.Id);
  for (int id : ids)
    Drop(t, object, true, id);
}

void DropOnCar(TStep& t, int object, int car) {
  std::erase_if(Object(t, object).ControlBindings, [&](const TBindingModel& b) {
    return (b.What == TWhat::DrivingInputs || b.What == TWhat::DestroyListener) && b.Car == car;
  });
}

// The bindings that need what a field of the plugin lets go of take references of their own.
template <class Pick>
void Hold(TStep& t, int object, Pick&& pick) {
  for (bool startUp : {true, false})
    for (TBindingModel& b : SetOf(t, object, startUp))
      if (pick(b))
        b.Holds = true;
}
bool OnVehicle(const TBindingModel& b, int car) {
  return (b.What == TWhat::DrivingInputs || b.What == TWhat::DestroyListener) && b.Car == car;
}
bool OnLogServer(const TBindingModel& b) {
  return b.What == TWhat::Logging || b.What == TWhat::LogHandler;
}
bool OnGroupOrTab(const TBindingModel& b) {
  return b.What == TWhat::Button || b.What == TWhat::Group;
}

TRole RoleOfEvent(std::uint8_t event) {
  for (const auto& [e, role] : kHostEvents)
    if (e == event)
      return role;
  return TRole::Empty;
}

void RemoveLogHandlerCall(TStep& t, int object) {
  t.Call(VxPluginCore::IVxLogServer::Op::RemoveLogHandler, kLogServer,
         {TRoleArg{TRole::OnLog, object}});
  HostRemoveLogHandler(t, object);
}

void RemoveGroupCall(TStep& t, int group) {
  t.Call(VxPluginCore::IVxRibbonTab::Op::RemoveGroup, kTab,
         {TLabelArg{group >= 0 ? kGroup : std::string_view("nil")}});
  if (group >= 0)
    t.s.Groups[static_cast<std::size_t>(group)].InTab = false;
}

// The withdrawal call of a binding, and what it changes once it has returned.
void Withdraw(TStep& t, int object, const TBindingModel& b) {
  switch (b.What) {
    case TWhat::HandOver:
      t.Call(VxPluginCore::IVxApplicationServices::Op::RemovePlugin, kServices,
             {TLabelArg{"plugin"}});
      std::erase(t.s.Handed, object);
      break;
    case TWhat::HostEvent:
      t.Call(VxPluginCore::IVxApplicationServices::Op::UnregisterEventHandler, kServices,
             {std::int64_t{b.Event}, TRoleArg{RoleOfEvent(b.Event), object}});
      HostUnsubscribe(t, b.Event, RoleOfEvent(b.Event), object);
      break;
    case TWhat::Button:
      if (t.s.PackageForm == b.Form)
        t.s.PackageForm = -1;  // the binding keeps the form until the button is out
      t.Call(VxPluginCore::IVxRibbonGroup::Op::RemoveControl, kGroup, {TLabelArg{kButton}});
      HostRemoveControl(t, b.Group, b.Form);
      FreeForm(t, b.Form);
      break;
    case TWhat::Group:
      RemoveGroupCall(t, b.Group);
      DropOnGroup(t, object, b.Group);  // removing the group took its button along
      break;
    case TWhat::DrivingInputs:
      t.Call(VxPluginCore::IVxCarInstance::Op::SetOnCalculateDrivingInputs, CarLabel(Car(t, b.Car)),
             {TRoleArg{TRole::Empty}});
      Car(t, b.Car).Handler = -1;
      break;
    case TWhat::DestroyListener:
      t.Call(VxPluginCore::IVxCarInstance::Op::RemoveOnDestroy, CarLabel(Car(t, b.Car)),
             {TRoleArg{TRole::onDestroy, object}});
      std::erase(Car(t, b.Car).Listeners, object);
      break;
    case TWhat::Logging:
      t.Call(VxPluginCore::IVxLogServer::Op::StopLogging, kLogServer,
             {TRoleArgs{TRoleArg{TRole::OnLog, object}}});
      HostStopLogging(t, object);
      break;
    case TWhat::LogHandler:
      RemoveLogHandlerCall(t, object);
      break;
  }
}

// Releases one binding: set once more when its call threw, gone when it returned.
bool Release(TStep& t, int object, bool startUp, int id, TFirst& error) {
  TBindingModel* b = Find(t, object, startUp, id);
  if (!b || b->Releasing)
    return true;
  b->Releasing = true;
  const TBindingModel copy = *b;
  const bool done = error.Try([&] { Withdraw(t, object, copy); });
  if (TBindingModel* now = Find(t, object, startUp, id)) {
    if (done)
      Drop(t, object, startUp, id);
    else
      now->Releasing = false;
  }
  return done;
}

// Releases, in order, the bindings of a set that `pick` chooses and that are set as it begins.
template <class Pick>
bool ReleaseSet(TStep& t, int object, bool startUp, TFirst& error, Pick&& pick,
                bool stopAtError = false) {
  TPassIds pass;
  for (const TBindingModel& b : SetOf(t, object, startUp))
    if (pick(b))
      pass.push_back(b.Id);
  bool done = true;
  for (std::size_t i = 0, n = pass.size(); i < n; ++i) {
    done = Release(t, object, startUp, pass[i], error) && done;
    if (!done && stopAtError)
      break;
  }
  return done;
}

auto Is(TWhat what) {
  return [what](const TBindingModel& b) { return b.What == what; };
}
bool Any(const TBindingModel&) {
  return true;
}

void FreeRibbons(TStep& t, int object) {
  TFirst error;
  ReleaseSet(t, object, true, error, Is(TWhat::Button));
  if (Object(t, object).TabHeld && Object(t, object).Group < 0)
    error.Try([&] { RemoveGroupCall(t, -1); });  // no group came back
  ReleaseSet(t, object, true, error, Is(TWhat::Group));
  Hold(t, object, OnGroupOrTab);
  Object(t, object).TabHeld = false;
  Object(t, object).Group = -1;
  error.Rethrow();
}

// OnLog is withdrawn from the server asked for afresh (also when never added there) and from the
// one it was added to: the host has one log server.
void ReleaseLogHandlers(TStep& t, int object, TFirst& error) {
  bool fresh = false;
  if (Object(t, object).Services)
    error.Try([&] {
      fresh = t.Yields(VxPluginCore::IVxApplicationServices::Op::GetLogServer, kServices);
    });
  if (Object(t, object).LogServerHeld)
    Hold(t, object, OnLogServer);
  Object(t, object).LogServerHeld = fresh;
  const auto& set = Object(t, object).ControlBindings;
  if (fresh && std::none_of(set.begin(), set.end(), Is(TWhat::LogHandler)))
    error.Try([&] { RemoveLogHandlerCall(t, object); });
  ReleaseSet(t, object, false, error, Is(TWhat::LogHandler));
}

void StopControl(TStep& t, int object) {
  TFirst error;
  if (const int car = Object(t, object).Current; car >= 0)
    Hold(t, object, [car](const TBindingModel& b) { return OnVehicle(b, car); });
  Object(t, object).Current = -1;
  Object(t, object).OnLogMethods = false;
  ReleaseSet(t, object, false, error, [](const TBindingModel& b) {
    return b.What == TWhat::DrivingInputs || b.What == TWhat::DestroyListener;
  });
  ReleaseSet(t, object, false, error, Is(TWhat::Logging));
  ReleaseLogHandlers(t, object, error);
  error.Rethrow();
}

// The first time, the tear-down (or the undo of a failed start-up); afterwards every release
// tries again what is still bound. The fields let go of everything.
void TearDown(TStep& t, int object, TFirst& error) {
  TObjectModel& o = Object(t, object);
  if (o.TornDown) {
    ReleaseSet(t, object, true, error, Any);
    ReleaseSet(t, object, false, error, Any);
    return;
  }
  o.TornDown = true;
  o.Keys.clear();
  if (o.StartedUp) {
    ReleaseSet(t, object, true, error, Is(TWhat::HostEvent));
    error.Try([&] { FreeRibbons(t, object); });
    error.Try([&] { StopControl(t, object); });
  } else {
    ReleaseSet(t, object, true, error, Any);
    ReleaseSet(t, object, false, error, Any);
  }
  Hold(t, object, Any);
  TObjectModel& after = Object(t, object);
  after.Services = false;
  after.LogServerHeld = false;
  after.TabHeld = false;
  after.Group = -1;
  after.Current = -1;
}

void FreeOrKeep(TStep& t, int object) {
  if (Bound(Object(t, object)))
    Keep(t, object);
  else
    Free(t, object);
}

// ---- Start-up, entry points -------------------------------------------------------------------

void CreateRibbons(TStep& t, int object) {
  TState& s = t.s;
  bool ribbon = false;
  if (Object(t, object).Services) {
    if (t.Yields(VxPluginCore::IVxApplicationServices::Op::GetMainForm, kServices))
      ribbon = t.Yields(VxPluginCore::IVxMainForm::Op::GetRibbon, kMainForm);
    // A call with a braced list of arguments is a statement of its own, not the right-hand side
    // of an &&: built by clang 14 (the fuzz build), such a list was destroyed as a variant of no
    // valid alternative when the left-hand side was false (UBSan: unreachable code reached).
    if (t.Yields(VxPluginCore::IVxApplicationServices::Op::GetMainForm, kServices)) {
      const bool found =
          t.Yields(VxPluginCore::IVxMainForm::Op::FindRibbonTab, kMainForm, {kTabName});
      if (found && s.TabExists)
        Object(t, object).TabHeld = true;
    }
    bool added = false;
    if (ribbon && !Object(t, object).TabHeld)
      added =
          t.Yields(VxPluginCore::IVxRibbon::Op::AddTab, "ribbon", {kTabName, std::int64_t{10000}});
    if (added) {
      s.TabExists = true;
      Object(t, object).TabHeld = true;
      t.Call(VxPluginCore::IVxRibbonTab::Op::SetCaption, kTab, {kTabCaption});
    }
  }
  bool grouped = false;
  if (Object(t, object).TabHeld)
    grouped =
        t.Yields(VxPluginCore::IVxRibbonTab::Op::AddGroup, kTab, {kGroupName, std::int64_t{3}});
  if (grouped) {
    s.Groups.push_back({.InTab = true, .Buttons = {}});
    Object(t, object).Group = static_cast<int>(s.Groups.size()) - 1;
    Bind(t, object, {.What = TWhat::Group, .Group = Object(t, object).Group});
    t.Call(VxPluginCore::IVxRibbonGroup::Op::SetCaption, kGroup, {kGroupCaption});
  }
  if (s.PackageForm < 0) {
    s.Forms.push_back({.Alive = true, .Caption = kStartCaption, .Enabled = true, .ClickOwner = -1});
    s.PackageForm = static_cast<int>(s.Forms.size()) - 1;
  }
  s.Forms[static_cast<std::size_t>(s.PackageForm)].ClickOwner = object;
  if (const int group = Object(t, object).Group; group >= 0) {
    t.Call(VxPluginCore::IVxRibbonGroup::Op::SetWidth, kGroup, {std::int64_t{169}});
    t.Call(VxPluginCore::IVxRibbonGroup::Op::AddControl, kGroup, {TLabelArg{kButton}});
    s.Groups[static_cast<std::size_t>(group)].Buttons.push_back(s.PackageForm);
    Bind(t, object, {.What = TWhat::Button, .Group = group, .Form = s.PackageForm});
  }
}

void StartUp(TStep& t, int object) {
  bool services = false;
  if (t.s.HostServices)  // a statement of its own: see CreateRibbons
    services = t.Yields(VxPluginCore::IInterface::Op::QueryInterface, kServices,
                        {TLabelArg{"IVxApplicationServices"}});
  Object(t, object).Services = services;
  CreateRibbons(t, object);
  if (Object(t, object).Services)
    for (std::size_t i = 0; i < std::size(kHostEvents); ++i) {
      const std::uint8_t event = kHostEvents[i].first;
      const TRole role = kHostEvents[i].second;
      t.Call(VxPluginCore::IVxApplicationServices::Op::RegisterEventHandler, kServices,
             {std::int64_t{event}, TRoleArg{role, object}});
      const THostSubscription sub{event, role, object};
      if (std::find(t.s.Subscriptions.begin(), t.s.Subscriptions.end(), sub) ==
          t.s.Subscriptions.end())
        t.s.Subscriptions.push_back(sub);
      Bind(t, object, {.What = TWhat::HostEvent, .Event = event});
    }
  Object(t, object).StartedUp = true;
}

void Load(TStep& t) {
  TState& s = t.s;
  if (s.Loaded < 0) {
    s.Objects.push_back({});
    const int object = static_cast<int>(s.Objects.size()) - 1;
    try {
      StartUp(t, object);
    } catch (const TModelThrow&) {
      // The undo's own error is not the one the host gets: the start-up error passes on.
      TFirst undo;
      TearDown(t, object, undo);
      FreeOrKeep(t, object);
      throw;
    }
    s.Loaded = object;
  }
  if (Object(t, s.Loaded).Services) {
    const auto& set = Object(t, s.Loaded).StartUpBindings;
    if (std::none_of(set.begin(), set.end(), Is(TWhat::HandOver)))
      Bind(t, s.Loaded, {.What = TWhat::HandOver});
    t.Call(VxPluginCore::IVxApplicationServices::Op::AddPlugin, kServices, {TLabelArg{"plugin"}});
    if (std::find(s.Handed.begin(), s.Handed.end(), s.Loaded) == s.Handed.end())
      s.Handed.push_back(s.Loaded);
  }
}

void Unload(TStep& t) {
  TState& s = t.s;
  TFirst error;
  // First what an earlier UnloadPlugin could not withdraw, oldest first.
  TPassIds kept;
  for (int object : s.Kept)
    kept.push_back(object);
  for (std::size_t i = 0, n = kept.size(); i < n; ++i) {
    TearDown(t, kept[i], error);
    FreeOrKeep(t, kept[i]);
  }
  if (s.Loaded >= 0) {
    const int object = s.Loaded;
    ReleaseSet(t, object, true, error, Is(TWhat::HandOver));
    s.Loaded = -1;
    TearDown(t, object, error);
    FreeOrKeep(t, object);
  }
  error.Rethrow();
}

// ---- Control mode, tracking, driving ----------------------------------------------------------

void SetPackageCaption(TStep& t, const UnicodeString& caption) {
  if (t.s.PackageForm >= 0)
    t.s.Forms[static_cast<std::size_t>(t.s.PackageForm)].Caption = caption;
}

// A click from inside one of the start's calls ends the start there.
void StartControl(TStep& t, int object) {
  if (!Object(t, object).Services)
    return;
  const std::uint32_t turn = Object(t, object).Turns;
  const bool held = t.Yields(VxPluginCore::IVxApplicationServices::Op::GetLogServer, kServices);
  if (turn != Object(t, object).Turns)
    return;
  if (Object(t, object).LogServerHeld)
    Hold(t, object, OnLogServer);
  Object(t, object).LogServerHeld = held;
  if (!held)
    return;
  auto ended = [&] {
    if (turn == Object(t, object).Turns)
      return false;
    if (!Object(t, object).LogServerHeld)
      Hold(t, object, OnLogServer);
    return true;
  };
  t.Call(VxPluginCore::IVxLogServer::Op::AddLogHandler, kLogServer,
         {TRoleArg{TRole::OnLog, object}, std::int64_t{0x02}, 1000.0});
  auto at = std::find_if(t.s.LogSubscriptions.begin(), t.s.LogSubscriptions.end(),
                         [&](const TLogSubscription& l) { return l.Object == object; });
  if (at == t.s.LogSubscriptions.end())
    t.s.LogSubscriptions.push_back({object, false});
  Bind(t, object, {.What = TWhat::LogHandler});
  if (ended())
    return;
  Object(t, object).OnLogMethods = true;
  try {
    t.Call(VxPluginCore::IVxLogServer::Op::StartLogging, kLogServer,
           {TRoleArgs{TRoleArg{TRole::OnLog, object}}});
  } catch (const TModelThrow&) {
    if (turn == Object(t, object).Turns)
      Object(t, object).OnLogMethods = false;
    throw;
  }
  for (TLogSubscription& l : t.s.LogSubscriptions)
    if (l.Object == object)
      l.Logging = true;
  Bind(t, object, {.What = TWhat::Logging});
  ended();
}

void MenuClick(TStep& t, int object) {
  TObjectModel& o = Object(t, object);
  if (o.TornDown)
    return;
  o.DoControl = !o.DoControl;
  ++o.Turns;
  if (o.DoControl) {
    SetPackageCaption(t, kStopCaption);
    StartControl(t, object);
  } else {
    TFirst error;
    error.Try([&] { StopControl(t, object); });
    SetPackageCaption(t, kStartCaption);
    error.Rethrow();
  }
}

void Click(TStep& t) {
  const int form = ClickedForm(t.s);
  if (form < 0 || !t.s.Forms[static_cast<std::size_t>(form)].Enabled)
    return;  // nothing to click, or greyed out
  const int owner = t.s.Forms[static_cast<std::size_t>(form)].ClickOwner;
  if (owner >= 0 && Object(t, owner).Alive)
    MenuClick(t, owner);
}

bool LetGoOf(TStep& t, int object, int car, TFirst& error, bool stopAtError) {
  return ReleaseSet(
      t, object, false, error, [car](const TBindingModel& b) { return OnVehicle(b, car); },
      stopAtError);
}

void TakeCar(TStep& t, int object, int car) {
  const std::uint32_t turn = Object(t, object).Turns;
  auto stillTaken = [&] {
    return Object(t, object).Current == car && Object(t, object).Turns == turn;
  };
  Object(t, object).Current = car;
  t.Call(VxPluginCore::IVxCarInstance::Op::SetOnCalculateDrivingInputs, CarLabel(Car(t, car)),
         {TRoleArg{TRole::OnCalculateDrivingInputs, object}});
  Car(t, car).Handler = object;
  Bind(t, object, {.What = TWhat::DrivingInputs, .Car = car});
  if (stillTaken()) {
    t.Call(VxPluginCore::IVxCarInstance::Op::AddOnDestroy, CarLabel(Car(t, car)),
           {TRoleArg{TRole::onDestroy, object}});
    auto& listeners = Car(t, car).Listeners;
    if (std::find(listeners.begin(), listeners.end(), object) == listeners.end())
      listeners.push_back(object);
    Bind(t, object, {.What = TWhat::DestroyListener, .Car = car});
    if (stillTaken())
      return;
  }
  Hold(t, object, [car](const TBindingModel& b) { return OnVehicle(b, car); });
  TFirst error;
  LetGoOf(t, object, car, error, false);
  error.Rethrow();
}

// After a let-go of `current` that did not finish: the vehicle stays the current one, its
// bindings no longer holding, unless something else took over (or control turned) meanwhile.
void KeepAfterFailedLetGo(TStep& t, int object, int current, std::uint32_t turn) {
  const auto& set = Object(t, object).ControlBindings;
  if (Object(t, object).Current < 0 && Object(t, object).Turns == turn &&
      std::any_of(set.begin(), set.end(),
                  [current](const TBindingModel& b) { return OnVehicle(b, current); })) {
    Object(t, object).Current = current;
    for (TBindingModel& b : Object(t, object).ControlBindings)
      if (OnVehicle(b, current))
        b.Holds = false;
  }
}

// The vehicle `current` let go of for the one reported, when that is another; whether the
// plugin goes on to take the reported one.
bool LeaveForReported(TStep& t, int object, int current, int reported, std::uint32_t turn) {
  t.Call(VxPluginCore::IVxCarInstance::Op::GetInstanceId, CarLabel(Car(t, current)));
  t.Call(VxPluginCore::IVxCarInstance::Op::GetInstanceId, CarLabel(Car(t, reported)));
  if (Car(t, current).Id == Car(t, reported).Id)
    return false;
  if (Object(t, object).Current != current || Object(t, object).Turns != turn)
    return false;
  Hold(t, object, [current](const TBindingModel& b) { return OnVehicle(b, current); });
  Object(t, object).Current = -1;
  TFirst error;
  if (!LetGoOf(t, object, current, error, true)) {
    KeepAfterFailedLetGo(t, object, current, turn);
    error.Rethrow();
  }
  return Object(t, object).Current < 0 && Object(t, object).Turns == turn;
}

void OnLog(TStep& t, int object, int reported) {
  TObjectModel& o = Object(t, object);
  if (o.TornDown || !o.DoControl)
    return;
  const int current = o.Current;
  const std::uint32_t turn = o.Turns;
  if (current >= 0 && !LeaveForReported(t, object, current, reported, turn))
    return;
  TakeCar(t, object, reported);
}

// A log entry reaching `object`'s OnLog.
void OnLogEntry(TStep& t, int object) {
  const TEvent& e = t.E();
  if (Object(t, object).TornDown || !Object(t, object).DoControl)
    return;
  if (e.Subject == TSubject::Empty)
    return;
  if (e.Subject == TSubject::SceneObject) {
    t.Call(VxPluginCore::IInterface::Op::QueryInterface,
           SceneObjectLabel(500 + std::uint64_t{e.Index}), {TLabelArg{"IVxCarInstance"}});
    return;
  }
  const int reported = static_cast<int>(e.Index);
  const std::uint32_t turn = Object(t, object).Turns;
  if (!t.Yields(VxPluginCore::IInterface::Op::QueryInterface, CarLabel(Car(t, reported)),
                {TLabelArg{"IVxCarInstance"}}) ||
      turn != Object(t, object).Turns)
    return;
  OnLog(t, object, reported);
}

void Log(TStep& t) {
  TState& s = t.s;
  const TEvent& e = t.E();
  // The host delivers kind 1 only (the plugin's handlers are subscribed for it), to every handler
  // logging, in the order subscribed.
  if (e.LogKind != 1)
    return;
  if (e.Subject == TSubject::Car && (e.Index >= s.Cars.size() || !s.Cars[e.Index].Alive))
    return;
  if (e.Subject == TSubject::SceneObject && e.Index >= s.SceneObjects)
    return;
  // The handlers subscribed when the entry is handed out, each if it still logs when its turn
  // comes.
  TPassIds subscribed;
  for (const TLogSubscription& l : s.LogSubscriptions)
    subscribed.push_back(l.Object);
  for (std::size_t i = 0, n = subscribed.size(); i < n; ++i) {
    const int object = subscribed[i];
    auto now = std::find_if(t.s.LogSubscriptions.begin(), t.s.LogSubscriptions.end(),
                            [&](const TLogSubscription& x) { return x.Object == object; });
    if (now == t.s.LogSubscriptions.end() || !now->Logging)
      continue;
    if (Object(t, object).Alive)
      OnLogEntry(t, object);
  }
}

// The vehicles `o`'s driving-input and destroy bindings are on, each once.
std::vector<int> BoundCars(const TObjectModel& o) {
  std::vector<int> cars;
  for (const TBindingModel& b : o.ControlBindings)
    if ((b.What == TWhat::DrivingInputs || b.What == TWhat::DestroyListener) &&
        std::find(cars.begin(), cars.end(), b.Car) == cars.end())
      cars.push_back(b.Car);
  return cars;
}

// `object`'s destroy listener, told that vehicle `car` goes.
void OnDestroyListener(TStep& t, int object, int car) {
  TObjectModel& o = Object(t, object);
  if (!o.Alive || o.TornDown)
    return;
  const std::vector<int> cars = BoundCars(o);
  if (cars.size() <= 1) {
    if (!cars.empty())
      DropOnCar(t, object, cars.front());
    if (cars.empty() || o.Current == cars.front())
      Object(t, object).Current = -1;
    return;
  }
  if (!t.Yields(VxPluginCore::IInterface::Op::QueryInterface, CarLabel(Car(t, car)),
                {TLabelArg{"IVxCarInstance"}}))
    return;
  DropOnCar(t, object, car);
  if (Object(t, object).Current == car)
    Object(t, object).Current = -1;
}

void Destroy(TStep& t) {
  TState& s = t.s;
  if (t.E().Index >= s.Cars.size() || !s.Cars[t.E().Index].Alive)
    return;
  const int car = static_cast<int>(t.E().Index);
  Car(t, car).Alive = false;
  Car(t, car).Handler = -1;
  const std::vector<int> listeners = std::exchange(Car(t, car).Listeners, {});
  // A listener drops what is bound on the vehicle going, and calls nothing, while only one
  // vehicle carries the object's bindings. Once a failed stop left bindings on another vehicle
  // too, it asks the one going for IVxCarInstance to tell them apart (or keeps everything, the
  // query refused). A torn-down object's does nothing.
  for (int object : listeners)
    OnDestroyListener(t, object, car);
}

void Drive(TStep& t) {
  TState& s = t.s;
  const TEvent& e = t.E();
  if (e.Index >= s.Cars.size() || !s.Cars[e.Index].Alive || s.Cars[e.Index].Handler < 0)
    return;
  const int object = s.Cars[e.Index].Handler;
  TInputs in{e.Inputs[0], e.Inputs[1], e.Inputs[2], e.Inputs[3]};
  if (!Object(t, object).Alive)
    return;
  // A torn-down object holds no key; held keys drive a vehicle only while control is on.
  if (Object(t, object).TornDown || Object(t, object).Keys.empty() ||
      !Object(t, object).DoControl) {
    t.p.Inputs = in;
    return;
  }
  bool up = false, down = false;
  auto target = [&] {
    const int current = Object(t, object).Current;
    return current >= 0 ? CarLabel(Car(t, current)) : std::string_view();
  };
  auto lane = [&](std::int64_t toLeft, double distance, std::int64_t quick) {
    if (Object(t, object).Current >= 0)
      t.Call(VxPluginCore::IVxCarInstance::Op::ChangeLane, target(), {toLeft, distance, quick});
  };
  auto shift = [&](float low, float high) {
    if (Object(t, object).Current >= 0)
      t.Call(VxPluginCore::IVxCarInstance::Op::SetLateralShift, target(), {low, high});
  };
  // The live list, its size read afresh: a call-back from inside a command may change it.
  for (std::size_t i = 0; i < Object(t, object).Keys.size(); ++i) {
    switch (Object(t, object).Keys[i]) {
      case 37:
        lane(1, 80.0, 0);
        break;
      case 38:
        up = true;
        break;
      case 39:
        lane(0, 80.0, 0);
        break;
      case 40:
        down = true;
        break;
      case 65:
        shift(-2.0f, -1.2f);
        break;
      case 68:
        shift(0.0f, 0.0f);
        break;
      case 70:
        shift(0.5f, 1.2f);
        break;
      case 71:
        shift(1.2f, 2.0f);
        break;
      case 81:
        lane(1, 50.0, 1);
        break;
      case 83:
        shift(-1.2f, -0.5f);
        break;
      case 87:
        lane(0, 50.0, 1);
        break;
      default:
        break;
    }
  }
  if (up) {
    in[0] = 1.0f;
    if (!down)
      in[1] = 0.0f;
  }
  if (down) {
    in[1] = 1.0f;
    if (!up)
      in[0] = 0.0f;
  }
  t.p.Inputs = in;
}

// Calls `handle` with each object subscribed to a host event, in the order the host calls them.
// The handlers of keys and AbleMenus make no host call and change no subscription: the
// subscriptions are walked in place.
template <class Handle>
void ForEachSubscriber(const TState& s, std::uint8_t event, Handle&& handle) {
  for (const THostSubscription& sub : s.Subscriptions)
    if (sub.Event == event)
      handle(sub.Object);
}

// ---- Overlay ------------------------------------------------------------------------------------

void Line(TStep& t, std::u16string_view text, double factor) {
  const TState& s = t.s;
  std::int32_t w = 0, h = 0;
  bool haveW = false, haveH = false;
  if (t.Yields(VxPluginCore::IVxApplicationServices::Op::GetMainForm, kServices) &&
      t.Yields(VxPluginCore::IVxMainForm::Op::GetViewControl, kMainForm)) {
    haveW = true;
    w = s.ViewWidth;
  }
  if (!haveW && t.Policy() == TPolicy::SkipAtOnce)
    return;
  if (t.Yields(VxPluginCore::IVxApplicationServices::Op::GetMainForm, kServices) &&
      t.Yields(VxPluginCore::IVxMainForm::Op::GetViewControl, kMainForm)) {
    haveH = true;
    h = s.ViewHeight;
  }
  if (!haveW || !haveH)
    return;  // the line needs both
  t.Call(Vxgltext::Op::VxTextResetSettings, "Vxgltext");
  t.Call(Vxgltext::Op::VxTextSetFontName, "Vxgltext", {kFontName});
  t.Call(Vxgltext::Op::VxTextSetFontSize, "Vxgltext", {std::int64_t{kFontSize}});
  t.Call(Vxgltext::Op::VxTextSetFontColor, "Vxgltext", {std::int64_t{255}});
  t.Call(Vxgltext::Op::VxText2DModeBegin, "Vxgltext", {std::int64_t{w}, std::int64_t{h}});
  try {
    t.Call(Vxgltext::Op::VxTextSetAlignment, "Vxgltext", {std::int64_t{1}});
    t.Call(Vxgltext::Op::VxTextStartFrom, "Vxgltext",
           {static_cast<double>(w) * 0.5, static_cast<double>(h) - kFontSize * factor});
    t.Call(Vxgltext::Op::VxTextOut, "Vxgltext", {text});
  } catch (const TModelThrow&) {
    // The 2-D mode is left closed before the error goes on.
    t.Call(Vxgltext::Op::VxText2DModeEnd, "Vxgltext");
    throw;
  }
  t.Call(Vxgltext::Op::VxText2DModeEnd, "Vxgltext");
  t.Call(Gl::Op::glEnable, "Gl", {std::int64_t{0x0B50}});
  t.Call(Gl::Op::glDisable, "Gl", {std::int64_t{0x0B57}});
}

void PaintHUD(TStep& t) {
  // Every plugin object handed to the host is painted, in order; a torn-down one draws nothing.
  TPassIds handed;
  for (int object : t.s.Handed)
    handed.push_back(object);
  for (std::size_t i = 0, n = handed.size(); i < n; ++i) {
    const int object = handed[i];
    const TObjectModel& o = Object(t, object);
    if (!o.Alive || !o.DoControl || o.TornDown || !o.Services)
      continue;
    Line(t, kLine1, 36.8);
    Line(t, kLine2, 35.0);
    Line(t, kLine3, 33.2);
  }
}

std::string Context(const TState& s) {
  const TObjectModel* o = s.LoadedObject();
  std::string context = !o ? "not loaded" : o->DoControl ? "control on" : "control off";
  if (!s.Kept.empty())
    context += ", " + std::to_string(s.Kept.size()) + " object(s) kept";
  return context;
}

void Run(TStep& t) {
  TState& s = t.s;
  const TEvent& e = t.E();
  switch (e.Kind) {
    case TEventKind::RegisterUserPlugin:
      break;
    case TEventKind::LoadPlugin:
      Load(t);
      break;
    case TEventKind::UnloadPlugin:
      Unload(t);
      break;
    case TEventKind::KeyDown:
      ForEachSubscriber(s, 32, [&](int object) {
        TObjectModel& o = Object(t, object);
        if (o.Alive && !o.TornDown &&
            std::find(o.Keys.begin(), o.Keys.end(), e.Key) == o.Keys.end())
          o.Keys.push_back(e.Key);
      });
      break;
    case TEventKind::KeyUp:
      ForEachSubscriber(s, 31, [&](int object) {
        TObjectModel& o = Object(t, object);
        if (!o.Alive || o.TornDown)
          return;
        if (auto at = std::find(o.Keys.begin(), o.Keys.end(), e.Key); at != o.Keys.end())
          o.Keys.erase(at);
      });
      break;
    case TEventKind::Click:
      Click(t);
      break;
    case TEventKind::AbleMenus:
      ForEachSubscriber(s, 208, [&](int object) {
        const TObjectModel& o = Object(t, object);
        if (o.Alive && !o.TornDown && s.PackageForm >= 0)
          s.Forms[static_cast<std::size_t>(s.PackageForm)].Enabled = e.Enable;
      });
      break;
    case TEventKind::AddCar:
      s.Cars.push_back({.Id = CarIdFor(e, s.Cars), .Alive = true, .Handler = -1, .Listeners = {}});
      break;
    case TEventKind::AddSceneObject:
      ++s.SceneObjects;
      break;
    case TEventKind::Log:
      Log(t);
      break;
    case TEventKind::DestroyCar:
      Destroy(t);
      break;
    case TEventKind::DriveInputs:
      Drive(t);
      break;
    case TEventKind::SetupCamera:
    case TEventKind::PaintScene:
      break;  // the plugin draws nothing into the scene
    case TEventKind::PaintHUD:
      PaintHUD(t);
      break;
    case TEventKind::ViewSize:
      s.ViewWidth = e.Width;
      s.ViewHeight = e.Height;
      break;
  }
}

void PredictWith(const TState& before, const TEvent& event, TPolicy policy, TPrediction& out) {
  TStep step(before, event, policy, out);
  step.RunNested = &Run;
  try {
    Run(step);
  } catch (const TModelThrow&) {
    // The error ends the host call: what the plugin and the host did before it stays done.
    step.p.Throws = true;
  }
}

// Whether two calls read the same: the same operation on the same target with arguments of the
// same value bit for bit reads the same for certain; otherwise the texts are compared.
bool SameText(const TExpectedCall& a, const TExpectedCall& b) {
  if (a.Operation == b.Operation && a.Target == b.Target && a.Args.size() == b.Args.size()) {
    bool same = true;
    for (std::size_t i = 0; same && i < a.Args.size(); ++i) {
      const TExpectedArg& x = a.Args[i];
      const TExpectedArg& y = b.Args[i];
      if (const auto* d = std::get_if<double>(&x))
        same =
            std::holds_alternative<double>(y) &&
            std::bit_cast<std::uint64_t>(*d) == std::bit_cast<std::uint64_t>(std::get<double>(y));
      else if (const auto* f = std::get_if<float>(&x))
        same = std::holds_alternative<float>(y) &&
               std::bit_cast<std::uint32_t>(*f) == std::bit_cast<std::uint32_t>(std::get<float>(y));
      else
        same = x == y;
    }
    if (same)
      return true;
  }
  return Render(a) == Render(b);
}

}  // namespace

std::string_view RoleName(TRole role) {
  static constexpr std::string_view kNames[kRoleCount] = {"{}",
                                                          "OnKeyUp",
                                                          "OnKeyDown",
                                                          "AbleMenus",
                                                          "quarnelMenuClick",
                                                          "OnLog",
                                                          "OnCalculateDrivingInputs",
                                                          "onDestroy"};
  return kNames[static_cast<std::size_t>(role)];
}

std::string Render(const TExpectedCall& call) {
  return quarnel::recording::FormatCall(
      call.Operation, call.Target, call.Args,
      quarnel::recording::TArgText{
          [](const TRoleArg& r) { return std::string(RoleName(r.Role)); },
          [](const TRoleArgs& rs) {
            std::string list = "[";
            for (std::size_t j = 0; j < rs.size(); ++j)
              list += (j ? ", " : "") + std::string(RoleName(rs[j].Role));
            return list + "]";
          },
          [](std::u16string_view text) { return "\"" + quarnel::cli::Utf8(text) + "\""; },
          [](const TLabelArg& l) { return std::string(l.Label); }});
}

std::uint64_t CarIdFor(const TEvent& event, const std::vector<TCarModel>& cars) {
  if (event.SameIdAs && event.Index < cars.size())
    return cars[event.Index].Id;
  return 100 + cars.size();
}

void Predict(const TState& before, const TEvent& event, std::vector<TPrediction>& out) {
  const bool choice = event.Kind == TEventKind::PaintHUD && !event.Failures.empty();
  out.resize(choice ? 2 : 1);
  PredictWith(before, event, TPolicy::SkipAtOnce, out[0]);
  if (!choice)
    return;
  PredictWith(before, event, TPolicy::AskBothFirst, out[1]);
  const std::vector<TExpectedCall>& one = out[0].Calls;
  const std::vector<TExpectedCall>& other = out[1].Calls;
  if (other.size() == one.size() && std::equal(other.begin(), other.end(), one.begin(), SameText))
    out.resize(1);
}

std::vector<TPrediction> Predict(const TState& before, const TEvent& event) {
  std::vector<TPrediction> out;
  Predict(before, event, out);
  return out;
}

std::string DescribeContext(const TState& state) {
  return Context(state);
}

std::string_view CarLabel(std::uint64_t id) {
  static TLabels labels("car", 100);
  return labels(id);
}

std::string_view SceneObjectLabel(std::uint64_t id) {
  static TLabels labels("object", 500);
  return labels(id);
}

namespace {
using TReferenceCounts = std::vector<std::pair<std::string_view, std::int32_t>>;

// One more reference to `label`; the counts stay in label order, each label once.
void CountOne(TReferenceCounts& refs, std::string_view label) {
  auto at = std::lower_bound(refs.begin(), refs.end(), label,
                             [](const auto& entry, std::string_view l) { return entry.first < l; });
  if (at != refs.end() && at->first == label)
    ++at->second;
  else
    refs.emplace(at, label, 1);
}

// What an object's bindings hold of their own.
void CountHeldByBindings(const TState& s, const TObjectModel& o, TReferenceCounts& refs) {
  for (const TBindingModel& b : o.StartUpBindings) {
    if (!b.Holds)
      continue;
    if (b.What == TWhat::HandOver || b.What == TWhat::HostEvent)
      CountOne(refs, kServices);
    if (b.What == TWhat::Group)
      CountOne(refs, kTab);
    if (b.What == TWhat::Button || b.What == TWhat::Group)
      CountOne(refs, kGroup);
  }
  for (const TBindingModel& b : o.ControlBindings) {
    if (!b.Holds)
      continue;
    if (b.What == TWhat::Logging || b.What == TWhat::LogHandler)
      CountOne(refs, kLogServer);
    else
      CountOne(refs, CarLabel(s.Cars[static_cast<std::size_t>(b.Car)]));
  }
}
}  // namespace

void ExpectedForeignReferences(const TState& s,
                               std::vector<std::pair<std::string_view, std::int32_t>>& refs) {
  refs.clear();
  for (std::size_t i = 0; i < s.Objects.size(); ++i) {
    const TObjectModel& o = s.Objects[i];
    if (!o.Alive)
      continue;
    if (o.Services)
      CountOne(refs, kServices);
    if (o.TabHeld)
      CountOne(refs, kTab);
    if (o.Group >= 0)
      CountOne(refs, kGroup);
    if (o.LogServerHeld)
      CountOne(refs, kLogServer);
    if (o.Current >= 0)
      CountOne(refs, CarLabel(s.Cars[static_cast<std::size_t>(o.Current)]));
    CountHeldByBindings(s, o, refs);
  }
}

void TInstalledLine::AppendTo(std::string& out) const {
  out += Slot;
  if (SlotNumber >= 0)
    out += std::to_string(SlotNumber);
  out += SlotEnd;
  out += '=';
  out += Role;
  if (Object == kUnknownObject) {
    out += "#?";
  } else if (Object != kNoObject) {
    out += '#';
    out += std::to_string(Object);
  }
  if (Logging)
    out += " (logging)";
}

bool TInstalledLine::SlotIs(std::string_view text) const {
  char digits[16];
  std::size_t n = 0;
  if (SlotNumber >= 0)
    n = static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, SlotNumber).ptr -
                                 digits);
  return text.size() == Slot.size() + n + SlotEnd.size() && text.starts_with(Slot) &&
         text.ends_with(SlotEnd) && text.substr(Slot.size(), n) == std::string_view(digits, n);
}

namespace {
// A slot's text as its three pieces, the number written out into `digits`.
std::array<std::string_view, 3> SlotPieces(const TInstalledLine& line, char (&digits)[16]) {
  std::size_t n = 0;
  if (line.SlotNumber >= 0)
    n = static_cast<std::size_t>(
        std::to_chars(digits, digits + sizeof digits, line.SlotNumber).ptr - digits);
  return {line.Slot, std::string_view(digits, n), line.SlotEnd};
}
}  // namespace

bool TInstalledLine::SameSlot(const TInstalledLine& other) const {
  // Cut alike: the texts agree exactly where the numbers do (a number is never written empty).
  if (Slot == other.Slot && SlotEnd == other.SlotEnd)
    return SlotNumber == other.SlotNumber;
  char mine[16], theirs[16];
  const std::array<std::string_view, 3> a = SlotPieces(*this, mine);
  const std::array<std::string_view, 3> b = SlotPieces(other, theirs);
  const std::size_t size = a[0].size() + a[1].size() + a[2].size();
  if (size != b[0].size() + b[1].size() + b[2].size())
    return false;
  // The k-th character of a text in pieces.
  auto at = [](const std::array<std::string_view, 3>& pieces, std::size_t k) {
    for (std::string_view piece : pieces) {
      if (k < piece.size())
        return piece[k];
      k -= piece.size();
    }
    return '\0';
  };
  for (std::size_t k = 0; k < size; ++k)
    if (at(a, k) != at(b, k))
      return false;
  return true;
}

void ExpectedInstalled(const TState& s, std::vector<TInstalledLine>& out) {
  out.clear();
  for (const THostSubscription& sub : s.Subscriptions)
    out.push_back({.Slot = "HostEvent ",
                   .SlotNumber = sub.Event,
                   .SlotEnd = {},
                   .Role = RoleName(sub.Role),
                   .Object = sub.Object,
                   .Logging = false});
  for (const TLogSubscription& l : s.LogSubscriptions)
    out.push_back({.Slot = "logserver.LogHandler",
                   .SlotNumber = -1,
                   .SlotEnd = {},
                   .Role = RoleName(TRole::OnLog),
                   .Object = l.Object,
                   .Logging = l.Logging});
  for (const TCarModel& car : s.Cars) {
    if (car.Handler >= 0)
      out.push_back({.Slot = CarLabel(car),
                     .SlotNumber = -1,
                     .SlotEnd = ".OnCalculateDrivingInputs",
                     .Role = RoleName(TRole::OnCalculateDrivingInputs),
                     .Object = car.Handler,
                     .Logging = false});
    for (int object : car.Listeners)
      out.push_back({.Slot = CarLabel(car),
                     .SlotNumber = -1,
                     .SlotEnd = ".OnDestroy",
                     .Role = RoleName(TRole::onDestroy),
                     .Object = object,
                     .Logging = false});
  }
}

void ExpectedInstalled(const TState& s, TLineBuffer& out) {
  std::vector<TInstalledLine> lines;
  ExpectedInstalled(s, lines);
  out.Clear();
  for (const TInstalledLine& line : lines)
    line.AppendTo(out.Next());
  std::ranges::sort(out.Lines());
}

int ClickedForm(const TState& s) {
  for (const TGroupModel& g : s.Groups)
    if (g.InTab && !g.Buttons.empty())
      return g.Buttons.front();
  return -1;
}

TLiveCount ExpectedLive(const TState& s) {
  TLiveCount live;
  for (const TObjectModel& o : s.Objects)
    live.Plugins += o.Alive ? 1 : 0;
  for (const TFormModel& f : s.Forms)
    live.Forms += f.Alive ? 1 : 0;
  return live;
}

TLibraryState TState::Library() const {
  if (PackageForm < 0)
    return {};
  const TFormModel& f = Forms[static_cast<std::size_t>(PackageForm)];
  return {true, f.Caption, f.Enabled};
}

TState InitialState(bool services, bool hostTab, const TLibraryState& library) {
  TState s;
  s.HostServices = services;
  s.TabExists = hostTab;
  if (library.Form) {
    s.Forms.push_back(
        {.Alive = true, .Caption = library.Caption, .Enabled = library.Enabled, .ClickOwner = -1});
    s.PackageForm = 0;
  }
  return s;
}

}  // namespace quarnel::validator

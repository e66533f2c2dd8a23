/*
 * Models, in process, the application that a plugin talks to: its services, main form, ribbon, log
 * server and vehicles, all reached from THost. A plugin's calls arrive at the interface methods,
 * which go through Enter with their arguments before they change any state. Calls the other way
 * start in THost, TCar or TLogServer, which pass the stored methods to Deliver. Rounds over event
 * handlers, log handlers and plugins walk a copy and check each entry against the live list, since
 * a callee may change that list. Each THostObject enters itself in the host's registry and leaves
 * it on destruction, so the THost must outlive it.
 */
#include "hostmodel/Host.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <utility>

namespace quarnel::hostmodel {

using VxPluginCore::TCalculateDrivingInputsEvent;
using VxPluginCore::TDestroyEvent;
using VxPluginCore::THostEvent;
using VxPluginCore::TKeyEvent;
using VxPluginCore::TLogEvent;

namespace {

// Builds labels such as "tab(View)". The result is plain ASCII: each UTF-16 unit from 0x80 up
// becomes '?', so a character stored as a surrogate pair shows as two marks.
std::string TextLabel(std::string_view kind, const UnicodeString& name) {
  std::string label(kind);
  label += '(';
  for (char16_t c : name)
    label += c < 0x80 ? static_cast<char>(c) : '?';
  label += ')';
  return label;
}

std::string IdLabel(std::string_view kind, std::uint64_t id) {
  return std::string(kind) + "(" + std::to_string(id) + ")";
}

// Tells only nil from not nil and does not read the object, so a pointer whose object is already
// gone can still be reported. The overload for a control reads its Name and needs a live one.
TCallArg Arg(const TObject* object) {
  return TObjectLabel{object ? std::string("plugin") : std::string("nil")};
}

TCallArg Arg(const Vcl::TControl* control) {
  return TObjectLabel{control ? TextLabel("control", control->Name) : std::string("nil")};
}

// Keeps the list in ascending Placement, with equal values in the order they were added, because
// upper_bound finds the first entry with a greater placement. With 10, 20, 20, 30 in the list, a
// new 20 goes in at index 3, just before the 30.
template <class T>
void InsertByPlacement(std::vector<THeld<T>>& list, THeld<T> item) {
  auto at = std::upper_bound(list.begin(), list.end(), item->Placement(),
                             [](std::uint16_t p, const THeld<T>& e) { return p < e->Placement(); });
  list.insert(at, std::move(item));
}

}  // namespace

// ---- THostObject ------------------------------------------------------------------------------

THostObject::THostObject(THost& host, std::string label) : host_(host), label_(std::move(label)) {
  host_.Register(this);
}

THostObject::~THostObject() {
  host_.Unregister(this);
}

// Asks the monitor whether a query for this interface is to be refused. Any answer but None
// refuses it, and so does an exception from the monitor: it must not leave a noexcept function,
// which would end the program.
bool THostObject::QueryRefused(const TGUID& iid) noexcept {
  IHostMonitor* monitor = host_.CallMonitor(IInterface::Op::QueryInterface);
  if (!monitor)
    return false;
  try {
    return monitor->OnCall(
               TCall{IInterface::Op::QueryInterface, label_, {TObjectLabel{InterfaceName(iid)}}}) !=
           TCallFailure::None;
  } catch (...) {
    return true;
  }
}

std::string InterfaceName(const TGUID& iid) {
  if (std::string_view name = VxPluginCore::InterfaceNameOf(iid); !name.empty())
    return std::string(name);
  // The braced form has 38 characters, so with the terminator it takes 39 of the 40 bytes.
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", iid.D1,
                iid.D2, iid.D3, iid.D4[0], iid.D4[1], iid.D4[2], iid.D4[3], iid.D4[4], iid.D4[5],
                iid.D4[6], iid.D4[7]);
  return text;
}

// ---- Ribbon -------------------------------------------------------------------------------------

TRibbonGroup::TRibbonGroup(THost& host, UnicodeString name, std::uint16_t placement)
    : THostObjectWith(host, TextLabel("group", name)),
      name_(std::move(name)),
      placement_(placement) {}

void TRibbonGroup::SetCaption(const UnicodeString& Caption) {
  // Enter stands before the change here and in the other setters, so an exception out of it leaves
  // the old value in place. Its result is ignored because there is nothing to return.
  Enter(VxPluginCore::IVxRibbonGroup::Op::SetCaption, [&] { return TCallArgs{Arg(Caption)}; });
  caption_ = Caption;
}

void TRibbonGroup::SetWidth(std::int32_t Width) {
  Enter(VxPluginCore::IVxRibbonGroup::Op::SetWidth,
        [&] { return TCallArgs{Arg(std::int64_t{Width})}; });
  width_ = Width;
}

void TRibbonGroup::AddControl(Vcl::TControl* Control) {
  Enter(VxPluginCore::IVxRibbonGroup::Op::AddControl, [&] { return TCallArgs{Arg(Control)}; });
  // A nil control has been reported by now but is not stored. The test has to come before the next
  // line, which reads the control.
  if (!Control)
    return;
  Host().Unpoison(Control->OnClick.Object());  // its click handler's object is a new one
  // A control is held once however often it is added, at the place of its first adding.
  if (std::find(controls_.begin(), controls_.end(), Control) == controls_.end())
    controls_.push_back(Control);
}

void TRibbonGroup::RemoveControl(Vcl::TControl* Control) {
  Enter(VxPluginCore::IVxRibbonGroup::Op::RemoveControl, [&] { return TCallArgs{Arg(Control)}; });
  std::erase(controls_, Control);
}

TRibbonTab::TRibbonTab(THost& host, UnicodeString name, std::uint16_t placement)
    : THostObjectWith(host, TextLabel("tab", name)),
      name_(std::move(name)),
      placement_(placement) {}

void TRibbonTab::SetCaption(const UnicodeString& Caption) {
  Enter(VxPluginCore::IVxRibbonTab::Op::SetCaption, [&] { return TCallArgs{Arg(Caption)}; });
  caption_ = Caption;
}

TIntfRef<IVxRibbonGroup> TRibbonTab::AddGroup(const UnicodeString& Name, std::uint16_t Placement) {
  // On Empty the caller gets a nil reference and no group is made. Names are not compared here, so
  // two calls with the same name make two groups.
  if (Enter(VxPluginCore::IVxRibbonTab::Op::AddGroup, [&] {
        return TCallArgs{Arg(Name), Arg(std::int64_t{Placement})};
      }) == TCallFailure::Empty)
    return {};
  auto group = MakeHeld<TRibbonGroup>(Host(), Name, Placement);
  // The reference is taken before the move below, after which `group` no longer holds the object.
  TIntfRef<IVxRibbonGroup> handed = Hand<IVxRibbonGroup>(group);
  InsertByPlacement(groups_, std::move(group));
  return handed;
}

void TRibbonTab::RemoveGroup(TIntfRef<IVxRibbonGroup>& Group) {
  Enter(VxPluginCore::IVxRibbonTab::Op::RemoveGroup, [&] {
    // The cast takes for granted that the reference came from AddGroup and so points to a
    // TRibbonGroup; another implementation of the interface would yield a wrong pointer. Nil stays
    // nil through both casts.
    auto* group = static_cast<TRibbonGroup*>(Group.get());
    return TCallArgs{Arg(static_cast<const THostObject*>(group))};
  });
  if (!Group)
    return;
  // Drops the host's hold on the group. The caller's reference is left as it is, although it is
  // passed as non-const, and a group of another tab matches nothing.
  std::erase_if(groups_, [&](const THeld<TRibbonGroup>& g) {
    return static_cast<IVxRibbonGroup*>(g.get()) == Group.get();
  });
}

TRibbon::TRibbon(THost& host) : THostObjectWith(host, "ribbon") {}

TIntfRef<IVxRibbonTab> TRibbon::AddTab(const UnicodeString& Name, std::uint16_t Placement) {
  if (Enter(VxPluginCore::IVxRibbon::Op::AddTab, [&] {
        return TCallArgs{Arg(Name), Arg(std::int64_t{Placement})};
      }) == TCallFailure::Empty)
    return {};
  // A tab's name is its key: a second call with the same name hands out the existing tab, which
  // keeps its placement whatever Placement says now.
  if (TRibbonTab* existing = FindTab(Name))
    return Hand<IVxRibbonTab>(existing);
  auto tab = MakeHeld<TRibbonTab>(Host(), Name, Placement);
  TIntfRef<IVxRibbonTab> handed = Hand<IVxRibbonTab>(tab);
  InsertByPlacement(tabs_, std::move(tab));
  return handed;
}

TRibbonTab* TRibbon::FindTab(const UnicodeString& name) const {
  for (const auto& tab : tabs_)
    if (tab->Name() == name)
      return tab.get();
  return nullptr;
}

// The host's own way to make a tab. It does not go through Enter, so no monitor sees it or can
// make it fail. A tab that already has this name comes back unchanged, with neither placement nor
// caption applied.
TRibbonTab& TRibbon::AddHostTab(const UnicodeString& name, std::uint16_t placement,
                                const UnicodeString& caption) {
  if (TRibbonTab* existing = FindTab(name))
    return *existing;
  auto tab = MakeHeld<TRibbonTab>(Host(), name, placement);
  // This refers to the tab itself, not to the holder, so it stays good after the holder is moved
  // into the list.
  TRibbonTab& made = *tab;
  made.caption_ = caption;
  InsertByPlacement(tabs_, std::move(tab));
  return made;
}

// ---- Main form ----------------------------------------------------------------------------------

TMainForm::TMainForm(THost& host)
    : THostObjectWith(host, "mainform"), ribbon_(MakeHeld<TRibbon>(host)) {
  // THost's constructor copies this size into its view, so the two start out equal.
  viewControl_.Name = u"View";
  viewControl_.Width = 1280;
  viewControl_.Height = 720;
}

Vcl::TControl* TMainForm::GetViewControl() {
  if (Enter(VxPluginCore::IVxMainForm::Op::GetViewControl) == TCallFailure::Empty)
    return nullptr;
  return &viewControl_;
}

TIntfRef<IVxRibbon> TMainForm::GetRibbon() {
  if (Enter(VxPluginCore::IVxMainForm::Op::GetRibbon) == TCallFailure::Empty)
    return {};
  return Hand<IVxRibbon>(ribbon_);
}

TIntfRef<IVxRibbonTab> TMainForm::FindRibbonTab(const UnicodeString& Name) {
  if (Enter(VxPluginCore::IVxMainForm::Op::FindRibbonTab, [&] { return TCallArgs{Arg(Name)}; }) ==
      TCallFailure::Empty)
    return {};
  // Nil therefore has two meanings for the caller: the monitor answered Empty, or no tab has this
  // name.
  TRibbonTab* tab = ribbon_->FindTab(Name);
  return tab ? Hand<IVxRibbonTab>(tab) : TIntfRef<IVxRibbonTab>();
}

// ---- Log server ---------------------------------------------------------------------------------

TLogServer::TLogServer(THost& host, std::string label) : THostObjectWith(host, std::move(label)) {}

// The pointer leads into subscriptions_ and is good only until an entry is added or removed. Log
// therefore looks each handler up again rather than keep a result across a delivery.
TLogServer::TSubscription* TLogServer::Find(const TMethod& handler) {
  for (auto& s : subscriptions_)
    if (s.Handler == handler)
      return &s;
  return nullptr;
}

void TLogServer::StartLogging(const std::vector<TMethod>& Handlers) {
  Enter(VxPluginCore::IVxLogServer::Op::StartLogging, [&] { return TCallArgs{Arg(Handlers)}; });
  // Handlers that were not added before are passed over without an error, so AddLogHandler has to
  // come first.
  for (const TMethod& h : Handlers)
    if (TSubscription* s = Find(h))
      s->Logging = true;
}

void TLogServer::StopLogging(const std::vector<TMethod>& Handlers) {
  Enter(VxPluginCore::IVxLogServer::Op::StopLogging, [&] { return TCallArgs{Arg(Handlers)}; });
  for (const TMethod& h : Handlers)
    if (TSubscription* s = Find(h))
      s->Logging = false;
}

void TLogServer::AddLogHandler(TMethod Handler, TLogKinds Kinds, double Interval) {
  Enter(VxPluginCore::IVxLogServer::Op::AddLogHandler, [&] {
    return TCallArgs{Arg(Handler), Arg(std::int64_t{Kinds.Bits}), Arg(Interval)};
  });
  if (Handler.IsEmpty())
    return;
  // A known handler gets the new kinds and interval but keeps its Logging flag, so changing the
  // filter does not stop a running log. A new one is stored with Logging false and receives
  // nothing until StartLogging names it.
  if (TSubscription* s = Find(Handler)) {
    s->Kinds = Kinds;
    s->Interval = Interval;
    return;
  }
  subscriptions_.push_back({Handler, Kinds, Interval, false});
}

void TLogServer::RemoveLogHandler(TMethod Handler) {
  Enter(VxPluginCore::IVxLogServer::Op::RemoveLogHandler, [&] { return TCallArgs{Arg(Handler)}; });
  std::erase_if(subscriptions_, [&](const TSubscription& s) { return s.Handler == Handler; });
}

bool TLogServer::AnyLogging() const {
  return std::any_of(subscriptions_.begin(), subscriptions_.end(),
                     [](const TSubscription& s) { return s.Logging; });
}

// Delivers one entry to the handlers that want its kind and are logging, and returns how many
// deliveries reported success. Kinds come from the round's copy, Logging from the live list. If
// three handlers match and the first one stops the second, the second is skipped and the result is
// at most 2.
int TLogServer::Log(double time, IVxObject* object, const TLogInstanceIdInformation& info) {
  if (IHostMonitor* monitor = Host().DeliveryMonitor())
    monitor->OnDelivery(
        "Log", {Arg(time), Arg(std::int64_t{info.Kind}), Arg(std::int64_t(info.InstanceId))});
  int called = 0;
  // The entry's object stays alive while it is delivered, also when a handler's call on the
  // host destroys it.
  const THeld<THostObject> keep(dynamic_cast<THostObject*>(object));
  const TRoundCopies<TSubscription>::TRound round(rounds_, subscriptions_);
  for (const TSubscription& s : round.Items()) {
    if (!s.Kinds.Contains(info.Kind))
      continue;
    // A handler withdrawn or stopped by an earlier one in this round is not called.
    TSubscription* current = Find(s.Handler);
    if (!current || !current->Logging)
      continue;
    if (Host().Deliver<TLogEvent>("OnLog", s.Handler, time, object, info))
      ++called;
  }
  return called;
}

// ---- Vehicles -----------------------------------------------------------------------------------

TCar::TCar(THost& host, std::uint64_t id) : THostObjectWith(host, IdLabel("car", id)), id_(id) {}

std::uint64_t TCar::GetInstanceId() {
  Enter(VxPluginCore::IVxCarInstance::Op::GetInstanceId);
  return id_;
}

void TCar::AddOnDestroy(TMethod listener) {
  Enter(VxPluginCore::IVxCarInstance::Op::AddOnDestroy, [&] { return TCallArgs{Arg(listener)}; });
  if (listener.IsEmpty())
    return;
  // Each listener is listed once, so a repeated registration does not make it run twice at
  // destruction.
  if (std::find(destroyListeners_.begin(), destroyListeners_.end(), listener) ==
      destroyListeners_.end())
    destroyListeners_.push_back(listener);
}

void TCar::RemoveOnDestroy(TMethod listener) {
  Enter(VxPluginCore::IVxCarInstance::Op::RemoveOnDestroy,
        [&] { return TCallArgs{Arg(listener)}; });
  std::erase(destroyListeners_, listener);
}

void TCar::SetOnCalculateDrivingInputs(TMethod handler) {
  Enter(VxPluginCore::IVxCarInstance::Op::SetOnCalculateDrivingInputs,
        [&] { return TCallArgs{Arg(handler)}; });
  // There is a single slot: a new handler replaces the old one and an empty method clears it. The
  // counter below moves even when the same handler is set again, so a step in it means that
  // something may have changed.
  drivingInputs_ = handler;
  ++Host().drivingInputsChanges_;
}

// Stamps the commands with the host's current withdrawal count. Commands() hands them out only
// while that count is unchanged: set at count 3, they read as null once it is 4. Moving one
// counter thus withdraws the commands of all cars without visiting them.
void TCar::SetCommands(ICarCommands* commands) {
  commands_ = commands;
  commandsSince_ = Host().commandsWithdrawn_;
}

ICarCommands* TCar::Commands() const {
  return commandsSince_ == Host().commandsWithdrawn_ ? commands_ : nullptr;
}

void TCar::ChangeLane(std::uint8_t ToLeft, double Distance, std::uint8_t Quick) {
  Enter(VxPluginCore::IVxCarInstance::Op::ChangeLane, [&] {
    return TCallArgs{Arg(std::int64_t{ToLeft}), Arg(Distance), Arg(std::int64_t{Quick})};
  });
  // The call has been reported by now, but it takes effect only while the commands are current and
  // the car is not destroyed. Any nonzero byte counts as true for the two flags.
  if (ICarCommands* commands = Commands(); commands && !destroyed_)
    commands->ChangeLane(ToLeft != 0, Distance, Quick != 0);
}

void TCar::SetLateralShift(float Low, float High) {
  Enter(VxPluginCore::IVxCarInstance::Op::SetLateralShift, [&] {
    return TCallArgs{Arg(Low), Arg(High)};
  });
  if (ICarCommands* commands = Commands(); commands && !destroyed_)
    commands->SetLateralShift(Low, High);
}

bool TCar::CalculateDrivingInputs(double time, TDrivingInputs& in) {
  // Without a handler the monitor is not told either. With one, it sees the accelerator and brake
  // as they are before the handler runs.
  if (drivingInputs_.IsEmpty())
    return false;
  if (IHostMonitor* monitor = Host().DeliveryMonitor())
    monitor->OnDelivery("OnCalculateDrivingInputs",
                        {Arg(static_cast<const THostObject*>(this)), Arg(time),
                         Arg(double{in.Accelerator}), Arg(double{in.Brake})});
  return Host().Deliver<TCalculateDrivingInputsEvent>("OnCalculateDrivingInputs", drivingInputs_,
                                                      time, in.Accelerator, in.Brake, in.Third,
                                                      in.Fourth);
}

void TCar::NotifyDestroyed() {
  // Set before the listeners run, so that a lane change or lateral shift requested from inside one
  // of them has no effect.
  destroyed_ = true;
  if (!drivingInputs_.IsEmpty())
    ++Host().drivingInputsChanges_;
  drivingInputs_ = {};
  // The list is taken out first, because a listener may add or remove listeners, which would upset
  // a loop over the member itself. The loop covers exactly those registered at this point; one
  // added meanwhile is not called by it.
  const std::vector<TMethod> listeners = std::exchange(destroyListeners_, {});
  for (const TMethod& listener : listeners)
    Host().Deliver<TDestroyEvent>("onDestroy", listener, static_cast<IVxDBObject*>(this));
}

TSceneObject::TSceneObject(THost& host, std::uint64_t id)
    : THostObjectWith(host, IdLabel("object", id)), id_(id) {}

// ---- Application services -----------------------------------------------------------------------

TServices::TServices(THost& host) : THostObjectWith(host, "services") {}

TIntfRef<IVxMainForm> TServices::GetMainForm() {
  if (Enter(VxPluginCore::IVxApplicationServices::Op::GetMainForm) == TCallFailure::Empty)
    return {};
  return Hand<IVxMainForm>(&Host().MainForm());
}

void TServices::AddPlugin(TObject* Plugin) {
  Enter(VxPluginCore::IVxApplicationServices::Op::AddPlugin,
        [&] { return TCallArgs{Arg(Plugin)}; });
  // A new object can get the address of one that was marked as freed. Without this the mark would
  // stay and Paint would skip the new plugin.
  Host().Unpoison(Plugin);
  if (Plugin && std::find(plugins_.begin(), plugins_.end(), Plugin) == plugins_.end())
    plugins_.push_back(Plugin);
}

void TServices::RemovePlugin(TObject* Plugin) {
  Enter(VxPluginCore::IVxApplicationServices::Op::RemovePlugin,
        [&] { return TCallArgs{Arg(Plugin)}; });
  std::erase(plugins_, Plugin);
}

// A subscription is the pair of event and handler, so one handler may be registered for several
// events but only once for each.
bool TServices::IsSubscribed(THostEvent event, const TMethod& handler) const {
  return std::any_of(subscriptions_.begin(), subscriptions_.end(), [&](const TSubscription& s) {
    return s.Event == event && s.Handler == handler;
  });
}

void TServices::RegisterEventHandler(THostEvent Event, TMethod Handler) {
  Enter(VxPluginCore::IVxApplicationServices::Op::RegisterEventHandler, [&] {
    return TCallArgs{Arg(std::int64_t{Event}), Arg(Handler)};
  });
  // As for a plugin: an object that registers a handler now is a live one, whatever was marked at
  // its address before.
  Host().Unpoison(Handler.Object());
  if (!Handler.IsEmpty() && !IsSubscribed(Event, Handler))
    subscriptions_.push_back({Event, Handler});
}

void TServices::UnregisterEventHandler(THostEvent Event, TMethod Handler) {
  Enter(VxPluginCore::IVxApplicationServices::Op::UnregisterEventHandler, [&] {
    return TCallArgs{Arg(std::int64_t{Event}), Arg(Handler)};
  });
  std::erase_if(subscriptions_,
                [&](const TSubscription& s) { return s.Event == Event && s.Handler == Handler; });
}

TIntfRef<IVxLogServer> TServices::GetLogServer() {
  if (Enter(VxPluginCore::IVxApplicationServices::Op::GetLogServer) == TCallFailure::Empty)
    return {};
  return Hand<IVxLogServer>(&Host().LogServer());
}

// ---- THost --------------------------------------------------------------------------------------

THost::THost()
    : services_(MakeHeld<TServices>(*this)),
      mainForm_(MakeHeld<TMainForm>(*this)),
      logServer_(MakeHeld<TLogServer>(*this)) {
  // The three objects made above register themselves while the host is still being constructed, so
  // the registry's fields must be declared ahead of them. The view's size is copied once here and
  // does not follow later changes to the control.
  view_.Width = mainForm_->ViewControl().Width;
  view_.Height = mainForm_->ViewControl().Height;
}

THost::~THost() {
  // The objects the host frees now leave a registry that goes with it.
  closing_ = true;
  // The vehicles go the last made first: each one's memory then joins the free space above it.
  while (!cars_.empty())
    cars_.pop_back();
}

// The object remembers its own slot, so that Unregister finds it without a search.
void THost::Register(THostObject* object) {
  object->registryIndex_ = objects_.size();
  objects_.push_back(object);
}

// Clears the slot, trims empty slots off the end and closes the gaps once more than half of the
// slots are vacant. With objects in slots 0 to 4, removing 1 and 2 leaves two gaps in five;
// removing 4 trims the list to four slots with two gaps. Removing 0 makes it three in four, and 3
// * 2 > 4 compacts: the object from slot 3 moves to slot 0. Whoever walks the list has to expect
// null entries.
void THost::Unregister(THostObject* object) {
  if (closing_)
    return;
  objects_[object->registryIndex_] = nullptr;
  ++vacant_;
  while (!objects_.empty() && objects_.back() == nullptr) {
    objects_.pop_back();
    --vacant_;
  }
  if (vacant_ * 2 <= objects_.size())
    return;
  std::size_t kept = 0;
  for (THostObject* o : objects_)
    if (o) {
      // The index must follow the move, or a later Unregister would clear another object's slot.
      o->registryIndex_ = kept;
      objects_[kept++] = o;
    }
  objects_.resize(kept);
  vacant_ = 0;
}

// Serves the two key events only: what is not HostEventKeyDown is labelled "OnKeyUp". All handlers
// of a round share the one key variable, so a change made through the reference is there for the
// next handler and for the caller.
void THost::RaiseKeyEvent(THostEvent event, std::uint16_t& key, TShiftState shift) {
  if (IHostMonitor* monitor = DeliveryMonitor())
    monitor->OnDelivery(
        "HostEvent", {Arg(std::int64_t{event}), Arg(std::int64_t{key}), Arg(std::int64_t{shift})});
  // Those subscribed when the event is raised, each if it still is when its turn comes.
  const TRoundCopies<TServices::TSubscription>::TRound round(eventRounds_,
                                                             services_->Subscriptions());
  TObject* sender = &mainForm_->ViewControl();
  for (const auto& s : round.Items())
    if (s.Event == event && services_->IsSubscribed(event, s.Handler))
      Deliver<TKeyEvent>(event == VxPluginCore::HostEventKeyDown ? "OnKeyDown" : "OnKeyUp",
                         s.Handler, sender, key, shift);
}

std::uint16_t THost::KeyDown(std::uint16_t key, TShiftState shift) {
  RaiseKeyEvent(VxPluginCore::HostEventKeyDown, key, shift);
  // The key as the round left it, which need not be the key that was passed in.
  return key;
}

std::uint16_t THost::KeyUp(std::uint16_t key, TShiftState shift) {
  RaiseKeyEvent(VxPluginCore::HostEventKeyUp, key, shift);
  return key;
}

void THost::AbleMenus(bool enable) {
  if (IHostMonitor* monitor = DeliveryMonitor())
    monitor->OnDelivery("HostEvent", {Arg(std::int64_t{VxPluginCore::HostEventAbleMenus}),
                                      Arg(std::int64_t{enable})});
  const TRoundCopies<TServices::TSubscription>::TRound round(eventRounds_,
                                                             services_->Subscriptions());
  // The copy fixes who takes part, and the IsSubscribed test drops those that an earlier handler
  // has unregistered meanwhile.
  for (const auto& s : round.Items())
    if (s.Event == VxPluginCore::HostEventAbleMenus && services_->IsSubscribed(s.Event, s.Handler))
      Deliver<VxPluginCore::TAbleMenusEvent>("AbleMenus", s.Handler, enable);
}

bool THost::Click(Vcl::TControl& control) {
  if (IHostMonitor* monitor = DeliveryMonitor())
    monitor->OnDelivery("Click", {Arg(&control), Arg(std::int64_t{control.Enabled})});
  // A click on a disabled control has been announced to the monitor, yet its handler is not called
  // and the result is false.
  if (!control.Enabled)
    return false;
  return Deliver<Vcl::TNotifyEvent>("OnClick", control.OnClick, static_cast<TObject*>(&control));
}

// Runs one drawing pass over the plugins. `pass` indexes kPasses and picks the call in the switch,
// so both must keep the same order: 0 is SetupCamera, 1 PaintScene and 2 PaintHUD. No other value
// is allowed, since it would read past the table.
void THost::Paint(VxPluginCore::ViewType kind, int pass) {
  using Passes = VxPluginCore::IVxOpenGLPlugin::Op;
  static constexpr std::string_view kPasses[] = {
      Passes::SetupCamera.Name(), Passes::PaintScene.Name(), Passes::PaintHUD.Name()};
  if (IHostMonitor* monitor = DeliveryMonitor())
    monitor->OnDelivery(kPasses[pass], {Arg(std::int64_t{static_cast<std::uint8_t>(kind)})});
  // The plugins handed over when the pass starts, each if it still is when its turn comes.
  const TRoundCopies<TObject*>::TRound round(paintRounds_, services_->Plugins());
  for (TObject* plugin : round.Items()) {
    if (std::find(services_->Plugins().begin(), services_->Plugins().end(), plugin) ==
        services_->Plugins().end())
      continue;
    // This has to come before Supports, which already calls into the object. A marked plugin is
    // reported and passed over, and the others still get their turn.
    if (IsPoisoned(plugin)) {
      if (IHostMonitor* monitor = DeliveryMonitor())
        monitor->OnDelivery("CallToFreedObject", {Arg(Widen(kPasses[pass]))});
      continue;
    }
    TIntfRef<VxPluginCore::IVxOpenGLPlugin> face;
    // Opened before the query, because asking the plugin for the interface runs its code as well.
    // A plugin without the interface takes no part in the pass.
    const cli::TPluginCall call(kPasses[pass]);
    if (!VxPluginCore::Supports(plugin, face))
      continue;
    switch (pass) {
      case 0:
        face->SetupCamera(&view_, kind);
        break;
      case 1:
        face->PaintScene(&view_, kind);
        break;
      default:
        face->PaintHUD(&view_, kind);
        break;
    }
  }
}

void THost::SetupCamera(VxPluginCore::ViewType kind) {
  Paint(kind, 0);
}
void THost::PaintScene(VxPluginCore::ViewType kind) {
  Paint(kind, 1);
}
void THost::PaintHUD(VxPluginCore::ViewType kind) {
  Paint(kind, 2);
}

// The reference is to the car, not to its place in cars_, so it stays good when the list grows,
// until DestroyCar. Ids are not checked for duplicates; FindCar returns the first match.
TCar& THost::AddCar(std::uint64_t id) {
  cars_.push_back(MakeHeld<TCar>(*this, id));
  return *cars_.back();
}

TSceneObject& THost::AddSceneObject(std::uint64_t id) {
  sceneObjects_.push_back(MakeHeld<TSceneObject>(*this, id));
  return *sceneObjects_.back();
}

TCar* THost::FindCar(std::uint64_t id) const {
  for (const auto& car : cars_)
    if (car->Id() == id)
      return car.get();
  return nullptr;
}

void THost::DestroyCar(TCar& car) {
  THeld<TCar> keep(&car);  // alive until its listeners have run
  if (IHostMonitor* monitor = DeliveryMonitor())
    monitor->OnDelivery("DestroyCar", {Arg(static_cast<const THostObject*>(&car))});
  // The car leaves the list before its listeners run, so a listener that looks it up by this
  // object no longer finds it. The caller's reference may be dead after the return, once `keep`
  // lets go.
  std::erase_if(cars_, [&](const THeld<TCar>& c) { return c.get() == &car; });
  car.NotifyDestroyed();
}

// The old server is kept rather than freed, so a plugin that still holds it can go on calling it.
// Its subscriptions are not carried over, and GetLogServer hands out the new one from now on. The
// first replacement finds one former server and is labelled "logserver2".
TLogServer& THost::ReplaceLogServer() {
  formerLogServers_.push_back(std::move(logServer_));
  logServer_ =
      MakeHeld<TLogServer>(*this, "logserver" + std::to_string(formerLogServers_.size() + 1));
  return *logServer_;
}

std::vector<TInstalledMethod> THost::InstalledMethods() const {
  std::vector<TInstalledMethod> out;
  VisitInstalledMethods([&out](const TSlotText& slot, const TMethod& method) {
    std::string text(slot.Prefix);
    // A negative Number means that the slot has none; 0 is a real number and is written out.
    if (slot.Number >= 0)
      text += std::to_string(slot.Number);
    text += slot.Suffix;
    out.push_back({std::move(text), method});
  });
  return out;
}

std::vector<THost::TLiveReference> THost::ForeignReferences() const {
  std::vector<TLiveReference> out;
  VisitForeignReferences([&out](std::string_view label, std::int32_t foreign) {
    // The label is copied into a string, so the list does not depend on how long the visitor's
    // view stays good.
    out.push_back({std::string(label), foreign});
  });
  return out;
}

// The marks are bare addresses that are compared but not read, so the object may already be gone.
// Each address is listed once.
void THost::Poison(const TObject* object) {
  if (!IsPoisoned(object))
    poisoned_.push_back(object);
}

void THost::Unpoison(const TObject* object) {
  std::erase(poisoned_, object);
}

bool THost::IsPoisoned(const TObject* object) const {
  return std::find(poisoned_.begin(), poisoned_.end(), object) != poisoned_.end();
}

bool THost::IsPoisoned(const TMethod& method) const {
  return IsPoisoned(method.Object());
}

// ---- Installation -------------------------------------------------------------------------------

IHostMonitor* THostObject::Monitor(TOperationId operation) const {
  return host_.CallMonitor(operation);
}

// Puts the call to the monitor and turns its answer into an outcome: Throw becomes an EHostFault
// here, so the calling method does not go on. Other answers are returned, which is how a getter
// learns of Empty.
TCallFailure THostObject::Report(IHostMonitor& monitor, TOperationId operation,
                                 TCallArgs args) const {
  TCallFailure fault = monitor.OnCall(TCall{operation, label_, std::move(args)});
  if (fault == TCallFailure::Throw)
    throw EHostFault(operation.Text() + " failed");
  return fault;
}

// Tabs and groups stand in placement order, so this is the control added first to the foremost
// group that has any, or null when none has.
Vcl::TControl* THost::HostedControl() const {
  for (const auto& tab : Ribbon().Tabs())
    for (const auto& group : tab->Groups())
      if (!group->Controls().empty())
        return group->Controls().front();
  return nullptr;
}

}  // namespace quarnel::hostmodel

#include "validator/Model.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>

#include "recording/CallText.h"
#include "recording/RecordingHost.h"
#include "sdk/Gl.h"
#include "sdk/Vxgltext.h"

namespace quarnel::validator {

using quarnel::hostmodel::TFault;
using quarnel::hostmodel::TObjectLabel;
using VxPluginCore::TOperationId;
using VxPluginCore::UnicodeString;

namespace {

const UnicodeString kTabName = u"SDKPluginSample";
const UnicodeString kLine1 = u"\u2191:accelerate,\u2193:decelerate";
const UnicodeString kLine2 =
    u"\u2190/\u2192:slowly changing lanes to left/right,Q/W:quickly changing lanes to left/right";
const UnicodeString kLine3 =
    u"A/G:quickly shift to left/right,S/F:slowly shift to left/right,D\uFF1Areset";
const UnicodeString kFontName = u"MSP\u30B4\u30B7\u30C3\u30AF";
constexpr std::int32_t kFontSize = 24;

const char* const kServices = "services";
const char* const kMainForm = "mainform";
const char* const kLogServer = "logserver";
const char* const kTab = "tab(SDKPluginSample)";
const char* const kGroup = "group(Quarnel)";
const char* const kButton = "control(buttonQuarnel)";

std::string CarLabel(const TCarModel& car) {
  return "car(" + std::to_string(car.Id) + ")";
}

// Thrown inside the model where the host throws: the rest of the event is not run.
struct TModelThrow {};

// How the overlay goes on after the host yields no main form or no view control for a line:
// drop the line at once, or finish asking for both sizes first and then drop it.
enum class EPolicy : std::uint8_t { SkipAtOnce, AskBothFirst };

class TStep {
 public:
  TStep(const TState& before, const TEvent& event, EPolicy policy)
      : s(p.After), e(event), policy_(policy) {
    p.After = before;
  }

  TPrediction p;
  TState& s;
  const TEvent& e;

  TFault Call(TOperationId operation, std::string target, std::vector<TExpectedArg> args = {}) {
    const int index = counts_[operation]++;
    TFault fault = TFault::None;
    for (const TInjection& f : e.Faults) {
      const TFailable& failable = Failables()[f.Failable];
      if (failable.Operation == operation && f.Skip == index) {
        fault = failable.Fault;
        p.Injected.push_back(f.Failable);
        break;
      }
    }
    p.Calls.push_back({operation, std::move(target), std::move(args)});
    if (fault == TFault::Throw)
      throw TModelThrow{};
    return fault;
  }
  bool Yields(TOperationId operation, std::string target, std::vector<TExpectedArg> args = {}) {
    return Call(operation, std::move(target), std::move(args)) != TFault::Empty;
  }
  EPolicy Policy() const { return policy_; }

 private:
  EPolicy policy_;
  std::map<TOperationId, int> counts_;
};

// ---- Start-up, tear-down, ribbon ------------------------------------------------------------

void CreateRibbons(TStep& t) {
  TState& s = t.s;
  bool ribbon = false;
  if (s.Services) {
    if (t.Yields(VxPluginCore::IVxApplicationServices::Op::GetMainForm, kServices))
      ribbon = t.Yields(VxPluginCore::IVxMainForm::Op::GetRibbon, kMainForm);
    if (t.Yields(VxPluginCore::IVxApplicationServices::Op::GetMainForm, kServices) &&
        t.Yields(VxPluginCore::IVxMainForm::Op::FindRibbonTab, kMainForm, {kTabName}) &&
        s.TabExists)
      s.TabHeld = true;
    if (ribbon && !s.TabHeld &&
        t.Yields(VxPluginCore::IVxRibbon::Op::AddTab, "ribbon", {kTabName, std::int64_t{10000}})) {
      s.TabExists = true;
      s.TabHeld = true;
      t.Call(VxPluginCore::IVxRibbonTab::Op::SetCaption, kTab, {UnicodeString(u"SDK Plug-in")});
    }
  }
  if (s.TabHeld && t.Yields(VxPluginCore::IVxRibbonTab::Op::AddGroup, kTab,
                            {UnicodeString(u"Quarnel"), std::int64_t{3}})) {
    s.GroupHeld = true;
    ++s.GroupsInTab;
    t.Call(VxPluginCore::IVxRibbonGroup::Op::SetCaption, kGroup,
           {UnicodeString(u"Vehicle Control")});
  }
  if (!s.Library.Form)
    s.Library = {true, kStartCaption, true};
  if (s.GroupHeld) {
    t.Call(VxPluginCore::IVxRibbonGroup::Op::SetWidth, kGroup, {std::int64_t{169}});
    t.Call(VxPluginCore::IVxRibbonGroup::Op::AddControl, kGroup, {TObjectLabel{kButton}});
    s.ButtonHosted = true;
  }
}

void FreeRibbons(TStep& t) {
  TState& s = t.s;
  if (s.Library.Form && s.GroupHeld) {
    t.Call(VxPluginCore::IVxRibbonGroup::Op::RemoveControl, kGroup, {TObjectLabel{kButton}});
    s.ButtonHosted = false;
    s.Library.Form = false;
  }
  if (s.TabHeld) {
    t.Call(VxPluginCore::IVxRibbonTab::Op::RemoveGroup, kTab,
           {TObjectLabel{s.GroupHeld ? kGroup : "nil"}});
    if (s.GroupHeld)
      --s.GroupsInTab;
    s.GroupHeld = false;
  }
  s.TabHeld = false;
}

void LetGoOfCar(TStep& t) {
  TState& s = t.s;
  TCarModel& car = s.Cars[static_cast<std::size_t>(s.Current)];
  t.Call(VxPluginCore::IVxCarInstance::Op::SetOnCalculateDrivingInputs, CarLabel(car),
         {ERole::Empty});
  car.Handler = false;
  t.Call(VxPluginCore::IVxCarInstance::Op::RemoveOnDestroy, CarLabel(car), {ERole::onDestroy});
  car.Listener = false;
  s.Current = -1;
}

void StopControl(TStep& t) {
  TState& s = t.s;
  if (s.Current >= 0)
    LetGoOfCar(t);
  if (s.OnLogMethods) {
    t.Call(VxPluginCore::IVxLogServer::Op::StopLogging, kLogServer,
           {std::vector<ERole>{ERole::OnLog}});
    s.LogLogging = false;
  }
  s.OnLogMethods = false;
  // Asked afresh and withdrawn from what the host yields; when it yields none now, the handler is
  // still withdrawn from the server it was added to.
  if (s.Services)
    s.LogServerHeld = t.Yields(VxPluginCore::IVxApplicationServices::Op::GetLogServer, kServices);
  if (s.LogServerHeld || s.LogSubscribed) {
    t.Call(VxPluginCore::IVxLogServer::Op::RemoveLogHandler, kLogServer, {ERole::OnLog});
    s.LogSubscribed = s.LogLogging = false;
  }
}

constexpr std::pair<std::uint8_t, ERole> kHostEvents[] = {
    {31, ERole::OnKeyUp}, {32, ERole::OnKeyDown}, {208, ERole::AbleMenus}};

void Load(TStep& t) {
  TState& s = t.s;
  if (!s.Loaded) {
    // A fresh object, started up.
    s.Loaded = true;
    s.DoControl = false;
    s.Keys.clear();
    s.Current = -1;
    s.LogServerHeld = s.OnLogMethods = s.TabHeld = s.GroupHeld = false;
    s.Services = s.HostServices &&
                 t.Yields(VxPluginCore::IInterface::Op::QueryInterface, kServices,
                          {TObjectLabel{std::string(VxPluginCore::IVxApplicationServices::IName)}});
    CreateRibbons(t);
    if (s.Services)
      for (const auto& [event, role] : kHostEvents) {
        t.Call(VxPluginCore::IVxApplicationServices::Op::RegisterEventHandler, kServices,
               {std::int64_t{event}, role});
        if (std::find(s.Subscriptions.begin(), s.Subscriptions.end(), std::pair{event, role}) ==
            s.Subscriptions.end())
          s.Subscriptions.emplace_back(event, role);
      }
  }
  if (s.Services) {
    t.Call(VxPluginCore::IVxApplicationServices::Op::AddPlugin, kServices,
           {TObjectLabel{"plugin"}});
    s.Handed = true;
  }
}

void Unload(TStep& t) {
  TState& s = t.s;
  if (!s.Loaded)
    return;
  if (s.Services) {
    t.Call(VxPluginCore::IVxApplicationServices::Op::RemovePlugin, kServices,
           {TObjectLabel{"plugin"}});
    s.Handed = false;
  }
  if (s.Services)
    for (const auto& [event, role] : kHostEvents) {
      t.Call(VxPluginCore::IVxApplicationServices::Op::UnregisterEventHandler, kServices,
             {std::int64_t{event}, role});
      std::erase(s.Subscriptions, std::pair{event, role});
    }
  FreeRibbons(t);
  StopControl(t);
  // The object goes, and with it every reference its fields still hold.
  s.Loaded = s.Services = s.LogServerHeld = s.OnLogMethods = false;
  s.Keys.clear();
}

// ---- Control mode, tracking, driving ----------------------------------------------------------

void Click(TStep& t) {
  TState& s = t.s;
  if (!s.ButtonHosted || !s.Library.Enabled)
    return;  // nothing to click, or greyed out
  s.DoControl = !s.DoControl;
  if (s.DoControl) {
    s.Library.Caption = kStopCaption;
    if (s.Services)
      s.LogServerHeld = t.Yields(VxPluginCore::IVxApplicationServices::Op::GetLogServer, kServices);
    if (s.Services && s.LogServerHeld) {
      t.Call(VxPluginCore::IVxLogServer::Op::AddLogHandler, kLogServer,
             {ERole::OnLog, std::int64_t{0x02}, 1000.0});
      s.LogSubscribed = true;
      s.OnLogMethods = true;
      t.Call(VxPluginCore::IVxLogServer::Op::StartLogging, kLogServer,
             {std::vector<ERole>{ERole::OnLog}});
      s.LogLogging = true;
    }
  } else {
    StopControl(t);
    s.Library.Caption = kStartCaption;
  }
}

bool Subscribed(const TState& s, std::uint8_t event) {
  return std::any_of(s.Subscriptions.begin(), s.Subscriptions.end(),
                     [&](const auto& sub) { return sub.first == event; });
}

void Log(TStep& t) {
  TState& s = t.s;
  const TEvent& e = t.e;
  // The host delivers kinds the handler was subscribed for, kind 1 only, while logging.
  if (!s.LogSubscribed || !s.LogLogging || e.LogKind != 1)
    return;
  if (e.Subject == ESubject::Empty)
    return;
  if (e.Subject == ESubject::SceneObject) {
    if (e.Index >= s.SceneObjects)
      return;
    t.Call(VxPluginCore::IInterface::Op::QueryInterface,
           "object(" + std::to_string(500 + e.Index) + ")",
           {TObjectLabel{std::string(VxPluginCore::IVxCarInstance::IName)}});
    return;
  }
  if (e.Index >= s.Cars.size() || !s.Cars[e.Index].Alive)
    return;
  const std::size_t reported = e.Index;
  if (!t.Yields(VxPluginCore::IInterface::Op::QueryInterface, CarLabel(s.Cars[reported]),
                {TObjectLabel{std::string(VxPluginCore::IVxCarInstance::IName)}}))
    return;
  if (s.Current >= 0) {
    const TCarModel& current = s.Cars[static_cast<std::size_t>(s.Current)];
    t.Call(VxPluginCore::IVxCarInstance::Op::GetInstanceId, CarLabel(current));
    t.Call(VxPluginCore::IVxCarInstance::Op::GetInstanceId, CarLabel(s.Cars[reported]));
    if (current.Id == s.Cars[reported].Id)
      return;
    LetGoOfCar(t);
  }
  s.Current = static_cast<int>(reported);
  TCarModel& car = s.Cars[reported];
  t.Call(VxPluginCore::IVxCarInstance::Op::SetOnCalculateDrivingInputs, CarLabel(car),
         {ERole::OnCalculateDrivingInputs});
  car.Handler = true;
  t.Call(VxPluginCore::IVxCarInstance::Op::AddOnDestroy, CarLabel(car), {ERole::onDestroy});
  car.Listener = true;
}

void Destroy(TStep& t) {
  TState& s = t.s;
  if (t.e.Index >= s.Cars.size() || !s.Cars[t.e.Index].Alive)
    return;
  TCarModel& car = s.Cars[t.e.Index];
  car.Alive = false;
  // The plugin's listener drops the vehicle; it calls nothing on the way.
  if (car.Listener && s.Current == static_cast<int>(t.e.Index))
    s.Current = -1;
  car.Handler = car.Listener = false;
}

void Drive(TStep& t) {
  TState& s = t.s;
  const TEvent& e = t.e;
  if (e.Index >= s.Cars.size() || !s.Cars[e.Index].Alive || !s.Cars[e.Index].Handler)
    return;
  std::vector<float> in(std::begin(e.Inputs), std::end(e.Inputs));
  bool up = false, down = false;
  const std::string target =
      s.Current >= 0 ? CarLabel(s.Cars[static_cast<std::size_t>(s.Current)]) : std::string();
  auto lane = [&](std::int64_t toLeft, double distance, std::int64_t quick) {
    if (s.Current >= 0)
      t.Call(VxPluginCore::IVxCarInstance::Op::ChangeLane, target, {toLeft, distance, quick});
  };
  auto shift = [&](float low, float high) {
    if (s.Current >= 0)
      t.Call(VxPluginCore::IVxCarInstance::Op::SetLateralShift, target, {low, high});
  };
  for (std::uint16_t key : s.Keys) {
    switch (key) {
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
  t.p.Inputs = std::move(in);
}

// ---- Overlay ------------------------------------------------------------------------------------

void Line(TStep& t, const UnicodeString& text, double factor) {
  const TState& s = t.s;
  std::int32_t w = 0, h = 0;
  bool haveW = false, haveH = false;
  if (t.Yields(VxPluginCore::IVxApplicationServices::Op::GetMainForm, kServices) &&
      t.Yields(VxPluginCore::IVxMainForm::Op::GetViewControl, kMainForm)) {
    haveW = true;
    w = s.ViewWidth;
  }
  if (!haveW && t.Policy() == EPolicy::SkipAtOnce)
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
  if (!t.s.Handed || !t.s.DoControl)
    return;
  Line(t, kLine1, 36.8);
  Line(t, kLine2, 35.0);
  Line(t, kLine3, 33.2);
}

void Run(TStep& t) {
  TState& s = t.s;
  const TEvent& e = t.e;
  switch (e.Kind) {
    case EEvent::RegisterUserPlugin:
      break;
    case EEvent::LoadPlugin:
      Load(t);
      break;
    case EEvent::UnloadPlugin:
      Unload(t);
      break;
    case EEvent::KeyDown:
      if (Subscribed(s, 32) && std::find(s.Keys.begin(), s.Keys.end(), e.Key) == s.Keys.end())
        s.Keys.push_back(e.Key);
      break;
    case EEvent::KeyUp:
      if (Subscribed(s, 31))
        if (auto at = std::find(s.Keys.begin(), s.Keys.end(), e.Key); at != s.Keys.end())
          s.Keys.erase(at);
      break;
    case EEvent::Click:
      Click(t);
      break;
    case EEvent::AbleMenus:
      if (Subscribed(s, 208) && s.Library.Form)
        s.Library.Enabled = e.Enable;
      break;
    case EEvent::AddCar:
      s.Cars.push_back({CarIdFor(e, s.Cars)});
      break;
    case EEvent::AddSceneObject:
      ++s.SceneObjects;
      break;
    case EEvent::Log:
      Log(t);
      break;
    case EEvent::DestroyCar:
      Destroy(t);
      break;
    case EEvent::DriveInputs:
      Drive(t);
      break;
    case EEvent::SetupCamera:
    case EEvent::PaintScene:
      break;  // the plugin draws nothing into the scene
    case EEvent::PaintHUD:
      PaintHUD(t);
      break;
    case EEvent::ViewSize:
      s.ViewWidth = e.Width;
      s.ViewHeight = e.Height;
      break;
  }
  t.p.Context = !s.Loaded ? "not loaded" : s.DoControl ? "control on" : "control off";
}

TPrediction PredictWith(const TState& before, const TEvent& event, EPolicy policy) {
  TStep step(before, event, policy);
  const std::string context = !before.Loaded     ? "not loaded"
                              : before.DoControl ? "control on"
                                                 : "control off";
  try {
    Run(step);
  } catch (const TModelThrow&) {
    // The error ends the host call; what the plugin holds is as before it.
    TPrediction thrown = std::move(step.p);
    thrown.After = before;
    thrown.Throws = true;
    thrown.Context = context;
    return thrown;
  }
  step.p.Context = context;
  return std::move(step.p);
}

}  // namespace

std::string_view RoleName(ERole role) {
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
      quarnel::recording::TArgText{[](ERole r) { return std::string(RoleName(r)); },
                                   [](const std::vector<ERole>& rs) {
                                     std::string list = "[";
                                     for (std::size_t j = 0; j < rs.size(); ++j)
                                       list += (j ? ", " : "") + std::string(RoleName(rs[j]));
                                     return list + "]";
                                   }});
}

std::uint64_t CarIdFor(const TEvent& event, const std::vector<TCarModel>& cars) {
  if (event.SameIdAs && event.Index < cars.size())
    return cars[event.Index].Id;
  return 100 + cars.size();
}

std::vector<TPrediction> Predict(const TState& before, const TEvent& event) {
  std::vector<TPrediction> out;
  out.push_back(PredictWith(before, event, EPolicy::SkipAtOnce));
  if (event.Kind == EEvent::PaintHUD && !event.Faults.empty()) {
    TPrediction other = PredictWith(before, event, EPolicy::AskBothFirst);
    bool same = other.Calls.size() == out.front().Calls.size() &&
                std::equal(other.Calls.begin(), other.Calls.end(), out.front().Calls.begin(),
                           [](const TExpectedCall& a, const TExpectedCall& b) {
                             return Render(a) == Render(b);
                           });
    if (!same)
      out.push_back(std::move(other));
  }
  return out;
}

std::vector<std::pair<std::string, std::int32_t>> ExpectedForeignReferences(const TState& s) {
  std::map<std::string, std::int32_t> refs;
  if (s.Loaded && s.Services)
    ++refs[kServices];
  if (s.TabHeld)
    ++refs[kTab];
  if (s.GroupHeld)
    ++refs[kGroup];
  if (s.LogServerHeld)
    ++refs[kLogServer];
  if (s.Current >= 0)
    ++refs[CarLabel(s.Cars[static_cast<std::size_t>(s.Current)])];
  return {refs.begin(), refs.end()};
}

std::vector<std::string> ExpectedInstalled(const TState& s) {
  std::vector<std::string> out;
  for (const auto& [event, role] : s.Subscriptions)
    out.push_back("HostEvent " + std::to_string(event) + "=" + std::string(RoleName(role)));
  if (s.LogSubscribed)
    out.push_back("logserver.LogHandler=OnLog");
  for (const TCarModel& car : s.Cars) {
    if (car.Handler)
      out.push_back(CarLabel(car) + ".OnCalculateDrivingInputs=OnCalculateDrivingInputs");
    if (car.Listener)
      out.push_back(CarLabel(car) + ".OnDestroy=onDestroy");
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace quarnel::validator

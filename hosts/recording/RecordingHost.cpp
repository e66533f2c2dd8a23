#include "recording/RecordingHost.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cstdio>

namespace quarnel::recording {
namespace {

TRecordingHost* g_current = nullptr;

template <class T>
std::string Number(T v) {
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  return ec == std::errc() ? std::string(buffer, end) : std::string("?");
}

std::string Hex(std::int64_t v) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%04llX", static_cast<unsigned long long>(v));
  return buffer;
}

}  // namespace

TRecordingHost::TRecordingHost(bool installServices) {
  assert(g_current == nullptr && "one recording host at a time: the platform's slots are global");
  g_current = this;
  host_.SetMonitor(this);
  if (installServices)
    installation_.emplace(host_);
  previousText_ = Vxgltext::SetTextOverlayBackend(this);
  previousEnable_ = std::exchange(Gl::glEnable, &GlEnable);
  previousDisable_ = std::exchange(Gl::glDisable, &GlDisable);
}

TRecordingHost::~TRecordingHost() {
  Gl::glEnable = previousEnable_;
  Gl::glDisable = previousDisable_;
  Vxgltext::SetTextOverlayBackend(previousText_);
  installation_.reset();
  host_.SetMonitor(nullptr);
  g_current = nullptr;
}

void TRecordingHost::NameMethod(const TMethod& method, std::string name) {
  for (auto& [m, n] : names_)
    if (m == method) {
      n = std::move(name);
      return;
    }
  names_.emplace_back(method, std::move(name));
}

void TRecordingHost::NameHandlers() {
  using VxPluginCore::HostEventAbleMenus;
  using VxPluginCore::HostEventKeyDown;
  using VxPluginCore::HostEventKeyUp;
  for (const auto& s : host_.Services().Subscriptions()) {
    if (s.Event == HostEventKeyDown)
      NameMethod(s.Handler, "OnKeyDown");
    if (s.Event == HostEventKeyUp)
      NameMethod(s.Handler, "OnKeyUp");
    if (s.Event == HostEventAbleMenus)
      NameMethod(s.Handler, "AbleMenus");
  }
  if (Vcl::TControl* button = HostedControl())
    if (!button->OnClick.IsEmpty())
      NameMethod(button->OnClick, "quarnelMenuClick");
  for (const auto& s : host_.LogServer().Subscriptions())
    NameMethod(s.Handler, "OnLog");
  for (const auto& car : host_.Cars()) {
    if (!car->DrivingInputsHandler().IsEmpty())
      NameMethod(car->DrivingInputsHandler(), "OnCalculateDrivingInputs");
    for (const TMethod& m : car->DestroyListeners())
      NameMethod(m, "onDestroy");
  }
}

Vcl::TControl* TRecordingHost::HostedControl() const {
  for (const auto& tab : host_.Ribbon().Tabs())
    for (const auto& group : tab->Groups())
      if (!group->Controls().empty())
        return group->Controls().front();
  return nullptr;
}

std::string TRecordingHost::Render(const TJournalEntry& entry) const {
  // Unnamed method references are numbered in order of first appearance in the whole journal.
  std::vector<TMethod> seen;
  auto methodName = [&](const TMethod& m) -> std::string {
    if (m.IsEmpty())
      return "{}";
    for (const auto& [known, name] : names_)
      if (known == m)
        return name;
    for (const TJournalEntry& e : journal_)
      for (const TCallArg& a : e.Args) {
        auto note = [&](const TMethod& x) {
          bool named = std::any_of(names_.begin(), names_.end(),
                                   [&](const auto& known) { return known.first == x; });
          if (!x.IsEmpty() && !named && std::find(seen.begin(), seen.end(), x) == seen.end())
            seen.push_back(x);
        };
        if (const auto* one = std::get_if<TMethod>(&a))
          note(*one);
        if (const auto* many = std::get_if<std::vector<TMethod>>(&a))
          for (const TMethod& x : *many)
            note(x);
      }
    auto at = std::find(seen.begin(), seen.end(), m);
    if (at == seen.end()) {
      seen.push_back(m);
      at = seen.end() - 1;
    }
    return "&" + std::to_string(at - seen.begin() + 1);
  };
  std::string line = entry.Target + "." + entry.Operation + "(";
  for (std::size_t i = 0; i < entry.Args.size(); ++i) {
    if (i)
      line += ", ";
    const TCallArg& a = entry.Args[i];
    if (const auto* n = std::get_if<std::int64_t>(&a))
      line += entry.Interface == "Gl" ? Hex(*n) : std::to_string(*n);
    else if (const auto* d = std::get_if<double>(&a))
      line += Number(*d);
    else if (const auto* f = std::get_if<float>(&a))
      line += Number(*f);
    else if (const auto* s = std::get_if<VxPluginCore::UnicodeString>(&a))
      line += "\"" + Utf8(*s) + "\"";
    else if (const auto* m = std::get_if<TMethod>(&a))
      line += methodName(*m);
    else if (const auto* ms = std::get_if<std::vector<TMethod>>(&a)) {
      line += "[";
      for (std::size_t j = 0; j < ms->size(); ++j)
        line += (j ? ", " : "") + methodName((*ms)[j]);
      line += "]";
    } else if (const auto* l = std::get_if<quarnel::hostmodel::TObjectLabel>(&a))
      line += l->Label;
  }
  return line + ")";
}

std::vector<std::string> TRecordingHost::Journal() const {
  std::vector<std::string> lines;
  lines.reserve(journal_.size());
  for (const TJournalEntry& e : journal_)
    lines.push_back(e.Interface == ">" ? "> " + Render(e).substr(2) : Render(e));
  return lines;
}

TFault TRecordingHost::OnCall(const TCall& call) {
  journal_.push_back({std::string(call.Interface), std::string(call.Operation),
                      std::string(call.Target), call.Args});
  const std::string operation = std::string(call.Interface) + "." + std::string(call.Operation);
  faultMatches_.resize(faults_.size(), 0);
  for (std::size_t i = 0; i < faults_.size(); ++i) {
    const TFaultRule& rule = faults_[i];
    if (rule.Operation != operation && rule.Operation != "*")
      continue;
    int match = faultMatches_[i]++;
    if (match < rule.Skip || (rule.Times >= 0 && match >= rule.Skip + rule.Times))
      continue;
    if (rule.Fault != TFault::None)
      ++injected_[operation];
    return rule.Fault;
  }
  return TFault::None;
}

void TRecordingHost::OnDelivery(std::string_view event, const TCallArgs& args) {
  if (event == "CallToFreedObject") {
    const auto* what = args.empty() ? nullptr : std::get_if<VxPluginCore::UnicodeString>(&args[0]);
    callsToFreed_.push_back(what ? Utf8(*what) : std::string("?"));
  }
  if (journalDeliveries_)
    journal_.push_back({">", std::string(event), ">", args});
}

void TRecordingHost::Record(std::string_view interface, std::string_view operation,
                            TCallArgs args) {
  TFault fault = OnCall(TCall{interface, operation, interface, std::move(args)});
  if (fault == TFault::Throw)
    throw quarnel::hostmodel::EHostFault(std::string(interface) + "." + std::string(operation) + " failed");
}

std::vector<std::string> TRecordingHost::Leftovers() const {
  std::vector<std::string> out;
  for (const auto& ref : host_.ForeignReferences())
    out.push_back(ref.Label + " still has " + std::to_string(ref.Foreign) + " reference(s)");
  for (const auto& installed : host_.InstalledMethods())
    out.push_back(installed.Slot + " still holds a method reference");
  for (const auto& tab : host_.Ribbon().Tabs())
    for (const auto& group : tab->Groups())
      if (!group->Controls().empty())
        out.push_back(group->Label() + " still hosts " + std::to_string(group->Controls().size()) +
                      " control(s)");
  if (!host_.Services().Plugins().empty())
    out.push_back("services still paint " + std::to_string(host_.Services().Plugins().size()) +
                  " plugin object(s)");
  for (const std::string& call : callsToFreed_)
    out.push_back("call to a freed object: " + call);
  return out;
}

// ---- Text overlay and GL, journalled -----------------------------------------------------------

using quarnel::hostmodel::Arg;

void TRecordingHost::ResetSettings() {
  Record("Vxgltext", "VxTextResetSettings", {});
}
void TRecordingHost::SetFontName(const VxPluginCore::UnicodeString& name) {
  Record("Vxgltext", "VxTextSetFontName", {Arg(name)});
}
void TRecordingHost::SetFontSize(std::int32_t size) {
  Record("Vxgltext", "VxTextSetFontSize", {Arg(std::int64_t{size})});
}
void TRecordingHost::SetFontColor(Vxgltext::TVxColor colour) {
  Record("Vxgltext", "VxTextSetFontColor", {Arg(std::int64_t{colour})});
}
void TRecordingHost::Begin2DMode(std::int32_t width, std::int32_t height) {
  Record("Vxgltext", "VxText2DModeBegin", {Arg(std::int64_t{width}), Arg(std::int64_t{height})});
}
void TRecordingHost::SetAlignment(Vxgltext::alignmentType alignment) {
  Record("Vxgltext", "VxTextSetAlignment", {Arg(std::int64_t{alignment})});
}
void TRecordingHost::StartFrom(double x, double y) {
  Record("Vxgltext", "VxTextStartFrom", {Arg(x), Arg(y)});
}
void TRecordingHost::Out(const VxPluginCore::UnicodeString& text) {
  Record("Vxgltext", "VxTextOut", {Arg(text)});
}
void TRecordingHost::End2DMode() {
  Record("Vxgltext", "VxText2DModeEnd", {});
}

void TRecordingHost::GlEnable(Gl::GLenum capability) {
  if (g_current)
    g_current->Record("Gl", "glEnable", {Arg(std::int64_t{capability})});
}
void TRecordingHost::GlDisable(Gl::GLenum capability) {
  if (g_current)
    g_current->Record("Gl", "glDisable", {Arg(std::int64_t{capability})});
}

}  // namespace quarnel::recording

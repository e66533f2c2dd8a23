/*
 * Listens to a simulated host as its monitor and turns the calls reported to it into journal
 * entries, injected failures and material for a later audit. Journal storage is reused: a count
 * marks which entries are current, and the vector passes from one recording host to the next
 * through a pool shared by the process. Text is made only on request, using the names known at
 * that moment, so handlers should be named before the journal is rendered.
 */
#include "recording/RecordingHost.h"

#include "recording/CallText.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace quarnel::recording {

namespace {

// Journals of recording hosts gone, with their entries, kept for their strings' and arguments'
// storage: a journal of calls like the ones before it allocates nothing. Never destroyed, so that
// a recording host may go at any time, at exit too.
std::vector<std::vector<TJournalEntry>>& SpareJournals() {
  static auto* const spare = new std::vector<std::vector<TJournalEntry>>;
  return *spare;
}

// A delivery's event as a text that lives as long as the program: each event kept once.
std::string_view EventText(std::string_view event) {
  // Each string has its own allocation, so growth of the vector moves only pointers. Views handed
  // out earlier stay valid, even for short texts that are stored inside the string object itself.
  static auto* const events = new std::vector<std::unique_ptr<const std::string>>;
  for (const auto& known : *events)
    if (*known == event)
      return *known;
  events->push_back(std::make_unique<const std::string>(event));
  return *events->back();
}

}  // namespace

// The overlay and GL calls reach the monitor through the installation and are journalled with
// the rest; nothing draws them.
TRecordingHost::TRecordingHost(bool installServices)
    : installation_(host_, {.Services = installServices}) {
  // Set after the installation is built, so what its construction does in the host is not reported
  // here.
  host_.SetMonitor(this);
  std::vector<std::vector<TJournalEntry>>& spare = SpareJournals();
  if (!spare.empty()) {
    journal_ = std::move(spare.back());
    spare.pop_back();
  }
}

TRecordingHost::~TRecordingHost() {
  // Detached first: the journal is given away on the next line, and the host and installation are
  // destroyed only after this body, when they must no longer report to this object.
  host_.SetMonitor(nullptr);
  SpareJournals().push_back(std::move(journal_));
}

void TRecordingHost::ClearJournal() {
  // Only the count is reset. Names, failure rules and the list of calls to freed objects carry
  // over.
  used_ = 0;
}

// The entry may still hold an old call's values, so the caller must set every field. The reference
// is good only until the next NewEntry, which may grow the vector.
TJournalEntry& TRecordingHost::NewEntry() {
  if (used_ == journal_.size())
    journal_.emplace_back();
  return journal_[used_++];
}

void TRecordingHost::NameMethod(const TMethod& method, std::string name) {
  for (auto& [m, n] : names_)
    if (m == method) {
      // One name per method: a later name replaces the earlier one.
      n = std::move(name);
      return;
    }
  names_.emplace_back(method, std::move(name));
}

// Reads the slots as they are now, so a handler already removed gets no name here. A method found
// in several slots ends with the name of the slot visited last.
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

// Walks the arguments in journal order, looking into lists too. The index in the result plus one
// is the number shown, so the first prints as &1; empty and named references use up no number.
std::vector<TMethod> TRecordingHost::UnnamedMethods() const {
  std::vector<TMethod> seen;
  auto note = [&](const TMethod& x) {
    if (x.IsEmpty() || std::find(seen.begin(), seen.end(), x) != seen.end())
      return;
    if (std::none_of(names_.begin(), names_.end(),
                     [&](const auto& known) { return known.first == x; }))
      seen.push_back(x);
  };
  for (const TJournalEntry& e : Entries())
    for (const TCallArg& a : e.Args) {
      if (const auto* one = std::get_if<TMethod>(&a))
        note(*one);
      if (const auto* many = std::get_if<std::vector<TMethod>>(&a))
        for (const TMethod& x : *many)
          note(x);
    }
  return seen;
}

std::string TRecordingHost::Render(const TJournalEntry& entry) const {
  // Numbered over the whole journal, so that a single line shows the same &n as it does in
  // Journal().
  std::vector<TMethod> unnamed = UnnamedMethods();
  return Render(entry, unnamed);
}

std::string TRecordingHost::Render(const TJournalEntry& entry,
                                   std::vector<TMethod>& unnamed) const {
  // Unnamed method references are numbered in order of first appearance in the whole journal.
  auto methodName = [&](const TMethod& m) -> std::string {
    if (m.IsEmpty())
      return "{}";
    for (const auto& [known, name] : names_)
      if (known == m)
        return name;
    // An entry from outside the current journal can bring a reference not yet numbered. It is
    // appended and the count goes on: after two known ones it becomes &3.
    auto at = std::find(unnamed.begin(), unnamed.end(), m);
    if (at == unnamed.end()) {
      unnamed.push_back(m);
      at = unnamed.end() - 1;
    }
    return "&" + std::to_string(at - unnamed.begin() + 1);
  };
  return FormatCall(entry.Interface, entry.Target, entry.Operation, entry.Args,
                    TArgText{[&](const TMethod& m) { return methodName(m); },
                             [&](const std::vector<TMethod>& ms) {
                               std::string list = "[";
                               for (std::size_t j = 0; j < ms.size(); ++j)
                                 list += (j ? ", " : "") + methodName(ms[j]);
                               return list + "]";
                             }});
}

std::vector<std::string> TRecordingHost::Journal() const {
  // One pass to number the method references, one to write the lines.
  std::vector<TMethod> unnamed = UnnamedMethods();
  // A delivery has the target ">", so it renders as `>.Event(1)`; cutting two characters and
  // putting "> " in front gives `> Event(1)`.
  std::vector<std::string> lines;
  lines.reserve(used_);
  for (const TJournalEntry& e : Entries())
    lines.push_back(e.Call ? Render(e, unnamed) : "> " + Render(e, unnamed).substr(2));
  return lines;
}

// Journals the call before looking at the rules, so a call that is made to fail appears as well.
// Rules are tried in the order they were added, and the first that applies decides.
TCallFailure TRecordingHost::OnCall(const TCall& call) {
  const TOperationId operation = call.Operation;
  TJournalEntry& entry = NewEntry();
  entry.Call = operation;
  entry.Interface = operation.Interface();
  entry.Operation = operation.Name();
  entry.Target.assign(call.Target);
  entry.Args = call.Args;  // assigned in the storage the spare entry has
  // Rules added since the last call start at zero; the counts of the others are kept.
  ruleMatches_.resize(rules_.size(), 0);
  for (std::size_t i = 0; i < rules_.size(); ++i) {
    const TFailureRule& rule = rules_[i];
    if (rule.Operation && *rule.Operation != operation)
      continue;
    // Skipped calls count too, but calls settled by an earlier rule never get here. With Skip 2
    // and Times 1, matches 0 and 1 fall through to later rules, match 2 takes this one, and match
    // 3 onwards falls through again.
    int match = ruleMatches_[i]++;
    if (match < rule.Skip || (rule.Times >= 0 && match >= rule.Skip + rule.Times))
      continue;
    // A rule whose failure is None still ends the search, shielding the call from later rules, but
    // does not count as an injection.
    if (rule.Failure != TCallFailure::None)
      ++injected_[operation];
    return rule.Failure;
  }
  return TCallFailure::None;
}

void TRecordingHost::OnDelivery(std::string_view event, const TCallArgs& args) {
  // Noted whether or not deliveries are journalled, since the audit depends on it.
  if (event == "CallToFreedObject") {
    const auto* what = args.empty() ? nullptr : std::get_if<VxPluginCore::UnicodeString>(&args[0]);
    callsToFreed_.push_back(what ? Utf8(*what) : std::string("?"));
  }
  if (journalDeliveries_) {
    TJournalEntry& entry = NewEntry();
    entry.Call = std::nullopt;
    entry.Interface = ">";
    // The entry holds only a view, so it must point at the kept text and not at the caller's.
    entry.Operation = EventText(event);
    entry.Target.assign(">");
    entry.Args = args;
  }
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

}  // namespace quarnel::recording

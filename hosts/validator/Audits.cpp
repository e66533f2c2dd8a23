/*
 * Compares a simulated host, after events have been delivered to it, with what a model state
 * predicts. The checks return nothing on agreement and otherwise a violation for the first
 * difference they meet, so the order of the tests decides what is reported. CheckHanded ties model
 * objects to real ones through the bindings, and the check of installed methods reads its names
 * from the same bindings. Most checks only look; CheckTornDownInert also drives events into the
 * host and clears the recorder first. The two check classes keep their working lists as members
 * between calls.
 */
#include "validator/Audits.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/LiveObjects.h"
#include "sdk/TVxPluginClass.h"
#include "validator/Session.h"

namespace quarnel::validator {

using VxPluginCore::TMethod;
using VxPluginCore::UnicodeString;

// Works by size: a list of calls to freed objects that is no longer freedBefore long has gained
// entries since that count was taken. With freedBefore 2 and three entries now, the third is the
// one quoted, and the two older ones are not reported again.
std::optional<TViolation> CheckNoCallToFreed(const quarnel::recording::TRecordingHost& rec,
                                             std::size_t freedBefore) {
  if (rec.CallsToFreedObjects().size() == freedBefore)
    return std::nullopt;
  return Violation("freed",
                   "a call reached a freed plugin object: " + rec.CallsToFreedObjects().back());
}

// The sizes are compared first because the loop below uses one index for both lists.
std::optional<TViolation> CheckHanded(quarnel::hostmodel::THost& host, const TState& state,
                                      TBindings& bindings) {
  const auto& plugins = host.Services().Plugins();
  if (plugins.size() != state.Handed.size())
    return Violation("handed", "the host paints " + std::to_string(plugins.size()) +
                                   " plugin object(s), expected " +
                                   std::to_string(state.Handed.size()));
  // Position counts here: the i-th object the host holds is matched with the i-th one in the
  // model, so the same objects in another order can fail.
  for (std::size_t i = 0; i < plugins.size(); ++i)
    if (!bindings.MatchObject(state.Handed[i], static_cast<VxPluginCore::TObject*>(plugins[i])))
      return Violation("handed",
                       "an object handed to the host is not the one its handlers are bound to");
  return std::nullopt;
}

// Settles first whether a handler should have run at all, then what it left in the four inputs.
std::optional<TViolation> CheckInputs(const TPrediction& chosen,
                                      const std::optional<TInputs>& inputs) {
  if (chosen.Inputs.has_value() != inputs.has_value())
    return Violation("inputs",
                     chosen.Inputs
                         ? "the driving-input handler was not called"
                         : "a driving-input handler ran on a vehicle the plugin does not control");
  // Both optionals are empty or both are filled from here on, so this one test also covers the
  // dereference of chosen.Inputs below.
  if (!inputs)
    return std::nullopt;
  static const char* const kNames[] = {"accelerator", "brake", "third", "fourth"};
  // The bits are compared, not the values. A NaN passed through unchanged therefore equals itself,
  // and 0.0 in place of -0.0 is a difference although == would accept it. The message prints six
  // decimals, so two values that differ only in their last bits can read the same there.
  for (std::size_t i = 0; i < 4; ++i)
    if (std::bit_cast<std::uint32_t>((*inputs)[i]) !=
        std::bit_cast<std::uint32_t>((*chosen.Inputs)[i]))
      return Violation("inputs", std::string(kNames[i]) + " left at " +
                                     std::to_string((*inputs)[i]) + ", expected " +
                                     std::to_string((*chosen.Inputs)[i]));
  return std::nullopt;
}

// Totals the references per label, then compares the two lists in both directions, since either
// may hold a label that the other lacks. The entries are views of text owned elsewhere, so what
// the lists hold between calls must not be read; both are filled anew on each call.
std::optional<TViolation> TReferencesCheck::operator()(quarnel::hostmodel::THost& host,
                                                       const TState& state) {
  // Few labels: flat lists, each in label order, stand in for maps. The labels are the host
  // objects' own, read in place.
  std::vector<std::pair<std::string_view, std::int32_t>>& seenRefs = seen_;
  seenRefs.clear();
  // A label that is not listed counts as 0, which lets a missing entry and an entry of 0 compare
  // as equal.
  auto count = [](const auto& refs, std::string_view label) -> std::int32_t {
    for (const auto& [l, n] : refs)
      if (l == label)
        return n;
    return 0;
  };
  // A label may be visited more than once, and its counts are added up: visits with 1 and then 2
  // leave a single entry of 3.
  host.VisitForeignReferences([&seenRefs](std::string_view label, std::int32_t foreign) {
    auto at = std::find_if(seenRefs.begin(), seenRefs.end(),
                           [&](const auto& s) { return s.first == label; });
    if (at == seenRefs.end())
      seenRefs.emplace_back(label, foreign);
    else
      at->second += foreign;
  });
  // Sorting makes the first difference reported depend on the labels and not on the order in which
  // the host visits its objects.
  std::sort(seenRefs.begin(), seenRefs.end());
  // Already in label order, each label once.
  std::vector<std::pair<std::string_view, std::int32_t>>& expectedRefs = expected_;
  ExpectedForeignReferences(state, expectedRefs);
  auto held = [](std::string_view label, std::int32_t seen, std::int32_t expected) {
    return Violation("references", std::string(label) + " held " + std::to_string(seen) +
                                       " time(s) by the plugin, expected " +
                                       std::to_string(expected));
  };
  // Catches wrong counts and also labels that nobody expected, for which the expected count comes
  // out as 0.
  for (const auto& [label, n] : seenRefs)
    if (count(expectedRefs, label) != n)
      return held(label, n, count(expectedRefs, label));
  // Catches expected labels that were never visited. An expected 0 needs no lookup, because a
  // label seen with another count has already returned from the loop above.
  for (const auto& [label, n] : expectedRefs)
    if (n != 0 && count(seenRefs, label) != n)
      return held(label, count(seenRefs, label), n);
  return std::nullopt;
}

namespace {
constexpr std::u16string_view kQuarnelGroup = u"Quarnel";

// Whether two texts are the same, compared as their bytes (the character traits of char16_t
// compare one character at a time).
bool SameText(std::u16string_view a, std::u16string_view b) {
  // The sizes must agree before memcmp runs, or it would read past the end of the shorter text.
  // The length is given in bytes, hence the factor.
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0;
}
}  // namespace

// Compares totals over the whole ribbon first and looks at the button only when they agree. Groups
// are counted by name, controls in whatever group they sit, so a control left in a group of
// another name still shows up in the second total.
std::optional<TViolation> CheckRibbon(quarnel::hostmodel::THost& host, const TState& state) {
  int hosted = 0, groups = 0;
  for (const auto& tab : host.Ribbon().Tabs())
    for (const auto& group : tab->Groups()) {
      hosted += static_cast<int>(group->Controls().size());
      if (SameText(group->Name(), kQuarnelGroup))
        ++groups;
    }
  int expectedGroups = 0, expectedHosted = 0;
  // A group outside the tab adds nothing to either total, even when it has buttons.
  for (const TGroupModel& g : state.Groups)
    if (g.InTab) {
      ++expectedGroups;
      expectedHosted += static_cast<int>(g.Buttons.size());
    }
  if (groups != expectedGroups)
    return Violation("button", "the ribbon holds " + std::to_string(groups) +
                                   " group(s) of the plugin, expected " +
                                   std::to_string(expectedGroups));
  if (hosted != expectedHosted)
    return Violation("button", "the ribbon hosts " + std::to_string(hosted) +
                                   " control(s), expected " + std::to_string(expectedHosted));
  if (Vcl::TControl* button = host.HostedControl()) {
    // ClickedForm has to give a valid index into Forms whenever the host has a hosted control.
    const TFormModel& form = state.Forms[static_cast<std::size_t>(ClickedForm(state))];
    if (!SameText(button->Caption, form.Caption))
      return Violation("button", "button caption \"" + quarnel::recording::Utf8(button->Caption) +
                                     "\", expected \"" + quarnel::recording::Utf8(form.Caption) +
                                     "\"");
    if (button->Enabled != form.Enabled)
      return Violation("button", std::string("button ") +
                                     (button->Enabled ? "enabled" : "disabled") + ", expected " +
                                     (form.Enabled ? "enabled" : "disabled"));
  }
  return std::nullopt;
}

// Sorts the live objects into plugin objects, forms and the rest, and expects exactly one other
// object for each form: with two forms expected, two others must be alive.
std::optional<TViolation> CheckLive(quarnel::hostmodel::THost& host, const TState& state) {
  TLiveCount seen;
  int controls = 0;
  const auto& orphans = OrphanSet();
  const VxPluginCore::TObject* view = &host.MainForm().ViewControl();
  for (const VxPluginCore::TObject* object : VxPluginCore::LiveObjects()) {
    // Orphans and the view control of the host's main form are left out of the three totals.
    if (orphans.contains(object) || object == view)
      continue;
    if (dynamic_cast<const VxPluginCore::TVxPluginClass*>(object))
      ++seen.Plugins;
    else if (dynamic_cast<const Vcl::TForm*>(object))
      ++seen.Forms;
    else
      ++controls;
  }
  const TLiveCount expected = ExpectedLive(state);
  // TLiveCount has no field for the other objects, so they are compared separately.
  if (seen != expected || controls != expected.Forms)
    return Violation("alive",
                     "alive: " + std::to_string(seen.Plugins) + " plugin object(s), " +
                         std::to_string(seen.Forms) + " form(s), " + std::to_string(controls) +
                         " other object(s); expected " + std::to_string(expected.Plugins) + ", " +
                         std::to_string(expected.Forms) + ", " + std::to_string(expected.Forms));
  return std::nullopt;
}

// Gathers the seen lines from two sources, the host's slots and the log subscriptions, and
// compares them with the expected ones. When Same finds a difference, the result still comes from
// Written, which compares the full texts; lines that differ in their pieces but read alike are no
// violation.
std::optional<TViolation> TInstalledCheck::operator()(quarnel::hostmodel::THost& host,
                                                      const TState& state,
                                                      const TBindings& bindings) {
  // The lines compared piece by piece, as they would read, the host's slots read in place; only
  // a difference writes them out.
  seen_.clear();
  host.VisitInstalledMethods(
      [this, &bindings](const quarnel::hostmodel::TSlotText& slot, const TMethod& method) {
        // The current log server's lines are read below, from its subscriptions with their terms.
        const TInstalledLine line = SeenLine(slot, method, false, bindings);
        if (!line.SlotIs("logserver.LogHandler"))
          seen_.push_back(line);
      });
  // The terms are tested before the handler is compared, so a subscription with wrong terms is
  // reported even when its handler is the right one.
  for (const auto& s : host.LogServer().Subscriptions()) {
    if (s.Kinds.Bits != 0x02 || s.Interval != 1000.0)
      return Violation("installed", "log subscription: kinds " + std::to_string(s.Kinds.Bits) +
                                        ", interval " + std::to_string(s.Interval) +
                                        "; expected kinds 2, interval 1000");
    // Uses the slot name that was skipped above, so these handlers enter the list once, here with
    // their logging flag.
    seen_.push_back(SeenLine({"logserver.LogHandler", -1, {}}, s.Handler, s.Logging, bindings));
  }
  ExpectedInstalled(state, expectedLines_);
  if (Same())
    return std::nullopt;
  return Written(host, state, bindings);
}

// Translates the special object values of the bindings into those of TInstalledLine; other values
// are taken over as they are.
TInstalledLine TInstalledCheck::SeenLine(const quarnel::hostmodel::TSlotText& slot,
                                         const TMethod& method, bool logging,
                                         const TBindings& bindings) {
  const TBindings::TName name = bindings.NameOf(method);
  return {.Slot = slot.Prefix,
          .SlotNumber = slot.Number,
          .SlotEnd = slot.Suffix,
          .Role = name.Role,
          .Object = name.Object == TBindings::TName::kUnknown ? TInstalledLine::kUnknownObject
                    : name.Object == TBindings::TName::kNone  ? TInstalledLine::kNoObject
                                                              : name.Object,
          .Logging = logging};
}

// Compares the lists without regard to order but with regard to repeats. The sizes are equal and
// an expected line can be used up only once, so seen A, A against expected A, B fails: the first A
// takes the expected one and the second finds none.
bool TInstalledCheck::Same() {
  if (seen_.size() != expectedLines_.size())
    return false;
  matched_.assign(expectedLines_.size(), 0);
  for (const TInstalledLine& seen : seen_) {
    std::size_t i = 0;
    for (; i < expectedLines_.size(); ++i) {
      const TInstalledLine& expected = expectedLines_[i];
      if (!matched_[i] && seen.Role == expected.Role && seen.Object == expected.Object &&
          seen.Logging == expected.Logging && expected.SameSlot(seen))
        break;
    }
    if (i == expectedLines_.size())
      return false;
    matched_[i] = 1;
  }
  return true;
}

// Builds the readable form of both lists for the message. Lines of the log slot are taken from the
// subscriptions, as only these know whether logging is on.
std::optional<TViolation> TInstalledCheck::Written(quarnel::hostmodel::THost& host,
                                                   const TState& state, const TBindings& bindings) {
  installed_.Clear();
  for (const auto& m : host.InstalledMethods())
    if (m.Slot != "logserver.LogHandler") {
      std::string& line = installed_.Next();
      line += m.Slot;
      line += '=';
      bindings.AppendName(line, m.Method, true);
    }
  for (const auto& s : host.LogServer().Subscriptions()) {
    std::string& line = installed_.Next();
    line += "logserver.LogHandler=";
    bindings.AppendName(line, s.Handler, true);
    if (s.Logging)
      line += " (logging)";
    if (s.Kinds.Bits != 0x02 || s.Interval != 1000.0)
      return Violation("installed", "log subscription: kinds " + std::to_string(s.Kinds.Bits) +
                                        ", interval " + std::to_string(s.Interval) +
                                        "; expected kinds 2, interval 1000");
  }
  const std::span<std::string> installed = installed_.Lines();
  // Only the seen lines are sorted here. The comparison below goes position by position, so
  // ExpectedInstalled has to deliver its texts in sorted order.
  std::ranges::sort(installed);
  ExpectedInstalled(state, expected_);
  const std::span<std::string> expected = expected_.Lines();
  if (!std::ranges::equal(installed, expected))
    return Violation("installed", "method references installed in the host: expected " +
                                      Join(expected) + "; seen " + Join(installed));
  return std::nullopt;
}

// Tells leaked references from other leftovers by the words "reference(s)" in the line, so the
// text that produces these lines and this search have to change together. A null stats means
// nobody counts.
void CountLeftovers(const std::vector<std::string>& left, TStats* stats) {
  if (!stats)
    return;
  for (const std::string& line : left)
    (line.find("reference(s)") != std::string::npos ? stats->LeakedReferences : stats->Leftovers) +=
        1;
}

std::optional<TViolation> CheckLeftovers(const std::vector<std::string>& left) {
  if (left.empty())
    return std::nullopt;
  return Violation("leftover", "after the final UnloadPlugin: " + Join(left));
}

// Sends the host's events once more after teardown and expects no recorded call, no exception and
// no change to the inputs or the button.
std::optional<TViolation> CheckTornDownInert(quarnel::recording::TRecordingHost& rec, TCars cars,
                                             const TBindings& bindings) {
  // A failure rule left from earlier could make a call fail here, and old journal entries would be
  // taken for calls made by the handlers below.
  rec.ClearFailureRules();
  rec.ClearJournal();
  quarnel::hostmodel::THost& h = rec.Host();
  Vcl::TControl* button = h.HostedControl();
  const bool enabled = button && button->Enabled;
  const UnicodeString caption = button ? button->Caption : UnicodeString();
  std::string changed;
  try {
    h.KeyDown('W');
    h.KeyDown(VxPluginCore::VK_UP);
    // Asks for the opposite of the present state, so a handler that still obeyed would visibly
    // change the button.
    h.AbleMenus(!enabled);
    if (button)
      h.Click(*button);
    for (std::size_t i = 0; i < cars.Cars.size(); ++i) {
      if (!cars.Alive[i])
        continue;
      quarnel::hostmodel::TCar& car = *cars.Cars[i];
      // Every log handler the host holds, logging or not.
      VxPluginCore::TLogInstanceIdInformation info;
      info.Kind = VxPluginCore::LogKindCarInFront;
      info.InstanceId = car.Id();
      // Iterates over a copy, because a handler may add or remove subscriptions while it runs. The
      // destroy listeners below are copied for the same reason.
      for (const auto& sub : std::vector(h.LogServer().Subscriptions()))
        h.Deliver<VxPluginCore::TLogEvent>("OnLog", sub.Handler, 1.0,
                                           static_cast<VxPluginCore::IVxDBObject*>(&car), info);
      // Four different values that float holds exactly, so a write to one of them shows and the
      // plain comparison below needs no tolerance.
      quarnel::hostmodel::TDrivingInputs in{0.25f, 0.5f, 0.75f, 0.125f};
      car.CalculateDrivingInputs(1.0, in);
      if (in.Accelerator != 0.25f || in.Brake != 0.5f || in.Third != 0.75f || in.Fourth != 0.125f)
        changed = car.Label() + "'s driving inputs";
      for (const TMethod& listener : std::vector<TMethod>(car.DestroyListeners()))
        h.Deliver<VxPluginCore::TDestroyEvent>("onDestroy", listener,
                                               static_cast<VxPluginCore::IVxDBObject*>(&car));
    }
    h.SetupCamera(VxPluginCore::ViewType::vtPerspective);
    h.PaintScene(VxPluginCore::ViewType::vtPerspective);
    h.PaintHUD(VxPluginCore::ViewType::vtPerspective);
    h.KeyUp(VxPluginCore::VK_UP);
    h.KeyUp('W');
  } catch (const std::exception& error) {
    return Violation("torn-down",
                     std::string("a torn-down object's handler raised ") + error.what());
  }
  if (!rec.Entries().empty())
    return Violation("torn-down", "a torn-down object's handler called the host: " +
                                      RenderSeen(rec.Entries().front(), bindings));
  // Only one change is named in the message; a changed button replaces a vehicle noted earlier.
  if (button && (button->Enabled != enabled || button->Caption != caption))
    changed = "the hosted button";
  if (!changed.empty())
    return Violation("torn-down", "a torn-down object's handler changed " + changed);
  return std::nullopt;
}

}  // namespace quarnel::validator

/*
 * Works out which plugin library made each thing bound in a shared host, and reports an event that
 * disturbs another library's bindings. TLibraryMap turns a code address into a library's index.
 * TBindingAudit takes one snapshot of the bindings in Before and another in After, and compares
 * them by key to see what the event added or withdrew. Before has to run ahead of the event and
 * After behind it, for every event in turn, because group owners and the shared tab are remembered
 * from one event to the next.
 */
#include "Coexistence.h"

#include <dlfcn.h>

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "cli/Text.h"
#include "platform/LiveObjects.h"

namespace quarnel::validator::contract {
namespace {

using quarnel::hostmodel::TPluginLibrary;
using Kind = TSequenceEventKind;

// Addresses within one loaded library share a base, which is what lets them be compared. An
// address outside the loaded libraries, such as one on the heap, gives null.
const void* BaseOf(const void* address) {
  Dl_info info{};
  if (address == nullptr || dladdr(address, &info) == 0)
    return nullptr;
  return info.dli_fbase;
}

// An address as a key's text (never shown): hexadecimal, as printf's %p writes it.
std::string Pointer(const void* p) {
  if (p == nullptr)
    return "(nil)";
  // Room for "0x" and two digits a byte, 18 characters with 8-byte pointers. to_chars writes no
  // terminator, so the string is cut at the end it returns.
  char text[2 + 2 * sizeof(std::uintptr_t)] = {'0', 'x'};
  const auto written =
      std::to_chars(text + 2, text + sizeof text, reinterpret_cast<std::uintptr_t>(p), 16);
  return std::string(text, written.ptr);
}

// The object counts as well as the code: the same method bound on two objects gives two keys.
std::string MethodKey(const VxPluginCore::TMethod& m) {
  return Pointer(reinterpret_cast<const void*>(m.Code)) + "/" + Pointer(m.Data);
}

const TBinding* FindKey(const std::vector<TBinding>& bindings, const std::string& key) {
  const auto it = std::find_if(bindings.begin(), bindings.end(),
                               [&](const TBinding& b) { return b.Key == key; });
  return it == bindings.end() ? nullptr : &*it;
}

}  // namespace

TLibraryMap::TLibraryMap(std::span<TPluginLibrary* const> libraries) {
  // LoadPlugin serves as an address known to lie in the library. The position in bases_ is the
  // library's index everywhere else in the audit.
  for (TPluginLibrary* library : libraries)
    bases_.push_back(BaseOf(reinterpret_cast<const void*>(library->LoadPlugin)));
}

std::optional<std::size_t> TLibraryMap::Of(const void* address) const {
  // The libraries stay mapped while the map is in use: an address's library stays what it was.
  for (const auto& [known, library] : known_)
    if (known == address)
      return library;
  std::optional<std::size_t> library;
  if (const void* base = BaseOf(address))
    for (std::size_t i = 0; i < bases_.size() && !library; ++i)
      if (bases_[i] == base)
        library = i;
  // A miss is remembered too, so an address that belongs to none of the libraries is not looked up
  // again.
  known_.emplace_back(address, library);
  return library;
}

// Only the code address tells the library; Data is left out because an object may live on the
// heap, which belongs to no library.
std::optional<std::size_t> TLibraryMap::Of(const VxPluginCore::TMethod& method) const {
  return Of(reinterpret_cast<const void*>(method.Code));
}

std::string DescribeFor(const TSequenceEvent& event, const std::vector<std::string>& names) {
  if (!IsEntryPoint(event) || names.empty())
    return Describe(event);
  // The text without the fault shows where the fault's part begins, so the library's name can be
  // put in between. This needs Describe to add the fault at the end.
  TSequenceEvent unfaulted = event;
  unfaulted.Failure.reset();
  const std::string kind = Describe(unfaulted);
  // The library's name after the entry point's, before the fault.
  return kind + " of " + names[event.A % names.size()] + Describe(event).substr(kind.size());
}

TBindingAudit::TBindingAudit(TContractHost& host, std::span<TPluginLibrary* const> libraries,
                             std::vector<std::string> names)
    : host_(host), map_(libraries), count_(libraries.size()), names_(std::move(names)) {}

std::optional<std::size_t> TBindingAudit::EntryLibrary(const TSequenceEvent& event) const {
  if (!IsEntryPoint(event) || count_ == 0)
    return std::nullopt;
  // Any number in A picks a library: with three of them, 7 means index 1. DescribeFor wraps by the
  // number of names, so there must be one name per library, in the same order.
  return event.A % count_;
}

void TBindingAudit::Before(const TSequenceEvent& /*event*/) {
  before_ = Bindings();
}

// A group is the library's whose entry point was running when it appeared; one that appeared
// during a host event is the library's whose code its controls run.
void TBindingAudit::NoteGroups(const TSequenceEvent& event) {
  // The map is built anew so that a group which has gone drops out, and a later one at the same
  // address does not inherit its owner. A group already known keeps its first owner, even if that
  // was none.
  std::map<const void*, std::optional<std::size_t>> now;
  for (const auto& tab : host_.Host().Ribbon().Tabs())
    for (const auto& group : tab->Groups()) {
      const void* key = group.get();
      std::optional<std::size_t> owner;
      if (const auto known = groups_.find(key); known != groups_.end())
        owner = known->second;
      else if (!(owner = EntryLibrary(event)))
        for (const Vcl::TControl* control : group->Controls())
          if ((owner = map_.Of(control->OnClick)))
            break;
      now[key] = owner;
      // Labels of vanished groups stay here, so references still held to such a group can be
      // traced to its maker.
      groupLabels_[group->Label()] = owner;
    }
  groups_ = std::move(now);
}

void TBindingAudit::AddRibbon(std::vector<TBinding>& out) const {
  for (const auto& tab : host_.Host().Ribbon().Tabs())
    for (const auto& group : tab->Groups()) {
      const auto found = groups_.find(group.get());
      const std::optional<std::size_t> groupOwner =
          found == groups_.end() ? std::nullopt : found->second;
      // The key is the group's address alone, so a changed label does not read as a new binding.
      out.push_back({group->Label() + " on " + tab->Label(), Pointer(group.get()), groupOwner});
      for (const Vcl::TControl* control : group->Controls()) {
        std::optional<std::size_t> owner = map_.Of(control->OnClick);
        // The handler is part of the key: giving a control another OnClick reads as one binding
        // withdrawn and one added. A control whose handler lies in none of the libraries falls to
        // its group's owner.
        out.push_back({group->Label() + "'s control \"" + quarnel::cli::Utf8(control->Name) + "\"",
                       Pointer(control) + " " + MethodKey(control->OnClick),
                       owner ? owner : groupOwner});
      }
    }
}

std::vector<TBinding> TBindingAudit::Bindings() const {
  const quarnel::hostmodel::THost& h = host_.Host();
  std::vector<TBinding> out;
  for (const quarnel::hostmodel::TInstalledMethod& m : h.InstalledMethods())
    out.push_back(
        {m.Slot + "'s method reference", m.Slot + " " + MethodKey(m.Method), map_.Of(m.Method)});
  for (const auto& s : h.LogServer().Subscriptions())
    if (s.Logging)
      out.push_back({h.LogServer().Label() + "'s logging for a handler",
                     "logging " + MethodKey(s.Handler), map_.Of(s.Handler)});
  AddRibbon(out);
  const std::vector<const VxPluginCore::TObject*> live = VxPluginCore::LiveObjects();
  for (const VxPluginCore::TObject* plugin : h.Services().Plugins()) {
    // A freed object's virtual table is not read: it is no plugin's any more.
    const bool alive = std::find(live.begin(), live.end(), plugin) != live.end();
    // A live object's first word points to its virtual table, which lies in the library that
    // defines its class; that gives the owner.
    out.push_back({alive ? "services' painted plugin object" : "services' painted freed object",
                   "painted " + Pointer(plugin),
                   alive ? map_.Of(*reinterpret_cast<const void* const*>(plugin)) : std::nullopt});
  }
  for (const auto& ref : h.ForeignReferences()) {
    const auto group = groupLabels_.find(ref.Label);
    const bool own = group != groupLabels_.end();
    // The count is part of the key, so going from 2 references to 3 shows as a change. References
    // to something other than a noted group have no owner and need none.
    out.push_back({ref.Label + "'s " + std::to_string(ref.Foreign) + " reference(s)",
                   "refs " + ref.Label + " " + std::to_string(ref.Foreign),
                   own ? group->second : std::nullopt, own});
  }
  return out;
}

std::optional<std::string> TBindingAudit::OwnerlessFinding(const TSequenceEvent& event,
                                                           const std::vector<TBinding>& now) const {
  // Only bindings absent from the earlier snapshot are reported, so an event is not blamed for
  // what it found there.
  for (const TBinding& b : now)
    if (b.MustHaveOwner && !b.Owner && !FindKey(before_, b.Key))
      return DescribeFor(event, names_) + " left " + b.What +
             " that belongs to none of the plugins (no plugin library holds its code or object)";
  return std::nullopt;
}

std::optional<std::string> TBindingAudit::EntryFinding(const TSequenceEvent& event,
                                                       const TActionResult& result,
                                                       const std::vector<TBinding>& now) const {
  // Host events are let through here, as they may rightly make several plugins act; only an entry
  // point is held to its own library.
  const std::optional<std::size_t> library = EntryLibrary(event);
  if (!library)
    return std::nullopt;
  const std::string what = DescribeFor(event, names_);
  for (const TBinding& b : before_)
    if (b.Owner && *b.Owner != *library && !FindKey(now, b.Key))
      return what + " withdrew or changed " + b.What + ", which " + Name(*b.Owner) + " bound";
  for (const TBinding& b : now)
    if (b.Owner && *b.Owner != *library && !FindKey(before_, b.Key))
      return what + " bound " + b.What + ", which is " + Name(*b.Owner) + "'s";
  // An unload that failed, or had a fault injected, may leave bindings behind; only one that
  // returned without a fault must leave none.
  const bool clean =
      event.Kind == Kind::UnloadPlugin && result.End == TActionEnd::Returned && !event.Failure;
  if (clean)
    for (const TBinding& b : now)
      if (b.Owner == library)
        return "after " + what + " returned, " + b.What + " of " + Name(*library) +
               " is still bound";
  return std::nullopt;
}

std::optional<std::string> TBindingAudit::SharedTabFinding(const TSequenceEvent& event) {
  const quarnel::hostmodel::TRibbon& ribbon = host_.Host().Ribbon();
  // FindTab gives a single tab, so duplicates have to be counted separately.
  const auto named = std::count_if(ribbon.Tabs().begin(), ribbon.Tabs().end(),
                                   [](const auto& tab) { return tab->Name() == kSharedTab; });
  const quarnel::hostmodel::TRibbonTab* now = ribbon.FindTab(kSharedTab);
  const std::string what = DescribeFor(event, names_);
  if (named > 1)
    return what + " left " + std::to_string(named) + " tabs named \"SDKPluginSample\"";
  // Once seen, the tab must stay the very same object, even through the unload of the plugin that
  // made it. Until then tab_ is null and only a LoadPlugin may bring the tab in.
  if (tab_ && now != tab_)
    return what + (now ? " replaced" : " removed") + " the shared tab \"SDKPluginSample\"";
  if (!tab_ && now && event.Kind != Kind::LoadPlugin)
    return "the shared tab \"SDKPluginSample\" was made by " + what + ", not by a LoadPlugin";
  tab_ = now;
  return std::nullopt;
}

std::optional<std::string> TBindingAudit::After(const TSequenceEvent& event,
                                                const TActionResult& result) {
  // Groups are noted first because Bindings reads its group owners from there; a group made by
  // this event would otherwise appear ownerless.
  NoteGroups(event);
  if (auto tab = SharedTabFinding(event))
    return tab;
  const std::vector<TBinding> now = Bindings();
  if (auto ownerless = OwnerlessFinding(event, now))
    return ownerless;
  return EntryFinding(event, result, now);
}

bool TBindingAudit::HeldByItAlone(const TSequenceEvent& event) {
  const std::optional<std::size_t> library = EntryLibrary(event);
  const std::vector<TBinding> now = Bindings();
  // For an event that is not an entry point the library is empty, so this holds only if no binding
  // that needs an owner has one. With nothing bound it is true.
  return std::all_of(now.begin(), now.end(),
                     [&](const TBinding& b) { return !b.MustHaveOwner || b.Owner == library; });
}

}  // namespace quarnel::validator::contract

// Several plugin libraries in one host: what each has bound there, told apart by the library its
// code lies in, and the audit that checks, around every event of a shared sequence, that each
// plugin's entry points touch only what is its own.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "RandomSequences.h"

namespace quarnel::validator::contract {

// Which of the mapped libraries an address (code, or an object's virtual table) lies in, for as
// long as they stay mapped.
class TLibraryMap {
 public:
  explicit TLibraryMap(std::span<quarnel::hostmodel::TPluginLibrary* const> libraries);
  std::optional<std::size_t> Of(const void* address) const;
  std::optional<std::size_t> Of(const VxPluginCore::TMethod& method) const;

 private:
  std::vector<const void*> bases_;
  // The addresses asked about so far, with their libraries: a handful of handlers and classes.
  mutable std::vector<std::pair<const void*, std::optional<std::size_t>>> known_;
};

// One thing bound or held in the host.
struct TBinding {
  std::string What;                  // as a finding names it
  std::string Key;                   // What, and the method reference or object it is
  std::optional<std::size_t> Owner;  // the library it belongs to
  bool MustHaveOwner = true;         // false for references to objects every plugin shares
};

// The event as a finding shows it: an entry point with the library's name.
std::string DescribeFor(const TSequenceEvent& event, const std::vector<std::string>& names);

class TBindingAudit final : public IStepAudit {
 public:
  TBindingAudit(TContractHost& host, std::span<quarnel::hostmodel::TPluginLibrary* const> libraries,
                std::vector<std::string> names);

  void Before(const TSequenceEvent& event) override;
  std::optional<std::string> After(const TSequenceEvent& event,
                                   const TActionResult& result) override;
  bool HeldByItAlone(const TSequenceEvent& event) override;

  // Everything bound or held in the host now, with its owner.
  std::vector<TBinding> Bindings() const;

 private:
  std::optional<std::size_t> EntryLibrary(const TSequenceEvent& event) const;
  void NoteGroups(const TSequenceEvent& event);
  std::optional<std::string> SharedTabFinding(const TSequenceEvent& event);
  std::optional<std::string> EntryFinding(const TSequenceEvent& event, const TActionResult& result,
                                          const std::vector<TBinding>& now) const;
  std::optional<std::string> OwnerlessFinding(const TSequenceEvent& event,
                                              const std::vector<TBinding>& now) const;
  void AddRibbon(std::vector<TBinding>& out) const;
  const std::string& Name(std::size_t library) const { return names_[library]; }

  TContractHost& host_;
  TLibraryMap map_;
  std::size_t count_;
  std::vector<std::string> names_;
  std::vector<TBinding> before_;
  // The ribbon groups on the tabs, by the library whose entry point made them.
  std::map<const void*, std::optional<std::size_t>> groups_;
  std::map<std::string, std::optional<std::size_t>> groupLabels_;
  const quarnel::hostmodel::TRibbonTab* tab_ = nullptr;  // the shared tab, once made
};

}  // namespace quarnel::validator::contract

// The recording host: the host of hostmodel/ with a journal of every call a plugin makes (host
// interfaces, text overlay, GL), fault injection per operation, and audits of references and
// installed handlers. Tests, the validator and the plugin's run command are built on it.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Text.h"
#include "hostmodel/Host.h"
#include "hostmodel/Installation.h"

namespace quarnel::recording {

using quarnel::hostmodel::TCall;
using quarnel::hostmodel::TCallArg;
using quarnel::hostmodel::TCallArgs;
using quarnel::hostmodel::TCallFailure;
using VxPluginCore::TMethod;
using VxPluginCore::TOperationId;

// One call a plugin made: the operation, on which target, with which arguments. With
// JournalDeliveries also what the host delivered: no Call, Interface ">", Operation the event.
// Interface and Operation are texts that live as long as the program: the operation's own names,
// or the delivery's event kept once.
struct TJournalEntry {
  std::optional<TOperationId> Call;
  std::string_view Interface;  // the call's interface as text ("IVxRibbon"), or ">"
  std::string_view Operation;  // the call's name ("AddTab"), or the delivery's event
  std::string Target;
  TCallArgs Args;
};

// A failure rule's operation that matches every operation.
inline constexpr std::nullopt_t AnyOperation = std::nullopt;

// Which calls fail, and how: at the operation (IVxRibbon::Op::AddTab, or every operation with
// AnyOperation), after `Skip` matching calls, for `Times` calls (a negative number: for ever).
struct TFailureRule {
  std::optional<TOperationId> Operation;
  TCallFailure Failure = TCallFailure::None;
  int Skip = 0;
  int Times = -1;
};

class TRecordingHost final : private quarnel::hostmodel::IHostMonitor {
 public:
  // With `installServices` false the global ApplicationServices slot stays empty, as in a host
  // that offers plugins no services.
  explicit TRecordingHost(bool installServices = true);
  ~TRecordingHost();
  TRecordingHost(const TRecordingHost&) = delete;
  TRecordingHost& operator=(const TRecordingHost&) = delete;

  quarnel::hostmodel::THost& Host() { return host_; }

  // ---- Journal --------------------------------------------------------------------------------
  std::span<const TJournalEntry> Entries() const { return {journal_.data(), used_}; }
  // The journal as text, one line a call: `ribbon.AddTab("SDKPluginSample", 10000)`. Method
  // references appear under the names given with NameMethod, others as &1, &2, ... in order of
  // first appearance, an empty one as {}.
  std::vector<std::string> Journal() const;
  std::string Render(const TJournalEntry& entry) const;
  void ClearJournal();
  void NameMethod(const TMethod& method, std::string name);
  // Names the method references in the host's slots after the plugin handlers that go there:
  // OnKeyDown, OnKeyUp and AbleMenus (host events 32, 31, 208), quarnelMenuClick (the hosted
  // button's click), OnLog (log handlers), OnCalculateDrivingInputs and onDestroy (vehicles).
  void NameHandlers();
  // The first control hosted in a ribbon group (a plugin's button), or null.
  Vcl::TControl* HostedControl() const { return host_.HostedControl(); }
  // Also journal what the host delivers to plugins, as lines starting with "> ".
  void JournalDeliveries(bool on) { journalDeliveries_ = on; }

  // ---- Failures -------------------------------------------------------------------------------
  void AddFailureRule(const TFailureRule& rule) { rules_.push_back(rule); }
  // Also restarts the counting of matching calls, so that rules added afterwards count afresh.
  void ClearFailureRules() {
    rules_.clear();
    ruleMatches_.clear();
  }
  // Failures injected so far, by operation.
  const std::map<TOperationId, int>& InjectedFailures() const { return injected_; }

  // ---- Audits ---------------------------------------------------------------------------------
  // Calls the host refused because they went to a poisoned (freed) object.
  const std::vector<std::string>& CallsToFreedObjects() const { return callsToFreed_; }
  // What a plugin still holds or has installed: empty when everything has been released.
  std::vector<std::string> Leftovers() const;

 private:
  TCallFailure OnCall(const TCall& call) override;
  void OnDelivery(std::string_view event, const TCallArgs& args) override;
  // The unnamed method references of the whole journal, in order of first appearance.
  std::vector<TMethod> UnnamedMethods() const;
  std::string Render(const TJournalEntry& entry, std::vector<TMethod>& unnamed) const;
  // Appends an entry, written over one kept from an earlier journal for its storage.
  TJournalEntry& NewEntry();

  quarnel::hostmodel::THost host_;
  quarnel::hostmodel::THostInstallation installation_;
  // The journal is its first used_ entries; those after them are kept from cleared journals (of
  // this host or of recording hosts before it), for their strings' and arguments' storage.
  std::vector<TJournalEntry> journal_;
  std::size_t used_ = 0;
  std::vector<std::pair<TMethod, std::string>> names_;
  bool journalDeliveries_ = false;
  std::vector<TFailureRule> rules_;
  std::vector<int> ruleMatches_;
  std::map<TOperationId, int> injected_;
  std::vector<std::string> callsToFreed_;
};

using quarnel::cli::Utf8;

}  // namespace quarnel::recording

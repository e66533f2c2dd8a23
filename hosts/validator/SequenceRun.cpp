#include "validator/SequenceRun.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "cli/Termination.h"
#include "hostmodel/CallingBack.h"
#include "platform/LiveObjects.h"
#include "recording/RecordingHost.h"
#include "validator/Audits.h"
#include "validator/Delivery.h"
#include "validator/Endings.h"
#include "validator/Inject.h"
#include "validator/Matching.h"

namespace quarnel::validator {

using quarnel::hostmodel::TCallFailure;

namespace {

// The predictions of runs gone (their states and calls), kept for their storage: the next run
// writes its predictions over them. Never destroyed, so that a run may end at any time.
std::vector<std::vector<TPrediction>>& SparePredictions() {
  static auto* const spare = new std::vector<std::vector<TPrediction>>;
  return *spare;
}

std::vector<TPrediction> TakeSparePredictions() {
  std::vector<std::vector<TPrediction>>& spare = SparePredictions();
  if (spare.empty())
    return {};
  std::vector<TPrediction> predictions = std::move(spare.back());
  spare.pop_back();
  return predictions;
}

// One run of a sequence: each event's failures injected, the event delivered, the calls matched
// against the model's predictions and the chosen one accepted, then the audits; at the end the
// final UnloadPlugin (or an ending without it) and the audit of what is left.
class TSequenceRun {
 public:
  TSequenceRun(TSession& session, const TSequence& sequence, TStats* stats)
      : session_(session), sequence_(sequence), stats_(stats), rec_(sequence.Services) {
    bindings_.Codes = session.Codes();
    state_ = InitialState(sequence.Services, sequence.HostTab, session.LibraryState());
    if (sequence.HostTab)
      host().Ribbon().AddHostTab(u"SDKPluginSample", 500, u"Shared tools");
  }
  ~TSequenceRun() { SparePredictions().push_back(std::move(predictions_)); }
  TSequenceRun(const TSequenceRun&) = delete;
  TSequenceRun& operator=(const TSequenceRun&) = delete;

  std::optional<TViolation> Run() {
    const std::vector<TEvent>& events = sequence_.Events;
    for (std::size_t i = 0; i < events.size(); ++i) {
      MarkStep(i);
      if (stats_)
        ++stats_->Events;
      if (auto v = Step(events[i])) {
        v->Step = i;
        v->Event = Describe(events[i]);
        Abandon();
        return v;
      }
    }
    const std::size_t last = events.size();
    MarkStep(last);
    if (session_.CanUnmap() && sequence_.Ending == TEnding::Unmap) {
      if (auto v = EndByUnmapping()) {
        v->Step = last;
        v->Event = DescribeEnding(sequence_.Ending);
        session_.MarkUnusable();
        return v;
      }
      return std::nullopt;
    }
    if (session_.CanUnmap() && sequence_.Ending == TEnding::Exit)
      if (auto v = ExitInAChild(host(), stats_)) {
        v->Step = last;
        v->Event = DescribeEnding(sequence_.Ending);
        Abandon();
        return v;
      }
    return FinalUnload(last);
  }

 private:
  quarnel::hostmodel::THost& host() { return rec_.Host(); }

  // The final UnloadPlugin, and the audit of what it leaves: nothing held, installed, hosted or
  // called after it.
  std::optional<TViolation> FinalUnload(std::size_t last) {
    if (stats_)
      ++stats_->Events;
    if (auto v = Step(MakeEvent(TEventKind::UnloadPlugin))) {
      v->Step = last;
      v->Event = "UnloadPlugin (final)";
      Abandon();
      return v;
    }
    session_.Keep(state_.Library(), bindings_.Codes);
    const std::vector<std::string> left = rec_.Leftovers();
    if (auto v = CheckLeftovers(left)) {
      CountLeftovers(left, stats_);
      v->Step = last;
      v->Event = "(audit after UnloadPlugin)";
      session_.MarkUnusable();
      return v;
    }
    return std::nullopt;
  }

  // After a violation: unload as a host would (again, while that still withdraws something), to
  // count what is left, and give up the mapping.
  void Abandon() {
    session_.MarkUnusable();
    rec_.ClearFailureRules();
    for (int attempt = 0; attempt < 4; ++attempt) {
      try {
        const quarnel::cli::TPluginCall call("UnloadPlugin");
        session_.Entry().UnloadPlugin();
        break;
      } catch (...) {
      }
    }
    for (const auto& [object, address] : bindings_.Objects)
      host().Poison(static_cast<VxPluginCore::TObject*>(address));
    CountLeftovers(rec_.Leftovers(), stats_);
  }

  // The library unmapped without UnloadPlugin: no host call during its finalisation, and what the
  // plugin had alive stays alive, untouched.
  std::optional<TViolation> EndByUnmapping() {
    if (auto v = CheckLive(host(), state_))
      return v;
    rec_.ClearFailureRules();
    rec_.ClearJournal();
    const std::vector<const VxPluginCore::TObject*> before = VxPluginCore::LiveObjects();
    session_.Unmap();
    if (!rec_.Entries().empty()) {
      TViolation v =
          Violation("finalisation", "unmapping the library without UnloadPlugin called the host");
      for (const quarnel::recording::TJournalEntry& e : rec_.Entries())
        v.Details.push_back("  " + RenderSeen(e, bindings_));
      return v;
    }
    if (!rec_.CallsToFreedObjects().empty())
      return Violation("finalisation",
                       "a call reached a freed plugin object during finalisation: " +
                           rec_.CallsToFreedObjects().back());
    if (VxPluginCore::LiveObjects() != before)
      return Violation("finalisation",
                       "unmapping the library without UnloadPlugin freed or built objects");
    OrphanLiveObjects(&host().MainForm().ViewControl());
    if (stats_) {
      const TLiveCount kept = ExpectedLive(state_);
      ++stats_->Unmaps;
      stats_->UnmapKeptPlugins += static_cast<std::uint64_t>(kept.Plugins);
      stats_->UnmapKeptForms += static_cast<std::uint64_t>(kept.Forms);
    }
    return std::nullopt;
  }

  // ---- One step: the failures injected, the event delivered, the calls matched against the
  // model's predictions, the chosen one accepted, then each thing checked on its own.
  std::optional<TViolation> Step(const TEvent& e) {
    std::vector<TPrediction>& predictions = predictions_;
    Predict(state_, e, predictions);
    Inject(rec_, callBacks_, e, callBack_);
    const int injectedBefore = InjectedSoFar(rec_);
    const std::size_t freedBefore = rec_.CallsToFreedObjects().size();
    TOutcome outcome = DeliverCatching(e);
    callBacks_.Clear();
    if (outcome.Violation)
      return outcome.Violation;
    if (callBackViolation_)
      return std::exchange(callBackViolation_, std::nullopt);
    TBindings& bound = bound_;
    TPrediction* chosen =
        MatchPrediction(predictions, rec_.Entries(), outcome.Threw, bindings_, bound);
    if (!chosen)
      return CallsViolation(predictions, DescribeContext(state_), rec_.Entries(), outcome.Threw,
                            bindings_);
    Accept(*chosen, bound);
    if (auto v = CheckFailuresInjected(*chosen, InjectedSoFar(rec_) - injectedBefore))
      return v;
    if (auto v = CheckNoCallToFreed(rec_, freedBefore))
      return v;
    PoisonFreedObjects();
    if (auto v = CheckHanded(host(), state_, bindings_))
      return v;
    if (e.Kind == TEventKind::DriveInputs)
      if (auto v = CheckInputs(*chosen, outcome.Inputs))
        return v;
    if (auto v = CheckHost())
      return v;
    // Objects are built and freed by loads, unloads and clicks only.
    if (e.Kind == TEventKind::LoadPlugin || e.Kind == TEventKind::UnloadPlugin ||
        e.Kind == TEventKind::Click || !e.CallBacks.empty())
      if (auto v = CheckLive(host(), state_))
        return v;
    if (e.Kind == TEventKind::UnloadPlugin && outcome.Threw)
      return CheckAfterFailedUnload();
    return std::nullopt;
  }

  // From inside a plugin's call, the host delivers the call-back's event; an error it raises
  // the host catches.
  void CallBack(const TCallBack& c) {
    std::optional<TInputs> inputs;
    try {
      if (auto v = delivery_.Deliver(EventOf(c), state_, inputs); v && !callBackViolation_)
        callBackViolation_ = std::move(v);
    } catch (const quarnel::hostmodel::EHostFault&) {
    } catch (const std::exception& error) {
      if (!callBackViolation_)
        callBackViolation_ = Violation(
            "error", std::string("the plugin raised an error of its own: ") + error.what());
    }
  }

  // What the host saw come back from an event.
  struct TOutcome {
    bool Threw = false;                   // an error passed on to the host
    std::optional<TInputs> Inputs;        // what the driving-input handler left
    std::optional<TViolation> Violation;  // found in what the handlers gave back
  };

  // Delivers the event; an injected error passing on to the host is expected, an error of the
  // plugin's own never.
  TOutcome DeliverCatching(const TEvent& e) {
    TOutcome outcome;
    try {
      outcome.Violation = delivery_.Deliver(e, state_, outcome.Inputs);
    } catch (const quarnel::hostmodel::EHostFault&) {
      outcome.Threw = true;
    } catch (const std::exception& error) {
      outcome.Violation =
          Violation("error", std::string("the plugin raised an error of its own: ") + error.what());
    }
    return outcome;
  }

  // The chosen prediction becomes the model's state (the state before goes to the prediction's
  // place, for its storage).
  void Accept(TPrediction& chosen, TBindings& bound) {
    std::swap(bindings_, bound);
    std::swap(state_, chosen.After);
    if (!stats_)
      return;
    for (std::size_t f : chosen.Injected)
      ++stats_->Injected[f];
    for (std::size_t k = 0; k < kCallBackKinds; ++k)
      stats_->CallBacks[k] += static_cast<std::uint64_t>(chosen.CallBacks[k]);
    stats_->KeptForRetry += static_cast<std::uint64_t>(chosen.Keeps);
  }

  // The plugin objects the model has freed: the host refuses calls to them from now on.
  void PoisonFreedObjects() {
    for (auto at = bindings_.Objects.begin(); at != bindings_.Objects.end();) {
      if (!state_.Objects[static_cast<std::size_t>(at->first)].Alive) {
        host().Poison(static_cast<VxPluginCore::TObject*>(at->second));
        at = bindings_.Objects.erase(at);
      } else {
        ++at;
      }
    }
  }

  // The host's slots and reference counts against the model.
  std::optional<TViolation> CheckHost() {
    if (auto v = checkReferences_(host(), state_))
      return v;
    if (auto v = checkInstalled_(host(), state_, bindings_))
      return v;
    return CheckRibbon(host(), state_);
  }

  std::optional<TViolation> CheckAfterFailedUnload() {
    if (stats_)
      ++stats_->TornDownChecks;
    return CheckTornDownInert(rec_, delivery_.Cars(), bindings_);
  }

  TSession& session_;
  const TSequence& sequence_;
  TStats* stats_;
  quarnel::recording::TRecordingHost rec_;
  TState state_;
  TBindings bindings_;
  TBindings bound_;  // the bindings of the prediction matched, kept for its capacity
  // The step's, kept for their storage (from a run before, and from step to step).
  std::vector<TPrediction> predictions_ = TakeSparePredictions();
  TReferencesCheck checkReferences_;
  TInstalledCheck checkInstalled_;
  TDelivery delivery_{rec_.Host(), session_};
  // Stands between the host and the recording host, for the events' call-backs.
  quarnel::hostmodel::TCallingBack callBacks_{rec_.Host()};
  std::optional<TViolation> callBackViolation_;
  const std::function<void(const TCallBack&)> callBack_ = [this](const TCallBack& c) {
    CallBack(c);
  };
};

// Brings the package to the state the sequence starts from, with short sequences of its own
// (themselves checked against the model) in hosts of their own.
std::optional<TViolation> Prepare(TSession& session, TLibraryStart start) {
  auto run = [&](bool services, std::vector<TEvent> events) -> std::optional<TViolation> {
    TSequence setup;
    setup.Services = services;
    setup.Events = std::move(events);
    return TSequenceRun(session, setup, nullptr).Run();
  };
  // A load with a ribbon group frees the form at its unload.
  if (session.LibraryState().Form)
    if (auto v = run(true, {MakeEvent(TEventKind::LoadPlugin)}))
      return v;
  if (start == TLibraryStart::FormLeft)
    return run(false, {MakeEvent(TEventKind::LoadPlugin)});
  if (start == TLibraryStart::FormLeftDisabled) {
    TEvent load = MakeEvent(TEventKind::LoadPlugin);
    load.Failures.push_back({static_cast<std::uint8_t>(OperationFailureIndex(
                                 VxPluginCore::IVxRibbonTab::Op::AddGroup, TCallFailure::Empty)),
                             0});
    TEvent disable = MakeEvent(TEventKind::AbleMenus);
    disable.Enable = false;
    return run(true, {load, disable});
  }
  return std::nullopt;
}

}  // namespace

std::optional<TViolation> RunSequence(TSession& session, const TSequence& sequence, TStats* stats) {
  MarkRunStart();
  // A sequence that ended with the library unmapped leaves it to be mapped afresh.
  if (!session.Mapped())
    session.Remap();
  if (auto v = Prepare(session, sequence.Start)) {
    if (stats) {
      ++stats->Runs;
      ++stats->Violations;
    }
    v->Event = "(setting up the package: " + v->Event + ")";
    return v;
  }
  MarkSetUp();
  if (stats) {
    ++stats->Runs;
    if (!sequence.Services)
      ++stats->ServicesAbsent;
  }
  std::optional<TViolation> v = TSequenceRun(session, sequence, stats).Run();
  if (v && stats)
    ++stats->Violations;
  return v;
}

}  // namespace quarnel::validator

/*
 * Runs event sequences against the mapped plugin library inside a recording host and compares the
 * host calls seen with those a model predicts. RunSequence maps the library if needed, brings it
 * to the starting state through Prepare, and lets a TRun deliver the events and the ending.
 * TSession carries the learnt method codes and the library's state from one run to the next; after
 * a violation in a run it is marked unusable. Shrink repeats a failing sequence in fresh sessions
 * to find a smaller one, and Report renders the result.
 */
#include "validator/Runner.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <span>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "hostmodel/CallingBack.h"
#include "platform/LiveObjects.h"
#include "recording/RecordingHost.h"
#include "sdk/TVxPluginClass.h"

namespace quarnel::validator {

using quarnel::hostmodel::TFault;
using quarnel::hostmodel::TObjectLabel;
using VxPluginCore::TMethod;
using VxPluginCore::UnicodeString;

namespace {

// Which code each role carries (for the mapping) and which of the model's objects each plugin
// object is (for one run). Learnt from the first call that hands a role or an object over;
// every later one must agree, two roles never share a code and two live objects never an address.
struct TBindings {
  // Indexed by role; a null entry means the role's code is not learnt yet. The codes pass from run
  // to run through TSession::codes, and Remap clears them because a new mapping may lie at other
  // addresses.
  std::array<TMethod::TCode, kRoleCount> Codes{};
  // By object number, in order: a handful, copied for every prediction tried.
  std::vector<std::pair<int, void*>> Objects;

  // Agrees with a known binding or learns a new one. With {(0, A), (2, B)} bound, (2, B) agrees,
  // (2, C) fails, (1, B) fails because B already belongs to object 2, and (1, C) is inserted
  // between the two.
  bool MatchObject(int object, void* data) {
    auto at = std::lower_bound(Objects.begin(), Objects.end(), object,
                               [](const auto& entry, int number) { return entry.first < number; });
    if (at != Objects.end() && at->first == object)
      return at->second == data;
    for (const auto& [other, address] : Objects)
      if (address == data)
        return false;
    // Inserting at the lower bound keeps the list sorted, which the binary search above relies on.
    Objects.emplace(at, object, data);
    return true;
  }

  // May store the role's code and still return false because the object disagrees. Callers that
  // try alternatives therefore work on a copy of the bindings and throw it away on failure.
  bool Match(const TRoleArg& role, const TMethod& m) {
    if (role.Role == TRole::Empty)
      return m.IsEmpty();
    // A null code marks an unlearnt role in Codes, so a method with a null code must be refused
    // before it could be stored there.
    if (m.IsEmpty() || m.Code == nullptr)
      return false;
    TMethod::TCode& code = Codes[static_cast<std::size_t>(role.Role)];
    if (code) {
      if (code != m.Code)
        return false;
    } else {
      // The code is new for this role, so it must not be one that another role already carries;
      // otherwise two roles would become indistinguishable.
      for (TMethod::TCode other : Codes)
        if (other == m.Code)
          return false;
      code = m.Code;
    }
    return MatchObject(role.Object, m.Data);
  }

  // The role's name, and with `object` the model's number of the object it is bound to.
  std::string Name(const TMethod& m, bool object = false) const {
    std::string name;
    AppendName(name, m, object);
    return name;
  }
  // Writes "{}" for an empty method, the role's name for a known code, and "<unknown method>" for
  // a code not learnt. With `object` set, "#3" follows for object 3, or "#?" when the address is
  // bound to no object. The loop starts at 1, so slot 0 never supplies a name.
  void AppendName(std::string& out, const TMethod& m, bool object) const {
    if (m.IsEmpty()) {
      out += "{}";
      return;
    }
    for (std::size_t r = 1; r < kRoleCount; ++r)
      if (Codes[r] == m.Code) {
        out += RoleName(static_cast<TRole>(r));
        if (!object)
          return;
        for (const auto& [number, address] : Objects)
          if (address == m.Data) {
            out += '#';
            out += std::to_string(number);
            return;
          }
        out += "#?";
        return;
      }
    out += "<unknown method>";
  }
};

// The type held by `expected` decides what `seen` must hold; a number of another type does not
// match. Method arguments go through Match, so a successful comparison can also teach new bindings
// to b.
bool SameArg(const TExpectedArg& expected, const quarnel::hostmodel::TCallArg& seen, TBindings& b) {
  if (const auto* n = std::get_if<std::int64_t>(&expected)) {
    const auto* s = std::get_if<std::int64_t>(&seen);
    return s && *s == *n;
  }
  // Compares bit patterns rather than values: 0.0 and -0.0 differ, while two NaNs with the same
  // bits are equal.
  if (const auto* d = std::get_if<double>(&expected)) {
    const auto* s = std::get_if<double>(&seen);
    return s && std::bit_cast<std::uint64_t>(*s) == std::bit_cast<std::uint64_t>(*d);
  }
  if (const auto* f = std::get_if<float>(&expected)) {
    const auto* s = std::get_if<float>(&seen);
    return s && std::bit_cast<std::uint32_t>(*s) == std::bit_cast<std::uint32_t>(*f);
  }
  if (const auto* u = std::get_if<UnicodeString>(&expected)) {
    const auto* s = std::get_if<UnicodeString>(&seen);
    return s && *s == *u;
  }
  if (const auto* r = std::get_if<TRoleArg>(&expected)) {
    const auto* s = std::get_if<TMethod>(&seen);
    return s && b.Match(*r, *s);
  }
  if (const auto* rs = std::get_if<std::vector<TRoleArg>>(&expected)) {
    const auto* s = std::get_if<std::vector<TMethod>>(&seen);
    if (!s || s->size() != rs->size())
      return false;
    for (std::size_t i = 0; i < rs->size(); ++i)
      if (!b.Match((*rs)[i], (*s)[i]))
        return false;
    return true;
  }
  const auto& l = std::get<TObjectLabel>(expected);
  const auto* s = std::get_if<TObjectLabel>(&seen);
  return s && *s == l;
}

// Operation, target and argument count are compared before any argument, so a call of another kind
// is refused without teaching anything to the bindings.
bool SameCall(const TExpectedCall& expected, const quarnel::recording::TJournalEntry& seen,
              TBindings& b) {
  if (seen.Call != expected.Operation || expected.Target != seen.Target ||
      expected.Args.size() != seen.Args.size())
    return false;
  for (std::size_t i = 0; i < expected.Args.size(); ++i)
    if (!SameArg(expected.Args[i], seen.Args[i], b))
      return false;
  return true;
}

// Index of the first call that differs, or npos when all agree.
std::size_t FirstDifference(const std::vector<TExpectedCall>& expected,
                            const std::vector<quarnel::recording::TJournalEntry>& seen,
                            TBindings& b) {
  // Bindings learnt from an early call hold for the later ones, so the calls have to be compared
  // in order from the start.
  const std::size_t n = std::min(expected.size(), seen.size());
  for (std::size_t i = 0; i < n; ++i)
    if (!SameCall(expected[i], seen[i], b))
      return i;
  // One list may be the beginning of the other. With 3 calls expected and 5 seen, all of the first
  // 3 agreeing, the result is 3: the first call in excess.
  return expected.size() == seen.size() ? std::string::npos : n;
}

// Rebuilds the recorded call as a TExpectedCall, so that both sides of a message are printed by
// the same Render and can be compared by eye. Methods turn into labels holding their role names,
// since their raw addresses would tell the reader nothing.
std::string RenderSeen(const quarnel::recording::TJournalEntry& e, const TBindings& b) {
  TExpectedCall call{*e.Call, e.Target, {}};
  for (const quarnel::hostmodel::TCallArg& a : e.Args) {
    if (const auto* m = std::get_if<TMethod>(&a)) {
      call.Args.emplace_back(std::in_place_type<TObjectLabel>, TObjectLabel{b.Name(*m)});
    } else if (const auto* ms = std::get_if<std::vector<TMethod>>(&a)) {
      std::string list = "[";
      for (std::size_t i = 0; i < ms->size(); ++i)
        list += (i ? ", " : "") + b.Name((*ms)[i]);
      call.Args.emplace_back(std::in_place_type<TObjectLabel>, TObjectLabel{list + "]"});
    } else {
      // Passes the remaining argument types on unchanged. Naming the type in emplace_back keeps
      // the variant from picking another alternative by conversion, and the constexpr test keeps
      // the two method types, handled above, from being instantiated here.
      std::visit(
          [&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (!std::is_same_v<V, TMethod> && !std::is_same_v<V, std::vector<TMethod>>)
              call.Args.emplace_back(std::in_place_type<V>, v);
          },
          a);
    }
  }
  return Render(call);
}

TViolation Violation(std::string category, std::string message) {
  TViolation v;
  v.Category = std::move(category);
  v.Message = std::move(message);
  return v;
}

// An empty list gives "none", so that a message such as "expected ...; seen ..." still has
// something to show on both sides.
std::string Join(std::span<const std::string> items) {
  std::string out;
  for (const std::string& item : items)
    out += (out.empty() ? "" : ", ") + item;
  return out.empty() ? "none" : out;
}

// ---- Finalisation without UnloadPlugin
// -----------------------------------------------------------

std::vector<const VxPluginCore::TObject*>& OrphanList() {
  // The vector is never deleted, so it can still be read while the process runs its exit handlers.
  // It keeps the orphans in the order they were added; OrphanSet holds the same pointers for quick
  // lookup, and OrphanLiveObjects fills both together.
  static auto* const orphans = new std::vector<const VxPluginCore::TObject*>;
  return *orphans;
}

std::unordered_set<const VxPluginCore::TObject*>& OrphanSet() {
  static auto* const orphans = new std::unordered_set<const VxPluginCore::TObject*>;
  return *orphans;
}

bool IsOrphan(const VxPluginCore::TObject* object) {
  return OrphanSet().contains(object);
}

// Adds what is alive now (but `except`) to the orphans; returns how many were added.
std::size_t OrphanLiveObjects(const VxPluginCore::TObject* except = nullptr) {
  // Objects orphaned earlier are still alive and turn up again in LiveObjects; the result of
  // insert keeps them from being listed or counted twice. With 3 live objects of which 2 are
  // known, the return value is 1.
  std::size_t added = 0;
  for (const VxPluginCore::TObject* object : VxPluginCore::LiveObjects())
    if (object != except && OrphanSet().insert(object).second) {
      OrphanList().push_back(object);
      ++added;
    }
  return added;
}

// Totals over the sessions destroyed while still mapped: how many there were and how many objects
// they left alive. TSession's destructor updates them.
TRemapKeeps g_remapKeeps;

// Null until MarkProgressIn is called; the code that writes marks tests it first, so runs without
// a watcher need no special setup.
TProgressMark* g_mark = nullptr;

// The steady clock does not jump when the system time is set, so the age of a mark can be computed
// by subtraction.
std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void MarkStep(std::size_t step) {
  if (g_mark)
    g_mark->Step.store(static_cast<std::uint32_t>(step), std::memory_order_relaxed);
}

// A child process that leaves without UnloadPlugin: exit() runs the finalisation of the modules
// mapped since the validator started (the plugin library's among them) and then this hook, which
// was registered before any of them and so runs after them all. It ends the child at once, so
// that nothing of the parent's (its sanitizers' leak check at exit included) runs twice.
bool g_exitingChild = false;
// Being called in the child means that the finalisation before it came to its end, hence status 0.
// If a signal ends the child earlier, this is not reached and EndByExiting sees the signal. In the
// parent the flag stays false and the hook does nothing.
void AfterChildFinalisation() {
  if (g_exitingChild)
    _exit(0);
}
[[maybe_unused]] const bool kChildHookRegistered = std::atexit(&AfterChildFinalisation) == 0;

// In the child: every host call made during finalisation is written to the pipe.
class TFinalisationMonitor final : public quarnel::hostmodel::IHostMonitor {
 public:
  explicit TFinalisationMonitor(int fd) : fd_(fd) {}
  TFault OnCall(const quarnel::hostmodel::TCall& call) override {
    // One line per call, ended by a newline, is the format EndByExiting splits again. A direct
    // write is needed because the hook leaves by _exit, which would drop anything still held in a
    // stdio buffer.
    std::string line = std::string(call.Target) + "." + std::string(call.Operation.Name()) + "\n";
    [[maybe_unused]] const ssize_t written = write(fd_, line.data(), line.size());
    return TFault::None;
  }
  // Deliveries go from the host to the plugin; only calls in the other direction count here.
  void OnDelivery(std::string_view, const quarnel::hostmodel::TCallArgs&) override {}

 private:
  int fd_;
};

// One run of a sequence.
class TRun {
 public:
  // Model and host must start out alike: both get the same Services and HostTab, and the model
  // also takes over what the last unload left in the library. Codes are inherited from the
  // session, but object bindings start empty because object numbers belong to one run.
  TRun(TSession& session, const TSequence& sequence, TStats* stats)
      : session_(session), sequence_(sequence), stats_(stats), rec_(sequence.Services) {
    bindings_.Codes = session.codes;
    state_ = InitialState(sequence.Services, sequence.HostTab, session.libraryState);
    if (sequence.HostTab)
      host().Ribbon().AddHostTab(u"SDKPluginSample", 500, u"Shared tools");
  }

  // Delivers the events in order, then the ending, and stops at the first violation. Step holds
  // the index of the failing event, or events.size() for anything in the ending. Endings by
  // unmapping or exiting need a session that can be unmapped; otherwise the sequence ends with a
  // plain UnloadPlugin.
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
    // This ending returns without the unload, the audit and the saving of codes below: the library
    // is gone, and the next RunSequence maps it afresh with empty codes and state.
    if (session_.CanUnmap() && sequence_.Ending == TEnding::Unmap) {
      if (auto v = EndByUnmapping()) {
        v->Step = last;
        v->Event = DescribeEnding(sequence_.Ending);
        // Abandon is not used here because it calls the session's UnloadPlugin, and Unmap has
        // already cleared the entry points when most of these violations are found.
        session_.usable = false;
        return v;
      }
      return std::nullopt;
    }
    // The exit takes place in a child process. When it succeeds, control falls through and this
    // process still does its own unload and audit.
    if (session_.CanUnmap() && sequence_.Ending == TEnding::Exit)
      if (auto v = EndByExiting()) {
        v->Step = last;
        v->Event = DescribeEnding(sequence_.Ending);
        Abandon();
        return v;
      }
    if (stats_)
      ++stats_->Events;
    if (auto v = Step(MakeEvent(TEventKind::UnloadPlugin))) {
      v->Step = last;
      v->Event = "UnloadPlugin (final)";
      Abandon();
      return v;
    }
    // Saved only after an unload that matched the model, so the next run in this session starts
    // from known codes and a known library state. On the earlier violation paths the session is
    // marked unusable instead.
    session_.codes = bindings_.Codes;
    session_.libraryState = state_.Library();
    // Audit: nothing held, installed, hosted or called after the final unload.
    const std::vector<std::string> left = rec_.Leftovers();
    if (!left.empty()) {
      Count(left);
      TViolation v = Violation("leftover", "after the final UnloadPlugin: " + Join(left));
      v.Step = last;
      v.Event = "(audit after UnloadPlugin)";
      session_.usable = false;
      return v;
    }
    return std::nullopt;
  }

 private:
  quarnel::hostmodel::THost& host() { return rec_.Host(); }

  // Sorts the lines by the text "reference(s)", so it depends on the wording that Leftovers
  // produces. Each line counts as one, whatever number it mentions.
  void Count(const std::vector<std::string>& left) {
    if (!stats_)
      return;
    for (const std::string& line : left)
      (line.find("reference(s)") != std::string::npos ? stats_->LeakedReferences
                                                      : stats_->Leftovers) += 1;
  }

  // After a violation: unload as a host would (again, while that still withdraws something), to
  // count what is left, and give up the mapping.
  void Abandon() {
    // Injected faults are cleared first so that they cannot make this unload fail as well.
    // UnloadPlugin is tried up to four times and the loop ends at the first call that returns: if
    // two calls throw, the third is the last. Errors are swallowed because the violation to report
    // is already known.
    session_.usable = false;
    rec_.ClearFaults();
    for (int attempt = 0; attempt < 4; ++attempt) {
      try {
        const quarnel::cli::TPluginCall call("UnloadPlugin");
        session_.entry.UnloadPlugin();
        break;
      } catch (...) {
      }
    }
    // The bound objects are poisoned only after the unload attempts, which may still need to call
    // into them.
    for (const auto& [object, address] : bindings_.Objects)
      host().Poison(static_cast<VxPluginCore::TObject*>(address));
    Count(rec_.Leftovers());
  }

  // The library unmapped without UnloadPlugin: no host call during its finalisation, and what the
  // plugin had alive stays alive, untouched.
  std::optional<TViolation> EndByUnmapping() {
    // The model's count of live objects is confirmed before the unmapping, so a difference found
    // afterwards is due to the unmapping itself. This also makes ExpectedLive a true figure for
    // the statistics at the end.
    if (auto v = CheckLive())
      return v;
    rec_.ClearFaults();
    // Emptied just before the unmapping, so any entry found afterwards was made during
    // finalisation.
    rec_.ClearJournal();
    // Has to be taken before Unmap. The whole list is compared, not its length, so one object
    // freed and another built is noticed too.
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
    // From here on CheckLive skips these objects, whose code is no longer mapped. The view control
    // is left out because it belongs to this run's host, not to the plugin.
    OrphanLiveObjects(&host().MainForm().ViewControl());
    if (stats_) {
      const TLiveCount kept = ExpectedLive(state_);
      ++stats_->Unmaps;
      stats_->UnmapKeptPlugins += static_cast<std::uint64_t>(kept.Plugins);
      stats_->UnmapKeptForms += static_cast<std::uint64_t>(kept.Forms);
    }
    return std::nullopt;
  }

  // The process leaving without UnloadPlugin, in a child: it must exit cleanly and make no host
  // call while its modules are finalised. The validator's own process then goes on to unload.
  std::optional<TViolation> EndByExiting() {
    // Text waiting in the stdio buffers at fork would exist in both processes; flushing first
    // leaves the child no copy to write a second time.
    std::fflush(stdout);
    std::fflush(stderr);
    int fds[2];
    if (pipe(fds) != 0)
      return Violation("finalisation", "no pipe for the exiting child");
    const pid_t child = fork();
    if (child < 0) {
      close(fds[0]);
      close(fds[1]);
      return Violation("finalisation", "the exiting child could not be started");
    }
    if (child == 0) {
      // The child keeps only the writing end; its monitor sends the calls there, and the parent
      // sees the end of the data when the child is gone.
      close(fds[0]);
      static TFinalisationMonitor monitor(fds[1]);
      host().SetMonitor(&monitor);  // host interfaces, text overlay and GL alike
      g_exitingChild = true;
      // std::exit rather than _exit, because the finalisation it runs is what is being tested. It
      // does not unwind the stack, so this TRun and its host are still there when finalisers call
      // them.
      std::exit(0);
    }
    // While the parent held a writing end itself, read would never report the end of the data and
    // the loop below would wait for ever.
    close(fds[1]);
    std::string calls;
    char buffer[256];
    // Reads to the end before waiting for the child: a child that fills the pipe blocks until
    // someone reads, and would never exit if the parent were already in waitpid. A read
    // interrupted by a signal is repeated.
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) != 0;) {
      if (n < 0) {
        if (errno == EINTR)
          continue;
        break;
      }
      calls.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (stats_)
      ++stats_->Exits;
    if (!calls.empty()) {
      TViolation v = Violation("finalisation", "exiting without UnloadPlugin called the host");
      // Splits the text at the newlines. For "A.B\nC.D\n" the first line is characters 0 to 2 and
      // the next search starts at 4. A last line without a newline, as from a write cut short, is
      // taken to the end of the text.
      for (std::size_t at = 0; at < calls.size();) {
        const std::size_t end = calls.find('\n', at);
        v.Details.push_back("  " + calls.substr(at, end - at));
        at = end == std::string::npos ? calls.size() : end + 1;
      }
      return v;
    }
    // Looked at after the calls, so a child that both called the host and ended badly is reported
    // for its calls, which say more about the cause.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
      return Violation("finalisation",
                       "the process did not exit cleanly without UnloadPlugin (" +
                           (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                                : "status " + std::to_string(WEXITSTATUS(status))) +
                           ")");
    return std::nullopt;
  }

  // Null when the host has no hosted control at the moment; callers test for that.
  Vcl::TControl* Button() { return host().HostedControl(); }

  // ---- One step: the faults injected, the event delivered, the calls matched against the
  // model's predictions, the chosen one accepted, then each thing checked on its own.
  std::optional<TViolation> Step(const TEvent& e) {
    // Predicted from the state before the event. The model may allow several behaviours, so state_
    // stays as it is until Match has found the one the plugin showed and Accept takes it over.
    std::vector<TPrediction> predictions = Predict(state_, e);
    Inject(e);
    // Baselines for this step: the checks below compare the counters against these values and so
    // judge only what happened during the delivery.
    const int injectedBefore = InjectedSoFar();
    const std::size_t freedBefore = rec_.CallsToFreedObjects().size();
    TOutcome outcome = DeliverCatching(e);
    // Disarmed before the checks, since CheckTornDownInert makes the host deliver again and the
    // call-backs of this event must not fire then.
    callBacks_.Clear();
    if (outcome.Violation)
      return outcome.Violation;
    // The exchange also empties the member, so a violation is handed out once.
    if (callBackViolation_)
      return std::exchange(callBackViolation_, std::nullopt);
    TBindings& bound = bound_;
    TPrediction* chosen = Match(predictions, outcome.Threw, bound);
    if (!chosen)
      return CallsViolation(predictions, outcome.Threw);
    // The checks that follow compare host and plugin with state_ and bindings_, so the chosen
    // prediction has to be in place before any of them runs.
    Accept(*chosen, bound);
    if (auto v = CheckFaultsInjected(*chosen, injectedBefore))
      return v;
    if (auto v = CheckNoCallToFreed(freedBefore))
      return v;
    // Done after the check for calls to freed objects, because objects the plugin freed during
    // this very step become poisoned only now.
    PoisonFreedObjects();
    if (auto v = CheckHanded())
      return v;
    if (e.Kind == TEventKind::DriveInputs)
      if (auto v = CheckInputs(*chosen, outcome.Inputs))
        return v;
    if (auto v = CheckHost())
      return v;
    // Objects are built and freed by loads, unloads and clicks only.
    if (e.Kind == TEventKind::LoadPlugin || e.Kind == TEventKind::UnloadPlugin ||
        e.Kind == TEventKind::Click || !e.CallBacks.empty())
      if (auto v = CheckLive())
        return v;
    if (e.Kind == TEventKind::UnloadPlugin && outcome.Threw)
      return CheckTornDownInert();
    return std::nullopt;
  }

  // From inside a plugin's call, the host delivers the call-back's event; an error it raises
  // the host catches.
  void CallBack(const TCallBack& c) {
    // Required by Deliver's signature; values a call-back leaves here are dropped, as the model's
    // inputs are compared for the outer event only.
    std::optional<std::vector<float>> inputs;
    try {
      // Runs nested in a plugin call, so errors end here instead of travelling through the
      // plugin's frames. The first violation is kept and Step picks it up when the outer delivery
      // is over.
      if (auto v = Deliver(EventOf(c), inputs); v && !callBackViolation_)
        callBackViolation_ = std::move(v);
    } catch (const quarnel::hostmodel::EHostFault&) {
    } catch (const std::exception& error) {
      if (!callBackViolation_)
        callBackViolation_ = Violation(
            "error", std::string("the plugin raised an error of its own: ") + error.what());
    }
  }

  // After an UnloadPlugin that passed an error on, every handler the host still holds is called
  // once: those of torn-down objects make no host call and change nothing the host can see.
  std::optional<TViolation> CheckTornDownInert() {
    // Clears the journal, notes the button's state, has the host call its handlers, and then
    // expects an empty journal and an unchanged button. An error raised by a handler is a
    // violation too, since no faults are armed.
    if (stats_)
      ++stats_->TornDownChecks;
    rec_.ClearFaults();
    rec_.ClearJournal();
    quarnel::hostmodel::THost& h = host();
    Vcl::TControl* button = Button();
    const bool enabled = button && button->Enabled;
    const UnicodeString caption = button ? button->Caption : UnicodeString();
    std::string changed;
    try {
      h.KeyDown('W');
      h.KeyDown(VxPluginCore::VK_UP);
      // Passes the opposite of the button's present state, so a handler that still acted would
      // leave a visible change; passing the same value could hide it.
      h.AbleMenus(!enabled);
      if (button)
        h.Click(*button);
      for (std::size_t i = 0; i < cars_.size(); ++i) {
        if (!carAlive_[i])
          continue;
        quarnel::hostmodel::TCar& car = *cars_[i];
        // Every log handler the host holds, logging or not.
        VxPluginCore::TLogInstanceIdInformation info;
        info.Kind = VxPluginCore::LogKindCarInFront;
        info.InstanceId = car.Id();
        // Iterates over a copy because a handler might cancel its subscription and change the
        // host's list during the loop. The destroy listeners below are copied for the same reason.
        for (const auto& sub : std::vector(h.LogServer().Subscriptions()))
          h.Deliver<VxPluginCore::TLogEvent>("OnLog", sub.Handler, 1.0,
                                             static_cast<VxPluginCore::IVxDBObject*>(&car), info);
        // Four different values, all exact in binary, so that the plain comparisons after the call
        // are reliable and a swapped pair would show as well.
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
    if (!rec_.Entries().empty()) {
      TBindings names = bindings_;
      return Violation("torn-down", "a torn-down object's handler called the host: " +
                                        RenderSeen(rec_.Entries().front(), names));
    }
    // Compares with the values noted before the deliveries. The pointer is the one taken at the
    // start, so the same control is examined.
    if (button && (button->Enabled != enabled || button->Caption != caption))
      changed = "the hosted button";
    if (!changed.empty())
      return Violation("torn-down", "a torn-down object's handler changed " + changed);
    return std::nullopt;
  }

  // What the host saw come back from an event.
  struct TOutcome {
    bool Threw = false;                        // an error passed on to the host
    std::optional<std::vector<float>> Inputs;  // what the driving-input handler left
    std::optional<TViolation> Violation;       // found in what the handlers gave back
  };

  // A fresh journal, and the event's faults and call-backs armed.
  void Inject(const TEvent& e) {
    rec_.ClearFaults();
    rec_.ClearJournal();
    // An injection holds an index into the Failables table; which operation fails and how is
    // looked up there.
    for (const TInjection& f : e.Faults) {
      const TFailable& failable = Failables()[f.Failable];
      rec_.AddFault({failable.Operation, failable.Fault, f.Skip, 1});
    }
    callBacks_.Clear();
    // The lambda keeps its own copy of the call-back, since the loop variable is a reference that
    // ends with the iteration. `this` stays valid because callBacks_ is a member of the same run.
    for (const TCallBack& c : e.CallBacks)
      callBacks_.At(std::nullopt, c.At, [this, c] { CallBack(c); });
  }

  // Adds up the counts the host keeps per operation. Step takes the sum before and after an event
  // and uses the difference.
  int InjectedSoFar() {
    int injected = 0;
    for (const auto& [op, n] : rec_.InjectedFaults())
      injected += n;
    return injected;
  }

  // Delivers the event; an injected error passing on to the host is expected, an error of the
  // plugin's own never.
  TOutcome DeliverCatching(const TEvent& e) {
    TOutcome outcome;
    try {
      outcome.Violation = Deliver(e, outcome.Inputs);
    } catch (const quarnel::hostmodel::EHostFault&) {
      outcome.Threw = true;
    } catch (const std::exception& error) {
      outcome.Violation =
          Violation("error", std::string("the plugin raised an error of its own: ") + error.what());
    }
    return outcome;
  }

  // ---- Matching: which of the behaviours the model allows did the plugin show? The first
  // prediction whose calls all agree and whose error passing matches; its bindings in `bound`.
  TPrediction* Match(std::vector<TPrediction>& predictions, bool threw, TBindings& bound) {
    // The bindings are restored for each prediction because a failed attempt may already have
    // learnt some codes or objects. On success `bound` holds what the matching calls taught. The
    // pointer returned points into the caller's vector and lives no longer than that.
    for (TPrediction& p : predictions) {
      bound = bindings_;
      if (FirstDifference(p.Calls, rec_.Entries(), bound) == std::string::npos && p.Throws == threw)
        return &p;
    }
    return nullptr;
  }

  // No prediction matched: the first call that differs from the first prediction, and every
  // prediction beside the calls seen.
  TViolation CallsViolation(const std::vector<TPrediction>& predictions, bool threw) {
    const std::vector<quarnel::recording::TJournalEntry>& seen = rec_.Entries();
    // Needs at least one prediction. The first stands for the model in the headline; the others
    // appear in the details.
    const TPrediction& p = predictions.front();
    TBindings trial = bindings_;
    const std::size_t difference = FirstDifference(p.Calls, seen, trial);
    TViolation v = Violation("calls", "[" + p.Context + "] ");
    // All calls of the first prediction agree, yet Match refused it, so the error passing must
    // differ: if the prediction throws, the plugin did not, and the other way round.
    if (difference == std::string::npos) {
      v.Message += p.Throws ? "the injected error did not pass on to the host"
                            : "an error passed on to the host that no fault explains";
    } else {
      // Names come from the bindings accepted before this step, not from the trial. A role whose
      // code first appears in the failing step is therefore printed as "<unknown method>".
      TBindings names = bindings_;
      const std::string expected =
          difference < p.Calls.size() ? Render(p.Calls[difference]) : "no further call";
      const std::string got =
          difference < seen.size() ? RenderSeen(seen[difference], names) : "no further call";
      v.Message +=
          "call " + std::to_string(difference + 1) + ": expected " + expected + ", seen " + got;
    }
    for (std::size_t i = 0; i < predictions.size(); ++i) {
      // Numbers the alternatives only when there are several, so a single prediction reads as
      // plain "expected:".
      v.Details.push_back(predictions.size() > 1
                              ? "expected (choice " + std::to_string(i + 1) + "):"
                              : "expected:");
      for (const TExpectedCall& c : predictions[i].Calls)
        v.Details.push_back("  " + Render(c));
      if (predictions[i].Throws)
        v.Details.push_back("  (error passes on to the host)");
    }
    v.Details.push_back("seen:");
    for (const quarnel::recording::TJournalEntry& s : seen)
      v.Details.push_back("  " + RenderSeen(s, bindings_));
    if (threw)
      v.Details.push_back("  (error passed on to the host)");
    return v;
  }

  // The chosen prediction becomes the model's state.
  void Accept(TPrediction& chosen, TBindings& bound) {
    // The old bindings land in bound_, whose storage the next Match fills again instead of
    // allocating. Only chosen.After is moved from, so Step can still read the prediction's
    // Injected and Inputs afterwards.
    std::swap(bindings_, bound);
    state_ = std::move(chosen.After);
    if (!stats_)
      return;
    for (std::size_t f : chosen.Injected)
      ++stats_->Injected[f];
    for (std::size_t k = 0; k < kCallBackKinds; ++k)
      stats_->CallBacks[k] += static_cast<std::uint64_t>(chosen.CallBacks[k]);
    stats_->KeptForRetry += static_cast<std::uint64_t>(chosen.Keeps);
  }

  // ---- The checks, one per thing checked.

  // The host injected exactly the faults the model counted on.
  std::optional<TViolation> CheckFaultsInjected(const TPrediction& chosen, int injectedBefore) {
    // A fault that the model counted on but that never struck is a violation, just as one too many
    // is: either would mean that model and plugin took different paths with the same calls.
    const int injected = InjectedSoFar() - injectedBefore;
    if (injected == static_cast<int>(chosen.Injected.size()))
      return std::nullopt;
    return Violation("faults", "the host injected " + std::to_string(injected) +
                                   " fault(s), the model expected " +
                                   std::to_string(chosen.Injected.size()));
  }

  std::optional<TViolation> CheckNoCallToFreed(std::size_t freedBefore) {
    // The list only has to have grown since the step began; the newest entry is the one quoted.
    if (rec_.CallsToFreedObjects().size() == freedBefore)
      return std::nullopt;
    return Violation("freed",
                     "a call reached a freed plugin object: " + rec_.CallsToFreedObjects().back());
  }

  // The plugin objects the model has freed: the host refuses calls to them from now on.
  void PoisonFreedObjects() {
    // The binding is erased together with the poisoning. The allocator may give the same address
    // to a later object, and MatchObject would refuse that one while the old entry was still
    // there.
    for (auto at = bindings_.Objects.begin(); at != bindings_.Objects.end();) {
      if (!state_.Objects[static_cast<std::size_t>(at->first)].Alive) {
        host().Poison(static_cast<VxPluginCore::TObject*>(at->second));
        at = bindings_.Objects.erase(at);
      } else {
        ++at;
      }
    }
  }

  // The objects handed to the host to paint: the ones the model names, in order.
  std::optional<TViolation> CheckHanded() {
    const auto& plugins = host().Services().Plugins();
    if (plugins.size() != state_.Handed.size())
      return Violation("handed", "the host paints " + std::to_string(plugins.size()) +
                                     " plugin object(s), expected " +
                                     std::to_string(state_.Handed.size()));
    // Works on the accepted bindings directly, so an object that no call has named yet is bound
    // here. Paint order matters: the i-th object in the host must be the i-th in state_.Handed.
    for (std::size_t i = 0; i < plugins.size(); ++i)
      if (!bindings_.MatchObject(state_.Handed[i], static_cast<VxPluginCore::TObject*>(plugins[i])))
        return Violation("handed",
                         "an object handed to the host is not the one its handlers are bound to");
    return std::nullopt;
  }

  // The driving-input handler ran exactly on the vehicle the model says and left what it says.
  std::optional<TViolation> CheckInputs(const TPrediction& chosen,
                                        const std::optional<std::vector<float>>& inputs) {
    // Presence is compared first: a handler that ran where the model expects none is as wrong as
    // one that did not run. After this test both sides have values or neither has.
    if (chosen.Inputs.has_value() != inputs.has_value())
      return Violation(
          "inputs", chosen.Inputs
                        ? "the driving-input handler was not called"
                        : "a driving-input handler ran on a vehicle the plugin does not control");
    if (!inputs)
      return std::nullopt;
    // In the order in which Deliver fills the vector. The comparison is by bits, so -0 in place of
    // 0 counts as a difference even though both may print alike.
    static const char* const kNames[] = {"accelerator", "brake", "third", "fourth"};
    for (std::size_t i = 0; i < 4; ++i)
      if (std::bit_cast<std::uint32_t>((*inputs)[i]) !=
          std::bit_cast<std::uint32_t>((*chosen.Inputs)[i]))
        return Violation("inputs", std::string(kNames[i]) + " left at " +
                                       std::to_string((*inputs)[i]) + ", expected " +
                                       std::to_string((*chosen.Inputs)[i]));
    return std::nullopt;
  }

  // The host's slots and reference counts against the model.
  std::optional<TViolation> CheckHost() {
    // The first check that fails decides what is reported, so one step gives one violation even if
    // several things are off.
    if (auto v = CheckReferences())
      return v;
    if (auto v = CheckInstalled())
      return v;
    return CheckRibbon();
  }

  // The references the plugin holds to host objects, by label, both ways.
  std::optional<TViolation> CheckReferences() {
    // Few labels: flat lists, each in label order, stand in for maps.
    const std::vector<quarnel::hostmodel::THost::TLiveReference> live = host().ForeignReferences();
    // The keys are views, so the labels of `live` must outlast this list; that is why `live` is a
    // named local and not a temporary in the loop.
    std::vector<std::pair<std::string_view, std::int32_t>> seenRefs;
    seenRefs.reserve(live.size());
    // A label that is missing counts as 0, so a reference taken and given back equals one that was
    // never taken.
    auto count = [](const auto& refs, std::string_view label) -> std::int32_t {
      for (const auto& [l, n] : refs)
        if (l == label)
          return n;
      return 0;
    };
    // The host can list one label several times; the counts are added, so entries of 1 and 2 for
    // the same label become 3.
    for (const auto& r : live) {
      auto at = std::find_if(seenRefs.begin(), seenRefs.end(),
                             [&](const auto& s) { return s.first == r.Label; });
      if (at == seenRefs.end())
        seenRefs.emplace_back(r.Label, r.Foreign);
      else
        at->second += r.Foreign;
    }
    // Makes the label reported first independent of the order in which the host lists its
    // references.
    std::sort(seenRefs.begin(), seenRefs.end());
    // Already in label order, each label once.
    const std::vector<std::pair<std::string, std::int32_t>> expectedRefs =
        ExpectedForeignReferences(state_);
    auto held = [](std::string_view label, std::int32_t seen, std::int32_t expected) {
      return Violation("references", std::string(label) + " held " + std::to_string(seen) +
                                         " time(s) by the plugin, expected " +
                                         std::to_string(expected));
    };
    // Both directions are needed. This loop finds labels the plugin holds beyond or differently
    // from the model; the next one finds labels the model expects and the host does not list at
    // all.
    for (const auto& [label, n] : seenRefs)
      if (count(expectedRefs, label) != n)
        return held(label, n, count(expectedRefs, label));
    for (const auto& [label, n] : expectedRefs)
      if (n != 0 && count(seenRefs, label) != n)
        return held(label, count(seenRefs, label), n);
    return std::nullopt;
  }

  // The method references installed in the host, and the log subscription's terms.
  std::optional<TViolation> CheckInstalled() {
    // Turns each installed method into a line "slot=role#object" and compares the sorted lines
    // with the model's. Duplicates stay in the list, so a handler installed twice is a difference.
    installed_.Clear();
    for (const auto& m : host().InstalledMethods())
      if (m.Slot != "logserver.LogHandler") {
        std::string& line = installed_.Next();
        line += m.Slot;
        line += '=';
        bindings_.AppendName(line, m.Method, true);
      }
    for (const auto& s : host().LogServer().Subscriptions()) {
      std::string& line = installed_.Next();
      line += "logserver.LogHandler=";
      bindings_.AppendName(line, s.Handler, true);
      if (s.Logging)
        line += " (logging)";
      // The terms are compared exactly and at once; a subscription with other kinds or another
      // interval is reported before the handlers are compared.
      if (s.Kinds.Bits != 0x02 || s.Interval != 1000.0)
        return Violation("installed", "log subscription: kinds " + std::to_string(s.Kinds.Bits) +
                                          ", interval " + std::to_string(s.Interval) +
                                          "; expected kinds 2, interval 1000");
    }
    const std::span<std::string> installed = installed_.Lines();
    // Installation order is not part of the comparison, so both sides must be in sorted order for
    // the element-wise test below.
    std::ranges::sort(installed);
    ExpectedInstalled(state_, expectedInstalled_);
    const std::span<std::string> expected = expectedInstalled_.Lines();
    if (!std::ranges::equal(installed, expected))
      return Violation("installed", "method references installed in the host: expected " +
                                        Join(expected) + "; seen " + Join(installed));
    return std::nullopt;
  }

  // The plugin's groups on the ribbon, the buttons they host, and the one a click finds.
  std::optional<TViolation> CheckRibbon() {
    // Groups are counted by the plugin's group name, but controls are counted in all groups on all
    // tabs. A button that ended up in someone else's group therefore still shows in the total.
    int hosted = 0, groups = 0;
    for (const auto& tab : host().Ribbon().Tabs())
      for (const auto& group : tab->Groups()) {
        hosted += static_cast<int>(group->Controls().size());
        if (group->Name() == u"Quarnel")
          ++groups;
      }
    int expectedGroups = 0, expectedHosted = 0;
    // A group the model knows but has outside a tab is not expected on the ribbon, and neither are
    // its buttons.
    for (const TGroupModel& g : state_.Groups)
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
    if (Vcl::TControl* button = Button()) {
      // Several forms can exist in the model; ClickedForm names the one whose button the host
      // would click, and that is the one whose caption and state must agree.
      const TFormModel& form = state_.Forms[static_cast<std::size_t>(ClickedForm(state_))];
      if (button->Caption != form.Caption)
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

  // The platform's account of live objects against the model: the plugin objects alive (the one
  // loaded, and those kept for a retry) and the resource forms with their buttons. Objects left in
  // libraries since unmapped are known and not touched.
  std::optional<TViolation> CheckLive() {
    TLiveCount seen;
    int controls = 0;
    for (const VxPluginCore::TObject* object : VxPluginCore::LiveObjects()) {
      // Has to come before the casts: dynamic_cast reads type information through the object, and
      // for an orphan that may lie in a library no longer mapped. The view control is the host's
      // own object.
      if (IsOrphan(object) || object == &host().MainForm().ViewControl())
        continue;
      if (dynamic_cast<const VxPluginCore::TVxPluginClass*>(object))
        ++seen.Plugins;
      else if (dynamic_cast<const Vcl::TForm*>(object))
        ++seen.Forms;
      else
        ++controls;
    }
    const TLiveCount expected = ExpectedLive(state_);
    // Objects that are neither plugin nor form are taken as the forms' buttons, one to a form.
    // With 1 plugin object and 2 forms expected, exactly 2 others must be alive.
    if (seen != expected || controls != expected.Forms)
      return Violation("alive",
                       "alive: " + std::to_string(seen.Plugins) + " plugin object(s), " +
                           std::to_string(seen.Forms) + " form(s), " + std::to_string(controls) +
                           " other object(s); expected " + std::to_string(expected.Plugins) + ", " +
                           std::to_string(expected.Forms) + ", " + std::to_string(expected.Forms));
    return std::nullopt;
  }

  // Makes the host deliver the event. Returns a violation found in what the handlers gave back.
  std::optional<TViolation> Deliver(const TEvent& e, std::optional<std::vector<float>>& inputs) {
    // Also called for call-backs, nested inside another Deliver. Events that name a vehicle or
    // object which does not exist, or a vehicle already destroyed, do nothing; `inputs` is set
    // only when a driving-input handler ran.
    quarnel::hostmodel::THost& h = host();
    switch (e.Kind) {
      case TEventKind::RegisterUserPlugin: {
        // Starts with text that differs from the expected answers, so a parameter the plugin
        // leaves untouched is noticed.
        UnicodeString name = u"left over", version = u"0", vendor = u"?";
        const quarnel::cli::TPluginCall call("RegisterUserPlugin");
        session_.entry.RegisterUserPlugin(name, version, vendor);
        if (name != u"Quarnel plugin" || version != u"13.1.3" || vendor != u"VEXMORA Co., Ltd.")
          return Violation("identity", "RegisterUserPlugin reported \"" +
                                           quarnel::recording::Utf8(name) + "\", \"" +
                                           quarnel::recording::Utf8(version) + "\", \"" +
                                           quarnel::recording::Utf8(vendor) + "\"");
        break;
      }
      case TEventKind::LoadPlugin: {
        const quarnel::cli::TPluginCall call("LoadPlugin");
        session_.entry.LoadPlugin();
        break;
      }
      case TEventKind::UnloadPlugin: {
        const quarnel::cli::TPluginCall call("UnloadPlugin");
        session_.entry.UnloadPlugin();
        break;
      }
      case TEventKind::KeyDown:
      case TEventKind::KeyUp: {
        const std::uint16_t back =
            e.Kind == TEventKind::KeyDown ? h.KeyDown(e.Key, e.Shift) : h.KeyUp(e.Key, e.Shift);
        // The host hands the key code to the handler and gets it back; a different value would
        // mean that the plugin swallowed or replaced the key.
        if (back != e.Key)
          return Violation("key",
                           "the key handler changed the key code to " + std::to_string(back));
        break;
      }
      case TEventKind::Click:
        if (Vcl::TControl* button = Button())
          h.Click(*button);
        break;
      case TEventKind::AbleMenus:
        h.AbleMenus(e.Enable);
        break;
      case TEventKind::AddCar:
        // state_ still describes the vehicles before this step, because Accept runs after the
        // delivery. The id is worked out from that list.
        cars_.push_back(&h.AddCar(CarIdFor(e, state_.Cars)));
        carAlive_.push_back(true);
        break;
      case TEventKind::AddSceneObject:
        // Numbers the objects from 500 upwards in order of creation: the third one gets id 502.
        objects_.push_back(&h.AddSceneObject(500 + objects_.size()));
        break;
      case TEventKind::Log: {
        // Stays null when the subject is neither a vehicle nor a scene object, and the entry is
        // then logged without one. A subject that does not exist leaves the switch before anything
        // is logged.
        VxPluginCore::IVxObject* object = nullptr;
        VxPluginCore::TLogInstanceIdInformation info;
        info.Kind = e.LogKind;
        if (e.Subject == TSubject::Car) {
          if (e.Index >= cars_.size() || !carAlive_[e.Index])
            break;
          object = static_cast<VxPluginCore::IVxDBObject*>(cars_[e.Index]);
          info.InstanceId = cars_[e.Index]->Id();
        } else if (e.Subject == TSubject::SceneObject) {
          if (e.Index >= objects_.size())
            break;
          object = objects_[e.Index];
          info.InstanceId = objects_[e.Index]->Id();
        }
        h.LogServer().Log(e.Time, object, info);
        break;
      }
      case TEventKind::DestroyCar:
        if (e.Index < cars_.size() && carAlive_[e.Index]) {
          // Marked dead before the host destroys it: the plugin is called during the destruction,
          // and a call-back fired from there could otherwise destroy or log the same vehicle
          // again.
          carAlive_[e.Index] = false;
          h.DestroyCar(*cars_[e.Index]);
        }
        break;
      case TEventKind::DriveInputs:
        if (e.Index < cars_.size() && carAlive_[e.Index]) {
          quarnel::hostmodel::TDrivingInputs in{e.Inputs[0], e.Inputs[1], e.Inputs[2], e.Inputs[3]};
          // A false result means that no handler ran; `inputs` then stays empty, which CheckInputs
          // tells apart from a handler that left the values unchanged.
          if (cars_[e.Index]->CalculateDrivingInputs(e.Time, in))
            inputs = std::vector<float>{in.Accelerator, in.Brake, in.Third, in.Fourth};
        }
        break;
      case TEventKind::SetupCamera:
        h.SetupCamera(static_cast<VxPluginCore::ViewType>(e.View));
        break;
      case TEventKind::PaintScene:
        h.PaintScene(static_cast<VxPluginCore::ViewType>(e.View));
        break;
      case TEventKind::PaintHUD:
        h.PaintHUD(static_cast<VxPluginCore::ViewType>(e.View));
        break;
      case TEventKind::ViewSize:
        h.MainForm().ViewControl().Width = e.Width;
        h.MainForm().ViewControl().Height = e.Height;
        break;
    }
    return std::nullopt;
  }

  TSession& session_;
  const TSequence& sequence_;
  TStats* stats_;
  // Must stay declared ahead of callBacks_, whose initialiser uses rec_.Host(): members are built
  // in the order of their declaration.
  quarnel::recording::TRecordingHost rec_;
  TState state_;
  // The accepted bindings. During matching they stay untouched and copies are tried; Accept,
  // CheckHanded and PoisonFreedObjects change them.
  TBindings bindings_;
  TBindings bound_;  // the bindings of the prediction matched, kept for its capacity
  TLineBuffer installed_, expectedInstalled_;  // the lines of the last installation check
  // A destroyed vehicle keeps its place, so later events can go on using indexes. carAlive_ runs
  // in parallel and has to be tested before an entry is used.
  std::vector<quarnel::hostmodel::TCar*> cars_;
  std::vector<bool> carAlive_;
  std::vector<quarnel::hostmodel::TSceneObject*> objects_;
  // Stands between the host and the recording host, for the events' call-backs.
  quarnel::hostmodel::TCallingBack callBacks_{rec_.Host()};
  std::optional<TViolation> callBackViolation_;
};

}  // namespace

namespace {

// Mapping runs the library's initialisers, plugin code that may never return: the time limit
// covers it as it covers a run.
std::unique_ptr<quarnel::hostmodel::TPluginLibrary> Map(const std::string& path) {
  // A guard object, so that the Mapping flag is lowered on each way out, including an exception
  // from the library's constructor. It is destroyed after the return value is built, so the flag
  // covers the whole mapping.
  struct TMapping {
    TMapping() {
      if (g_mark) {
        g_mark->RunStarted.store(Now(), std::memory_order_relaxed);
        g_mark->Mapping.store(true, std::memory_order_relaxed);
      }
    }
    ~TMapping() {
      if (g_mark)
        g_mark->Mapping.store(false, std::memory_order_relaxed);
    }
    // A copy would have a destructor of its own and could lower the flag while the mapping was
    // still going on.
    TMapping(const TMapping&) = delete;
    TMapping& operator=(const TMapping&) = delete;
  } mapping;
  return std::make_unique<quarnel::hostmodel::TPluginLibrary>(path);
}

}  // namespace

// The entry points are taken from the mapping and are valid only as long as mapped_ holds it;
// Unmap and Remap therefore replace both. If the mapping throws, no session comes into being.
TSession::TSession(const std::string& path) : path_(path), mapped_(Map(path)) {
  entry = {mapped_->RegisterUserPlugin, mapped_->LoadPlugin, mapped_->UnloadPlugin};
}

// A session already unmapped has nothing to add: EndByUnmapping has recorded its objects.
// Otherwise the mapping goes first and what is still alive afterwards is counted, so objects freed
// by the library's finalisation do not become orphans.
TSession::~TSession() {
  if (!mapped_)
    return;
  mapped_.reset();
  // What a complete unload leaves in the package (the form of an unload without a ribbon group)
  // stays alive with the mapping gone.
  ++g_remapKeeps.Unmappings;
  g_remapKeeps.Objects += OrphanLiveObjects();
}

// Clears the entry points too, so that no pointer into the unmapped library is kept. Recording the
// orphans is left to EndByUnmapping, which first compares the live objects.
void TSession::Unmap() {
  mapped_.reset();
  entry = {};
}

// Releases the old mapping before making the new one; a plain assignment would create the new one
// while the old still existed. State, codes and usability are reset because nothing learnt from
// the old mapping holds for the new one.
void TSession::Remap() {
  mapped_.reset();
  mapped_ = Map(path_);
  entry = {mapped_->RegisterUserPlugin, mapped_->LoadPlugin, mapped_->UnloadPlugin};
  libraryState = {};
  codes = {};
  usable = true;
}

const std::vector<const VxPluginCore::TObject*>& Orphans() {
  return OrphanList();
}

const TRemapKeeps& RemapKeeps() {
  return g_remapKeeps;
}

namespace {

// Brings the package to the state the sequence starts from, with short sequences of its own
// (themselves checked against the model) in hosts of their own.
std::optional<TViolation> Prepare(TSession& session, TLibraryStart start) {
  // Passes no statistics, so the events and unloads of the setup do not appear in the totals of
  // the sequences under test.
  auto run = [&](bool services, std::vector<TEvent> events) -> std::optional<TViolation> {
    TSequence setup;
    setup.Services = services;
    setup.Events = std::move(events);
    return TRun(session, setup, nullptr).Run();
  };
  // A load with a ribbon group frees the form at its unload.
  if (session.libraryState.Form)
    if (auto v = run(true, {MakeEvent(TEventKind::LoadPlugin)}))
      return v;
  if (start == TLibraryStart::FormLeft)
    return run(false, {MakeEvent(TEventKind::LoadPlugin)});
  if (start == TLibraryStart::FormLeftDisabled) {
    // Services are present here, but AddGroup is made to come back empty, so the load gets no
    // ribbon group and the form outlasts the unload. AbleMenus(false) disables its button before
    // that.
    TEvent load = MakeEvent(TEventKind::LoadPlugin);
    load.Faults.push_back({static_cast<std::uint8_t>(FailableIndex(
                               VxPluginCore::IVxRibbonTab::Op::AddGroup, TFault::Empty)),
                           0});
    TEvent disable = MakeEvent(TEventKind::AbleMenus);
    disable.Enable = false;
    return run(true, {load, disable});
  }
  return std::nullopt;
}

}  // namespace

// The mark stays the caller's and must outlive the runs that write to it. Null switches the
// marking off.
void MarkProgressIn(TProgressMark* mark) {
  g_mark = mark;
}

// Merges the counts of another set of runs. A counter added to TStats needs a line here, or its
// share from `other` is lost in the total.
TStats& TStats::operator+=(const TStats& other) {
  Sequences += other.Sequences;
  Runs += other.Runs;
  ServicesAbsent += other.ServicesAbsent;
  Events += other.Events;
  for (std::size_t f = 0; f < Injected.size() && f < other.Injected.size(); ++f)
    Injected[f] += other.Injected[f];
  for (std::size_t k = 0; k < CallBacks.size() && k < other.CallBacks.size(); ++k)
    CallBacks[k] += other.CallBacks[k];
  TornDownChecks += other.TornDownChecks;
  Violations += other.Violations;
  LeakedReferences += other.LeakedReferences;
  Leftovers += other.Leftovers;
  KeptForRetry += other.KeptForRetry;
  Unmaps += other.Unmaps;
  UnmapKeptPlugins += other.UnmapKeptPlugins;
  UnmapKeptForms += other.UnmapKeptForms;
  Exits += other.Exits;
  Crashes += other.Crashes;
  Hangs += other.Hangs;
  MemoryLeaks += other.MemoryLeaks;
  return *this;
}

std::uint64_t TStats::Faults() const {
  std::uint64_t faults = 0;
  for (std::uint64_t n : Injected)
    faults += n;
  return faults;
}

// Counts only what is a failure. Objects kept for a retry or kept by an unmapping are behaviour
// the model predicts, so they do not make a result unclean.
bool TStats::Clean() const {
  return Violations == 0 && LeakedReferences == 0 && Leftovers == 0 && Crashes == 0 && Hangs == 0 &&
         MemoryLeaks == 0;
}

// Marks the start, maps the library if the last sequence left it unmapped, sets up the package and
// then runs the sequence itself. It does not test session.usable: after a violation the caller
// must remap or replace the session.
std::optional<TViolation> RunSequence(TSession& session, const TSequence& sequence, TStats* stats) {
  if (g_mark) {
    g_mark->RunStarted.store(Now(), std::memory_order_relaxed);
    g_mark->Step.store(0, std::memory_order_relaxed);
    g_mark->SettingUp.store(true, std::memory_order_relaxed);
  }
  // A sequence that ended with the library unmapped leaves it to be mapped afresh.
  if (!session.Mapped())
    session.Remap();
  // A failed setup counts as one run with one violation, and the sequence itself is not started.
  // The event text is wrapped so that the reader does not look for it in the sequence's own event
  // list.
  if (auto v = Prepare(session, sequence.Start)) {
    if (stats) {
      ++stats->Runs;
      ++stats->Violations;
    }
    v->Event = "(setting up the package: " + v->Event + ")";
    return v;
  }
  if (g_mark)
    g_mark->SettingUp.store(false, std::memory_order_relaxed);
  if (stats) {
    ++stats->Runs;
    if (!sequence.Services)
      ++stats->ServicesAbsent;
  }
  std::optional<TViolation> v = TRun(session, sequence, stats).Run();
  if (v && stats)
    ++stats->Violations;
  return v;
}

// Greedy search: each simplification is tried on the best sequence so far and kept if the same
// category of violation still appears. What is returned is either the given sequence or one that
// failed during the search.
TSequence Shrink(const std::string& path, const TSequence& sequence, int repeat,
                 const std::string& category, int budget) {
  auto fails = [&](const TSequence& candidate) {
    // The budget counts candidates, not runs; one candidate may take up to `repeat` runs. Once it
    // is used up, further candidates count as not failing, and the best one so far stands.
    if (budget-- <= 0)
      return false;
    // A new session for each candidate, so that nothing an earlier candidate left in the library
    // can cause or hide the failure.
    TSession session(path);
    for (int r = 0; r < repeat; ++r)
      if (auto v = RunSequence(session, candidate))
        return v->Category == category;
    return false;
  };
  TSequence best = sequence;
  // Drop chunks of events, halving the chunk size down to single events.
  for (std::size_t chunk = std::max<std::size_t>(1, best.Events.size() / 2); chunk >= 1;
       chunk /= 2) {
    // After a successful removal `at` stays, because the following events have moved down to it.
    // With 10 events and chunk 5, events 0 to 4 are tried first; if they are needed, `at` moves to
    // 5 and the second half is tried. Then come chunks of 2 and 1.
    for (std::size_t at = 0; at < best.Events.size() && budget > 0;) {
      TSequence candidate = best;
      const std::size_t end = std::min(at + chunk, candidate.Events.size());
      candidate.Events.erase(candidate.Events.begin() + static_cast<std::ptrdiff_t>(at),
                             candidate.Events.begin() + static_cast<std::ptrdiff_t>(end));
      if (fails(candidate))
        best = std::move(candidate);
      else
        at += chunk;
    }
    if (chunk == 1)
      break;
  }
  // Then the faults that do not matter, and a pre-existing tab.
  for (std::size_t i = 0; i < best.Events.size() && budget > 0; ++i)
    for (std::size_t f = best.Events[i].Faults.size(); f-- > 0;) {
      // Faults are tried from the last to the first, so removing one does not shift the indexes
      // still to be visited.
      TSequence candidate = best;
      candidate.Events[i].Faults.erase(candidate.Events[i].Faults.begin() +
                                       static_cast<std::ptrdiff_t>(f));
      if (fails(candidate))
        best = std::move(candidate);
    }
  if (best.HostTab) {
    TSequence candidate = best;
    candidate.HostTab = false;
    if (fails(candidate))
      best = std::move(candidate);
  }
  // A plain unload is the simplest ending; another one stays only if the failure depends on it.
  // The starting state is treated likewise below.
  if (best.Ending != TEnding::Unload) {
    TSequence candidate = best;
    candidate.Ending = TEnding::Unload;
    if (fails(candidate))
      best = std::move(candidate);
  }
  if (best.Start != TLibraryStart::Pristine) {
    TSequence candidate = best;
    candidate.Start = TLibraryStart::Pristine;
    if (fails(candidate))
      best = std::move(candidate);
  }
  return best;
}

std::vector<std::string> Report(const TSequence& sequence, const TViolation& v) {
  std::vector<std::string> out;
  out.push_back("step " + std::to_string(v.Step + 1) + ", " + v.Event + ": " + v.Message);
  for (const std::string& d : v.Details)
    out.push_back("    " + d);
  // Looked up by the numeric value of sequence.Start, so the order here must follow that
  // enumeration.
  static const char* const kStarts[] = {"nothing", "the resource form",
                                        "the resource form, button disabled"};
  out.push_back("  event list (" + std::to_string(sequence.Events.size() + 1) + " events; host " +
                (sequence.Services ? "with" : "without") + " application services" +
                (sequence.HostTab ? ", shared tab already there" : "") + "; package left with " +
                kStarts[static_cast<std::size_t>(sequence.Start)] + "):");
  for (std::size_t i = 0; i < sequence.Events.size(); ++i)
    out.push_back("    " + std::to_string(i + 1) + ". " + Describe(sequence.Events[i]));
  out.push_back("    " + std::to_string(sequence.Events.size() + 1) + ". " +
                DescribeEnding(sequence.Ending));
  return out;
}

}  // namespace quarnel::validator

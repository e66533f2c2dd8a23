// The contract level's parts, in-process: its options, reports, paint state, allocation count,
// sequences, the audit of several plugins in one host and the worker a check runs in.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "CheckSupport.h"
#include "Coexistence.h"
#include "RandomSequences.h"
#include "contract/Allocations.h"
#include "contract/ContractOptions.h"
#include "contract/PaintState.h"
#include "contract/Report.h"
#include "contract/Worker.h"

namespace quarnel::validator::contract {
namespace {

// ---- Options ---------------------------------------------------------------------------------

struct TOptionCase {
  // The full command line given. The parser must split it into Rest, which goes on to the
  // validator in the same order, and the values checked by the fields below.
  std::vector<std::string_view> Args;
  std::vector<std::string_view> Rest;
  std::vector<std::string> Checks;
  bool OnlyFailed = false;
  // Only the number of report files is compared, not their format or path.
  std::size_t Reports = 0;
  std::vector<std::string> Others;  // --plugin given again
};

// Each case runs the same parser over a whole command line. An option's value is consumed together
// with the option, so in the third case the first --check is the value of --plugin and stays in
// Rest, and only the second one starts a check name. Repeated checks are kept as given, without
// removing duplicates.
TEST(ContractOptions, TakesItsOwnAndLeavesTheRestInOrder) {
  const std::vector<TOptionCase> cases = {
      {{}, {}, {}, false, 0, {}},
      {{"--seed", "5", "--check", "reload"}, {"--seed", "5"}, {"reload"}, false, 0, {}},
      // A value of another option is that option's, even one that looks like ours.
      {{"--plugin", "--check", "--check", "frame-calls"},
       {"--plugin", "--check"},
       {"frame-calls"},
       false,
       0,
       {}},
      {{"--only-failed", "--in-process", "--check", "reload", "--check", "reload"},
       {"--in-process"},
       {"reload", "reload"},
       true,
       0,
       {}},
      {{"--plugin", "a.so", "--plugin", "b.so", "--plugin", "c.so"},
       {"--plugin", "a.so"},
       {},
       false,
       0,
       {"b.so", "c.so"}},
      {{"--report", "junit", "a.xml", "--report", "json", "b.json", "--call-backs"},
       {"--call-backs"},
       {},
       false,
       2,
       {}},
  };
  for (const TOptionCase& c : cases) {
    std::vector<std::string_view> rest;
    const TContractOptions o = TakeContractOptions(c.Args, rest);
    EXPECT_EQ(rest, c.Rest);
    EXPECT_EQ(o.Checks, c.Checks);
    EXPECT_EQ(o.OnlyFailed, c.OnlyFailed);
    EXPECT_EQ(o.Reports.size(), c.Reports);
    EXPECT_EQ(o.OtherPlugins, c.Others);
    // Given() has to follow from the other fields. No case uses --list-checks, so it is left out
    // of the expected value. A first --plugin alone does not count, because it belongs to Rest.
    EXPECT_EQ(o.Given(), !c.Checks.empty() || c.OnlyFailed || c.Reports != 0 || !c.Others.empty());
  }
}

// Every case must throw EUsageError. An exception of another type is not caught here and fails the
// test.
TEST(ContractOptions, RefusesBadOnesNamingThem) {
  const std::vector<std::pair<std::vector<std::string_view>, std::string>> cases = {
      {{"--check", "no-such-check"}, "--check names no check: 'no-such-check'"},
      {{"--check"}, "missing value for --check"},
      {{"--report", "xml", "out.xml"}, "--report takes junit or json, not 'xml'"},
      {{"--report", "junit"}, "missing value for --report"},
      {{"--report", "json", ""}, "--report json must name a file, not ''"},
      {{"--plugin", "a.so", "--plugin", ""}, "--plugin must name a plugin library, not ''"},
  };
  for (const auto& [args, message] : cases) {
    std::vector<std::string_view> rest;
    try {
      TakeContractOptions(args, rest);
      // Reached only when the parser did not throw. The failure is recorded without ending the
      // loop, so the remaining cases still run.
      ADD_FAILURE() << "accepted: " << message;
    } catch (const EUsageError& e) {
      // The expected text may stand anywhere in the message, so what() can carry more around it.
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
  }
}

// ---- Reports ---------------------------------------------------------------------------------

TRunReport TwoChecks() {
  // One passed and one failed check. The failed line holds the characters XML must escape, and the
  // times add up to 0.25 + 1.5 = 1.75 s, which the JUnit test expects as 1.750.
  TRunReport report{"lib.so", "\"Lamp\" 1.0", {}};
  report.Checks.push_back({"entry-points", {true, "all well", {}}, 0.25});
  report.Checks.push_back({"reload", {false, "calls <differ> & \"so\"", {"  a", "  b"}}, 1.5});
  return report;
}

TEST(ContractReport, TextShowsEachCheckAndTheVerdict) {
  const TRunReport report = TwoChecks();
  // The text report puts four spaces before each detail, so "  a", which brings two of its own,
  // appears after six.
  EXPECT_EQ(TextReport(report, false),
            "PASS entry-points: all well\n"
            "FAIL reload: calls <differ> & \"so\"\n"
            "      a\n"
            "      b\n"
            "verdict: FAIL (1 of 2 check(s) failed)\n");
  // Leaving out passed checks changes only the lines shown: the verdict still counts both, 1 of 2.
  EXPECT_EQ(TextReport(report, true),
            "FAIL reload: calls <differ> & \"so\"\n      a\n      b\n"
            "verdict: FAIL (1 of 2 check(s) failed)\n");
  EXPECT_FALSE(report.Passed());
}

TEST(ContractReport, JUnitEscapesAndCounts) {
  const std::string xml = JUnitReport(TwoChecks(), "2026-01-02T03:04:05", "box");
  EXPECT_NE(xml.find("tests=\"2\" failures=\"1\" errors=\"0\" time=\"1.750\""), std::string::npos);
  EXPECT_NE(xml.find("<testcase name=\"entry-points\" classname=\"quarnel-validate.contract\" "
                     "time=\"0.250\"/>"),
            std::string::npos);
  // The message attribute is escaped, and the details become the element's text, one a line, with
  // their own two spaces and no further indentation.
  EXPECT_NE(xml.find("<failure type=\"reload\" message=\"calls &lt;differ&gt; &amp; "
                     "&quot;so&quot;\">  a\n  b\n</failure>"),
            std::string::npos);
}

TEST(ContractReport, EscapesTextForXmlAndJson) {
  // XML 1.0 cannot hold the control character 0x01 even as a reference, so it becomes a question
  // mark, while the tab is allowed and stays.
  EXPECT_EQ(XmlEscaped("a<b>&'\"\x01\tz"), "a&lt;b&gt;&amp;&apos;&quot;?\tz");
  EXPECT_EQ(JsonEscaped("a\"b\\c\n\x01"), "a\\\"b\\\\c\\u000a\\u0001");
  const std::string json = JsonReport(TwoChecks());
  EXPECT_NE(json.find("\"verdict\": \"FAIL\""), std::string::npos);
  EXPECT_NE(json.find("\"details\": [\"  a\", \"  b\"]"), std::string::npos);
}

// ---- Paint state -----------------------------------------------------------------------------

TEST(ContractPaintState, TellsWhatAPaintLeftChanged) {
  struct TCase {
    std::string Calls;  // b/e: 2-D mode begin/end; L/l: lighting on/off; C/c: colour material
    std::optional<std::string> Difference;
  };
  // Lighting starts on and colour material off, so "belL" and "CcL" end where they began. "bbee"
  // ends with as many leaves as enters and is still a difference, because entering the mode twice
  // is remembered even after the count is back at zero.
  const std::vector<TCase> cases = {
      {"", std::nullopt},
      {"belL", std::nullopt},
      {"lbeL", std::nullopt},
      {"CcL", std::nullopt},
      {"b", "the 2-D mode was left entered"},
      {"e", "the 2-D mode was entered while in it, or left while not in it"},
      {"bbee", "the 2-D mode was entered while in it, or left while not in it"},
      {"l", "GL switch 0x0B50 was left off"},
      {"C", "GL switch 0x0B57 was left on"},
  };
  TPaintState state;
  for (const TCase& c : cases) {
    // One object serves all cases. Without the reset, the unbalanced mark left by "e" would show
    // up in every later case.
    state.Reset();
    for (char call : c.Calls) {
      switch (call) {
        case 'b':
          state.Begin2DMode();
          break;
        case 'e':
          state.End2DMode();
          break;
        case 'L':
          state.Enable(Gl::GL_LIGHTING);
          break;
        case 'l':
          state.Disable(Gl::GL_LIGHTING);
          break;
        case 'C':
          state.Enable(Gl::GL_COLOR_MATERIAL);
          break;
        // Every letter not listed above counts as c, so a new kind of call needs its own label
        // before this one.
        default:
          state.Disable(Gl::GL_COLOR_MATERIAL);
          break;
      }
    }
    EXPECT_EQ(state.Difference(), c.Difference) << c.Calls;
  }
}

// ---- Allocation count ------------------------------------------------------------------------

TEST(ContractAllocations, CountsOnlyInsideTheScope) {
  // The pointer itself is volatile, so each store to it must really happen. Otherwise the compiler
  // may leave out a matching new and delete, and the count would come out too low.
  static int* volatile kept = nullptr;
  kept = new int(1);  // outside: not counted
  std::uint64_t counted = 0;
  {
    const TAllocationCount count;
    // The count starts from zero although an allocation was made just before. This comparison runs
    // inside the scope, so anything it allocated would be part of the total checked below.
    EXPECT_EQ(count.Allocations(), 0U);
    delete kept;
    kept = new int(2);
    // The comma operator frees the second int before the third is allocated. Inside the scope
    // there are two deletes and two news, and the expected 2 shows that frees are not subtracted.
    kept = (delete kept, new int(3));
    // Copied out here because the count object ends with the block, before the final comparison.
    counted = count.Allocations();
  }
  delete kept;
  EXPECT_EQ(counted, 2U);
}

// ---- Sequences -------------------------------------------------------------------------------

std::vector<std::string> Described(std::uint64_t seed) {
  // These operations and the length of 40 are the same for every call, so two results can differ
  // only through the seed.
  const std::vector<VxPluginCore::TOperationId> faulted = {Gl::Op::glEnable,
                                                           Vxgltext::Op::VxTextOut};
  std::vector<std::string> lines;
  for (const TSequenceEvent& e : MakeSequence(seed, 40, faulted))
    lines.push_back(Describe(e));
  return lines;
}

TEST(ContractSequences, AreTheSameForASeedAndStartWithALoad) {
  const std::vector<std::string> first = Described(7);
  EXPECT_EQ(first, Described(7));
  EXPECT_NE(first, Described(8));
  // Must stop the test on failure, since front() on an empty vector is undefined.
  ASSERT_EQ(first.size(), 40U);
  EXPECT_EQ(first.front().rfind("LoadPlugin", 0), 0U);
}

// For each seed a sequence for one library is compared with one for two libraries made from the
// same arguments. The first two places of the shared one are taken by the loads; from the third
// on, both must hold the same events.
TEST(ContractSequences, SharedOnesLoadEachLibraryFirstAndKeepTheHostEvents) {
  const std::vector<VxPluginCore::TOperationId> faulted = {Gl::Op::glEnable};
  std::set<std::uint32_t> firstLoaded;
  for (std::uint64_t seed = 1; seed <= 20; ++seed) {
    const std::vector<TSequenceEvent> alone = MakeSequence(seed, 40, faulted);
    const std::vector<TSequenceEvent> shared = MakeSharedSequence(seed, 40, faulted, 2);
    // The loop below indexes both sequences with one counter, so unequal lengths have to end the
    // test here.
    ASSERT_EQ(shared.size(), alone.size());
    ASSERT_EQ(shared[0].Kind, TSequenceEventKind::LoadPlugin);
    ASSERT_EQ(shared[1].Kind, TSequenceEventKind::LoadPlugin);
    EXPECT_NE(shared[0].A, shared[1].A) << "seed " << seed;
    firstLoaded.insert(shared[0].A);
    for (std::size_t i = 2; i < shared.size(); ++i) {
      EXPECT_EQ(shared[i].Kind, alone[i].Kind);
      EXPECT_EQ(Describe(shared[i]), Describe(alone[i])) << "seed " << seed << " step " << i;
      // For an entry point, A is the index of the library it is called on, so with two libraries
      // it must be 0 or 1.
      if (IsEntryPoint(shared[i])) {
        EXPECT_LT(shared[i].A, 2U);
      }
    }
  }
  // Over the 20 seeds each library must have been loaded first at least once.
  EXPECT_EQ(firstLoaded, (std::set<std::uint32_t>{0, 1}));  // both orders come
}

// ---- Several plugins in one host -------------------------------------------------------------

// The Quarnel plugin and the lamp, mapped once for the test program and never unmapped (as in a
// worker: their finalisation is not to run after the hosts are gone).
const std::vector<quarnel::hostmodel::TPluginLibrary*>& TwoLibraries() {
  // Never freed, as the mappings stay: still reachable when the process ends.
  static const auto* const libraries = [] {
    auto* mapped = new std::vector<quarnel::hostmodel::TPluginLibrary*>;
    // The order here fixes the library numbers used throughout the tests: 0 is the Quarnel plugin,
    // 1 the lamp.
    for (const char* path : {QUARNEL_PLUGIN_PATH, LAMP_PLUGIN_PATH}) {
      TOptions options;
      options.Plugin = path;
      // release() gives up the owning pointer, so no destructor unmaps the library.
      mapped->push_back(MapPlugin(options).release());
    }
    return mapped;
  }();
  return *libraries;
}

// The Quarnel plugin (library 0) and the lamp (library 1) loaded into one host whose ribbon
// starts empty, with the Quarnel plugin's control mode on and a vehicle it controls.
class CoexistenceAudit : public testing::Test {
 protected:
  void SetUp() override {
    libraries_ = TwoLibraries();
    // The audit sees the loads, so that it knows whose each group is.
    audit_ = std::make_unique<TBindingAudit>(host_, libraries_,
                                             std::vector<std::string>{"quarnel.so", "lamp.so"});
    for (std::uint32_t library : {0U, 1U}) {
      const TSequenceEvent load{TSequenceEventKind::LoadPlugin, library, 0, std::nullopt};
      // Before and After must bracket every entry point call with the same event: the audit judges
      // the call by comparing the bindings on either side of it.
      audit_->Before(load);
      const TActionResult result = CallEntry("LoadPlugin", libraries_[library]->LoadPlugin);
      ASSERT_EQ(result.End, TActionEnd::Returned);
      ASSERT_EQ(audit_->After(load, result), std::nullopt);
    }
    quarnel::hostmodel::THost& h = host_.Host();
    // SetUp can run more than once on the same host, and the vehicle from the earlier run is then
    // still there, so it is added only when missing.
    quarnel::hostmodel::TCar& car = h.FindCar(100) ? *h.FindCar(100) : h.AddCar(100);
    for (Vcl::TControl* control : host_.PluginControls())
      h.Click(*control);
    // Reporting vehicle 100 as the car in front is what makes the Quarnel plugin, its control mode
    // now on, bind the driving-input handler.
    VxPluginCore::TLogInstanceIdInformation inFront;
    inFront.Kind = VxPluginCore::LogKindCarInFront;
    inFront.InstanceId = 100;
    h.LogServer().Log(1.0, static_cast<VxPluginCore::IVxDBObject*>(&car), inFront);
    // Without this binding the tests about taking another plugin's handler would have nothing to
    // take.
    ASSERT_FALSE(car.DrivingInputsHandler().IsEmpty());
  }
  void TearDown() override {
    // Cleared first, so that no failure rule still set on the host can disturb the unloads.
    host_.Recording().ClearFailureRules();
    // The results are dropped on purpose: a test may have unloaded the libraries already, and then
    // this is a second call.
    for (quarnel::hostmodel::TPluginLibrary* library : libraries_)
      CallEntry("UnloadPlugin", library->UnloadPlugin);
  }

  static TSequenceEvent UnloadOf(std::uint32_t library) {
    return TSequenceEvent{TSequenceEventKind::UnloadPlugin, library, 0, std::nullopt};
  }
  // Declared before the audit that is built on it, so it is destroyed after the audit.
  TContractHost host_{TRibbonAtStart::Empty};
  std::unique_ptr<TBindingAudit> audit_;
  std::vector<quarnel::hostmodel::TPluginLibrary*> libraries_;
};

// Groups the bindings by the text before the first apostrophe, so "HostEvent 32's method
// reference" is filed under "HostEvent 32", and collects the libraries that own each. A name with
// no binding gives an empty set and fails its comparison.
TEST_F(CoexistenceAudit, TellsEachBindingsPluginByItsLibrary) {
  std::map<std::string, std::set<std::size_t>> owners;
  for (const TBinding& b : audit_->Bindings()) {
    if (b.MustHaveOwner) {
      EXPECT_TRUE(b.Owner.has_value()) << b.What;
    }
    if (b.Owner)
      owners[b.What.substr(0, b.What.find('\''))].insert(*b.Owner);
  }
  EXPECT_EQ(owners["HostEvent 32"], (std::set<std::size_t>{0, 1}));
  EXPECT_EQ(owners["HostEvent 31"], (std::set<std::size_t>{0}));
  EXPECT_EQ(owners["car(100).OnCalculateDrivingInputs"], (std::set<std::size_t>{0}));
  EXPECT_EQ(owners["services"], (std::set<std::size_t>{0, 1}));
  EXPECT_EQ(owners["group(Lamp) on tab(SDKPluginSample)"], (std::set<std::size_t>{1}));
}

TEST_F(CoexistenceAudit, PassesAnUnloadThatWithdrawsItsOwnAlone) {
  // The lamp goes first, while the Quarnel plugin's bindings are still in place, so its unload is
  // checked against bindings it must leave alone.
  for (std::uint32_t library : {1U, 0U}) {
    audit_->Before(UnloadOf(library));
    const TActionResult result = CallEntry("UnloadPlugin", libraries_[library]->UnloadPlugin);
    ASSERT_EQ(result.End, TActionEnd::Returned);
    EXPECT_EQ(audit_->After(UnloadOf(library), result), std::nullopt) << "library " << library;
  }
  EXPECT_EQ(host_.Leftovers(), std::vector<std::string>{});
}

// What an "UnloadPlugin of the lamp" did instead, and what the audit must say of it.
struct TMisdeed {
  const char* Name;
  std::function<void(quarnel::hostmodel::THost&)> Do;
  // Only the start of the finding. The control case stops before the binding's name.
  const char* Finding;
};

// The lamp's real UnloadPlugin is not called between Before and After: Do changes the host
// directly, and the audit is told that the unload returned. In the first three cases the lamp's
// own bindings are left as well, yet the expected finding is the loss of another plugin's binding,
// so that is reported ahead of leftovers.
TEST_F(CoexistenceAudit, NamesWhatAnUnloadTookOrLeft) {
  const std::vector<TMisdeed> cases = {
      {"withdraws the other's handler",
       [](quarnel::hostmodel::THost& h) { h.FindCar(100)->SetOnCalculateDrivingInputs({}); },
       "UnloadPlugin of lamp.so withdrew or changed car(100).OnCalculateDrivingInputs's method "
       "reference, which quarnel.so bound"},
      {"removes every handler of an event",
       [](quarnel::hostmodel::THost& h) {
         // Walks a copy of the subscriptions, because unregistering changes the list being read.
         for (const auto& s : std::vector(h.Services().Subscriptions()))
           if (s.Event == 31)
             h.Services().UnregisterEventHandler(31, s.Handler);
       },
       "UnloadPlugin of lamp.so withdrew or changed HostEvent 31's method reference, which "
       "quarnel.so bound"},
      {"takes the other's control off its group",
       [](quarnel::hostmodel::THost& h) {
         for (const auto& group : h.Ribbon().FindTab(kSharedTab)->Groups())
           if (!group->Controls().empty())
             group->RemoveControl(group->Controls().front());
       },
       "UnloadPlugin of lamp.so withdrew or changed "},
      {"does nothing", [](quarnel::hostmodel::THost&) {},
       "after UnloadPlugin of lamp.so returned, HostEvent 32's method reference of lamp.so is "
       "still bound"},
  };
  for (const TMisdeed& misdeed : cases) {
    SCOPED_TRACE(misdeed.Name);
    audit_->Before(UnloadOf(1));
    misdeed.Do(host_.Host());
    // A default TActionResult means the call returned normally.
    const auto finding = audit_->After(UnloadOf(1), TActionResult{});
    ASSERT_TRUE(finding.has_value());
    EXPECT_EQ(finding->rfind(misdeed.Finding, 0), 0U) << *finding;
    // Each case starts from the two plugins loaded as set up.
    TearDown();
    // Makes a new audit on the same host. It also runs after the last case, so the fixture's own
    // TearDown finds both plugins loaded.
    SetUp();
  }
}

// ---- The worker ------------------------------------------------------------------------------

TOptions Quick() {
  TOptions options;
  options.Timeout = 1;
  return options;
}

TEST(ContractWorker, BringsBackTheVerdictOfTheCheck) {
  const TCheck check{"fine", "", [](const TCheckInput&, IProgress& p) {
                       p.Step("looking");
                       return Fail("found it", {"one", "two"});
                     }};
  const TWorkerResult result = RunInWorker(check, {Quick(), {}}, 1);
  EXPECT_FALSE(result.Verdict.Passed);
  EXPECT_EQ(result.Verdict.Line, "found it");
  EXPECT_EQ(result.Verdict.Details, (std::vector<std::string>{"one", "two"}));
}

// Each way a check can end badly runs in a real worker. The two deaths and the hang must name the
// step reached, while a thrown exception is caught and gives its own message.
TEST(ContractWorker, NamesACrashAHangAndAnErrorWithTheStep) {
  struct TCase {
    std::function<void()> Does;
    std::string Line;
  };
  const std::vector<TCase> cases = {
      // A signal no sanitizer catches, so that the case is the same in every build.
      {[] { raise(SIGKILL); }, "CRASH: the worker died (signal 9) during step two"},
      {[] { _exit(3); }, "CRASH: the worker died (exit status 3) during step two"},
      {[] { pause(); }, "HANG: step two took longer than 1 s (the worker was stopped)"},
      {[] { throw std::runtime_error("no"); }, "the check stopped: no"},
  };
  for (const TCase& c : cases) {
    // Capturing the case by reference is sound because RunInWorker returns only once the worker
    // has ended, within the same turn of the loop.
    const TCheck check{"bad", "", [&](const TCheckInput&, IProgress& p) {
                         p.Step("step one");
                         // With two steps marked, the expected line proves that the latest one is
                         // named, not the first.
                         p.Step("step two");
                         c.Does();
                         return Pass("unreached");
                       }};
    EXPECT_EQ(RunInWorker(check, {Quick(), {}}, 1).Verdict.Line, c.Line);
  }
}

}  // namespace
}  // namespace quarnel::validator::contract

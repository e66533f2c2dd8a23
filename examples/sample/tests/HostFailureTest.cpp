// The sample plugin in a host that fails: host calls that throw or yield empty at start-up, a
// withdrawal that throws (kept alive, inert, retried by the next UnloadPlugin), call-backs from
// inside its calls, a host that unmaps the library without UnloadPlugin, and a whole session with
// each of its host calls in turn made to throw once.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "SampleHost.h"
#include "hostmodel/CallingBack.h"

namespace sample_test {
namespace {

using quarnel::hostmodel::EHostFault;
using quarnel::hostmodel::TCallFailure;
using VxPluginCore::IInterface;
using VxPluginCore::IVxApplicationServices;
using VxPluginCore::IVxMainForm;
using VxPluginCore::IVxRibbon;
using VxPluginCore::IVxRibbonGroup;
using VxPluginCore::IVxRibbonTab;
using VxPluginCore::TOperationId;

using SampleFailingHost = SampleHost;

// ---- Start-up: a reference that comes back empty ----------------------------------------------

struct TEmptyCase {
  const char* Name;
  TOperationId Operation;
  bool Grouped;     // the group and button still made it onto the shared tab
  bool HandedOver;  // the key handler subscribed and the object handed over
};

void PrintTo(const TEmptyCase& c, std::ostream* os) {
  *os << c.Name;
}

class EmptyAtStartUp : public SampleFailingHost,
                       public ::testing::WithParamInterface<TEmptyCase> {};

TEST_P(EmptyAtStartUp, LoadsWithWhatItGotAndUnloadsLeavingNothing) {
  const TEmptyCase& c = GetParam();
  rec().AddFailureRule({c.Operation, TCallFailure::Empty});
  EXPECT_NO_THROW(Load());
  EXPECT_EQ(Button() != nullptr, c.Grouped);
  EXPECT_EQ(host().Services().Plugins().size(), c.HandedOver ? 1u : 0u);
  EXPECT_EQ(host().Services().Subscriptions().size(), c.HandedOver ? 1u : 0u);
  if (c.Grouped) {
    Click();
    EXPECT_EQ(Drawn(), Lines{"Keys pressed: 0"});
  }
  EXPECT_NO_THROW(Unload());
  ExpectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(
    Sample, EmptyAtStartUp,
    ::testing::Values(
        // The tab not found is added; every other empty result leaves the button unplaced.
        TEmptyCase{"NoServices", IInterface::Op::QueryInterface, false, false},
        TEmptyCase{"NoMainForm", IVxApplicationServices::Op::GetMainForm, false, true},
        TEmptyCase{"TabNotFound", IVxMainForm::Op::FindRibbonTab, true, true},
        TEmptyCase{"NoRibbon", IVxMainForm::Op::GetRibbon, false, true},
        TEmptyCase{"NoTabAdded", IVxRibbon::Op::AddTab, false, true},
        TEmptyCase{"NoGroupAdded", IVxRibbonTab::Op::AddGroup, false, true}),
    [](const auto& param) { return std::string(param.param.Name); });

// ---- Tear-down: a withdrawal that throws -------------------------------------------------------

struct TWithdrawalCase {
  const char* Name;
  TOperationId Operation;
  bool Kept;      // the object stays alive: something of it is still bound in the host
  Lines Retried;  // what the next UnloadPlugin calls
};

void PrintTo(const TWithdrawalCase& c, std::ostream* os) {
  *os << c.Name;
}

class WithdrawalThrows : public SampleFailingHost,
                         public ::testing::WithParamInterface<TWithdrawalCase> {};

TEST_P(WithdrawalThrows, EveryOtherIsMadeTheObjectStaysInertAndTheNextUnloadRetries) {
  const TWithdrawalCase& c = GetParam();
  Load();
  Click();  // the count shown: an object that is not inert would draw it
  Vcl::TControl* button = Button();
  ASSERT_NE(button, nullptr);
  rec().AddFailureRule({c.Operation, TCallFailure::Throw, 0, 1});
  const Lines unload = JournalOf([&] { EXPECT_THROW(library().UnloadPlugin(), EHostFault); });
  EXPECT_EQ(unload, kUnload);
  EXPECT_EQ(LivePluginObjects(), c.Kept ? 1u : 0u);
  EXPECT_EQ(rec().Leftovers().empty(), !c.Kept);

  // Whatever the host still holds of a kept object (its button included) reaches a live object
  // that makes no host call and changes nothing.
  if (c.Kept) {
    EXPECT_EQ(JournalOf([&] { CallEverything(button); }), Lines{});
    EXPECT_EQ(button->Caption, u"Hide key count");
  }

  EXPECT_EQ(JournalOf([&] { Unload(); }), c.Retried);
  ExpectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(
    Sample, WithdrawalThrows,
    ::testing::Values(
        TWithdrawalCase{
            "RemovePlugin", IVxApplicationServices::Op::RemovePlugin, true, {kUnload[0]}},
        TWithdrawalCase{"UnregisterEventHandler",
                        IVxApplicationServices::Op::UnregisterEventHandler,
                        true,
                        {kUnload[1]}},
        // Removing the group took the button along: nothing is left bound, the object is freed
        // and the error still passes on.
        TWithdrawalCase{"RemoveControl", IVxRibbonGroup::Op::RemoveControl, false, {}},
        TWithdrawalCase{"RemoveGroup", IVxRibbonTab::Op::RemoveGroup, true, {kUnload[3]}}),
    [](const auto& param) { return std::string(param.param.Name); });

TEST_F(SampleFailingHost, AFailedStartUpWhoseUndoThrowsIsWithdrawnByTheNextUnload) {
  rec().AddFailureRule({IVxApplicationServices::Op::AddPlugin, TCallFailure::Throw, 0, 1});
  rec().AddFailureRule({IVxRibbonTab::Op::RemoveGroup, TCallFailure::Throw, 0, 1});
  EXPECT_THROW(Load(), EHostFault);
  EXPECT_NE(Group(), nullptr);
  EXPECT_EQ(LivePluginObjects(), 1u);
  EXPECT_EQ(JournalOf([&] { Unload(); }), Lines{"tab(SDKPluginSample).RemoveGroup(group(Sample))"});
  ExpectNothingLeft();
  // And the plugin loads afresh.
  Load();
  EXPECT_NE(Button(), nullptr);
  Unload();
  ExpectNothingLeft();
}

// ---- Call-backs from inside the plugin's calls -------------------------------------------------

class SampleCallingBackHost : public SampleFailingHost {
 protected:
  quarnel::hostmodel::TCallingBack callBacks_{host()};
};

class CallBackInsideWithdrawal : public SampleCallingBackHost,
                                 public ::testing::WithParamInterface<TWithdrawalCase> {};

TEST_P(CallBackInsideWithdrawal, WhatTheHostCallsFromInsideAWithdrawalMakesNoHostCall) {
  Load();
  Click();
  Vcl::TControl* button = Button();
  ASSERT_NE(button, nullptr);
  VxPluginCore::UnicodeString caption;
  callBacks_.At(GetParam().Operation, 0, [&] {
    CallEverything(button);
    caption = button->Caption;  // the click changed nothing
  });
  EXPECT_EQ(JournalOf([&] { Unload(); }), kUnload);
  EXPECT_EQ(callBacks_.Made(), 1);
  EXPECT_EQ(caption, u"Hide key count");
  ExpectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(
    Sample, CallBackInsideWithdrawal,
    ::testing::Values(
        TWithdrawalCase{"RemovePlugin", IVxApplicationServices::Op::RemovePlugin, false, {}},
        TWithdrawalCase{"UnregisterEventHandler",
                        IVxApplicationServices::Op::UnregisterEventHandler,
                        false,
                        {}},
        TWithdrawalCase{"RemoveControl", IVxRibbonGroup::Op::RemoveControl, false, {}},
        TWithdrawalCase{"RemoveGroup", IVxRibbonTab::Op::RemoveGroup, false, {}}),
    [](const auto& param) { return std::string(param.param.Name); });

TEST_F(SampleCallingBackHost, AClickAndKeysFromInsideStartUpSeeTheObjectAsBuiltSoFar) {
  callBacks_.At(IVxApplicationServices::Op::RegisterEventHandler, 0, [&] {
    Click();              // the button is hosted already
    host().KeyDown('A');  // not yet subscribed: not counted
  });
  callBacks_.At(IVxApplicationServices::Op::AddPlugin, 0, [&] { host().KeyDown('B'); });
  Load();
  EXPECT_EQ(callBacks_.Made(), 2);
  EXPECT_EQ(Button()->Caption, u"Hide key count");
  EXPECT_EQ(Drawn(), Lines{"Keys pressed: 1"});
  Unload();
  ExpectNothingLeft();
}

// ---- A host that forgets UnloadPlugin ---------------------------------------------------------

TEST_F(SampleFailingHost, UnmappingWithoutUnloadMakesNoHostCall) {
  Load();
  Click();
  const std::size_t calls = rec().Entries().size();
  const std::size_t alive = VxPluginCore::LiveObjects().size();
  library_.reset();
  EXPECT_EQ(rec().Entries().size(), calls) << "the library's finalisation called the host";
  // The object and its button are simply not freed (and, their code gone, not looked at).
  EXPECT_EQ(VxPluginCore::LiveObjects().size(), alive);
}

// ---- Every host call of a session throwing once ------------------------------------------------

// Load, show the count, a key, a paint pass, hide it, unload: the number of errors that passed on.
int RunSession(quarnel::hostmodel::THost& host, quarnel::hostmodel::TPluginLibrary& library) {
  host.MainForm().ViewControl().Width = 640;
  host.MainForm().ViewControl().Height = 480;
  int errors = 0;
  auto step = [&](const std::function<void()>& f) {
    try {
      f();
    } catch (const EHostFault&) {
      ++errors;
    }
  };
  auto click = [&] {
    if (Vcl::TControl* button = host.HostedControl())
      host.Click(*button);
  };
  step([&] { library.LoadPlugin(); });
  step(click);
  step([&] { host.KeyDown('A'); });
  step([&] { host.PaintHUD(ViewType::vtPerspective); });
  step(click);
  step([&] { library.UnloadPlugin(); });
  return errors;
}

TEST(SampleSessionSweep, EachHostCallThrowingOnceLeavesNothingAfterTheFinalUnload) {
  const std::string path = quarnel::hostmodel::DefaultPluginPath("SamplePlugin");
  const std::vector<const TObject*> liveBefore = VxPluginCore::LiveObjects();
  std::size_t calls = 0;
  {
    quarnel::recording::TRecordingHost rec;
    quarnel::hostmodel::TPluginLibrary library(path);
    ASSERT_EQ(RunSession(rec.Host(), library), 0);
    calls = rec.Entries().size();
    ASSERT_EQ(rec.Leftovers(), Lines{});
  }
  ASSERT_GT(calls, 20u);

  for (std::size_t failing = 0; failing < calls; ++failing) {
    SCOPED_TRACE("host call " + std::to_string(failing) + " throws");
    quarnel::recording::TRecordingHost rec;
    quarnel::hostmodel::TPluginLibrary library(path);
    rec.AddFailureRule(
        {quarnel::recording::AnyOperation, TCallFailure::Throw, static_cast<int>(failing), 1});
    const int errors = RunSession(rec.Host(), library);
    ASSERT_GT(rec.Entries().size(), failing);
    const auto& failed = rec.Entries()[failing];
    // An interface query cannot throw: the fault makes it refuse, and nothing passes on.
    EXPECT_EQ(errors, failed.Call == IInterface::Op::QueryInterface ? 0 : 1) << rec.Render(failed);
    // A 2-D mode entered is always left again, also when a call inside it threw.
    std::size_t begun = 0, ended = 0;
    for (std::size_t i = 0; i < rec.Entries().size(); ++i) {
      const auto& e = rec.Entries()[i];
      if (e.Call == Vxgltext::Op::VxText2DModeBegin && i != failing)
        ++begun;
      if (e.Call == Vxgltext::Op::VxText2DModeEnd)
        ++ended;
    }
    EXPECT_EQ(begun, ended);
    // The final unload, once more when the session's own left something bound.
    if (!rec.Leftovers().empty()) {
      EXPECT_NO_THROW(library.UnloadPlugin());
    }
    EXPECT_EQ(rec.Leftovers(), Lines{});
    EXPECT_EQ(LivePluginObjectsSince(liveBefore), 0u);
  }
}

}  // namespace
}  // namespace sample_test

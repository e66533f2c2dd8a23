// The sample plugin in a host whose calls succeed: its group on the shared tab, the button that
// shows and hides what it draws, the key handler, and the unload that withdraws exactly what it
// bound.
#include <gtest/gtest.h>

#include "SampleHost.h"

namespace sample_test {
namespace {

using VxPluginCore::UnicodeString;

// The tests drive the plugin through its entry points and through host events, then compare the
// journal of host calls, wording and order alike, with kLoad and kUnload. JournalOf and Drawn
// clear the journal first, so a comparison covers one step and not what led up to it. The handler
// can appear as OnKeyDown because Load names it before the journal is read. Each test that loads
// the plugin also unloads it and ends with ExpectNothingLeft. This list is a first load into a
// host that does not have the tab yet.
const Lines kLoad = {
    "services.QueryInterface(IVxApplicationServices)",
    "services.GetMainForm()",
    "mainform.FindRibbonTab(\"SDKPluginSample\")",
    "mainform.GetRibbon()",
    "ribbon.AddTab(\"SDKPluginSample\", 10000)",
    "tab(SDKPluginSample).SetCaption(\"SDK Plug-in\")",
    "tab(SDKPluginSample).AddGroup(\"Sample\", 5)",
    "group(Sample).SetCaption(\"Sample Plug-in\")",
    "group(Sample).SetWidth(120)",
    "group(Sample).AddControl(control(buttonSample))",
    "services.RegisterEventHandler(32, OnKeyDown)",
    "services.AddPlugin(plugin)",
};

using SamplePlugin = SampleHost;

// The "old" values show that all three strings are overwritten. The journal is not cleared here,
// so its being empty also covers loading the library itself: neither step calls the host.
TEST_F(SamplePlugin, RegistersItsNameVersionAndVendor) {
  UnicodeString name = u"old", version = u"old", vendor = u"old";
  library().RegisterUserPlugin(name, version, vendor);
  EXPECT_EQ(name, u"SDK plugin sample");
  EXPECT_EQ(version, u"1.0.0");
  EXPECT_EQ(vendor, u"Example Vendor");
  EXPECT_EQ(rec().Journal(), Lines{});
}

TEST_F(SamplePlugin, AddsTheSharedTabWhenMissingAndPutsItsGroupAndButtonOnIt) {
  EXPECT_EQ(JournalOf([&] { Load(); }), kLoad);
  const TRibbonTab* tab = Tab();
  ASSERT_NE(tab, nullptr);
  EXPECT_EQ(tab->Caption(), u"SDK Plug-in");
  EXPECT_EQ(tab->Placement(), 10000);
  const TRibbonGroup* group = Group();
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->Caption(), u"Sample Plug-in");
  EXPECT_EQ(group->Placement(), 5);
  const Vcl::TControl* button = Button();
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->Caption, u"Show key count");
  EXPECT_TRUE(button->Enabled);
  EXPECT_EQ(host().Services().Plugins().size(), 1u);

  // The last withdrawal is the group's; no RemoveTab follows, because other plugins may have
  // groups on the tab.
  EXPECT_EQ(JournalOf([&] { Unload(); }), kUnload);
  EXPECT_NE(Tab(), nullptr) << "the shared tab was removed";
  EXPECT_EQ(Group(), nullptr);
  ExpectNothingLeft();
}

// The caption names what the next click will do, so "Hide key count" means the count is being
// drawn. The fixture's view is 1280 by 960, which puts the text start at 1280 - 16 = 1264 and 960
// - 40 = 920.
TEST_F(SamplePlugin, ButtonShowsAndHidesTheCountItDraws) {
  Load();
  EXPECT_EQ(Drawn(), Lines{});
  Click();
  EXPECT_EQ(Button()->Caption, u"Hide key count");
  // One pass through the text overlay, the 2-D mode left again, at the top right of the view.
  EXPECT_EQ(JournalOf([&] { host().PaintHUD(ViewType::vtPerspective); }),
            (Lines{"services.GetMainForm()", "mainform.GetViewControl()",
                   "Vxgltext.VxTextResetSettings()", "Vxgltext.VxTextSetFontSize(24)",
                   "Vxgltext.VxTextSetFontColor(49152)", "Vxgltext.VxText2DModeBegin(1280, 960)",
                   "Vxgltext.VxTextSetAlignment(2)", "Vxgltext.VxTextStartFrom(1264, 920)",
                   "Vxgltext.VxTextOut(\"Keys pressed: 0\")", "Vxgltext.VxText2DModeEnd()"}));
  Click();
  EXPECT_EQ(Button()->Caption, u"Show key count");
  EXPECT_EQ(Drawn(), Lines{});
  Unload();
  ExpectNothingLeft();
}

// The count runs while it is hidden: three keys go down before the first click, and the click then
// shows 3. The repeated 'A' counts again. The host gets the same key value back, so the handler
// does not swallow it.
TEST_F(SamplePlugin, KeyDownHandlerCountsEveryKeyThatGoesDownAndGivesItBack) {
  Load();
  for (std::uint16_t key :
       {std::uint16_t{'A'}, std::uint16_t{VxPluginCore::VK_LEFT}, std::uint16_t{'A'}})
    EXPECT_EQ(host().KeyDown(key), key);
  host().KeyUp('A');  // event 31 is not subscribed
  Click();
  EXPECT_EQ(Drawn(), Lines{"Keys pressed: 3"});
  host().KeyDown('B');
  EXPECT_EQ(Drawn(), Lines{"Keys pressed: 4"});
  Unload();
  ExpectNothingLeft();
}

// The second LoadPlugin finds the object and takes the HandOver branch, so AddPlugin is the one
// call made. The host's list stays at one entry and a single unload is enough.
TEST_F(SamplePlugin, LoadingTwiceKeepsOneObjectAndOneGroup) {
  Load();
  EXPECT_EQ(JournalOf([&] { Load(); }), Lines{"services.AddPlugin(plugin)"});
  EXPECT_EQ(host().Services().Plugins().size(), 1u);
  EXPECT_EQ(Tab()->Groups().size(), 1u);
  EXPECT_EQ(JournalOf([&] { Unload(); }), kUnload);
  ExpectNothingLeft();
}

// With no object there is nothing to release and no kept one to retry, so UnloadPlugin makes no
// host call.
TEST_F(SamplePlugin, UnloadWithoutLoadDoesNothing) {
  EXPECT_EQ(JournalOf([&] { Unload(); }), Lines{});
  ExpectNothingLeft();
}

// The first session ends with the count shown and at 1. The second starts hidden and at 0 in the
// same mapped library, so neither value may live outside the object.
TEST_F(SamplePlugin, LoadsAgainAfterUnloadWithAFreshObject) {
  Load();
  Click();
  host().KeyDown('A');
  Unload();
  Load();
  EXPECT_EQ(Button()->Caption, u"Show key count");
  Click();
  EXPECT_EQ(Drawn(), Lines{"Keys pressed: 0"});
  Unload();
  ExpectNothingLeft();
}

// The shared tab made by another plugin (the Quarnel plugin, whose library is built beside this
// one): reused as it is, and left standing with the other plugin's group, button, handlers and
// object untouched when the sample goes.
TEST_F(SamplePlugin, ReusesTheTabAnotherPluginMadeAndWithdrawsOnlyWhatItBound) {
  quarnel::hostmodel::TPluginLibrary other(quarnel::hostmodel::DefaultPluginPath());
  other.LoadPlugin();
  ASSERT_NE(Tab(), nullptr);
  ASSERT_EQ(Tab()->Groups().size(), 1u);
  // These three are copies taken before the sample loads, so they still hold the earlier state
  // when compared after its unload.
  const auto installedBefore = host().InstalledMethods();
  const auto referencesBefore = host().ForeignReferences();
  const auto paintedBefore = host().Services().Plugins();

  const Lines load = JournalOf([&] { Load(); });
  // Since the tab is found, the three calls that fetch the ribbon, add the tab and caption it drop
  // out: 12 lines become 9, in the same order.
  Lines expected = kLoad;
  std::erase(expected, "mainform.GetRibbon()");
  std::erase(expected, "ribbon.AddTab(\"SDKPluginSample\", 10000)");
  std::erase(expected, "tab(SDKPluginSample).SetCaption(\"SDK Plug-in\")");
  EXPECT_EQ(load, expected);
  ASSERT_EQ(Tab()->Groups().size(), 2u);
  EXPECT_EQ(Tab()->Groups()[0]->Name(), u"Quarnel");
  EXPECT_EQ(Tab()->Groups()[1]->Name(), u"Sample");
  EXPECT_EQ(host().Services().Plugins().size(), 2u);

  // The same four withdrawals as with a tab the sample added itself: unloading does not depend on
  // who made it.
  EXPECT_EQ(JournalOf([&] { Unload(); }), kUnload);
  ASSERT_NE(Tab(), nullptr);
  EXPECT_EQ(Tab()->Caption(), u"SDK Plug-in");
  ASSERT_EQ(Tab()->Groups().size(), 1u);
  EXPECT_EQ(Tab()->Groups()[0]->Name(), u"Quarnel");
  EXPECT_EQ(Tab()->Groups()[0]->Controls().size(), 1u);
  EXPECT_EQ(host().Services().Plugins(), paintedBefore);
  const auto installedAfter = host().InstalledMethods();
  // The sizes are asserted, not just expected, because the loop indexes both lists with one
  // counter.
  ASSERT_EQ(installedAfter.size(), installedBefore.size());
  for (std::size_t i = 0; i < installedAfter.size(); ++i) {
    EXPECT_EQ(installedAfter[i].Slot, installedBefore[i].Slot);
    EXPECT_EQ(installedAfter[i].Method, installedBefore[i].Method);
  }
  const auto referencesAfter = host().ForeignReferences();
  ASSERT_EQ(referencesAfter.size(), referencesBefore.size());
  for (std::size_t i = 0; i < referencesAfter.size(); ++i) {
    EXPECT_EQ(referencesAfter[i].Label, referencesBefore[i].Label);
    EXPECT_EQ(referencesAfter[i].Foreign, referencesBefore[i].Foreign);
  }

  // The other plugin has to go before ExpectNothingLeft, which counts any plugin object created
  // since the test began, not just the sample's.
  other.UnloadPlugin();
  EXPECT_NE(Tab(), nullptr);
  ExpectNothingLeft();
}

// A host that offers no services: the plugin loads, binds nothing and unloads with no call.
class SamplePluginWithoutServices : public SampleHost {
 protected:
  // False is passed on as installServices, so the recording host starts without its services.
  SamplePluginWithoutServices() : SampleHost(false) {}
};

// Even the QueryInterface line that opens kLoad is absent, as there are no services to ask.
// LoadPlugin still succeeds, and the unload has nothing to withdraw.
TEST_F(SamplePluginWithoutServices, LoadsAndUnloadsBindingNothing) {
  EXPECT_EQ(JournalOf([&] { Load(); }), Lines{});
  EXPECT_EQ(host().Ribbon().Tabs().size(), 0u);
  EXPECT_EQ(host().Services().Subscriptions().size(), 0u);
  EXPECT_EQ(JournalOf([&] { Unload(); }), Lines{});
  ExpectNothingLeft();
}

}  // namespace
}  // namespace sample_test

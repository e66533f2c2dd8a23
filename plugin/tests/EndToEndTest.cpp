// The plugin as the shared library the host loads: mapped with the platform's loader, driven
// through a whole session, and checked against the host's full journal.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <set>

#include "KeyHelpJournal.h"
#include "PluginFixture.h"
#include "hostmodel/PluginLibrary.h"
#include "recording/RecordingHost.h"

namespace quarnel_test {
namespace {

using namespace VxPluginCore;

// Runs the plugin through its shared library's own entry points and compares the recording host's
// journal, line by line and in order, with the calls expected. The session test goes from
// registration through load, start, driving, painting and stop to unload, then poisons the plugin
// object so that a later event reaching it would be reported. A second test shows that this audit
// does report a stale handler, and a third repeats load and unload. The PluginLibrary tests look
// at the binary itself: its exports, the libraries it needs, and the error raised when it cannot
// be used.
class EndToEnd : public LibraryTest {};

TEST_F(EndToEnd, WholeSessionReachesTheHostInTheOrdersItExpects) {
  UnicodeString name, version, vendor;
  library().RegisterUserPlugin(name, version, vendor);
  EXPECT_EQ(name, u"Quarnel plugin");
  EXPECT_EQ(version, u"13.1.3");
  EXPECT_EQ(vendor, u"VEXMORA Co., Ltd.");

  // The view size feeds the key help's position: with a width of 1000 the expected x is 500. It
  // has to be set before the paint further down.
  host().MainForm().ViewControl().Width = 1000;
  host().MainForm().ViewControl().Height = 1000;
  Load();
  ASSERT_EQ(host().Services().Plugins().size(), 1u);
  // Taken now because unload removes the plugin from the host's list. After the unload the pointer
  // is only compared and handed to Poison.
  TObject* plugin = host().Services().Plugins()[0];

  Click();  // start
  auto& car = host().AddCar(42);
  Report(car);
  host().KeyDown(VK_LEFT);
  host().KeyDown(VK_UP);
  // The starting values differ from the override's, so its effect shows: the held up arrow turns
  // 0.3 into 1 and 0.6 into 0. Neither change is a host call, so the left arrow's ChangeLane is
  // the one driving line in the journal.
  quarnel::hostmodel::TDrivingInputs in{0.3f, 0.6f, 0.0f, 0.0f};
  EXPECT_TRUE(car.CalculateDrivingInputs(1.0, in));
  EXPECT_EQ(in.Accelerator, 1.0f);
  EXPECT_EQ(in.Brake, 0.0f);
  host().PaintHUD(ViewType::vtPerspective);
  // Greying and enabling the button sets its field directly, so neither call has a line in the
  // expected journal.
  host().AbleMenus(false);
  EXPECT_FALSE(Button().Enabled);
  host().AbleMenus(true);
  host().Click(Button());  // stop
  EXPECT_EQ(Button().Caption, u"Start control of vehicle in front");
  library().UnloadPlugin();
  // From here on, an event delivered to a method still bound to this object is recorded in
  // CallsToFreedObjects.
  host().Poison(plugin);

  // The journal is compared whole, so a host call added, dropped or moved in the plugin fails the
  // test. RegisterUserPlugin makes no host call and has no line here.
  Lines expected = {
      // LoadPlugin
      "services.QueryInterface(IVxApplicationServices)", "services.GetMainForm()",
      "mainform.GetRibbon()", "services.GetMainForm()",
      "mainform.FindRibbonTab(\"SDKPluginSample\")", "ribbon.AddTab(\"SDKPluginSample\", 10000)",
      "tab(SDKPluginSample).SetCaption(\"SDK Plug-in\")",
      "tab(SDKPluginSample).AddGroup(\"Quarnel\", 3)",
      "group(Quarnel).SetCaption(\"Vehicle Control\")", "group(Quarnel).SetWidth(169)",
      "group(Quarnel).AddControl(control(buttonQuarnel))",
      "services.RegisterEventHandler(31, OnKeyUp)", "services.RegisterEventHandler(32, OnKeyDown)",
      "services.RegisterEventHandler(208, AbleMenus)", "services.AddPlugin(plugin)",
      // start
      "services.GetLogServer()", "logserver.AddLogHandler(OnLog, 2, 1000)",
      "logserver.StartLogging([OnLog])",
      // the vehicle in front
      "car(42).QueryInterface(IVxCarInstance)",
      "car(42).SetOnCalculateDrivingInputs(OnCalculateDrivingInputs)",
      "car(42).AddOnDestroy(onDestroy)",
      // driving
      "car(42).ChangeLane(1, 80, 0)"};
  // The third text has the fullwidth colon U+FF1A after D, where the other places use the ASCII
  // one. The texts are compared exactly.
  const char* texts[] = {
      "\u2191:accelerate,\u2193:decelerate",
      "\u2190/\u2192:slowly changing lanes to left/right,Q/W:quickly changing lanes to left/right",
      "A/G:quickly shift to left/right,S/F:slowly shift to left/right,D\uFF1Areset"};
  // The lines stand 43.2 apart around 160, and the long digits are double rounding: 160 - 43.2
  // appears as 116.80000000000007. Reordering the plugin's arithmetic can change the last digits
  // and so fail the comparison.
  const char* ys[] = {"116.80000000000007", "160", "203.19999999999993"};
  for (int i = 0; i < 3; ++i) {
    Lines pass = KeyHelpPass(texts[i], "1000, 1000", std::string("500, ") + ys[i]);
    expected.insert(expected.end(), pass.begin(), pass.end());
  }
  // The stop lets go of the vehicle before it ends logging. The unload then asks for the log
  // server and withdraws OnLog once more, although control is already off.
  Lines rest = {// stop
                "car(42).SetOnCalculateDrivingInputs({})", "car(42).RemoveOnDestroy(onDestroy)",
                "logserver.StopLogging([OnLog])", "services.GetLogServer()",
                "logserver.RemoveLogHandler(OnLog)",
                // UnloadPlugin
                "services.RemovePlugin(plugin)", "services.UnregisterEventHandler(31, OnKeyUp)",
                "services.UnregisterEventHandler(32, OnKeyDown)",
                "services.UnregisterEventHandler(208, AbleMenus)",
                "group(Quarnel).RemoveControl(control(buttonQuarnel))",
                "tab(SDKPluginSample).RemoveGroup(group(Quarnel))", "services.GetLogServer()",
                "logserver.RemoveLogHandler(OnLog)"};
  expected.insert(expected.end(), rest.begin(), rest.end());
  EXPECT_EQ(rec().Journal(), expected);

  // Every method reference the plugin handed over was bound to its own object.
  for (const auto& e : rec().Entries())
    for (const auto& a : e.Args)
      if (const auto* m = std::get_if<TMethod>(&a); m && !m->IsEmpty()) {
        // Empty references are skipped because they carry no object, such as the {} that clears a
        // vehicle's driving-input handler.
        EXPECT_EQ(m->Object(), plugin) << rec().Render(e);
      }

  // Nothing is left held or installed, and nothing calls into the freed object.
  EXPECT_EQ(rec().Leftovers(), Lines{});
  // The key, the paint and the driving calculation must each find no plugin handler left. The
  // vehicle belongs to the host and outlives the plugin.
  host().KeyDown('A');
  host().PaintHUD(ViewType::vtPerspective);
  car.CalculateDrivingInputs(2.0, in);
  EXPECT_EQ(rec().CallsToFreedObjects(), Lines{});
}

TEST_F(EndToEnd, StaleHandlerLeftInTheHostWouldBeCaught) {
  // The audit itself: a method reference bound to a freed object is refused and reported.
  library().LoadPlugin();
  TObject* plugin = host().Services().Plugins().at(0);
  // Index 1 is OnKeyDown, since load subscribes OnKeyUp, OnKeyDown and AbleMenus in that order.
  // The copy survives the unload, which removes the host's own entry.
  const TMethod keyDown = host().Services().Subscriptions().at(1).Handler;
  library().UnloadPlugin();
  host().Poison(plugin);
  EXPECT_TRUE(host().IsPoisoned(keyDown));
  std::uint16_t key = 'A';
  // Delivered by hand, because the subscription is gone from the host. False means that the call
  // was refused, and the name given here is the one the report shows.
  EXPECT_FALSE(host().Deliver<TKeyEvent>("OnKeyDown", keyDown, nullptr, key, TShiftState{0}));
  EXPECT_EQ(rec().CallsToFreedObjects(), Lines{"OnKeyDown"});
}

TEST_F(EndToEnd, LoadUnloadCyclesLeaveNothingBehind) {
  for (int cycle = 0; cycle < 3; ++cycle) {
    Load();
    TObject* plugin = host().Services().Plugins().at(0);
    // Control stays on until the unload, so each cycle also covers the release of a taken vehicle.
    // The vehicles get the ids 1, 2 and 3.
    Click();
    auto& car = host().AddCar(static_cast<std::uint64_t>(cycle) + 1);
    Report(car);
    library().UnloadPlugin();
    host().Poison(plugin);
    EXPECT_EQ(rec().Leftovers(), Lines{}) << "cycle " << cycle;
  }
}

#if !defined(_WIN32)
// The last word of each line `command` prints.
std::set<std::string> LastWords(const std::string& command) {
  // pclose is the deleter, so the pipe is closed on every return. A command that cannot be started
  // yields an empty set, which fails both tests below instead of passing them.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::set<std::string> words;
  if (!pipe)
    return words;
  std::array<char, 512> line{};
  while (fgets(line.data(), static_cast<int>(line.size()), pipe.get())) {
    std::string text(line.data());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ']'))
      text.pop_back();
    // Cuts after the last space or bracket: "Shared library: [libc.so.6]", its closing bracket
    // already stripped, gives "libc.so.6". With neither in the line, npos + 1 wraps to 0 and the
    // whole line is kept.
    words.insert(text.substr(text.find_last_of(" [") + 1));
  }
  return words;
}

TEST(PluginLibrary, ExportsOnlyTheThreeEntryPoints) {
  // nm lists the defined dynamic symbols, so a helper that becomes visible outside the library
  // adds a fourth name and fails this.
  EXPECT_EQ(LastWords("nm -D --defined-only '" + quarnel::hostmodel::DefaultPluginPath() + "'"),
            (std::set<std::string>{"LoadPlugin", "RegisterUserPlugin", "UnloadPlugin"}));
}

TEST(PluginLibrary, NeedsOnlyThePlatformLibraryAndTheRuntime) {
  const std::set<std::string> needed =
      LastWords("readelf -d '" + quarnel::hostmodel::DefaultPluginPath() + "' | grep NEEDED");
  EXPECT_TRUE(needed.count("libVxPluginCore.so")) << "the platform library is not required";
  // These are the libraries allowed, not required: apart from the platform library, each may be
  // absent.
  const std::set<std::string> runtime = {"libVxPluginCore.so", "libstdc++.so.6", "libgcc_s.so.1",
                                         "libc.so.6", "libm.so.6",
                                         // sanitizer builds
                                         "libasan.so.8", "libubsan.so.1"};
  for (const std::string& library : needed)
    EXPECT_TRUE(runtime.count(library)) << library;
}
#endif

TEST(PluginLibrary, MissingFileOrEntryPointIsNamed) {
  try {
    quarnel::hostmodel::TPluginLibrary missing("no-such-plugin.so");
    FAIL() << "loaded a file that does not exist";
  } catch (const quarnel::hostmodel::EPluginLoadError& e) {
    EXPECT_NE(std::string(e.what()).find("no-such-plugin.so"), std::string::npos) << e.what();
  }
  // The platform library is a library, but not a plugin: no entry points.
  const std::string platform = quarnel::hostmodel::ExecutableDirectory() + "/" +
                               quarnel::hostmodel::PluginFileName("VxPluginCore");
  try {
    // This file can be mapped, so the failure comes from the entry-point lookup and the error must
    // name RegisterUserPlugin.
    quarnel::hostmodel::TPluginLibrary notAPlugin(platform);
    FAIL() << "a library without entry points was accepted";
  } catch (const quarnel::hostmodel::EPluginLoadError& e) {
    EXPECT_NE(std::string(e.what()).find("does not export RegisterUserPlugin"), std::string::npos)
        << e.what();
  }
}

}  // namespace
}  // namespace quarnel_test

// Several plugin libraries in one simulation: the Quarnel plugin and the sample plugin, both
// built beside the tests, loaded the way the host loads them. The shared tab is made by the first
// loaded, reused by the second and left standing after both; host events reach both; either one
// unloads or reloads while the other goes on; a replaced library is picked up by its watch, and a
// damaged one is reported with its slot left unloaded.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "hostmodel/PluginLibrary.h"
#include "platform/LiveObjects.h"
#include "simulator/FileWatch.h"
#include "simulator/PluginReload.h"
#include "simulator/PluginSet.h"
#include "simulator/Simulation.h"
#include "testsupport/ScratchFolder.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace quarnel::simulator {
namespace {

using namespace std::chrono_literals;
using Names = std::vector<std::string>;

constexpr std::uint16_t kSetDown = 40, kSetA = 'A';
const std::u16string kTab = u"SDKPluginSample";

std::string QuarnelLibrary() {
  return hostmodel::DefaultPluginPath();
}
std::string SampleLibrary() {
  return hostmodel::DefaultPluginPath("SamplePlugin");
}

std::string Narrow(const std::u16string& text) {
  return {text.begin(), text.end()};
}

// Whether the process has `path` mapped now.
bool Mapped(const std::string& path) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.size() >= path.size() &&
        line.compare(line.size() - path.size(), path.size(), path) == 0)
      return true;
  return false;
}

class PluginSetTest : public ::testing::Test {
 protected:
  ~PluginSetTest() override {
    plugins_.reset();  // the libraries go before the host they ran in
    sim_.reset();
  }

  hostmodel::THost& Host() { return sim_->Host(); }
  hostmodel::TRibbonTab* Tab() { return Host().Ribbon().FindTab(kTab); }
  Names Groups() {
    Names names;
    if (const hostmodel::TRibbonTab* tab = Tab())
      for (const auto& group : tab->Groups())
        names.push_back(Narrow(group->Name()));
    return names;
  }
  Vcl::TControl* Button(const std::u16string& group) {
    if (const hostmodel::TRibbonTab* tab = Tab())
      for (const auto& g : tab->Groups())
        if (g->Name() == group && !g->Controls().empty())
          return g->Controls().front();
    return nullptr;
  }
  std::string Caption(const std::u16string& group) {
    const Vcl::TControl* button = Button(group);
    return button ? Narrow(button->Caption) : "(no button)";
  }
  bool Click(const std::u16string& group) {
    Vcl::TControl* button = Button(group);
    return button && Host().Click(*button);
  }
  void Run(double seconds) {
    for (long i = std::lround(seconds / sim_->Options().Dt); i > 0; --i) {
      sim_->Step();
      sim_->Paint({}, nullptr);
    }
  }
  Names Overlay() {
    Names lines;
    for (const TOverlayLine& line : sim_->LastOverlay())
      lines.push_back(Narrow(line.Text));
    return lines;
  }
  bool Drawn(const std::string& text) {
    const Names lines = Overlay();
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  }
  std::size_t Subscriptions() { return Host().Services().Subscriptions().size(); }
  // A slot for `path`, mapped and loaded; its index.
  std::size_t AddAndLoad(const std::string& path) {
    const std::size_t slot = plugins_->Add(path);
    plugins_->Load(slot);
    return slot;
  }

  // The sample plugin answers its button and counts key presses: `before` keys counted so far.
  void ExpectSampleWorks(int before) {
    ASSERT_TRUE(Click(u"Sample"));
    EXPECT_EQ(Caption(u"Sample"), "Hide key count");
    sim_->KeyDown(kSetA, 0);
    sim_->KeyUp(kSetA, 0);
    Run(0.04);
    EXPECT_TRUE(Drawn("Keys pressed: " + std::to_string(before + 1)))
        << ::testing::PrintToString(Overlay());
    ASSERT_TRUE(Click(u"Sample"));
    EXPECT_EQ(Caption(u"Sample"), "Show key count");
    Run(0.04);
    EXPECT_FALSE(Drawn("Keys pressed: " + std::to_string(before + 1)));
  }
  // The Quarnel plugin takes over the vehicle in front, brakes it on a held key and lets go.
  void ExpectQuarnelWorks() {
    ASSERT_TRUE(Click(u"Quarnel"));
    EXPECT_EQ(Caption(u"Quarnel"), "Stop control of vehicle in front");
    Run(0.1);
    TVehicle* controlled = sim_->ControlledVehicle();
    ASSERT_NE(controlled, nullptr);
    sim_->KeyDown(kSetDown, 0);
    Run(0.5);
    EXPECT_FLOAT_EQ(controlled->Applied.Brake, 1.0f);
    // Its key help, three lines, the only ones drawn.
    ASSERT_EQ(sim_->LastOverlay().size(), 3u);
    EXPECT_EQ(sim_->LastOverlay()[0].Text, u"\u2191:accelerate,\u2193:decelerate");
    sim_->KeyUp(kSetDown, 0);
    Run(0.1);
    EXPECT_LT(controlled->Applied.Brake, 1.0f);
    ASSERT_TRUE(Click(u"Quarnel"));
    EXPECT_EQ(Caption(u"Quarnel"), "Start control of vehicle in front");
    EXPECT_EQ(sim_->ControlledVehicle(), nullptr);
    Run(0.04);
    EXPECT_TRUE(sim_->LastOverlay().empty());
  }
  // Nothing of any plugin is bound in the host or alive.
  void ExpectNothingLeft() {
    EXPECT_TRUE(Host().InstalledMethods().empty());
    EXPECT_TRUE(Host().ForeignReferences().empty());
    EXPECT_TRUE(Host().Services().Plugins().empty());
    EXPECT_EQ(VxPluginCore::LiveObjects().size(), liveBefore_);
  }

  std::unique_ptr<TSimulation> sim_ = std::make_unique<TSimulation>(TSimOptions{});
  // The host's own objects (its view control) counted.
  const std::size_t liveBefore_ = VxPluginCore::LiveObjects().size();
  std::unique_ptr<TPluginSet> plugins_ = std::make_unique<TPluginSet>();
};

// ---- The shared tab -----------------------------------------------------------------------

struct TOrder {
  const char* Name;
  bool QuarnelFirst;  // loaded first
  bool QuarnelUnloadedFirst;
};

void PrintTo(const TOrder& o, std::ostream* out) {
  *out << o.Name;
}

class SharedTab : public PluginSetTest, public ::testing::WithParamInterface<TOrder> {};

TEST_P(SharedTab, IsMadeByTheFirstLoadedReusedByTheSecondAndOutlivesBoth) {
  const TOrder& order = GetParam();
  const std::string first = order.QuarnelFirst ? QuarnelLibrary() : SampleLibrary();
  const std::string second = order.QuarnelFirst ? SampleLibrary() : QuarnelLibrary();
  const std::string firstGroup = order.QuarnelFirst ? "Quarnel" : "Sample";

  EXPECT_EQ(Tab(), nullptr);
  const std::size_t hostTabs = Host().Ribbon().Tabs().size();
  ASSERT_TRUE(plugins_->Loaded(AddAndLoad(first))) << plugins_->Error(0);
  EXPECT_EQ(Host().Ribbon().Tabs().size(), hostTabs + 1);
  hostmodel::TRibbonTab* tab = Tab();
  ASSERT_NE(tab, nullptr);
  EXPECT_EQ(Narrow(tab->Caption()), "SDK Plug-in");
  EXPECT_EQ(Groups(), Names{firstGroup});

  ASSERT_TRUE(plugins_->Loaded(AddAndLoad(second))) << plugins_->Error(1);
  EXPECT_EQ(Tab(), tab);
  EXPECT_EQ(Host().Ribbon().Tabs().size(), hostTabs + 1);
  // In placement order, whichever came first.
  EXPECT_EQ(Groups(), (Names{"Quarnel", "Sample"}));
  EXPECT_EQ(Host().Services().Plugins().size(), 2u);

  const std::size_t quarnel = order.QuarnelFirst ? 0 : 1;
  const std::size_t sample = 1 - quarnel;
  plugins_->Unload(order.QuarnelUnloadedFirst ? quarnel : sample);
  EXPECT_EQ(Tab(), tab);
  EXPECT_EQ(Groups(), Names{order.QuarnelUnloadedFirst ? "Sample" : "Quarnel"});
  EXPECT_EQ(Host().Services().Plugins().size(), 1u);

  plugins_->Unload(order.QuarnelUnloadedFirst ? sample : quarnel);
  EXPECT_EQ(Host().Ribbon().Tabs().size(), hostTabs + 1);
  EXPECT_EQ(Tab(), tab);
  EXPECT_EQ(Narrow(tab->Caption()), "SDK Plug-in");
  EXPECT_EQ(Groups(), Names{});
  EXPECT_FALSE(plugins_->Loaded(0));
  EXPECT_FALSE(plugins_->Loaded(1));
  ExpectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(Orders, SharedTab,
                         ::testing::Values(TOrder{"QuarnelFirstQuarnelGoesFirst", true, true},
                                           TOrder{"QuarnelFirstSampleGoesFirst", true, false},
                                           TOrder{"SampleFirstQuarnelGoesFirst", false, true},
                                           TOrder{"SampleFirstSampleGoesFirst", false, false}),
                         [](const ::testing::TestParamInfo<TOrder>& p) {
                           return std::string(p.param.Name);
                         });

// ---- Both at work -------------------------------------------------------------------------

class BothPlugins : public PluginSetTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(plugins_->Loaded(AddAndLoad(QuarnelLibrary()))) << plugins_->Error(0);
    ASSERT_TRUE(plugins_->Loaded(AddAndLoad(SampleLibrary()))) << plugins_->Error(1);
  }
  static constexpr std::size_t kQuarnel = 0, kSample = 1;
};

TEST_F(BothPlugins, HostEventsReachEverySubscriber) {
  EXPECT_EQ(plugins_->Session(kQuarnel)->Name, "Quarnel plugin");
  EXPECT_EQ(plugins_->Session(kSample)->Name, "SDK plugin sample");
  ASSERT_TRUE(Click(u"Sample"));
  ASSERT_TRUE(Click(u"Quarnel"));
  Run(0.1);
  TVehicle* controlled = sim_->ControlledVehicle();
  ASSERT_NE(controlled, nullptr);

  // One key down (event 32): the sample counts it and the Quarnel plugin brakes on it; its
  // release (event 31) reaches the Quarnel plugin, the one subscribed to it.
  sim_->KeyDown(kSetDown, 0);
  Run(0.5);
  EXPECT_TRUE(Drawn("Keys pressed: 1")) << ::testing::PrintToString(Overlay());
  EXPECT_FLOAT_EQ(controlled->Applied.Brake, 1.0f);
  sim_->KeyUp(kSetDown, 0);
  Run(0.1);
  EXPECT_LT(controlled->Applied.Brake, 1.0f);
  EXPECT_TRUE(Drawn("Keys pressed: 1"));
  // Both draw in the same paint pass: the Quarnel plugin's three lines and the sample's count.
  EXPECT_EQ(sim_->LastOverlay().size(), 4u) << ::testing::PrintToString(Overlay());

  // Event 208 (pausing) greys the Quarnel plugin's button; the sample's, not subscribed, stays.
  sim_->SetPaused(true);
  EXPECT_FALSE(Button(u"Quarnel")->Enabled);
  EXPECT_TRUE(Button(u"Sample")->Enabled);
  sim_->SetPaused(false);
  EXPECT_TRUE(Button(u"Quarnel")->Enabled);
}

struct TOneGoes {
  const char* Name;
  std::size_t Unloaded;
};

void PrintTo(const TOneGoes& o, std::ostream* out) {
  *out << o.Name;
}

class OneOfTwo : public BothPlugins, public ::testing::WithParamInterface<TOneGoes> {
 protected:
  void ExpectWorks(std::size_t slot, int keysBefore) {
    if (slot == kQuarnel)
      ExpectQuarnelWorks();
    else
      ExpectSampleWorks(keysBefore);
  }
};

TEST_P(OneOfTwo, UnloadsWhileTheOtherKeepsWorking) {
  const std::size_t gone = GetParam().Unloaded;
  const std::size_t kept = 1 - gone;
  const std::string keptGroup = kept == kQuarnel ? "Quarnel" : "Sample";
  const std::size_t keptSubscriptions = kept == kQuarnel ? 3 : 1;

  plugins_->Unload(gone);
  EXPECT_FALSE(plugins_->Loaded(gone));
  EXPECT_TRUE(plugins_->Loaded(kept));
  EXPECT_FALSE(Mapped(gone == kQuarnel ? QuarnelLibrary() : SampleLibrary()));
  EXPECT_EQ(Groups(), Names{keptGroup});
  EXPECT_EQ(Subscriptions(), keptSubscriptions);
  ExpectWorks(kept, 0);
  // Unloading it again changes nothing.
  plugins_->Unload(gone);
  ExpectWorks(kept, 1);
}

TEST_P(OneOfTwo, ReloadsWhileTheOtherKeepsItsState) {
  const std::size_t reloaded = GetParam().Unloaded;
  const std::size_t other = 1 - reloaded;
  // The other plugin's button turned on before the reload stays on.
  const std::u16string otherGroup = other == kQuarnel ? u"Quarnel" : u"Sample";
  ASSERT_TRUE(Click(otherGroup));
  const std::string otherCaption = Caption(otherGroup);

  ASSERT_TRUE(plugins_->Reload(reloaded)) << plugins_->Error(reloaded);
  EXPECT_TRUE(plugins_->Loaded(reloaded));
  EXPECT_EQ(Groups(), (Names{"Quarnel", "Sample"}));
  EXPECT_EQ(Caption(otherGroup), otherCaption);
  EXPECT_EQ(Host().Services().Plugins().size(), 2u);
  EXPECT_EQ(Subscriptions(), 4u);
  ASSERT_TRUE(Click(otherGroup));  // back off, so that the reloaded one is seen on its own
  // A fresh plugin: its count starts again.
  ExpectWorks(reloaded, 0);
}

INSTANTIATE_TEST_SUITE_P(Plugins, OneOfTwo,
                         ::testing::Values(TOneGoes{"Quarnel", 0}, TOneGoes{"Sample", 1}),
                         [](const ::testing::TestParamInfo<TOneGoes>& p) {
                           return std::string(p.param.Name);
                         });

// The groups removed from the tab, in the order their plugins removed them.
class TGroupRemovals final : public ISimObserver {
 public:
  void OnCall(double, std::string_view, std::string_view operation,
              const hostmodel::TCallArgs& args) override {
    if (operation == VxPluginCore::IVxRibbonTab::Op::RemoveGroup.Name() && !args.empty())
      if (const auto* group = std::get_if<hostmodel::TObjectLabel>(&args[0]))
        Removed.push_back(group->Label);
  }
  void OnEvent(double, std::string_view, const hostmodel::TCallArgs&) override {}
  void OnStep(TSimulation&) override {}
  Names Removed;
};

TEST_F(BothPlugins, UnloadAtTheSetsEndTakesTheOneLoadedLastFirst) {
  // Reloaded, the Quarnel plugin is now the one loaded last.
  ASSERT_TRUE(plugins_->Reload(kQuarnel));
  TGroupRemovals removals;
  sim_->AddObserver(&removals);
  plugins_.reset();
  sim_->RemoveObserver(&removals);
  EXPECT_EQ(removals.Removed, (Names{"group(Quarnel)", "group(Sample)"}));
  EXPECT_EQ(Groups(), Names{});
  ExpectNothingLeft();
}

// A restart of the run: all unloaded (the last loaded first), then all loaded in order.
TEST_F(BothPlugins, UnloadAllThenLoadAllStartsEveryPluginAfresh) {
  ASSERT_TRUE(Click(u"Sample"));
  plugins_->Unload(kQuarnel);
  ASSERT_TRUE(plugins_->Load(kQuarnel));
  TGroupRemovals removals;
  sim_->AddObserver(&removals);
  plugins_->UnloadAll();
  sim_->RemoveObserver(&removals);
  EXPECT_EQ(removals.Removed, (Names{"group(Quarnel)", "group(Sample)"}));
  EXPECT_FALSE(plugins_->Loaded(kQuarnel));
  EXPECT_FALSE(plugins_->Loaded(kSample));
  ExpectNothingLeft();

  ASSERT_TRUE(plugins_->LoadAll());
  EXPECT_EQ(Groups(), (Names{"Quarnel", "Sample"}));
  EXPECT_EQ(Caption(u"Sample"), "Show key count");
  ExpectSampleWorks(0);
  ExpectQuarnelWorks();
}

TEST_F(PluginSetTest, LoadAllLoadsWhatItCanAndSaysWhetherAllLoaded) {
  testsupport::TScratchFolder folder("quarnel-reload-");
  const std::filesystem::path file = folder / "plugin.so";
  std::filesystem::copy_file(QuarnelLibrary(), file);
  const std::size_t gone = AddAndLoad(file.string());
  const std::size_t sample = AddAndLoad(SampleLibrary());
  plugins_->UnloadAll();
  std::filesystem::remove(file);
  EXPECT_FALSE(plugins_->LoadAll());
  EXPECT_FALSE(plugins_->Loaded(gone));
  EXPECT_EQ(plugins_->Error(gone), file.string() + ": no such plugin library");
  EXPECT_TRUE(plugins_->Loaded(sample));
  EXPECT_EQ(Groups(), Names{"Sample"});
}

// Added, a library is mapped and not loaded: nothing of it reaches the host until its load.
TEST_F(PluginSetTest, AddMapsTheLibraryAndLoadLoadsIt) {
  const std::size_t slot = plugins_->Add(SampleLibrary());
  EXPECT_TRUE(Mapped(SampleLibrary()));
  EXPECT_FALSE(plugins_->Loaded(slot));
  EXPECT_EQ(plugins_->Session(slot), nullptr);
  EXPECT_EQ(Tab(), nullptr);
  ASSERT_TRUE(plugins_->Load(slot)) << plugins_->Error(slot);
  EXPECT_EQ(plugins_->Session(slot)->Name, "SDK plugin sample");
  EXPECT_EQ(Groups(), Names{"Sample"});
  // Loading a loaded slot changes nothing.
  EXPECT_TRUE(plugins_->Load(slot));
  EXPECT_EQ(Host().Services().Plugins().size(), 1u);
}

// A file that cannot be mapped adds no slot.
TEST_F(PluginSetTest, AddRefusesALibraryThatCannotBeMapped) {
  testsupport::TScratchFolder folder("quarnel-reload-");
  const std::filesystem::path file = folder / "plugin.so";
  try {
    plugins_->Add(file.string());
    ADD_FAILURE() << "a missing library was added";
  } catch (const hostmodel::EPluginLoadError& e) {
    EXPECT_EQ(std::string(e.what()), file.string() + ": no such plugin library");
  }
  EXPECT_THROW(plugins_->Add(BAD_PLUGIN_NOENTRY), hostmodel::EPluginLoadError);
  EXPECT_EQ(plugins_->Size(), 0u);
}

// ---- Replaced and damaged files -----------------------------------------------------------

class ReplacedLibrary : public PluginSetTest {
 protected:
  // Puts a copy of `from` (its first `bytes`, when given) in place of the watched file the way a
  // build does: written beside it, then renamed over it.
  void Replace(const std::string& from, std::uintmax_t bytes = 0) {
    const std::filesystem::path next = folder_ / "plugin.so.new";
    std::filesystem::copy_file(from, next, std::filesystem::copy_options::overwrite_existing);
    if (bytes)
      std::filesystem::resize_file(next, bytes);
    std::filesystem::rename(next, Watched());
  }
  std::filesystem::path Watched() const { return folder_ / "plugin.so"; }
  // Polls the watch as the program does, frame after frame, until it reports the replacement;
  // then reloads the slot. Returns whether the watch reported one within `limit`.
  bool PickUp(TFileWatch& watch, std::size_t slot, std::chrono::milliseconds limit = 2000ms) {
    for (std::chrono::milliseconds t = 0ms; t <= limit; t += 20ms) {
      now_ += 20ms;
      if (watch.Replaced(now_)) {
        plugins_->Reload(slot);
        return true;
      }
      Run(0.02);
    }
    return false;
  }

  testsupport::TScratchFolder folder_{"quarnel-reload-"};
  TFileWatch::TClock::time_point now_{};
};

TEST_F(ReplacedLibrary, IsMappedAfreshWhenItsWatchSeesTheNewFile) {
  std::filesystem::copy_file(SampleLibrary(), Watched());
  const std::size_t slot = AddAndLoad(Watched().string());
  ASSERT_TRUE(plugins_->Loaded(slot)) << plugins_->Error(slot);
  TFileWatch watch(Watched().string(), now_);
  EXPECT_FALSE(PickUp(watch, slot, 1000ms));  // nothing changed

  // Another library under the same name: the new file is the one mapped.
  Replace(QuarnelLibrary());
  ASSERT_TRUE(PickUp(watch, slot));
  ASSERT_TRUE(plugins_->Loaded(slot)) << plugins_->Error(slot);
  EXPECT_EQ(plugins_->Session(slot)->Name, "Quarnel plugin");
  EXPECT_EQ(Groups(), Names{"Quarnel"});
  ExpectQuarnelWorks();
  EXPECT_FALSE(PickUp(watch, slot, 1000ms));  // once

  // Deleted, then put back: the gap is no error, and the file put back is loaded.
  std::filesystem::remove(Watched());
  EXPECT_FALSE(PickUp(watch, slot, 1000ms));
  EXPECT_TRUE(plugins_->Loaded(slot));
  Replace(SampleLibrary());
  ASSERT_TRUE(PickUp(watch, slot));
  ASSERT_TRUE(plugins_->Loaded(slot)) << plugins_->Error(slot);
  EXPECT_EQ(plugins_->Session(slot)->Name, "SDK plugin sample");
  plugins_->Unload(slot);
  ExpectNothingLeft();
}

TEST_F(ReplacedLibrary, ThatFailsLeavesItsSlotUnloadedAndTheOtherPluginsGoOn) {
  ASSERT_TRUE(plugins_->Loaded(AddAndLoad(QuarnelLibrary())));
  std::filesystem::copy_file(SampleLibrary(), Watched());
  const std::size_t slot = AddAndLoad(Watched().string());
  ASSERT_TRUE(plugins_->Loaded(slot)) << plugins_->Error(slot);
  TFileWatch watch(Watched().string(), now_);
  const std::string path = std::filesystem::absolute(Watched()).string();

  struct TDamage {
    const char* Name;
    std::string From;
    std::uintmax_t Bytes;
    std::string Error;  // what the report says after the file's name
  };
  const std::vector<TDamage> damages = {
      {"truncated", SampleLibrary(), std::filesystem::file_size(SampleLibrary()) / 2,
       ": cannot be loaded: "},
      {"no entry points", BAD_PLUGIN_NOENTRY, 0, ": does not export "},
      {"LoadPlugin throws", BAD_PLUGIN_THROWS, 0, ": LoadPlugin failed: "},
  };
  for (const TDamage& damage : damages) {
    SCOPED_TRACE(damage.Name);
    Replace(damage.From, damage.Bytes);
    ASSERT_TRUE(PickUp(watch, slot));
    EXPECT_FALSE(plugins_->Loaded(slot));
    EXPECT_EQ(plugins_->Session(slot), nullptr);
    EXPECT_EQ(plugins_->Error(slot).rfind(path + damage.Error, 0), 0u) << plugins_->Error(slot);
    EXPECT_FALSE(Mapped(path));
    EXPECT_EQ(Groups(), Names{"Quarnel"});
    EXPECT_EQ(Subscriptions(), 3u);
    ExpectQuarnelWorks();
  }

  // A good copy loads again.
  Replace(SampleLibrary());
  ASSERT_TRUE(PickUp(watch, slot));
  ASSERT_TRUE(plugins_->Loaded(slot)) << plugins_->Error(slot);
  EXPECT_EQ(plugins_->Error(slot), "");
  EXPECT_EQ(Groups(), (Names{"Quarnel", "Sample"}));
  ExpectSampleWorks(0);
}

TEST_F(ReplacedLibrary, IsReloadedByTheReloaderWhenWatchedAndReported) {
  ASSERT_TRUE(plugins_->Loaded(AddAndLoad(QuarnelLibrary())));
  std::filesystem::copy_file(SampleLibrary(), Watched());
  ASSERT_TRUE(plugins_->Loaded(AddAndLoad(Watched().string())));
  const std::string path = std::filesystem::absolute(Watched()).string();
  TPluginReloader reloader(*plugins_, true, now_, 500ms);
  EXPECT_TRUE(reloader.Watching());

  Replace(QuarnelLibrary(), std::filesystem::file_size(QuarnelLibrary()) / 3);
  EXPECT_TRUE(reloader.Poll(now_ + 100ms).empty());
  EXPECT_TRUE(reloader.Poll(now_ + 500ms).empty());
  std::vector<TReloadReport> reports = reloader.Poll(now_ + 600ms);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].Slot, 1u);
  EXPECT_FALSE(reports[0].Loaded);
  EXPECT_EQ(reports[0].Text.rfind(path + ": cannot be loaded: ", 0), 0u) << reports[0].Text;
  EXPECT_TRUE(reloader.Poll(now_ + 5000ms).empty());

  Replace(SampleLibrary());
  EXPECT_TRUE(reloader.Poll(now_ + 6000ms).empty());
  reports = reloader.Poll(now_ + 6500ms);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(reports[0].Loaded);
  EXPECT_EQ(reports[0].Text, "reloaded " + plugins_->Session(1)->Name + " " +
                                 plugins_->Session(1)->Version + " (" + path + ")");
  EXPECT_EQ(Groups(), (Names{"Quarnel", "Sample"}));
}

TEST_F(ReplacedLibrary, IsTakenAsItIsByAReloadOnDemand) {
  std::filesystem::copy_file(SampleLibrary(), Watched());
  ASSERT_TRUE(plugins_->Loaded(AddAndLoad(Watched().string())));
  ASSERT_TRUE(plugins_->Loaded(AddAndLoad(QuarnelLibrary())));
  TPluginReloader reloader(*plugins_, true, now_, 500ms);

  Replace(QuarnelLibrary());
  EXPECT_TRUE(reloader.Poll(now_ + 100ms).empty());
  const std::vector<TReloadReport> reports = reloader.ReloadAll(now_ + 700ms);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].Slot, 0u);
  EXPECT_EQ(reports[1].Slot, 1u);
  EXPECT_TRUE(reports[0].Loaded && reports[1].Loaded);
  EXPECT_EQ(reports[0].Text.rfind("reloaded Quarnel plugin 13.1.3 (", 0), 0u) << reports[0].Text;
  EXPECT_EQ(reports[1].Text, "reloaded Quarnel plugin 13.1.3 (" + QuarnelLibrary() + ")");
  // Loaded already: the watch does not reload it again.
  EXPECT_TRUE(reloader.Poll(now_ + 2000ms).empty());
}

TEST_F(ReplacedLibrary, IsLeftAloneWithoutWatching) {
  std::filesystem::copy_file(SampleLibrary(), Watched());
  ASSERT_TRUE(plugins_->Loaded(AddAndLoad(Watched().string())));
  TPluginReloader reloader(*plugins_, false, now_, 500ms);
  EXPECT_FALSE(reloader.Watching());
  Replace(QuarnelLibrary());
  EXPECT_TRUE(reloader.Poll(now_ + 100ms).empty());
  EXPECT_TRUE(reloader.Poll(now_ + 5000ms).empty());
  EXPECT_EQ(plugins_->Session(0)->Name, "SDK plugin sample");
  const std::vector<TReloadReport> reports = reloader.ReloadAll(now_ + 6000ms);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(plugins_->Session(0)->Name, "Quarnel plugin");
}

TEST_F(PluginSetTest, ALibraryMissingAtItsReloadIsReportedAndLoadsOncePutInPlace) {
  testsupport::TScratchFolder folder("quarnel-reload-");
  const std::filesystem::path file = folder / "plugin.so";
  std::filesystem::copy_file(SampleLibrary(), file);
  const std::size_t slot = AddAndLoad(file.string());
  std::filesystem::remove(file);
  EXPECT_FALSE(plugins_->Reload(slot));
  EXPECT_FALSE(plugins_->Loaded(slot));
  EXPECT_EQ(plugins_->Error(slot), file.string() + ": no such plugin library");
  EXPECT_EQ(Groups(), Names{});
  std::filesystem::copy_file(SampleLibrary(), file);
  ASSERT_TRUE(plugins_->Load(slot)) << plugins_->Error(slot);
  EXPECT_EQ(plugins_->Error(slot), "");
  EXPECT_EQ(Groups(), Names{"Sample"});
}

// ---- Many reloads -------------------------------------------------------------------------

// A hundred reloads of each, with each plugin's button used in between, leave nothing behind:
// nothing bound in the host, no object alive, and (under the sanitizers) no leak.
TEST_F(BothPlugins, AHundredReloadsLeaveNothingBehind) {
  for (int cycle = 0; cycle < 100; ++cycle) {
    const std::size_t slot = cycle % 2 == 0 ? kQuarnel : kSample;
    ASSERT_TRUE(plugins_->Reload(slot)) << "cycle " << cycle << ": " << plugins_->Error(slot);
    ASSERT_TRUE(Click(slot == kQuarnel ? u"Quarnel" : u"Sample"));
    sim_->KeyDown(kSetA, 0);
    sim_->KeyUp(kSetA, 0);
    Run(0.02);
  }
  ASSERT_EQ(Groups(), (Names{"Quarnel", "Sample"}));
  EXPECT_EQ(Subscriptions(), 4u);
  plugins_->Unload(kQuarnel);
  plugins_->Unload(kSample);
  EXPECT_FALSE(Mapped(QuarnelLibrary()));
  EXPECT_FALSE(Mapped(SampleLibrary()));
  ExpectNothingLeft();
#if defined(__SANITIZE_ADDRESS__)
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
}

}  // namespace
}  // namespace quarnel::simulator

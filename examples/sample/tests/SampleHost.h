// The sample plugin's library loaded into the recording host the way a host loads it, with what
// its tests look at: the shared tab, the plugin's group and button, the lines it draws, and what
// it leaves bound or alive.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "hostmodel/PluginLibrary.h"
#include "platform/LiveObjects.h"
#include "recording/RecordingHost.h"
#include "sdk/TVxPluginClass.h"
#include "sdk/Vxgltext.h"

namespace sample_test {

using Lines = std::vector<std::string>;
using quarnel::hostmodel::THost;
using quarnel::hostmodel::TRibbonGroup;
using quarnel::hostmodel::TRibbonTab;
using VxPluginCore::TObject;
using VxPluginCore::ViewType;

inline const VxPluginCore::UnicodeString kTab = u"SDKPluginSample";
inline const VxPluginCore::UnicodeString kGroup = u"Sample";
// What UnloadPlugin withdraws, in this order.
inline const Lines kUnload = {
    "services.RemovePlugin(plugin)",
    "services.UnregisterEventHandler(32, OnKeyDown)",
    "group(Sample).RemoveControl(control(buttonSample))",
    "tab(SDKPluginSample).RemoveGroup(group(Sample))",
};

// Plugin objects alive now that were not alive at `before`.
inline std::size_t LivePluginObjectsSince(const std::vector<const TObject*>& before) {
  std::size_t n = 0;
  for (const TObject* object : VxPluginCore::LiveObjects())
    if (std::find(before.begin(), before.end(), object) == before.end() &&
        dynamic_cast<const VxPluginCore::TVxPluginClass*>(object))
      ++n;
  return n;
}

class SampleHost : public ::testing::Test {
 protected:
  explicit SampleHost(bool installServices = true) : rec_(installServices) {
    library_.emplace(quarnel::hostmodel::DefaultPluginPath("SamplePlugin"));
    host().MainForm().ViewControl().Width = 1280;
    host().MainForm().ViewControl().Height = 960;
  }

  THost& host() { return rec_.Host(); }
  quarnel::recording::TRecordingHost& rec() { return rec_; }
  quarnel::hostmodel::TPluginLibrary& library() { return *library_; }

  // LoadPlugin, with the plugin's handlers named in the journal.
  void Load() {
    library().LoadPlugin();
    NameMethods();
  }
  void NameMethods() {
    for (const auto& e : rec_.Entries())
      if (e.Call == VxPluginCore::IVxApplicationServices::Op::RegisterEventHandler)
        rec_.NameMethod(std::get<VxPluginCore::TMethod>(e.Args.at(1)), "OnKeyDown");
    for (TObject* p : host().Services().Plugins())
      if (std::find(plugins_.begin(), plugins_.end(), p) == plugins_.end())
        plugins_.push_back(p);
  }
  // UnloadPlugin; the objects it freed must not be called any more.
  void Unload() {
    library().UnloadPlugin();
    for (TObject* p : plugins_)
      host().Poison(p);
  }

  TRibbonTab* Tab() { return host().Ribbon().FindTab(kTab); }
  TRibbonGroup* Group() {
    TRibbonTab* tab = Tab();
    if (!tab)
      return nullptr;
    for (const auto& g : tab->Groups())
      if (g->Name() == kGroup)
        return g.get();
    return nullptr;
  }
  // The plugin's button, as its group hosts it; null when it is not hosted.
  Vcl::TControl* Button() {
    TRibbonGroup* group = Group();
    return group && !group->Controls().empty() ? group->Controls().front() : nullptr;
  }
  void Click() {
    Vcl::TControl* button = Button();
    ASSERT_NE(button, nullptr) << "the button is not hosted";
    host().Click(*button);
  }

  // The journal from here on.
  Lines JournalOf(const std::function<void()>& action) {
    rec_.ClearJournal();
    action();
    return rec_.Journal();
  }
  // The lines one heads-up paint pass writes.
  Lines Drawn() {
    rec_.ClearJournal();
    host().PaintHUD(ViewType::vtPerspective);
    Lines out;
    for (const auto& e : rec_.Entries())
      if (e.Call == Vxgltext::Op::VxTextOut)
        out.push_back(
            quarnel::recording::Utf8(std::get<VxPluginCore::UnicodeString>(e.Args.at(0))));
    return out;
  }

  // Plugin objects alive now that were not when the test began.
  std::size_t LivePluginObjects() const { return LivePluginObjectsSince(liveBefore_); }

  // Calls everything the host may still hold of the plugin: the key handler, the hosted button,
  // the paint passes.
  void CallEverything(Vcl::TControl* button) {
    host().KeyDown('K');
    if (button)
      host().Click(*button);
    host().SetupCamera(ViewType::vtPerspective);
    host().PaintScene(ViewType::vtPerspective);
    host().PaintHUD(ViewType::vtPerspective);
  }

  // Nothing of the plugin is left bound, held or alive, and what the host calls reaches nothing.
  void ExpectNothingLeft() {
    EXPECT_EQ(rec_.Leftovers(), Lines{});
    EXPECT_EQ(LivePluginObjects(), 0u);
    for (TObject* p : plugins_)
      host().Poison(p);
    EXPECT_EQ(JournalOf([&] { CallEverything(nullptr); }), Lines{});
    EXPECT_EQ(rec_.CallsToFreedObjects(), Lines{});
  }

 private:
  const std::vector<const TObject*> liveBefore_ = VxPluginCore::LiveObjects();
  quarnel::recording::TRecordingHost rec_;
  std::vector<TObject*> plugins_;

 protected:
  // Last, so that it goes first: the library is unmapped before the host it ran in.
  std::optional<quarnel::hostmodel::TPluginLibrary> library_;
};

}  // namespace sample_test

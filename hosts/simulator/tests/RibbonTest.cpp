// The ribbon bar's layout and its mouse: tabs and groups in placement order, groups as wide as
// their width, hosted controls clickable while enabled.
#include <gtest/gtest.h>

#include "graphics/RibbonView.h"

namespace quarnel::simulator {
namespace {

class TClickCounter final : public VxPluginCore::TObject {
 public:
  void OnClick(VxPluginCore::TObject*) { ++clicks; }
  int clicks = 0;
};

TEST(RibbonViewTest, TabsAndGroupsInPlacementOrderAndControlsTakeClicksWhileEnabled) {
  quarnel::hostmodel::THost host;
  quarnel::hostmodel::TRibbon& ribbon = host.Ribbon();
  ribbon.AddHostTab(u"Late", 500, u"Late tab");
  ribbon.AddHostTab(u"Early", 2, u"Early tab");
  auto tab = ribbon.AddTab(u"Middle", 100);
  tab->SetCaption(u"Middle tab");
  auto second = tab->AddGroup(u"Second", 7);
  second->SetCaption(u"Second group");
  second->SetWidth(90);
  auto first = tab->AddGroup(u"First", 3);
  first->SetCaption(u"First group");
  first->SetWidth(169);
  Vcl::TBitBtn button;
  button.Width = 169;
  button.Height = 25;
  button.Caption = u"Press";
  TClickCounter counter;
  button.OnClick =
      VxPluginCore::TMethod::Bind<Vcl::TNotifyEvent, &TClickCounter::OnClick>(&counter);
  first->AddControl(&button);

  TRibbonView view(nullptr);
  view.Layout(ribbon, 1000);
  ASSERT_EQ(view.Tabs().size(), 3u);
  EXPECT_EQ(view.Tabs()[0].Tab->Name(), u"Early");
  EXPECT_EQ(view.Tabs()[1].Tab->Name(), u"Middle");
  EXPECT_EQ(view.Tabs()[2].Tab->Name(), u"Late");
  EXPECT_LT(view.Tabs()[0].Box.X, view.Tabs()[1].Box.X);
  EXPECT_LT(view.Tabs()[1].Box.X, view.Tabs()[2].Box.X);
  // The tab hosting a control is shown first.
  EXPECT_TRUE(view.Tabs()[1].Selected);
  ASSERT_EQ(view.Groups().size(), 2u);
  EXPECT_EQ(view.Groups()[0].Group->Name(), u"First");
  EXPECT_EQ(view.Groups()[0].Box.W, 169 + 12);
  EXPECT_EQ(view.Groups()[1].Box.W, 90 + 12);
  EXPECT_GT(view.Groups()[1].Box.X, view.Groups()[0].Box.X + view.Groups()[0].Box.W - 1);
  ASSERT_EQ(view.Controls().size(), 1u);
  const TRect box = view.Controls()[0].Box;
  EXPECT_EQ(box.W, 169);
  EXPECT_EQ(box.H, 25);
  EXPECT_TRUE(view.Groups()[0].Box.Contains(box.X, box.Y));

  // A click on the control reaches its handler through the host, only while it is enabled.
  Vcl::TControl* hit = view.Click(box.X + 5, box.Y + 5);
  ASSERT_EQ(hit, &button);
  EXPECT_TRUE(host.Click(*hit));
  EXPECT_EQ(counter.clicks, 1);
  button.Enabled = false;
  EXPECT_FALSE(host.Click(*view.Click(box.X + 5, box.Y + 5)));
  EXPECT_EQ(counter.clicks, 1);
  EXPECT_EQ(view.Click(box.X + box.W + 2, box.Y + 5), nullptr);

  // A click on another tab shows its groups, none here.
  const TRect late = view.Tabs()[2].Box;
  EXPECT_EQ(view.Click(late.X + 2, late.Y + 2), nullptr);
  view.Layout(ribbon, 1000);
  EXPECT_TRUE(view.Tabs()[2].Selected);
  EXPECT_TRUE(view.Groups().empty());
  EXPECT_TRUE(view.Controls().empty());
  first->RemoveControl(&button);
}

}  // namespace
}  // namespace quarnel::simulator

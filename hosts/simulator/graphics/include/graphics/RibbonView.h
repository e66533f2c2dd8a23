// The ribbon bar as the window shows it: a row of tabs in placement order, and under it the
// groups of the selected tab side by side in placement order, each as wide as the width it was
// given, with its caption along the bottom and its hosted controls inside, each at least as wide
// as its caption needs at the caption size. The simulator's own controls follow the plugins'
// groups in its own tab. Window coordinates: origin at the top-left corner, y down. The bar is
// as wide as the window. Every size (the bar's height, the rows, the captions, the hosted
// controls' width and height) is multiplied by the UI scale, and so are the boxes clicks are
// tested against. A tab or group that does not fit in the window's width is left out, counted.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "graphics/Geometry.h"
#include "hostmodel/Host.h"

namespace quarnel::simulator {

class TFontEngine;

class TRibbonView {
 public:
  // The sizes at scale 1, in pixels.
  static constexpr int Height = 100;
  static constexpr int TabRow = 24;
  static constexpr int CaptionRow = 18;
  static constexpr int CaptionSize = 12;
  static constexpr int TabSize = 13;
  static constexpr const char* Font = "DejaVu Sans";

  struct TTabBox {
    const quarnel::hostmodel::TRibbonTab* Tab;
    TRect Box;
    bool Selected;
  };
  // One of the simulator's own buttons, and the group it is in.
  struct TOwnButton {
    int Id = 0;
    std::u16string Caption;
    bool Enabled = true;
    bool Checked = false;  // drawn as pressed in: the current choice
  };
  struct TOwnGroup {
    std::u16string Caption;
    std::vector<TOwnButton> Buttons;  // in two rows, filled row by row
  };
  static constexpr int OwnButtonHeight = 21;

  struct TGroupBox {
    const quarnel::hostmodel::TRibbonGroup* Group;  // null for one of the simulator's own
    TRect Box;
    const TOwnGroup* Own = nullptr;
    const std::u16string& Caption() const { return Group ? Group->Caption() : Own->Caption; }
  };
  struct TControlBox {
    Vcl::TControl* Control;  // null for one of the simulator's own buttons
    TRect Box;
    const TOwnButton* Own = nullptr;
    bool Enabled() const { return Control ? Control->Enabled : Own->Enabled; }
    const std::u16string& Caption() const { return Control ? Control->Caption : Own->Caption; }
  };

  // `fonts` measures the captions; without one a caption is 8 pixels a character.
  explicit TRibbonView(TFontEngine* fonts) : fonts_(fonts) {}
  // The UI scale (Layout.h), from the next layout on.
  void SetScale(double scale) { scale_ = scale; }
  double Scale() const { return scale_; }
  // A size at scale 1 at the UI scale, rounded.
  int Px(double base) const;
  int BarHeight() const { return Px(Height); }
  int TabRowHeight() const { return Px(TabRow); }
  int CaptionPixels() const { return Px(CaptionSize); }
  int TabPixels() const { return Px(TabSize); }
  // The status line's room: the tab row right of the last tab shown.
  const TRect& StatusBox() const { return statusBox_; }
  // Tabs and groups of the shown tab left out at the last layout for want of room.
  int TabsLeftOut() const { return tabsLeftOut_; }
  int GroupsLeftOut() const { return groupsLeftOut_; }
  // The simulator's own groups, shown in the tab named `tab`.
  void SetOwnGroups(std::u16string tab, std::vector<TOwnGroup> groups);
  void Layout(const quarnel::hostmodel::TRibbon& ribbon, int windowWidth);

  const std::vector<TTabBox>& Tabs() const { return tabs_; }
  const std::vector<TGroupBox>& Groups() const { return groups_; }
  const std::vector<TControlBox>& Controls() const { return controls_; }
  const TControlBox* FindControl(const Vcl::TControl* control) const;

  // A mouse click at (x, y): selects a tab, or returns the hosted control under the pointer.
  Vcl::TControl* Click(int x, int y);
  // The control (hosted or the simulator's own) under the point, if any.
  const TControlBox* ControlAt(int x, int y) const;

  // The pointer, for the hover and pressed states: where it is, and whether the left button went
  // down on a control and is still held.
  void PointerMoved(int x, int y);
  void ButtonDown(int x, int y);
  void ButtonUp();
  void PointerLeft();
  bool Hovered(const TControlBox& box) const;
  bool Pressed(const TControlBox& box) const;
  int CaptionWidth(std::u16string_view caption, int size) const;
  int TextWidth(std::string_view utf8, int size) const;

 private:
  void LayoutTabs(const quarnel::hostmodel::TRibbon& ribbon, int windowWidth);
  // Lays out a group at `x` unless it does not fit in the width; false then.
  bool LayoutHostedGroup(const quarnel::hostmodel::TRibbonGroup& group, int& x, int windowWidth);
  void LayoutOwnGroups(int x, int windowWidth);
  // What a control is known by across layouts.
  const void* KeyOf(const TControlBox& box) const;

  TFontEngine* fonts_;
  double scale_ = 1;
  TRect statusBox_;
  int tabsLeftOut_ = 0, groupsLeftOut_ = 0;
  std::u16string ownTab_;
  std::vector<TOwnGroup> own_;
  int pointerX_ = -1, pointerY_ = -1;
  const void* pressed_ = nullptr;
  int pressedOwn_ = -1;
  std::u16string selected_;
  bool chosen_ = false;
  std::vector<TTabBox> tabs_;
  std::vector<TGroupBox> groups_;
  std::vector<TControlBox> controls_;
  mutable std::u32string measured_;  // the code points of the caption being measured
  std::vector<int> columns_;         // the widths of an own group's columns being laid out
};

}  // namespace quarnel::simulator

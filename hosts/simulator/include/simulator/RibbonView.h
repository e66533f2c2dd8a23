// The ribbon bar as the window shows it: a row of tabs in placement order, and under it the
// groups of the selected tab side by side in placement order, each as wide as the width it was
// given, with its caption along the bottom and its hosted controls inside, each at least as wide
// as its caption needs at the caption size. The simulator's own controls follow the plugins'
// groups in its own tab. Window coordinates: origin at the top-left corner, y down. The bar is
// as wide as the window.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "hostmodel/Host.h"

namespace quarnel::simulator {

class TFontEngine;

struct TRect {
  int X = 0, Y = 0, W = 0, H = 0;
  bool Contains(int x, int y) const { return x >= X && x < X + W && y >= Y && y < Y + H; }
};

class TRibbonView {
 public:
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
    std::vector<TOwnButton> Buttons;  // two to a column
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

 private:
  void LayoutOwnGroups(int x, int top, int height, int windowWidth);
  // What a control is known by across layouts.
  const void* KeyOf(const TControlBox& box) const;

  TFontEngine* fonts_;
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

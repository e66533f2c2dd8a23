// The ribbon bar as the window shows it: a row of tabs in placement order, and under it the
// groups of the selected tab side by side in placement order, each as wide as the width it was
// given, with its caption along the bottom and its hosted controls inside. Window coordinates:
// origin at the top-left corner, y down.
#pragma once

#include <string>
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
  struct TGroupBox {
    const quarnel::hostmodel::TRibbonGroup* Group;
    TRect Box;
  };
  struct TControlBox {
    Vcl::TControl* Control;
    TRect Box;
  };

  // `fonts` measures the tab captions; without one a caption is 8 pixels a character.
  explicit TRibbonView(TFontEngine* fonts) : fonts_(fonts) {}
  void Layout(const quarnel::hostmodel::TRibbon& ribbon, int windowWidth);

  const std::vector<TTabBox>& Tabs() const { return tabs_; }
  const std::vector<TGroupBox>& Groups() const { return groups_; }
  const std::vector<TControlBox>& Controls() const { return controls_; }
  const TControlBox* FindControl(const Vcl::TControl* control) const;

  // A mouse click at (x, y): selects a tab, or returns the hosted control under the pointer.
  Vcl::TControl* Click(int x, int y);

 private:
  TFontEngine* fonts_;
  std::u16string selected_;
  bool chosen_ = false;
  std::vector<TTabBox> tabs_;
  std::vector<TGroupBox> groups_;
  std::vector<TControlBox> controls_;
};

}  // namespace quarnel::simulator

/*
 * Lays out the ribbon as boxes and answers pointer questions from them. SetOwnGroups stores the
 * simulator's own groups, Layout rebuilds the boxes for the tabs and the shown tab's groups, and
 * the click, hover and press methods then search those boxes. Box pointers lead into the ribbon
 * and the stored groups, so Layout has to run again after either changes. A click on a tab only
 * records the choice; the next Layout shows it.
 */
#include "simulator/RibbonView.h"

#include <algorithm>
#include <cmath>

#include "hostmodel/Text.h"
#include "simulator/FontEngine.h"

namespace quarnel::simulator {

void TRibbonView::SetOwnGroups(std::u16string tab, std::vector<TOwnGroup> groups) {
  ownTab_ = std::move(tab);
  own_ = std::move(groups);
  // The old boxes point into the old groups: lay out again before using them.
  controls_.clear();
  groups_.clear();
}

// Without a font engine each UTF-16 unit counts as 8 pixels, so a caption of 5 units is 40 wide.
// Measured widths are rounded up so that the text is not cut.
int TRibbonView::CaptionWidth(std::u16string_view caption, int size) const {
  if (!fonts_)
    return static_cast<int>(caption.size()) * 8;
  quarnel::hostmodel::CodePointsInto(caption, measured_);
  return static_cast<int>(std::ceil(fonts_->Measure(Font, size, measured_)));
}

void TRibbonView::Layout(const quarnel::hostmodel::TRibbon& ribbon, int windowWidth) {
  tabs_.clear();
  groups_.clear();
  controls_.clear();
  // Until the person picks a tab, the first one hosting a control is shown.
  if (!chosen_) {
    // Chosen afresh at each layout, so the shown tab can still change when a control is added to
    // an earlier one.
    selected_.clear();
    for (const auto& tab : ribbon.Tabs()) {
      for (const auto& group : tab->Groups())
        if (!group->Controls().empty() && selected_.empty())
          selected_ = tab->Name();
    }
    if (selected_.empty() && !ribbon.Tabs().empty())
      selected_ = ribbon.Tabs().front()->Name();
  }
  int x = 4;
  const quarnel::hostmodel::TRibbonTab* shown = nullptr;
  for (const auto& tab : ribbon.Tabs()) {
    const std::u16string& caption = tab->Caption().empty() ? tab->Name() : tab->Caption();
    const int text = CaptionWidth(caption, TabSize);
    const bool selected = tab->Name() == selected_;
    tabs_.push_back({tab.get(), {x, 2, text + 20, TabRow - 2}, selected});
    if (selected)
      shown = tab.get();
    x += text + 24;
  }
  // A tab that was picked but has since gone leaves only the tab row.
  if (!shown)
    return;
  x = 4;
  const int top = TabRow + 2;
  const int height = Height - TabRow - 4;
  for (const auto& group : shown->Groups()) {
    // A caption 60 wide in a group of width 0 makes the group max(52, 60 + 16 + 12) = 88 wide, and
    // its control 76.
    int width = std::max(group->Width(), 40) + 12;
    // A control is as wide as its caption needs, and its group as wide as its controls.
    for (Vcl::TControl* control : group->Controls())
      width = std::max(width, CaptionWidth(control->Caption, CaptionSize) + 16 + 12);
    groups_.push_back({group.get(), {x, top, width, height}});
    int y = top + 6;
    for (Vcl::TControl* control : group->Controls()) {
      const int fit = CaptionWidth(control->Caption, CaptionSize) + 16;
      const int w = std::max(1, std::min(std::max(control->Width, fit), width - 12));
      const int h = std::max(1, std::min(control->Height, height - CaptionRow - 8));
      controls_.push_back({control, {x + 6, y, w, h}});
      y += h + 4;
    }
    x += width + 4;
    // A group that crosses the right edge is kept; those starting beyond it get no box and cannot
    // be clicked.
    if (x > windowWidth)
      return;
  }
  if (shown->Name() == ownTab_)
    LayoutOwnGroups(x, top, height, windowWidth);
}

// The simulator's own groups, from `x` on.
void TRibbonView::LayoutOwnGroups(int x, int top, int height, int windowWidth) {
  for (const TOwnGroup& group : own_) {
    // Two buttons to a column, each column as wide as its widest caption.
    const std::size_t n = group.Buttons.size();
    int inner = 0;
    columns_.clear();
    for (std::size_t i = 0; i < n; i += 2) {
      int w = CaptionWidth(group.Buttons[i].Caption, CaptionSize);
      if (i + 1 < n)
        w = std::max(w, CaptionWidth(group.Buttons[i + 1].Caption, CaptionSize));
      columns_.push_back(w + 16);
      inner += w + 16 + (i ? 4 : 0);
    }
    const int width = std::max(inner, CaptionWidth(group.Caption, CaptionSize) + 8) + 12;
    // Own groups have no ribbon group or control behind them, so those pointers are null and the
    // own pointer is set instead.
    groups_.push_back({nullptr, {x, top, width, height}, &group});
    int cx = x + 6;
    for (std::size_t i = 0; i < n; ++i) {
      const int column = columns_[i / 2];
      const int y = top + 3 + static_cast<int>(i % 2) * (OwnButtonHeight + 3);
      controls_.push_back({nullptr, {cx, y, column, OwnButtonHeight}, &group.Buttons[i]});
      if (i % 2 == 1)
        cx += column + 4;
    }
    x += width + 4;
    if (x > windowWidth)
      return;
  }
}

const TRibbonView::TControlBox* TRibbonView::FindControl(const Vcl::TControl* control) const {
  for (const TControlBox& c : controls_)
    if (c.Control == control)
      return &c;
  return nullptr;
}

// Null covers a tab, empty space and an own button alike; ControlAt tells an own button apart.
Vcl::TControl* TRibbonView::Click(int x, int y) {
  for (const TTabBox& t : tabs_)
    if (t.Box.Contains(x, y)) {
      selected_ = t.Tab->Name();
      chosen_ = true;
      return nullptr;
    }
  for (const TControlBox& c : controls_)
    if (c.Box.Contains(x, y))
      return c.Control;
  return nullptr;
}

const TRibbonView::TControlBox* TRibbonView::ControlAt(int x, int y) const {
  for (const TControlBox& c : controls_)
    if (c.Box.Contains(x, y))
      return &c;
  return nullptr;
}

const void* TRibbonView::KeyOf(const TControlBox& box) const {
  return box.Control ? static_cast<const void*>(box.Control) : nullptr;
}

void TRibbonView::PointerMoved(int x, int y) {
  pointerX_ = x;
  pointerY_ = y;
}

// No box reaches -1, as the layout starts at x 4, so nothing is hovered.
void TRibbonView::PointerLeft() {
  pointerX_ = pointerY_ = -1;
}

// The hover follows only the pointer's moves: a scripted click leaves it where the pointer is.
void TRibbonView::ButtonDown(int x, int y) {
  pressed_ = nullptr;
  pressedOwn_ = -1;
  if (const TControlBox* c = ControlAt(x, y)) {
    pressed_ = KeyOf(*c);
    pressedOwn_ = c->Own ? c->Own->Id : -1;
  }
}

void TRibbonView::ButtonUp() {
  pressed_ = nullptr;
  pressedOwn_ = -1;
}

bool TRibbonView::Hovered(const TControlBox& box) const {
  return box.Box.Contains(pointerX_, pointerY_);
}

// Own buttons are matched by Id, not address, so a press survives SetOwnGroups replacing the
// button objects. Dragging off the box ends the pressed look, and dragging back restores it while
// the button is down.
bool TRibbonView::Pressed(const TControlBox& box) const {
  const bool same = box.Own ? box.Own->Id == pressedOwn_ : (pressed_ && pressed_ == KeyOf(box));
  return same && Hovered(box);
}

}  // namespace quarnel::simulator

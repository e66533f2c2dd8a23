/*
 * Lays out the ribbon's tabs, groups and controls for a window width, and answers which of them
 * lies under a point. Layout rebuilds the boxes that painting and hit tests read; they point into
 * the hosted ribbon and the own groups, so they must not outlive either. A click on a tab changes
 * only the selection, and the groups follow at the next Layout. Pointer position and pressed
 * button are kept apart from the boxes.
 */
#include "graphics/RibbonView.h"

#include <algorithm>
#include <cmath>

#include "cli/Text.h"
#include "graphics/FontEngine.h"

namespace quarnel::simulator {

// Layout compares the tab given here with a tab's Name, not its Caption.
void TRibbonView::SetOwnGroups(std::u16string tab, std::vector<TOwnGroup> groups) {
  ownTab_ = std::move(tab);
  own_ = std::move(groups);
  // The old boxes point into the old groups: lay out again before using them.
  controls_.clear();
  groups_.clear();
}

// Without fonts each UTF-16 unit counts as 8 pixels. With them the width is rounded up, so that a
// box made from it is not too narrow. The buffer measured_ is shared with TextWidth and
// overwritten by each measured call.
int TRibbonView::CaptionWidth(std::u16string_view caption, int size) const {
  if (!fonts_)
    return static_cast<int>(caption.size()) * 8;
  quarnel::cli::CodePointsInto(caption, measured_);
  return static_cast<int>(std::ceil(fonts_->Measure(Font, size, measured_)));
}

// Without fonts this counts bytes, so a two-byte character such as "×" takes 16 pixels.
int TRibbonView::TextWidth(std::string_view utf8, int size) const {
  if (!fonts_)
    return static_cast<int>(utf8.size()) * 8;
  Utf32FromUtf8Into(utf8, measured_);
  return static_cast<int>(std::ceil(fonts_->Measure(Font, size, measured_)));
}

int TRibbonView::Px(double base) const {
  return static_cast<int>(std::lround(base * scale_));
}

// Tabs come first because laying them out settles which one is selected. If the selected tab has
// no room, no groups are laid out at all. Hosted groups move x along, and the own groups go on
// from there.
void TRibbonView::Layout(const quarnel::hostmodel::TRibbon& ribbon, int windowWidth) {
  tabs_.clear();
  groups_.clear();
  controls_.clear();
  groupsLeftOut_ = 0;
  LayoutTabs(ribbon, windowWidth);
  const quarnel::hostmodel::TRibbonTab* shown = nullptr;
  for (const TTabBox& t : tabs_)
    if (t.Selected)
      shown = t.Tab;
  if (!shown)
    return;
  int x = Px(4);
  for (const auto& group : shown->Groups())
    if (!LayoutHostedGroup(*group, x, windowWidth))
      ++groupsLeftOut_;
  if (shown->Name() == ownTab_)
    LayoutOwnGroups(x, windowWidth);
}

void TRibbonView::LayoutTabs(const quarnel::hostmodel::TRibbon& ribbon, int windowWidth) {
  tabsLeftOut_ = 0;
  // Until the person picks a tab, the first one hosting a control is shown.
  if (!chosen_) {
    // The emptiness test in the loop keeps the first match. If no tab hosts a control, the first
    // tab is taken. Once the person has picked a tab, this is skipped and the picked name stays.
    selected_.clear();
    for (const auto& tab : ribbon.Tabs()) {
      for (const auto& group : tab->Groups())
        if (!group->Controls().empty() && selected_.empty())
          selected_ = tab->Name();
    }
    if (selected_.empty() && !ribbon.Tabs().empty())
      selected_ = ribbon.Tabs().front()->Name();
  }
  int x = Px(4);
  for (const auto& tab : ribbon.Tabs()) {
    const std::u16string& caption = tab->Caption().empty() ? tab->Name() : tab->Caption();
    const int w = CaptionWidth(caption, TabPixels()) + Px(20);
    // A tab without room doesn't move x, so a narrower one after it may still fit.
    if (x + w > windowWidth - Px(4)) {
      ++tabsLeftOut_;
      continue;
    }
    tabs_.push_back({tab.get(), {x, Px(2), w, TabRowHeight() - Px(2)}, tab->Name() == selected_});
    x += w + Px(4);
  }
  // The status gets what the tabs leave, and never a negative width. At scale 1, with x at 300 in
  // a window of 800, it starts at 308 and is 484 wide, ending 8 short of the edge.
  statusBox_ = {x + Px(8), 0, std::max(0, windowWidth - Px(8) - (x + Px(8))), TabRowHeight()};
}

// Returns false when the group doesn't fit, before it has added a box or moved x, so the caller
// can go on with the next group.
bool TRibbonView::LayoutHostedGroup(const quarnel::hostmodel::TRibbonGroup& group, int& x,
                                    int windowWidth) {
  const int top = TabRowHeight() + Px(2);
  const int height = BarHeight() - TabRowHeight() - Px(4);
  const int pad = Px(6);
  int width = Px(std::max(group.Width(), 40)) + 2 * pad;
  // A control is as wide as its caption needs, and its group as wide as its controls.
  for (Vcl::TControl* control : group.Controls())
    width = std::max(width, CaptionWidth(control->Caption, CaptionPixels()) + Px(16) + 2 * pad);
  if (x + width > windowWidth)
    return false;
  groups_.push_back({&group, {x, top, width, height}});
  int y = top + pad;
  for (Vcl::TControl* control : group.Controls()) {
    const int fit = CaptionWidth(control->Caption, CaptionPixels()) + Px(16);
    // The group was widened for its captions above, so this cap cuts only a control's own width.
    // At scale 1, a control 200 wide with a short caption in a group of width 100 gets 100.
    const int w = std::max(1, std::min(std::max(Px(control->Width), fit), width - 2 * pad));
    const int h = std::max(1, std::min(Px(control->Height), height - Px(CaptionRow + 8)));
    controls_.push_back({control, {x + pad, y, w, h}});
    y += h + Px(4);
  }
  x += width + Px(4);
  return true;
}

// The simulator's own groups, from `x` on.
void TRibbonView::LayoutOwnGroups(int x, int windowWidth) {
  const int top = TabRowHeight() + Px(2);
  const int height = BarHeight() - TabRowHeight() - Px(4);
  const int button = Px(OwnButtonHeight);
  for (const TOwnGroup& group : own_) {
    // Two rows, filled row by row (so that they read in their order: Overview, Chase, then
    // Ego), each column as wide as its widest caption.
    const std::size_t n = group.Buttons.size();
    // Rounds up, so five buttons make three columns: three in the first row and two in the second.
    // Below, i % columns is the column and i / columns the row. An empty group has no columns, but
    // its button loops don't run, so nothing is divided by zero.
    const std::size_t columns = (n + 1) / 2;
    columns_.assign(columns, 0);
    for (std::size_t i = 0; i < n; ++i)
      columns_[i % columns] = std::max(
          columns_[i % columns], CaptionWidth(group.Buttons[i].Caption, CaptionPixels()) + Px(16));
    int inner = 0;
    for (std::size_t c = 0; c < columns; ++c)
      inner += columns_[c] + (c ? Px(4) : 0);
    const int width =
        std::max(inner, CaptionWidth(group.Caption, CaptionPixels()) + Px(8)) + Px(12);
    if (x + width > windowWidth) {
      ++groupsLeftOut_;
      continue;
    }
    // The null hosted group marks the box as one of the simulator's own.
    groups_.push_back({nullptr, {x, top, width, height}, &group});
    for (std::size_t i = 0; i < n; ++i) {
      int cx = x + Px(6);
      for (std::size_t c = 0; c < i % columns; ++c)
        cx += columns_[c] + Px(4);
      const int y = top + Px(3) + static_cast<int>(i / columns) * (button + Px(3));
      controls_.push_back({nullptr, {cx, y, columns_[i % columns], button}, &group.Buttons[i]});
    }
    x += width + Px(4);
  }
}

// Expects a real control: own buttons are stored with a null Control, so null would match the
// first of them.
const TRibbonView::TControlBox* TRibbonView::FindControl(const Vcl::TControl* control) const {
  for (const TControlBox& c : controls_)
    if (c.Control == control)
      return &c;
  return nullptr;
}

// Tabs are tested before controls. Null comes back for a tab, for empty space and for an own
// button alike; ControlAt gives the box, whose Own tells an own button apart.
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

// Null for an own button, which is known by its Id instead.
const void* TRibbonView::KeyOf(const TControlBox& box) const {
  return box.Control ? static_cast<const void*>(box.Control) : nullptr;
}

void TRibbonView::PointerMoved(int x, int y) {
  pointerX_ = x;
  pointerY_ = y;
}

void TRibbonView::PointerLeft() {
  pointerX_ = pointerY_ = -1;
}

// The hover follows only the pointer's moves: a scripted click leaves it where the pointer is.
void TRibbonView::ButtonDown(int x, int y) {
  // Remembers the control's address or the own button's Id rather than the box, since Layout
  // replaces the boxes while a button may be held. An Id of -1 stands for none.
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

// Dragging off a held button drops its pressed look, and dragging back restores it until ButtonUp.
bool TRibbonView::Pressed(const TControlBox& box) const {
  const bool same = box.Own ? box.Own->Id == pressedOwn_ : (pressed_ && pressed_ == KeyOf(box));
  return same && Hovered(box);
}

}  // namespace quarnel::simulator

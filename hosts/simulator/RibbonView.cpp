#include "simulator/RibbonView.h"

#include "hostmodel/Text.h"
#include "simulator/FontEngine.h"

namespace quarnel::simulator {

void TRibbonView::Layout(const quarnel::hostmodel::TRibbon& ribbon, int windowWidth) {
  tabs_.clear();
  groups_.clear();
  controls_.clear();
  // Until the person picks a tab, the first one hosting a control is shown.
  if (!chosen_) {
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
    const std::u16string caption = tab->Caption().empty() ? tab->Name() : tab->Caption();
    const int text = fonts_ ? static_cast<int>(fonts_->Measure(
                                  Font, TabSize, quarnel::hostmodel::CodePoints(caption)))
                            : static_cast<int>(caption.size()) * 8;
    const bool selected = tab->Name() == selected_;
    tabs_.push_back({tab.get(), {x, 2, text + 20, TabRow - 2}, selected});
    if (selected)
      shown = tab.get();
    x += text + 24;
  }
  if (!shown)
    return;
  x = 4;
  const int top = TabRow + 2;
  const int height = Height - TabRow - 4;
  for (const auto& group : shown->Groups()) {
    const int width = std::max(group->Width(), 40) + 12;
    groups_.push_back({group.get(), {x, top, width, height}});
    int y = top + 6;
    for (Vcl::TControl* control : group->Controls()) {
      const int w = std::max(1, std::min(control->Width, width - 12));
      const int h = std::max(1, std::min(control->Height, height - CaptionRow - 8));
      controls_.push_back({control, {x + 6, y, w, h}});
      y += h + 4;
    }
    x += width + 4;
    if (x > windowWidth)
      break;
  }
}

const TRibbonView::TControlBox* TRibbonView::FindControl(const Vcl::TControl* control) const {
  for (const TControlBox& c : controls_)
    if (c.Control == control)
      return &c;
  return nullptr;
}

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

}  // namespace quarnel::simulator

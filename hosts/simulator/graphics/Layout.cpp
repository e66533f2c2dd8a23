/*
 * Divides a window between the ribbon bar and the view, and finds places for panels that must not
 * overlap. A split can start from the view's size or from the window's; the second searches for a
 * ribbon height that agrees with the scale of the view it leaves. The panel layout is filled in
 * order: begin with an area, reserve the boxes to avoid, then find a place for each panel and add
 * it, since a search sees only what was recorded before it.
 */
#include "graphics/Layout.h"

#include <cmath>
#include <limits>

#include "graphics/RibbonView.h"
#include "simulator/ViewScale.h"

namespace quarnel::simulator {
namespace {

double UiScale(int viewWidth, int viewHeight, std::optional<double> fixed) {
  return std::max(1.0, TViewScale::For(viewWidth, viewHeight, fixed).Scale);
}

// Rounding to whole pixels is why SplitWindow cannot simply invert the scale and has to try
// neighbouring heights.
int RibbonHeightAt(double scale) {
  return static_cast<int>(std::lround(TRibbonView::Height * scale));
}

}  // namespace

TWindowSplit SplitForView(int viewWidth, int viewHeight, std::optional<double> fixed) {
  TWindowSplit s;
  s.ViewWidth = std::max(viewWidth, 1);
  s.ViewHeight = std::max(viewHeight, 1);
  s.Scale = UiScale(s.ViewWidth, s.ViewHeight, fixed);
  s.RibbonHeight = RibbonHeightAt(s.Scale);
  return s;
}

TWindowSplit SplitWindow(int windowWidth, int windowHeight, std::optional<double> fixed) {
  // Two pixels are the least height that leaves one for the ribbon bar and one for the view.
  const int width = std::max(windowWidth, 1), height = std::max(windowHeight, 2);
  // The ribbon bar is TRibbonView::Height x the scale, and the scale the view's: for a window
  // H high whose height decides, the scale is H / (960 + 100). The ribbon bar taken is the one
  // whose view gives it back, so that a view's window and a window's view agree.
  const double estimate =
      std::max(1.0, fixed ? *fixed
                          : std::min(static_cast<double>(height) /
                                         (TViewScale::ReferenceHeight + TRibbonView::Height),
                                     static_cast<double>(width) / TViewScale::MinimumWidth));
  const int guess = RibbonHeightAt(estimate);
  // A height is accepted only if the view it leaves asks for that same height. A wide window 1590
  // high gives an estimate of 1.5, a guess of 150 and a view of 1440.
  for (int ribbon : {guess, guess - 1, guess + 1}) {
    const TWindowSplit s = SplitForView(width, height - ribbon, fixed);
    if (s.RibbonHeight == ribbon && s.ViewHeight == height - ribbon)
      return s;
  }
  // No candidate agreed, or the window is too low for one. The ribbon bar then gives way so that
  // one row of view remains: height 50 with a guess of 100 ends as 49 and 1.
  TWindowSplit s = SplitForView(width, height - guess, fixed);
  s.RibbonHeight = std::min(guess, height - 1);
  s.ViewHeight = height - s.RibbonHeight;
  return s;
}

const char* PanelName(TPanelKind kind) {
  switch (kind) {
    case TPanelKind::Tabs:
      return "tabs";
    case TPanelKind::StatusLine:
      return "status line";
    case TPanelKind::Groups:
      return "ribbon groups";
    case TPanelKind::ReplayBar:
      return "replay bar";
    case TPanelKind::StatusPanel:
      return "status panel";
    case TPanelKind::Notice:
      return "notice";
    case TPanelKind::EdgeIndicator:
      return "driven car's pointer";
    case TPanelKind::Help:
      return "F1 key help";
  }
  return "?";
}

void TPanelLayout::Begin(const TRect& area, int gap) {
  area_ = area;
  gap_ = gap;
  reserved_.clear();
  panels_.clear();
}

void TPanelLayout::Reserve(const TRect& box) {
  if (!box.Empty())
    reserved_.push_back(box);
}

void TPanelLayout::Add(TPanelKind kind, TFit fit, const TRect& box) {
  panels_.push_back({kind, fit, fit == TFit::Hidden ? TRect{} : box});
}

std::optional<TRect> TPanelLayout::BoxOf(TPanelKind kind) const {
  for (const TPlacedPanel& p : panels_)
    if (p.Kind == kind && p.Fit != TFit::Hidden)
      return p.Box;
  return std::nullopt;
}

bool TPanelLayout::Free(const TRect& box) const {
  if (!area_.Contains(box))
    return false;
  for (const TRect& r : reserved_)
    if (box.Intersects(r.Grown(gap_)))
      return false;
  for (const TPlacedPanel& p : panels_)
    if (box.Intersects(p.Box.Grown(gap_)))
      return false;
  return true;
}

// Returns the free candidate nearest to the wanted corner, or nothing if the size does not fit or
// no candidate is free. It records nothing: the caller must Add the result before the next search.
std::optional<TRect> TPanelLayout::Find(TSize size, TPoint want) const {
  if (size.W <= 0 || size.H <= 0 || size.W > area_.W || size.H > area_.H)
    return std::nullopt;
  // The corners worth trying: the wanted one, against the area's edges, and beside each box
  // already there, on each of its sides.
  xs_.clear();
  ys_.clear();
  xs_.insert(xs_.end(), {want.X, area_.X, area_.Right() - size.W});
  ys_.insert(ys_.end(), {want.Y, area_.Y, area_.Bottom() - size.H});
  auto beside = [&](const TRect& r) {
    // With a gap of 8, a box from x 100 to 300 and a panel 50 wide, the tries are x = 308 and x =
    // 42.
    xs_.insert(xs_.end(), {r.Right() + gap_, r.X - gap_ - size.W});
    ys_.insert(ys_.end(), {r.Bottom() + gap_, r.Y - gap_ - size.H});
  };
  for (const TRect& r : reserved_)
    beside(r);
  for (const TPlacedPanel& p : panels_)
    if (p.Fit != TFit::Hidden)
      beside(p.Box);
  std::optional<TRect> best;
  double bestDistance = std::numeric_limits<double>::infinity();
  // Every x is paired with every y, so a corner may take its x from one box and its y from
  // another.
  for (int y : ys_)
    for (int x : xs_) {
      const TRect box{x, y, size.W, size.H};
      const double dx = x - want.X, dy = y - want.Y;
      const double distance = dx * dx + dy * dy;
      // The cheap distance test comes first and spares the scan in Free; on a tie the earlier
      // candidate stays.
      if (distance < bestDistance && Free(box)) {
        best = box;
        bestDistance = distance;
      }
    }
  return best;
}

}  // namespace quarnel::simulator

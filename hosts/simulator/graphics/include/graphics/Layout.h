// One rule places everything the simulator draws in its window besides the 3-D scene and the
// plugins' own text, so that nothing it draws overlaps anything else it draws or the plugins'
// text, at every window size it accepts (MinWindowWidth x MinWindowHeight and up):
//
//   - The ribbon bar across the top, its height following the UI scale. In its tab row the tabs
//     from the left, then the status line in what is left of the row, at its right; below them
//     the selected tab's groups from the left. A tab or group that does not fit in the width is
//     left out, and the status line says so; the status line drops its least important fields
//     (TStatusField) when they do not fit, and ends with "…" then.
//   - The 3-D view below it, where the panels go (TPanelLayout), in this order, each as near its
//     wanted place as there is room, keeping clear of the plugins' text drawn in the frame and of
//     the panels placed before it: the replay bar (bottom middle), the driven vehicle's status
//     panel (top left), the notice of a change of driven vehicle (top middle), the edge indicator
//     of a driven vehicle out of the picture (at the edge towards it), the F1 key help (middle).
//     A panel that does not fit is folded (a smaller form of it) or, when that does not fit
//     either, hidden, and the status line names it.
#pragma once

#include <optional>
#include <vector>

#include "graphics/Geometry.h"

namespace quarnel::simulator {

// The smallest window: a view of 800x500 pixels under the ribbon bar at scale 1, in which the
// plugin's key help is drawn at half its size (12 pixels) and the panels fit beside each other.
inline constexpr int MinWindowWidth = 800, MinWindowHeight = 600;

// The window split into the ribbon bar and the view, and the scale of the simulator's own UI:
// the view's logical scale (ViewScale.h), never below 1. So a 3840x2160 view has the ribbon bar,
// tabs, status line and panels at 2.25 times their size, as the plugins' text is.
struct TWindowSplit {
  double Scale = 1;
  int RibbonHeight = 0;
  int ViewWidth = 0, ViewHeight = 0;
  int WindowHeight() const { return RibbonHeight + ViewHeight; }
  TRect View() const { return {0, RibbonHeight, ViewWidth, ViewHeight}; }
};
// A view of `viewWidth` x `viewHeight` pixels with the ribbon bar above it; `fixed` is the
// view's fixed scale (--scale), none for the automatic one.
TWindowSplit SplitForView(int viewWidth, int viewHeight, std::optional<double> fixed);
// A window of `windowWidth` x `windowHeight` pixels: the split whose ribbon bar and view make it
// up, the same as SplitForView gives for that view.
TWindowSplit SplitWindow(int windowWidth, int windowHeight, std::optional<double> fixed);

// What the simulator draws of its own, by the rule above.
enum class TPanelKind {
  Tabs,
  StatusLine,
  Groups,
  ReplayBar,
  StatusPanel,
  Notice,
  EdgeIndicator,
  Help
};
// "status panel", "F1 key help", ... as the status line names it.
const char* PanelName(TPanelKind kind);

enum class TFit { Full, Folded, Hidden };

struct TPlacedPanel {
  TPanelKind Kind;
  TFit Fit;
  TRect Box;  // empty when hidden
};

// The panels over the view, placed one after another. It keeps its storage from frame to frame.
class TPanelLayout {
 public:
  // A new frame's layout: the panels go inside `area`, `gap` pixels from each other and from
  // what is reserved.
  void Begin(const TRect& area, int gap);
  // Space no panel may cover: the plugins' text.
  void Reserve(const TRect& box);
  // The free place for a box of `size` nearest to `want` (where its top-left corner would be),
  // or none.
  std::optional<TRect> Find(TSize size, TPoint want) const;
  // Where a panel went, or that it is hidden.
  void Add(TPanelKind kind, TFit fit, const TRect& box = {});
  // The panel's place this frame, when it was placed.
  std::optional<TRect> BoxOf(TPanelKind kind) const;

  const TRect& Area() const { return area_; }
  const std::vector<TRect>& Reserved() const { return reserved_; }
  const std::vector<TPlacedPanel>& Panels() const { return panels_; }

 private:
  bool Free(const TRect& box) const;

  TRect area_;
  int gap_ = 0;
  std::vector<TRect> reserved_;
  std::vector<TPlacedPanel> panels_;
  mutable std::vector<int> xs_, ys_;  // the candidate corners being tried
};

}  // namespace quarnel::simulator

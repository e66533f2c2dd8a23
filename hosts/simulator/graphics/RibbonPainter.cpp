/*
 * Paints a ribbon whose boxes TRibbonView has already laid out, so Layout has to run before it.
 * Painting goes from back to front: the bar, the tabs, the groups, the controls, and last the
 * status text. Hover and press come from the view's own queries, and ButtonLook turns them into
 * colours.
 */
#include "graphics/RibbonPainter.h"

#include <string_view>

namespace quarnel::simulator {

// The order of the tests is the precedence. A disabled button ignores the other states, and a
// checked one shows its checked look only while it is neither pressed nor hovered.
TButtonLook ButtonLook(bool enabled, bool hovered, bool pressed, bool checked) {
  if (!enabled)
    return {Rgba(226, 226, 228), Rgba(185, 185, 188), Rgba(150, 150, 154)};
  if (pressed)
    return {Rgba(178, 204, 240), Rgba(30, 80, 170), Rgba(10, 10, 10)};
  if (hovered)
    return {Rgba(222, 235, 252), Rgba(60, 120, 215), Rgba(10, 10, 10)};
  if (checked)
    return {Rgba(200, 218, 245), Rgba(70, 110, 180), Rgba(10, 10, 10)};
  return {Rgba(252, 252, 252), Rgba(90, 90, 92), Rgba(16, 16, 16)};
}

void PaintRibbon(TCanvas& canvas, const TRibbonView& ribbon, const std::string& status,
                 std::string_view warning) {
  const int w = canvas.Width(), h = ribbon.BarHeight();
  const std::string font = TRibbonView::Font;
  const int caption = ribbon.CaptionPixels();
  canvas.Fill({0, 0, w, h}, Rgba(237, 237, 240));
  canvas.Fill({0, 0, w, ribbon.TabRowHeight()}, Rgba(209, 214, 224));
  canvas.Fill({0, h - 1, w, 1}, Rgba(160, 160, 166));
  for (const auto& t : ribbon.Tabs()) {
    // The selected tab takes the bar's own colour, so it seems to run into the groups below it.
    if (t.Selected)
      canvas.Fill(t.Box, Rgba(237, 237, 240));
    canvas.Frame(t.Box, TabFrame);
    const std::u16string& name = t.Tab->Caption().empty() ? t.Tab->Name() : t.Tab->Caption();
    canvas.Text(font, ribbon.TabPixels(), Rgba(32, 32, 32), t.Box.X + ribbon.Px(10),
                t.Box.Y + ribbon.Px(16), std::u16string_view(name));
  }
  for (const auto& g : ribbon.Groups()) {
    canvas.Frame(g.Box, GroupFrame);
    canvas.Text(font, caption, Rgba(80, 80, 80), g.Box.X + g.Box.W / 2.0,
                g.Box.Y + g.Box.H - ribbon.Px(5), std::u16string_view(g.Caption()), 1);
  }
  for (const auto& c : ribbon.Controls()) {
    const bool pressed = ribbon.Pressed(c);
    // Own is null for a hosted control, so only the simulator's own buttons can look checked.
    const TButtonLook look =
        ButtonLook(c.Enabled(), ribbon.Hovered(c), pressed, c.Own && c.Own->Checked);
    canvas.Fill(c.Box, look.Face);
    canvas.Frame(c.Box, look.Frame);
    // Captions at their size, centred; a pressed button's caption sinks by a pixel.
    const int sink = pressed ? ribbon.Px(1) : 0;
    canvas.Text(font, caption, look.Caption, c.Box.X + c.Box.W / 2.0 + sink,
                c.Box.Y + c.Box.H / 2.0 + caption * 0.375 + sink, std::u16string_view(c.Caption()),
                1);
  }
  // The status line in its room, at the right of the tab row; its warning part in its colour,
  // the text after it, the part and the text before drawn from the right.
  const TRect& room = ribbon.StatusBox();
  if (!room.Empty() && !status.empty()) {
    const std::string_view line(status);
    // An empty warning needs its own test, since searching for an empty string succeeds at
    // position 0. A warning that the line doesn't contain leaves the whole line in one colour.
    const std::size_t at = warning.empty() ? std::string_view::npos : line.find(warning);
    const double baseline = ribbon.TabRowHeight() - ribbon.Px(7);
    if (at == std::string_view::npos) {
      canvas.Text(font, caption, StatusText, room.Right(), baseline, line, 2);
    } else {
      // Each part ends at x, which then moves left by the part's width. With the room ending at
      // 600, nothing after the warning and a warning 80 wide, the warning ends at 600 and the text
      // before it at 520.
      double x = room.Right();
      const std::string_view parts[] = {line.substr(at + warning.size()), warning,
                                        line.substr(0, at)};
      for (std::size_t i = 0; i < 3; ++i) {
        canvas.Text(font, caption, i == 1 ? StatusWarning : StatusText, x, baseline, parts[i], 2);
        x -= canvas.Measure(font, caption, parts[i]);
      }
    }
  }
}

}  // namespace quarnel::simulator

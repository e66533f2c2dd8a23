/*
 * Draws recorded telemetry as three stacked panels, speed, lateral position and pedals, over one
 * time axis, and writes the picture as PNG or SVG. The path's ending picks the format, a plotter
 * paints the cairo surface, and both formats reach the output file through the same write
 * callback. Each panel settles its value range first, since grid, lines and series all map values
 * through it, and then paints from the background up. The file is committed as complete only after
 * cairo has reported neither a drawing nor a writing error.
 */
#include "graphics/Plot.h"

#include <cairo-svg.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "cli/OutputFile.h"
#include "simulator/CarName.h"
#include "simulator/Trace.h"

namespace quarnel::simulator {
namespace {

constexpr double kWidth = 1200, kHeight = 860;
// The margins leave 1200 - 84 - 24 = 1092 units for the time axis.
constexpr double kLeft = 84, kRight = 24, kTop = 62, kBottom = 48, kPanelGap = 34;

struct TColour {
  double R, G, B;
};
constexpr TColour kInk{0.15, 0.15, 0.18}, kGrid{0.86, 0.87, 0.89}, kControl{1.0, 0.95, 0.72},
    kSwitch{0.55, 0.35, 0.75}, kSpeed{0.12, 0.40, 0.80}, kEgo{0.55, 0.55, 0.58},
    kOffset{0.05, 0.55, 0.45}, kAccelerator{0.15, 0.62, 0.20}, kBrake{0.85, 0.18, 0.15},
    kLaneLine{0.62, 0.63, 0.66};

// Only the characters of s are lowered, so `end` must be given in lower case. The length test has
// to come first, because the comparison reads end.size() characters of s.
bool EndsWith(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && std::equal(end.rbegin(), end.rend(), s.rbegin(),
                                              [](char a, char b) { return std::tolower(a) == b; });
}

// Round tick steps: 1, 2 or 5 times a power of ten, about `count` of them over [low, high].
double TickStep(double low, double high, int count) {
  // Needs high > low, which Range and the constructor provide. For 0 to 130 and a count of 5, raw
  // is 26 and power 10; 26 exceeds 20 but not 50, so the step is 50.
  const double raw = (high - low) / count;
  const double power = std::pow(10, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (raw <= m * power)
      return m * power;
  return 10 * power;
}

std::string TickText(double v) {
  // Rounding to six decimals drops the residue of repeated additions, and adding 0.0 turns a
  // negative zero into a plain one.
  return NumberText(std::round(v * 1e6) / 1e6 + 0.0);
}

// Holds the rows and lane lines by reference, so the telemetry must outlive the plotter. The cairo
// context is borrowed and is not destroyed here.
class TPlotter {
 public:
  TPlotter(cairo_t* cr, const TTelemetry& t, const std::string& title)
      : cr_(cr), rows_(t.Rows()), laneLines_(t.LaneLines()), title_(title) {
    t0_ = rows_.empty() ? 0 : rows_.front().Begin;
    // The span is at least a millisecond, and 0 to 1 without rows, so that X never divides by
    // zero.
    t1_ = rows_.empty() ? 1 : std::max(rows_.back().Time, t0_ + 1e-3);
  }

  void Draw() {
    Colour({1, 1, 1});
    cairo_paint(cr_);
    cairo_select_font_face(cr_, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr_, 17);
    Colour(kInk);
    cairo_move_to(cr_, kLeft, 28);
    cairo_show_text(cr_, title_.c_str());
    cairo_select_font_face(cr_, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    Legend();

    // Three panels and the two gaps between them share what the margins leave: (860 - 62 - 48 -
    // 68) / 3, about 227 each.
    const double panelHeight = (kHeight - kTop - kBottom - 2 * kPanelGap) / 3;
    double top = kTop;
    Panel(top, panelHeight, "speed (km/h)",
          {{"driven car", kSpeed, false, [](const TTelemetryRow& r) { return r.Speed; }},
           {"ego", kEgo, true, [](const TTelemetryRow& r) { return r.EgoSpeed; }, true}},
          false);
    top += panelHeight + kPanelGap;
    // Across the road, continuous through a lane change, with the lane lines.
    Panel(top, panelHeight, "lateral position on the road (m, left < 0)",
          {{"position", kOffset, false, [](const TTelemetryRow& r) { return r.Y; }}}, false,
          laneLines_);
    top += panelHeight + kPanelGap;
    // Each computed pedal is a dashed line over the applied one in the same colour, so the two
    // part visibly where the values differ.
    Panel(top, panelHeight, "pedals (0 to 1)",
          {{"accelerator", kAccelerator, false,
            [](const TTelemetryRow& r) { return double{r.AcceleratorApplied}; }},
           {"accelerator computed", kAccelerator, true,
            [](const TTelemetryRow& r) { return double{r.AcceleratorComputed}; }},
           {"brake", kBrake, false, [](const TTelemetryRow& r) { return double{r.BrakeApplied}; }},
           {"brake computed", kBrake, true,
            [](const TTelemetryRow& r) { return double{r.BrakeComputed}; }}},
          true);
    TimeAxis(top + panelHeight);
  }

 private:
  struct TSeries {
    const char* Name;
    TColour Colour;
    bool Dashed;
    std::function<double(const TTelemetryRow&)> Value;
    bool Always = false;  // also where no vehicle is driven
  };

  void Colour(TColour c, double alpha = 1) { cairo_set_source_rgba(cr_, c.R, c.G, c.B, alpha); }
  // Maps t0_ to 84 and t1_ to 1176; for a run from 0 to 10 s, 5 s lands at 630.
  double X(double t) const { return kLeft + (t - t0_) / (t1_ - t0_) * (kWidth - kLeft - kRight); }

  // Aligns by 0 left, 1 centred, 2 right, with y as the baseline. The font size stays set
  // afterwards, which Legend relies on.
  void Text(double x, double y, const std::string& text, double size, int align) {
    cairo_set_font_size(cr_, size);
    cairo_text_extents_t e;
    cairo_text_extents(cr_, text.c_str(), &e);
    cairo_move_to(cr_, x - (align == 1 ? e.x_advance / 2 : align == 2 ? e.x_advance : 0), y);
    cairo_show_text(cr_, text.c_str());
  }

  void Legend() {
    double x = kLeft;
    const double y = 48;
    auto item = [&](const char* name, TColour c, bool dashed, bool box) {
      if (box) {
        Colour(c);
        cairo_rectangle(cr_, x, y - 9, 22, 11);
        cairo_fill(cr_);
      } else {
        Colour(c);
        cairo_set_line_width(cr_, 2);
        if (dashed) {
          const double dash[] = {5, 3};
          cairo_set_dash(cr_, dash, 2, 0);
        }
        cairo_move_to(cr_, x, y - 4);
        cairo_line_to(cr_, x + 22, y - 4);
        cairo_stroke(cr_);
        // Dashes persist in the cairo context, so they are switched off before anything else is
        // stroked.
        cairo_set_dash(cr_, nullptr, 0, 0);
      }
      Colour(kInk);
      Text(x + 28, y, name, 12, 0);
      cairo_text_extents_t e;
      // Measures at the size 12 that Text has just set; the next item starts 22 units after this
      // name.
      cairo_text_extents(cr_, name, &e);
      x += 28 + e.x_advance + 22;
    };
    item("plugin in control", kControl, false, true);
    item("driven car switched", kSwitch, true, false);
    item("driven car", kSpeed, false, false);
    item("ego", kEgo, true, false);
    item("accelerator", kAccelerator, false, false);
    item("brake", kBrake, false, false);
    item("as the host computed it", kInk, true, false);
    item("lane line", kLaneLine, true, false);
  }

  // The value range of the series, with some room; pedals always 0 to 1.
  std::pair<double, double> Range(const std::vector<TSeries>& series, bool unit) const {
    // The extra 0.05 at each end keeps lines at 0 and 1 clear of the panel's frame.
    if (unit)
      return {-0.05, 1.05};
    double low = 1e300, high = -1e300;
    // Rows without a driven vehicle count only for series marked Always, so values that are not
    // drawn cannot stretch the scale.
    for (const TTelemetryRow& r : rows_)
      for (const TSeries& s : series)
        if (r.Car || s.Always) {
          low = std::min(low, s.Value(r));
          high = std::max(high, s.Value(r));
        }
    // Still inverted means that no row counted; a range of -1 to 1 keeps the grid drawable.
    if (low > high) {
      low = -1;
      high = 1;
    }
    // A flat series would give a range of zero and a division by it. A constant 50 becomes 49.5 to
    // 50.5, and 49.42 to 50.58 with the padding.
    if (high - low < 1e-6) {
      low -= 0.5;
      high += 0.5;
    }
    const double pad = (high - low) * 0.08;
    return {low - pad, high + pad};
  }

  // Joins neighbouring controlled rows into one rectangle. If rows 3 to 5 are controlled, j stops
  // at 6 and the span runs from the Begin of row 3 to the Time of row 5.
  void ControlSpans(double top, double height) {
    Colour(kControl);
    for (std::size_t i = 0; i < rows_.size();) {
      if (!rows_[i].Control) {
        ++i;
        continue;
      }
      std::size_t j = i;
      while (j < rows_.size() && rows_[j].Control)
        ++j;
      cairo_rectangle(cr_, X(rows_[i].Begin), top, X(rows_[j - 1].Time) - X(rows_[i].Begin),
                      height);
      cairo_fill(cr_);
      i = j;
    }
  }

  void Grid(double top, double height, double low, double high) {
    // Cairo's y grows downwards, so the low value is put at the panel's bottom edge.
    auto y = [&](double v) { return top + height - (v - low) / (high - low) * height; };
    cairo_set_line_width(cr_, 1);
    const double step = TickStep(low, high, 5);
    // Starts at the first multiple of the step inside the range. The pedals' -0.05 to 1.05 gives a
    // step of 0.5 and ticks at 0, 0.5 and 1.
    for (double v = std::ceil(low / step) * step; v <= high; v += step) {
      Colour(kGrid);
      // A line one unit wide centred on a half coordinate fills one pixel row of the PNG; on a
      // whole one it would blur over two.
      cairo_move_to(cr_, kLeft, std::round(y(v)) + 0.5);
      cairo_line_to(cr_, kWidth - kRight, std::round(y(v)) + 0.5);
      cairo_stroke(cr_);
      Colour(kInk);
      Text(kLeft - 8, y(v) + 4, TickText(v), 11, 2);
    }
    // The count must match the one in TimeAxis, or the grid lines would no longer stand above the
    // time labels.
    const double tStep = TickStep(t0_, t1_, 12);
    // The small tolerance keeps a last tick at t1_ that summing the steps may have pushed just
    // past it.
    for (double t = std::ceil(t0_ / tStep) * tStep; t <= t1_ + 1e-9; t += tStep) {
      Colour(kGrid);
      cairo_move_to(cr_, std::round(X(t)) + 0.5, top);
      cairo_line_to(cr_, std::round(X(t)) + 0.5, top + height);
      cairo_stroke(cr_);
    }
  }

  void Switches(double top, double height) {
    std::uint64_t car = 0;
    for (const TTelemetryRow& r : rows_) {
      if (r.Car && r.Car != car) {
        Colour(kSwitch);
        cairo_set_line_width(cr_, 1.5);
        const double dash[] = {4, 3};
        cairo_set_dash(cr_, dash, 2, 0);
        cairo_move_to(cr_, X(r.Begin), top);
        cairo_line_to(cr_, X(r.Begin), top + height);
        cairo_stroke(cr_);
        cairo_set_dash(cr_, nullptr, 0, 0);
        Text(X(r.Begin) + 4, top + 13, CarName(r.Car) + ", lane " + std::to_string(r.Lane), 11, 0);
      }
      // Also taken from rows without a vehicle, so driving the same car again after a pause gets a
      // new mark.
      car = r.Car;
    }
  }

  // A series as a line, broken where no vehicle is driven and where another one is.
  void Series(const TSeries& s, double top, double height, double low, double high) {
    auto y = [&](double v) { return top + height - (v - low) / (high - low) * height; };
    Colour(s.Colour, s.Dashed ? 0.8 : 1);
    cairo_set_line_width(cr_, s.Dashed ? 1.3 : 2);
    if (s.Dashed) {
      const double dash[] = {5, 3};
      cairo_set_dash(cr_, dash, 2, 0);
    }
    bool drawing = false;
    std::uint64_t was = 0;
    for (const TTelemetryRow& r : rows_) {
      const bool shown = r.Car || s.Always;
      // The line continues only from a row that was drawn, and for the same vehicle unless the
      // series is marked Always; otherwise the pen moves without drawing.
      if (shown && drawing && (s.Always || r.Car == was))
        cairo_line_to(cr_, X(r.Time), y(s.Value(r)));
      else if (shown)
        cairo_move_to(cr_, X(r.Time), y(s.Value(r)));
      drawing = shown;
      was = r.Car;
    }
    // One stroke for the whole path lets the dashes run on from row to row instead of restarting
    // at each.
    cairo_stroke(cr_);
    cairo_set_dash(cr_, nullptr, 0, 0);
  }

  // Lines across a panel at the values `at` within its range: the road's lane lines.
  void Lines(double top, double height, double low, double high, const std::vector<double>& at) {
    cairo_set_line_width(cr_, 1.5);
    const double dash[] = {8, 6};
    cairo_set_dash(cr_, dash, 2, 0);
    Colour(kLaneLine);
    // Nothing clips these lines, so values outside the range are skipped here; they would land in
    // a neighbouring panel.
    for (double v : at)
      if (v >= low && v <= high) {
        const double y = std::round(top + height - (v - low) / (high - low) * height) + 0.5;
        cairo_move_to(cr_, kLeft, y);
        cairo_line_to(cr_, kWidth - kRight, y);
        cairo_stroke(cr_);
      }
    cairo_set_dash(cr_, nullptr, 0, 0);
  }

  void Panel(double top, double height, const std::string& label,
             const std::vector<TSeries>& series, bool unit, const std::vector<double>& lines = {}) {
    const auto [low, high] = Range(series, unit);
    const double right = kWidth - kRight;
    ControlSpans(top, height);
    Grid(top, height, low, high);
    Lines(top, height, low, high, lines);
    Switches(top, height);
    // The clip keeps the series inside the panel, even pedal values beyond the fixed range. A
    // cairo clip can only shrink, so restoring the saved state is what lifts it.
    cairo_save(cr_);
    cairo_rectangle(cr_, kLeft, top, right - kLeft, height);
    cairo_clip(cr_);
    for (const TSeries& s : series)
      Series(s, top, height, low, high);
    cairo_restore(cr_);
    // Frame and label.
    Colour(kInk);
    cairo_set_line_width(cr_, 1);
    cairo_rectangle(cr_, kLeft + 0.5, top + 0.5, right - kLeft - 1, height - 1);
    cairo_stroke(cr_);
    cairo_save(cr_);
    cairo_move_to(cr_, 0, 0);
    // Moves the origin to the middle of the left margin and turns it a quarter anticlockwise, so
    // the label reads upwards, centred on the panel.
    cairo_translate(cr_, 22, top + height / 2);
    cairo_rotate(cr_, -M_PI / 2);
    Text(0, 0, label, 12, 1);
    cairo_restore(cr_);
  }

  void TimeAxis(double bottom) {
    Colour(kInk);
    const double step = TickStep(t0_, t1_, 12);
    for (double t = std::ceil(t0_ / step) * step; t <= t1_ + 1e-9; t += step)
      Text(X(t), bottom + 16, TickText(t), 11, 1);
    Text((kLeft + kWidth - kRight) / 2, bottom + 36, "simulation time (s)", 12, 1);
  }

  cairo_t* cr_;
  const std::vector<TTelemetryRow>& rows_;
  const std::vector<double>& laneLines_;
  std::string title_;
  double t0_ = 0, t1_ = 1;
};

}  // namespace

// Makes the same test as WritePlot, so a path accepted here is not refused there for its ending.
bool PlotFormatKnown(const std::string& path) {
  return EndsWith(path, ".png") || EndsWith(path, ".svg");
}

void WritePlot(const std::string& path, const TTelemetry& telemetry, const std::string& title) {
  const bool svg = EndsWith(path, ".svg");
  if (!svg && !EndsWith(path, ".png"))
    throw std::runtime_error(path + ": a plot is written as .png or .svg");
  // Through a temporary file beside it, put in place only once the plot is whole.
  quarnel::cli::TOutputFile out(path);
  // Captures nothing, so that it converts to the plain function pointer cairo takes; the output
  // file arrives through the void pointer. A failed append is returned as a status, which cairo
  // keeps for the checks below.
  const cairo_write_func_t write = [](void* file, const unsigned char* data, unsigned int length) {
    static_cast<quarnel::cli::TOutputFile*>(file)->Append(
        std::string_view(reinterpret_cast<const char*>(data), length));
    return static_cast<quarnel::cli::TOutputFile*>(file)->Failed() ? CAIRO_STATUS_WRITE_ERROR
                                                                   : CAIRO_STATUS_SUCCESS;
  };
  // The SVG surface sends its data through the callback itself, while the PNG one is an image in
  // memory that is encoded after drawing.
  cairo_surface_t* surface =
      svg ? cairo_svg_surface_create_for_stream(write, &out, kWidth, kHeight)
          : cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(kWidth),
                                       static_cast<int>(kHeight));
  // Declared after `out` and so destroyed before it: destroying an unfinished SVG surface can
  // still call the callback, which needs the file.
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> owner(surface,
                                                                           cairo_surface_destroy);
  // Cairo reports a failed creation through the surface's status, not through a null pointer.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error(path + ": cannot write the plot");
  cairo_t* cr = cairo_create(surface);
  TPlotter(cr, telemetry, title).Draw();
  // Drawing errors stick to the context, so one check after Draw covers all its calls; it must
  // come before the context is destroyed.
  const cairo_status_t drawn = cairo_status(cr);
  cairo_destroy(cr);
  cairo_status_t written = CAIRO_STATUS_SUCCESS;
  if (svg) {
    // Finishing writes out the rest of the SVG, so the status is read only afterwards, when late
    // write errors show too.
    cairo_surface_finish(surface);
    written = cairo_surface_status(surface);
  } else {
    written = cairo_surface_write_to_png_stream(surface, write, &out);
  }
  // A failed write: Commit throws the file's own error, which says why.
  if (out.Failed())
    out.Commit();
  if (drawn != CAIRO_STATUS_SUCCESS || written != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error(
        path + ": cannot write the plot (" +
        cairo_status_to_string(written != CAIRO_STATUS_SUCCESS ? written : drawn) + ")");
  out.Commit();
}

}  // namespace quarnel::simulator

// The plot of the link quality over time, as a list of drawing primitives:
// the quality window paints them with QPainter, k470ctl watch --plot and the
// window's SVG export write them with QualityPlotSvg, so every copy of the
// plot is the same drawing. Pure and without Qt: the primitives are in
// pixels of the given size, and each carries a role whose look (colours,
// line width, font size) StyleOf fixes for every painter.
//
// What is drawn, back to front: the background, the plot area with its
// grid and axis labels (0 to 100 % up, the time along), the legend, the
// link events as dashed vertical lines, the markers as solid vertical
// lines, the two polylines (field strength and quality), and over them the
// labels: each event's (link up, link down, partner changed) and each
// marker's name with its stretch's mean and minimum. A polyline breaks where the link was down and
// where no poll came for a while (the adapter was away), so a line never
// bridges a gap it has no figures for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "configtool/protocol/quality_history.h"

namespace k470 {

enum class PlotRole : uint8_t {
  Background,
  PlotArea,
  Grid,
  AxisText,
  LegendText,
  EmptyText,
  FieldStrength,
  Quality,
  LinkUp,
  LinkDown,
  PartnerChanged,
  Marker,
  MarkerText,
  LabelGround,  // behind a marker's texts
};

// How a role looks. Colours are 0xRRGGBB; kNoColour for none.
struct PlotStyle {
  static constexpr uint32_t kNoColour = 0xFFFFFFFFu;
  uint32_t stroke = kNoColour;
  uint32_t fill = kNoColour;
  double lineWidth = 1;
  bool dashed = false;
  double fontPx = 12;  // texts: the font's pixel size
  bool bold = false;
};
const PlotStyle& StyleOf(PlotRole role);
// "field-strength", "link-up", ...: the class of an SVG element.
const char* PlotRoleName(PlotRole role);

struct PlotPoint {
  double x = 0;
  double y = 0;
};

enum class PlotAnchor : uint8_t { Start, Middle, End };

struct PlotPrimitive {
  enum class Kind : uint8_t { Rect, Line, Polyline, Text };
  Kind kind = Kind::Line;
  PlotRole role = PlotRole::Grid;
  // Rect: the top left and the bottom right corner; Line: its two ends;
  // Polyline: its points (two at least); Text: the start of its baseline,
  // moved by the anchor.
  std::vector<PlotPoint> points;
  std::string text;  // UTF-8
  PlotAnchor anchor = PlotAnchor::Start;
};

struct QualityPlotOptions {
  double width = 960;
  double height = 420;
  // Time labels as the local clock shows them, the clock being the
  // history's time plus this offset (milliseconds since 1970). Without it
  // the labels count from the history's first entry ("0:00", "5:00").
  std::optional<int64_t> wallOffsetMs;
};

struct QualityPlot {
  double width = 0;
  double height = 0;
  // The plot area, in pixels.
  double left = 0, top = 0, right = 0, bottom = 0;
  // The span of time the area shows (the history's times).
  uint64_t fromMs = 0;
  uint64_t toMs = 0;
  std::vector<PlotPrimitive> primitives;

  double XOf(double timeMs) const;
  double YOf(double percent) const;
};

// The shortest span the time axis shows: a history of a few polls does not
// stretch over the whole width.
constexpr uint64_t kPlotMinimumSpanMs = 60 * 1000;

QualityPlot BuildQualityPlot(const CQualityHistory& history, const QualityPlotOptions& options = {});

// The plot as a standalone SVG document (UTF-8). Each element carries its
// role as its class.
std::string QualityPlotSvg(const QualityPlot& plot);

}  // namespace k470

/*
 * Turns a CQualityHistory into a list of pixel primitives and writes that list out as SVG.
 * BuildQualityPlot lays out the frame and takes the time span from every sample, event and marker,
 * so XOf and YOf can map time and percent to pixels. It then pushes the background, area, grid,
 * percent labels and legend, and next the time axis, event and marker lines and the polylines.
 * Event and marker labels are gathered in a separate vector and appended last, so they draw over
 * everything else. QualityPlotSvg walks the primitives in order and takes each one's look from
 * StyleOf by its role.
 */
#include "configtool/protocol/quality_plot.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "configtool/platform/text.h"
#include "configtool/protocol/station_data.h"
#include "configtool/res/string_table.h"

namespace k470 {
namespace {

// The frame around the plot area: room for the legend above, the percent
// labels on the left and the time labels below.
constexpr double kMarginLeft = 48;
constexpr double kMarginRight = 16;
constexpr double kMarginTop = 30;
constexpr double kMarginBottom = 28;
// The least room a time label gets, so labels never run into each other.
constexpr double kTimeLabelRoom = 90;
// Two polls further apart than this (and than a few of the usual
// distances) leave a gap in the lines: the adapter was away.
constexpr uint64_t kGapMs = 30 * 1000;

// An estimate of a text's width for laying labels out; the painters measure
// nothing, so both leave out the same labels.
double TextWidth(const std::string& text, PlotRole role) {
  // Counts UTF-8 characters by skipping continuation bytes (10xxxxxx): "Zü" is 3 bytes but 2
  // characters, so at 12 px it is estimated as 2 * 12 * 0.6 = 14.4 px.
  size_t characters = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) ++characters;
  }
  return static_cast<double>(characters) * StyleOf(role).fontPx * 0.6;
}

// The anchor field only matters for Text; Rect and Line fill it with Start.
PlotPrimitive Rect(PlotRole role, double x0, double y0, double x1, double y1) {
  return {PlotPrimitive::Kind::Rect, role, {{x0, y0}, {x1, y1}}, {}, PlotAnchor::Start};
}
// A thin line along the pixel grid falls on the middle of a pixel row or
// column, so it is drawn sharp and in its own colour, not smeared over two.
double Crisp(double v) { return std::floor(v) + 0.5; }

PlotPrimitive Line(PlotRole role, double x0, double y0, double x1, double y1) {
  // Only thin lines that run exactly horizontally or vertically are snapped; for example,
  // Crisp(40.3) gives 40.5. Diagonal and thicker lines keep their coordinates.
  if (StyleOf(role).lineWidth <= 1) {
    if (x0 == x1) x0 = x1 = Crisp(x0);
    if (y0 == y1) y0 = y1 = Crisp(y0);
  }
  return {PlotPrimitive::Kind::Line, role, {{x0, y0}, {x1, y1}}, {}, PlotAnchor::Start};
}
PlotPrimitive Text(PlotRole role, double x, double y, std::string text, PlotAnchor anchor = PlotAnchor::Start) {
  return {PlotPrimitive::Kind::Text, role, {{x, y}}, std::move(text), anchor};
}

// Steps of the time axis, from which the finest that leaves each label its
// room is taken.
constexpr uint64_t kTimeSteps[] = {
    5000,       10000,      15000,       30000,       60000,       120000,      300000,     600000,
    900000,     1800000,    3600000,     7200000,     3 * 3600000, 6 * 3600000, 12 * 3600000, 24 * 3600000,
};

// Example: 3723000 ms gives "1:02:03" with hours; without hours the minutes are not wrapped, so it
// gives "62:03".
std::string ElapsedLabel(uint64_t ms, bool withHours) {
  const uint64_t seconds = ms / 1000;
  if (withHours) {
    return Format("%u:%02u:%02u", static_cast<unsigned>(seconds / 3600), static_cast<unsigned>(seconds / 60 % 60),
                  static_cast<unsigned>(seconds % 60));
  }
  return Format("%u:%02u", static_cast<unsigned>(seconds / 60), static_cast<unsigned>(seconds % 60));
}

// Whole seconds are used and the milliseconds are dropped. If localtime_r fails, the tick gets an
// empty label.
std::string ClockLabel(int64_t unixMs, bool withSeconds) {
  const time_t t = static_cast<time_t>(unixMs / 1000);
  struct tm local {};
  if (::localtime_r(&t, &local) == nullptr) return std::string();
  return withSeconds ? Format("%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec)
                     : Format("%02d:%02d", local.tm_hour, local.tm_min);
}

// The local clock's distance from UTC at a time, in milliseconds.
int64_t LocalOffsetMs(int64_t unixMs) {
  const time_t t = static_cast<time_t>(unixMs / 1000);
  struct tm local {};
  // If the conversion fails, the offset is 0 and the axis falls back to UTC.
  if (::localtime_r(&t, &local) == nullptr) return 0;
  return static_cast<int64_t>(local.tm_gmtoff) * 1000;
}

void AddTimeAxis(QualityPlot& plot, const QualityPlotOptions& options) {
  // BuildQualityPlot makes toMs at least a minute past fromMs, so span is positive here.
  const uint64_t span = plot.toMs - plot.fromMs;
  const double room = plot.right - plot.left;
  // If even a day per label does not fit, the coarsest step is used anyway.
  uint64_t step = kTimeSteps[std::size(kTimeSteps) - 1];
  for (uint64_t candidate : kTimeSteps) {
    // Example: an hour's span over 896 px of area (960 - 48 - 16). A 5-minute step needs 12 * 90 =
    // 1080 px, which is too much; a 10-minute step needs 6 * 90 = 540 px, which fits, so it is
    // taken.
    if (static_cast<double>(span) / static_cast<double>(candidate) * kTimeLabelRoom <= room) {
      step = candidate;
      break;
    }
  }
  // Ticks at round times: of the clock with an offset, of the history's
  // first entry without.
  int64_t shift = 0;
  if (options.wallOffsetMs) {
    // Ticks are counted in local-clock milliseconds: the wall offset plus the local UTC offset at
    // the span's start. Multiples of the step then fall on round local times.
    shift = *options.wallOffsetMs + LocalOffsetMs(*options.wallOffsetMs + static_cast<int64_t>(plot.fromMs));
  }
  const int64_t from = static_cast<int64_t>(plot.fromMs) + shift;
  const int64_t s = static_cast<int64_t>(step);
  // The first round tick at or after the start (the start itself without a clock).
  const int64_t first = options.wallOffsetMs ? from + (s - from % s) % s : from;
  // The bound is shifted the same way as the ticks, so the last tick still falls within toMs.
  for (int64_t tick = first; tick <= static_cast<int64_t>(plot.toMs) + shift; tick += s) {
    const int64_t historyMs = tick - shift;
    const double x = plot.XOf(static_cast<double>(historyMs));
    plot.primitives.push_back(Line(PlotRole::Grid, x, plot.top, x, plot.bottom));
    // Clock labels show seconds only for steps under a minute. Elapsed labels show hours once the
    // span reaches an hour.
    const std::string label = options.wallOffsetMs
                                  ? ClockLabel(historyMs + *options.wallOffsetMs, step < 60000)
                                  : ElapsedLabel(static_cast<uint64_t>(tick - from), span >= 3600000);
    plot.primitives.push_back(Text(PlotRole::AxisText, x, plot.bottom + 16, label, PlotAnchor::Middle));
  }
}

// The samples' runs with link, as points of one figure.
void AddLines(QualityPlot& plot, const CQualityHistory& history) {
  const auto& samples = history.Samples();
  // The usual distance between two polls, to tell a gap from a slow cadence.
  std::vector<uint64_t> distances;
  // Each distance runs from one sample's last poll to the next sample's first, so merged samples
  // count only at their joins.
  for (size_t i = 1; i < samples.size(); ++i) distances.push_back(samples[i].startMs - samples[i - 1].endMs);
  uint64_t usual = 0;
  if (!distances.empty()) {
    // nth_element puts the median (the upper one for an even count) in place in linear time. It
    // reorders only this local copy.
    std::nth_element(distances.begin(), distances.begin() + static_cast<std::ptrdiff_t>(distances.size() / 2),
                     distances.end());
    usual = distances[distances.size() / 2];
  }
  // A steady 1 s cadence gives 3000 ms, so the 30 s floor applies. A usual distance of 20 s gives
  // a 60 s gap.
  const uint64_t gap = std::max(kGapMs, 3 * usual);

  std::vector<PlotPoint> field;
  std::vector<PlotPoint> quality;
  // The field and quality points are always pushed together, so both runs have the same length.
  // Checking field alone therefore decides for both.
  auto flush = [&] {
    for (auto* run : {&field, &quality}) {
      // A single point is spread to 2 px on each side. This gives the Polyline the two points the
      // header requires.
      if (run->size() == 1) {
        // A single poll still shows: as a short dash.
        const PlotPoint p = run->front();
        run->front().x = p.x - 2;
        run->push_back({p.x + 2, p.y});
      }
    }
    if (!field.empty()) {
      plot.primitives.push_back({PlotPrimitive::Kind::Polyline, PlotRole::FieldStrength, field, {}, PlotAnchor::Start});
      plot.primitives.push_back({PlotPrimitive::Kind::Polyline, PlotRole::Quality, quality, {}, PlotAnchor::Start});
    }
    field.clear();
    quality.clear();
  };
  for (size_t i = 0; i < samples.size(); ++i) {
    const QualitySample& sample = samples[i];
    // An unlinked sample or a gap ends the current run before this sample; the unlinked sample
    // itself adds no point.
    if (sample.radioState != RADIO_LINKED || (i > 0 && sample.startMs - samples[i - 1].endMs > gap)) flush();
    if (sample.radioState != RADIO_LINKED) continue;
    // A merged sample stands at the middle of its polls.
    const double x = plot.XOf((static_cast<double>(sample.startMs) + static_cast<double>(sample.endMs)) / 2);
    field.push_back({x, plot.YOf(sample.fieldStrength)});
    quality.push_back({x, plot.YOf(sample.quality)});
  }
  flush();
}

void AddEvents(QualityPlot& plot, const CQualityHistory& history, std::vector<PlotPrimitive>& labels) {
  // Holds the right edge of the last label placed. It starts far to the left so the first label is
  // always placed.
  double labelsEnd = -1e9;
  for (const LinkEvent& event : history.Events()) {
    PlotRole role = PlotRole::LinkUp;
    std::string label = LoadString(IDS_PLOT_LINK_UP);
    if (event.kind == LinkEventKind::LinkDown) {
      role = PlotRole::LinkDown;
      label = LoadString(IDS_PLOT_LINK_DOWN);
    } else if (event.kind == LinkEventKind::PartnerChanged) {
      role = PlotRole::PartnerChanged;
      label = Format(LoadString(IDS_PLOT_PARTNER_CHANGED).c_str(), event.partner.c_str());
    }
    const double x = plot.XOf(static_cast<double>(event.timeMs));
    plot.primitives.push_back(Line(role, x, plot.top, x, plot.bottom));
    // Along the bottom edge; a label that would run into the one before is
    // left out (a link that flaps shows as lines alone).
    const double width = TextWidth(label, role);
    // A label that would run past the area's right edge goes to the left of its line instead,
    // anchored at its end.
    const bool atRight = x + 3 + width > plot.right;
    const double start = atRight ? x - 3 - width : x + 3;
    // A skipped label leaves labelsEnd unchanged, so the next label is tested against the last one
    // actually drawn. Every event still gets its line.
    if (start < labelsEnd + 4) continue;
    labels.push_back(
        Text(role, atRight ? x - 3 : x + 3, plot.bottom - 5, label, atRight ? PlotAnchor::End : PlotAnchor::Start));
    labelsEnd = start + width;
  }
}

void AddMarkers(QualityPlot& plot, const CQualityHistory& history, std::vector<PlotPrimitive>& labels) {
  const auto& markers = history.Markers();
  for (size_t i = 0; i < markers.size(); ++i) {
    const QualityMarker& marker = markers[i];
    const double x = plot.XOf(static_cast<double>(marker.timeMs));
    plot.primitives.push_back(Line(PlotRole::Marker, x, plot.top, x, plot.bottom));
    std::vector<std::string> lines{marker.label};
    // A marker with no samples yet shows one note under its name. Otherwise it shows the mean and
    // minimum lines.
    if (marker.samples == 0) {
      lines.push_back(LoadString(IDS_PLOT_MARKER_EMPTY));
    } else {
      lines.push_back(
          Format(LoadString(IDS_PLOT_MARKER_FIELD).c_str(), marker.MeanFieldStrength(), marker.minFieldStrength));
      lines.push_back(Format(LoadString(IDS_PLOT_MARKER_QUALITY).c_str(), marker.MeanQuality(), marker.minQuality));
    }
    double width = 0;
    // The widest line sets both the ground's width and whether the block flips to the left of the
    // marker line.
    for (const std::string& line : lines) width = std::max(width, TextWidth(line, PlotRole::MarkerText));
    const bool atRight = x + 4 + width > plot.right;
    // Markers close together take turns up and down, so their texts stay
    // apart where the room allows.
    const double lineHeight = StyleOf(PlotRole::MarkerText).fontPx + 3;
    double y = plot.top + lineHeight;
    // Only odd-indexed markers drop down, and only when they lie within this marker's text width
    // plus 8 px of the previous one. With an 11 px font the line height is 14, so the drop is 49
    // px.
    if (i > 0 && std::abs(plot.XOf(static_cast<double>(markers[i - 1].timeMs)) - x) < width + 8 && i % 2 == 1) {
      y += lineHeight * 3.5;
    }
    // On a ground of their own, so the lines that pass behind leave them legible.
    const double left = atRight ? x - 6 - width : x + 2;
    // The ground spans from just above the first baseline to just below the last. With y = 44,
    // lineHeight 14 and three lines, it runs from y 32 to y 77.
    labels.push_back(Rect(PlotRole::LabelGround, left, y - lineHeight + 2, left + width + 4,
                          y - lineHeight + 5 + lineHeight * static_cast<double>(lines.size())));
    for (const std::string& line : lines) {
      labels.push_back(
          Text(PlotRole::MarkerText, atRight ? x - 4 : x + 4, y, line, atRight ? PlotAnchor::End : PlotAnchor::Start));
      y += lineHeight;
    }
  }
}

void AppendNumber(std::string& out, double value) {
  // Half pixels are enough; no exponent, no locale.
  const double rounded = std::round(value * 10) / 10;
  out += Format("%.1f", rounded);
  if (out.size() >= 2 && out.compare(out.size() - 2, 2, ".0") == 0) out.resize(out.size() - 2);
}

// Only the low 24 bits are written, as lowercase hex: 0x1F5FBF becomes "#1f5fbf".
std::string Colour(uint32_t rgb) {
  if (rgb == PlotStyle::kNoColour) return "none";
  return Format("#%06x", rgb & 0xFFFFFFu);
}

// Works byte by byte. Bytes of UTF-8 sequences are 0x80 or above and pass through unchanged. Of
// the control characters only the tab is kept, so line breaks are dropped.
std::string XmlEscaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        // Control characters are not allowed in XML 1.0 at all.
        if (static_cast<unsigned char>(c) >= 0x20 || c == '\t') out += c;
        break;
    }
  }
  return out;
}

}  // namespace

// Field order is stroke, fill, line width, dashed, font size, bold. Texts take their colour from
// fill. The styles are static and are returned by reference, so every painter reads the same
// objects.
const PlotStyle& StyleOf(PlotRole role) {
  static const PlotStyle kBackground{PlotStyle::kNoColour, 0xFFFFFF, 0, false, 12, false};
  static const PlotStyle kArea{0x808080, 0xFAFAFA, 1, false, 12, false};
  static const PlotStyle kGrid{0xDDDDDD, PlotStyle::kNoColour, 1, false, 12, false};
  static const PlotStyle kAxisText{PlotStyle::kNoColour, 0x404040, 0, false, 11, false};
  static const PlotStyle kLegendText{PlotStyle::kNoColour, 0x202020, 0, false, 12, true};
  static const PlotStyle kEmptyText{PlotStyle::kNoColour, 0x808080, 0, false, 14, false};
  static const PlotStyle kField{0x1F5FBF, PlotStyle::kNoColour, 2, false, 12, false};
  static const PlotStyle kQuality{0xD9731A, PlotStyle::kNoColour, 2, false, 12, false};
  static const PlotStyle kLinkUp{0x2E8B3A, 0x2E8B3A, 1, true, 10, false};
  static const PlotStyle kLinkDown{0xC62828, 0xC62828, 1, true, 10, false};
  static const PlotStyle kPartner{0x8E44AD, 0x8E44AD, 1, true, 10, false};
  static const PlotStyle kMarker{0x202020, PlotStyle::kNoColour, 1.5, false, 11, false};
  static const PlotStyle kMarkerText{PlotStyle::kNoColour, 0x202020, 0, false, 11, false};
  static const PlotStyle kLabelGround{PlotStyle::kNoColour, 0xFAFAFA, 0, false, 11, false};
  switch (role) {
    case PlotRole::Background:
      return kBackground;
    case PlotRole::PlotArea:
      return kArea;
    case PlotRole::Grid:
      return kGrid;
    case PlotRole::AxisText:
      return kAxisText;
    case PlotRole::LegendText:
      return kLegendText;
    case PlotRole::EmptyText:
      return kEmptyText;
    case PlotRole::FieldStrength:
      return kField;
    case PlotRole::Quality:
      return kQuality;
    case PlotRole::LinkUp:
      return kLinkUp;
    case PlotRole::LinkDown:
      return kLinkDown;
    case PlotRole::PartnerChanged:
      return kPartner;
    case PlotRole::Marker:
      return kMarker;
    case PlotRole::MarkerText:
      return kMarkerText;
    case PlotRole::LabelGround:
      return kLabelGround;
  }
  return kGrid;
}

// These names become the class attribute of each SVG element.
const char* PlotRoleName(PlotRole role) {
  switch (role) {
    case PlotRole::Background:
      return "background";
    case PlotRole::PlotArea:
      return "plot-area";
    case PlotRole::Grid:
      return "grid";
    case PlotRole::AxisText:
      return "axis";
    case PlotRole::LegendText:
      return "legend";
    case PlotRole::EmptyText:
      return "empty";
    case PlotRole::FieldStrength:
      return "field-strength";
    case PlotRole::Quality:
      return "quality";
    case PlotRole::LinkUp:
      return "link-up";
    case PlotRole::LinkDown:
      return "link-down";
    case PlotRole::PartnerChanged:
      return "partner-changed";
    case PlotRole::Marker:
      return "marker";
    case PlotRole::MarkerText:
      return "marker-text";
    case PlotRole::LabelGround:
      return "label-ground";
  }
  return "";
}

// Times are not clamped, so times outside fromMs..toMs map beyond the area's edges. A zero span
// puts everything at the left edge.
double QualityPlot::XOf(double timeMs) const {
  const double span = static_cast<double>(toMs - fromMs);
  if (span <= 0) return left;
  return left + (timeMs - static_cast<double>(fromMs)) / span * (right - left);
}

// Percent is clamped to 0..100. With top 30 and bottom 392, 50 % maps to 211.
double QualityPlot::YOf(double percent) const {
  return bottom - std::clamp(percent, 0.0, 100.0) / 100.0 * (bottom - top);
}

QualityPlot BuildQualityPlot(const CQualityHistory& history, const QualityPlotOptions& options) {
  QualityPlot plot;
  // The floors keep the plot area at least 40 px wide and high whatever size is asked for.
  plot.width = std::max(options.width, kMarginLeft + kMarginRight + 40);
  plot.height = std::max(options.height, kMarginTop + kMarginBottom + 40);
  plot.left = kMarginLeft;
  plot.top = kMarginTop;
  plot.right = plot.width - kMarginRight;
  plot.bottom = plot.height - kMarginBottom;

  // The span: everything the history holds, a minute at least.
  bool any = false;
  uint64_t from = 0;
  uint64_t to = 0;
  // Widens the span to cover a..b. Here any marks the first value, and later it also tells whether
  // the history held anything at all.
  auto take = [&](uint64_t a, uint64_t b) {
    from = any ? std::min(from, a) : a;
    to = any ? std::max(to, b) : b;
    any = true;
  };
  for (const QualitySample& sample : history.Samples()) take(sample.startMs, sample.endMs);
  for (const LinkEvent& event : history.Events()) take(event.timeMs, event.timeMs);
  for (const QualityMarker& marker : history.Markers()) take(marker.timeMs, marker.timeMs);
  plot.fromMs = from;
  // A single poll at time t gives a span from t to t + 60000.
  plot.toMs = std::max(to, from + kPlotMinimumSpanMs);

  auto& out = plot.primitives;
  out.push_back(Rect(PlotRole::Background, 0, 0, plot.width, plot.height));
  out.push_back(Rect(PlotRole::PlotArea, plot.left, plot.top, plot.right, plot.bottom));
  const std::string percent = LoadString(IDS_PLOT_PERCENT);
  // Labels go at 0, 20, ..., 100 %. Grid lines are drawn only inside, because the plot area's own
  // border already draws the 0 and 100 % edges.
  for (int value = 0; value <= 100; value += 20) {
    const double y = plot.YOf(value);
    if (value != 0 && value != 100) out.push_back(Line(PlotRole::Grid, plot.left, y, plot.right, y));
    out.push_back(Text(PlotRole::AxisText, plot.left - 6, y + 4, Format(percent.c_str(), value), PlotAnchor::End));
  }
  // The legend: a stroke of each line's colour before its name.
  double x = plot.left;
  for (auto [role, id] : {std::pair{PlotRole::FieldStrength, IDS_PLOT_FIELD_STRENGTH},
                          std::pair{PlotRole::Quality, IDS_PLOT_QUALITY}}) {
    const std::string name = LoadString(id);
    out.push_back(Line(role, x, 15, x + 20, 15));
    out.push_back(Text(PlotRole::LegendText, x + 26, 19, name));
    x += 26 + TextWidth(name, PlotRole::LegendText) + 24;
  }
  // An empty history still gets its frame and legend, but no axis, lines or labels.
  if (!any) {
    out.push_back(Text(PlotRole::EmptyText, (plot.left + plot.right) / 2, (plot.top + plot.bottom) / 2,
                       LoadString(IDS_PLOT_EMPTY), PlotAnchor::Middle));
    return plot;
  }
  // This call needs plot.fromMs, toMs and the area bounds already set above.
  AddTimeAxis(plot, options);
  // The labels last, over the lines.
  std::vector<PlotPrimitive> labels;
  AddEvents(plot, history, labels);
  AddMarkers(plot, history, labels);
  // The polylines are pushed after the event and marker lines so they draw over them. The labels,
  // appended next, draw over the polylines.
  AddLines(plot, history);
  out.insert(out.end(), labels.begin(), labels.end());
  return plot;
}

std::string QualityPlotSvg(const QualityPlot& plot) {
  // The width, height and viewBox are equal, so one SVG unit is one pixel of the plot.
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"";
  AppendNumber(out, plot.width);
  out += "\" height=\"";
  AppendNumber(out, plot.height);
  out += "\" viewBox=\"0 0 ";
  AppendNumber(out, plot.width);
  out += " ";
  AppendNumber(out, plot.height);
  out += "\" font-family=\"DejaVu Sans, sans-serif\">\n";
  for (const PlotPrimitive& p : plot.primitives) {
    const PlotStyle& style = StyleOf(p.role);
    const std::string role = PlotRoleName(p.role);
    // A role without a stroke colour gets stroke="none" and no width or dash.
    auto stroke = [&] {
      std::string s = " stroke=\"" + Colour(style.stroke) + "\"";
      if (style.stroke != PlotStyle::kNoColour) {
        s += " stroke-width=\"";
        AppendNumber(s, style.lineWidth);
        s += "\"";
        if (style.dashed) s += " stroke-dasharray=\"4 3\"";
      }
      return s;
    };
    switch (p.kind) {
      case PlotPrimitive::Kind::Rect:
        out += "<rect class=\"" + role + "\" x=\"";
        AppendNumber(out, p.points[0].x);
        out += "\" y=\"";
        AppendNumber(out, p.points[0].y);
        out += "\" width=\"";
        // Width and height come from the two corners, so the second point must be the bottom right
        // one.
        AppendNumber(out, p.points[1].x - p.points[0].x);
        out += "\" height=\"";
        AppendNumber(out, p.points[1].y - p.points[0].y);
        out += "\" fill=\"" + Colour(style.fill) + "\"" + stroke() + "/>\n";
        break;
      case PlotPrimitive::Kind::Line:
        out += "<line class=\"" + role + "\" x1=\"";
        AppendNumber(out, p.points[0].x);
        out += "\" y1=\"";
        AppendNumber(out, p.points[0].y);
        out += "\" x2=\"";
        AppendNumber(out, p.points[1].x);
        out += "\" y2=\"";
        AppendNumber(out, p.points[1].y);
        out += "\"" + stroke() + "/>\n";
        break;
      case PlotPrimitive::Kind::Polyline:
        out += "<polyline class=\"" + role + "\" fill=\"none\"" + stroke() + " stroke-linejoin=\"round\" points=\"";
        for (size_t i = 0; i < p.points.size(); ++i) {
          if (i > 0) out += " ";
          AppendNumber(out, p.points[i].x);
          out += ",";
          AppendNumber(out, p.points[i].y);
        }
        out += "\"/>\n";
        break;
      case PlotPrimitive::Kind::Text:
        out += "<text class=\"" + role + "\" x=\"";
        AppendNumber(out, p.points[0].x);
        out += "\" y=\"";
        AppendNumber(out, p.points[0].y);
        out += "\" font-size=\"";
        AppendNumber(out, style.fontPx);
        // Text is coloured by its style's fill, and its content is escaped for XML.
        out += "\" fill=\"" + Colour(style.fill) + "\"";
        if (style.bold) out += " font-weight=\"bold\"";
        if (p.anchor == PlotAnchor::Middle) out += " text-anchor=\"middle\"";
        if (p.anchor == PlotAnchor::End) out += " text-anchor=\"end\"";
        out += ">" + XmlEscaped(p.text) + "</text>\n";
        break;
    }
  }
  out += "</svg>\n";
  return out;
}

}  // namespace k470

// The quality plot as primitives and as SVG, from small histories: where the
// lines break, where events and markers stand and what they say, the time
// axis, thinned samples, and the CSV of the whole history.
#include "configtool/protocol/quality_plot.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <string>
#include <vector>

#include "configtool/protocol/quality_csv.h"
#include "configtool/protocol/station_data.h"

namespace k470 {
namespace {

using Kind = PlotPrimitive::Kind;

// Collects pointers into plot.primitives for every primitive of the given kind and role, in the
// plot's own order, so tests can rely on lines[0] being the earlier one; the pointers are only
// good while that plot lives unchanged.
std::vector<const PlotPrimitive*> Find(const QualityPlot& plot, Kind kind, PlotRole role) {
  std::vector<const PlotPrimitive*> found;
  for (const PlotPrimitive& p : plot.primitives) {
    if (p.kind == kind && p.role == role) found.push_back(&p);
  }
  return found;
}

// The text of each Text primitive with the role, in plot order, so a comparison checks the labels'
// sequence as well as their content.
std::vector<std::string> Texts(const QualityPlot& plot, PlotRole role) {
  std::vector<std::string> texts;
  for (const PlotPrimitive* p : Find(plot, Kind::Text, role)) texts.push_back(p->text);
  return texts;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  // The search restarts one character after each hit, so overlapping occurrences are counted too.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The fixture: linked to "Zentrale" from 0 s, a marker at 22 s, the link
// lost at 45 s and back at 55 s, the partner changed to "Halle" at 85 s, a
// second marker at 70 s; polls every 5 s until 100 s. Quality and field
// strength differ from poll to poll.
struct Fixture {
  // The loop gives 21 polls, 0 s to 100 s. The first marker is set just before the 25 s poll,
  // although its time is 22 s, so the 25 s poll is the first one it counts. The second is set just
  // before the 70 s poll with no label, so it takes the default numbered name.
  explicit Fixture(size_t capacity) : history(capacity) {
    for (uint64_t t = 0; t <= 100000; t += 5000) {
      if (t == 25000) history.SetMarker(22000, "Fenster");
      if (t == 70000) history.SetMarker(70000);
      const bool linked = t < 45000 || t >= 55000;
      // t / 5000 is the poll's index n, and * and % bind left to right, so the field is 40 + (3n
      // mod 50). For example, at n = 14 (70 s) the field is 40 + 42 = 82 and the quality is 90 -
      // (98 mod 60) = 52, as the CSV test expects for that row.
      const int32_t field = linked ? static_cast<int32_t>(40 + (t / 5000) * 3 % 50) : 0;
      const int32_t quality = linked ? static_cast<int32_t>(90 - (t / 5000) * 7 % 60) : 0;
      // The polls at 45 s and 50 s report no link with zero values and an empty partner. From 85 s
      // on, the partner is "Halle", which becomes a PartnerChanged event without a link down.
      history.AddSample(t, linked ? RADIO_LINKED : RADIO_NO_LINK, field, quality,
                        !linked ? "" : (t >= 85000 ? "Halle" : "Zentrale"));
    }
  }
  CQualityHistory history;
};

TEST(QualityPlotTest, LinesBreakWhereTheLinkWasDownAndEventsAndMarkersStandAtTheirTimes) {
  Fixture fixture(CQualityHistory::kDefaultCapacity);
  // With no wall offset, the time axis counts from the history's start, as the time-axis test
  // shows.
  const QualityPlot plot = BuildQualityPlot(fixture.history, {.width = 800, .height = 300, .wallOffsetMs = std::nullopt});
  EXPECT_EQ(plot.fromMs, 0u);
  EXPECT_EQ(plot.toMs, 100000u);

  // Two runs with link: 0-40 s (9 polls) and 55-100 s (10 polls); each
  // figure's points are its polls at their time and value.
  for (PlotRole role : {PlotRole::FieldStrength, PlotRole::Quality}) {
    // The linked polls 0–40 s are 9 polls and 55–100 s are 10 polls, so the gap of two unlinked
    // polls must split each figure into exactly two polylines.
    const auto lines = Find(plot, Kind::Polyline, role);
    ASSERT_EQ(lines.size(), 2u) << PlotRoleName(role);
    EXPECT_EQ(lines[0]->points.size(), 9u);
    EXPECT_EQ(lines[1]->points.size(), 10u);
    const auto& samples = fixture.history.Samples();
    size_t s = 0;
    for (const PlotPrimitive* line : lines) {
      for (const PlotPoint& point : line->points) {
        while (samples[s].radioState != RADIO_LINKED) ++s;
        const double value = role == PlotRole::Quality ? samples[s].quality : samples[s].fieldStrength;
        EXPECT_DOUBLE_EQ(point.x, plot.XOf(static_cast<double>(samples[s].endMs))) << s;
        EXPECT_DOUBLE_EQ(point.y, plot.YOf(value)) << s;
        EXPECT_GE(point.y, plot.top);
        EXPECT_LE(point.y, plot.bottom);
        ++s;
      }
    }
  }

  struct Expected {
    PlotRole role;
    uint64_t timeMs;
    const char* label;
  };
  const Expected events[] = {{PlotRole::LinkUp, 0, "Verbindung"},
                             {PlotRole::LinkDown, 45000, "Abbruch"},
                             {PlotRole::LinkUp, 55000, "Verbindung"},
                             {PlotRole::PartnerChanged, 85000, "Partner: Halle"}};
  for (PlotRole role : {PlotRole::LinkUp, PlotRole::LinkDown, PlotRole::PartnerChanged}) {
    std::vector<double> xs;
    std::vector<std::string> labels;
    for (const Expected& e : events) {
      if (e.role != role) continue;
      xs.push_back(plot.XOf(static_cast<double>(e.timeMs)));
      labels.push_back(e.label);
    }
    const auto lines = Find(plot, Kind::Line, role);
    std::vector<double> seen;
    for (const PlotPrimitive* line : lines) {
      // Legend strokes lie above plot.top. Skipping them leaves only the event lines, which must
      // run vertically from top to bottom.
      if (line->points[0].y < plot.top) continue;  // not a legend stroke
      EXPECT_DOUBLE_EQ(line->points[0].x, line->points[1].x);
      EXPECT_DOUBLE_EQ(line->points[0].y, plot.top);
      EXPECT_DOUBLE_EQ(line->points[1].y, plot.bottom);
      seen.push_back(line->points[0].x);
    }
    // On the middle of the pixel column of their time, to be drawn sharp.
    ASSERT_EQ(seen.size(), xs.size()) << PlotRoleName(role);
    // Exact equality holds because the x is snapped: an XOf of 123.7 must become 123.5.
    for (size_t i = 0; i < xs.size(); ++i) EXPECT_EQ(seen[i], std::floor(xs[i]) + 0.5) << PlotRoleName(role);
    EXPECT_EQ(Texts(plot, role), labels) << PlotRoleName(role);
  }

  // Markers: a line at their time, their label, and the mean and minimum of
  // the polls from each until the next.
  const auto markerLines = Find(plot, Kind::Line, PlotRole::Marker);
  ASSERT_EQ(markerLines.size(), 2u);
  // Unlike the event lines, the marker lines are expected at the unsnapped XOf of the marker's
  // time.
  EXPECT_DOUBLE_EQ(markerLines[0]->points[0].x, plot.XOf(22000));
  EXPECT_DOUBLE_EQ(markerLines[1]->points[0].x, plot.XOf(70000));
  const auto& markers = fixture.history.Markers();
  ASSERT_EQ(markers.size(), 2u);
  // Each buffer holds one formatted line, including the multi-byte "ä" and "Ø". %.0f rounds the
  // mean, and each marker yields three texts in order: its label, the field line and the quality
  // line.
  char field[64];
  char quality[64];
  std::vector<std::string> expected;
  for (const QualityMarker& m : markers) {
    std::snprintf(field, sizeof field, "Feldstärke Ø %.0f, min. %d", m.MeanFieldStrength(), m.minFieldStrength);
    std::snprintf(quality, sizeof quality, "Qualität Ø %.0f, min. %d", m.MeanQuality(), m.minQuality);
    expected.insert(expected.end(), {m.label, field, quality});
  }
  // Default names count every marker, labelled or not, so the marker after "Fenster" is number 2.
  EXPECT_EQ(markers[1].label, "Position 2");
  EXPECT_EQ(Texts(plot, PlotRole::MarkerText), expected);

  // The legend names both lines; the percent axis runs 0 to 100.
  EXPECT_EQ(Texts(plot, PlotRole::LegendText), (std::vector<std::string>{"Feldstärke", "Qualität"}));
  // AxisText holds both the percent labels and the time labels, so only the first entry and the
  // presence of "100 %" are checked.
  const auto percent = Texts(plot, PlotRole::AxisText);
  EXPECT_EQ(percent.front(), "0 %");
  EXPECT_NE(std::find(percent.begin(), percent.end(), "100 %"), percent.end());
}

TEST(QualityPlotTest, AThinnedSampleStandsAtTheMiddleOfItsPollsWithTheirMean) {
  Fixture fixture(8);
  const auto& samples = fixture.history.Samples();
  // A bound of 8 for 21 polls forces merging. The any_of check makes sure at least one sample
  // really stands for several polls, or the test would prove nothing.
  ASSERT_EQ(samples.size(), 8u);
  ASSERT_TRUE(std::any_of(samples.begin(), samples.end(), [](const QualitySample& s) { return s.polls > 1; }));
  const QualityPlot plot = BuildQualityPlot(fixture.history, {.width = 800, .height = 300, .wallOffsetMs = std::nullopt});
  std::vector<PlotPoint> points;
  for (const PlotPrimitive* line : Find(plot, Kind::Polyline, PlotRole::Quality)) {
    points.insert(points.end(), line->points.begin(), line->points.end());
  }
  size_t p = 0;
  for (const QualitySample& sample : samples) {
    if (sample.radioState != RADIO_LINKED) continue;
    ASSERT_LT(p, points.size());
    // A merged sample is drawn at the midpoint of its first and last poll; one covering 0–10 s
    // stands at XOf(5000).
    EXPECT_DOUBLE_EQ(points[p].x, plot.XOf((static_cast<double>(sample.startMs) + sample.endMs) / 2));
    EXPECT_DOUBLE_EQ(points[p].y, plot.YOf(sample.quality));
    ++p;
  }
  // Every point must come from a linked sample, with none left over.
  EXPECT_EQ(p, points.size());
  // The markers keep what they counted, thinning or not.
  Fixture whole(CQualityHistory::kDefaultCapacity);
  // This compares against a plot of the unthinned fixture built with default options. Marker texts
  // come from the markers' own counts, so thinning must not change them.
  EXPECT_EQ(Texts(plot, PlotRole::MarkerText), Texts(BuildQualityPlot(whole.history), PlotRole::MarkerText));
}

TEST(QualityPlotTest, APauseWithoutPollsBreaksTheLinesAndASlowCadenceDoesNot) {
  struct Case {
    const char* name;
    std::vector<uint64_t> times;
    size_t lines;
  };
  // A 180 s gap after polls at a 5 s cadence breaks the line. An even one-minute cadence does not,
  // and a single poll still gives one line.
  const Case cases[] = {
      {"5 s, then 3 minutes away", {0, 5000, 10000, 190000, 195000}, 2},
      {"a poll a minute", {0, 60000, 120000, 180000}, 1},
      {"a single poll", {0}, 1},
  };
  for (const Case& c : cases) {
    CQualityHistory history;
    for (uint64_t t : c.times) history.AddSample(t, RADIO_LINKED, 50, 60, "Zentrale");
    const QualityPlot plot = BuildQualityPlot(history);
    const auto lines = Find(plot, Kind::Polyline, PlotRole::FieldStrength);
    ASSERT_EQ(lines.size(), c.lines) << c.name;
    // Every polyline, even the one for a single poll, is expected to carry at least two points.
    for (const PlotPrimitive* line : lines) EXPECT_GE(line->points.size(), 2u) << c.name;
  }
}

TEST(QualityPlotTest, TheTimeAxisCountsFromTheStartOrShowsTheClockAtRoundTimes) {
  Fixture fixture(CQualityHistory::kDefaultCapacity);
  // 100 s over 736 pixels: a label every 15 s leaves each its room.
  const QualityPlot elapsed = BuildQualityPlot(fixture.history, {.width = 800, .height = 300, .wallOffsetMs = std::nullopt});
  std::vector<std::string> labels;
  // Percent labels share the AxisText role and are told apart by their '%' sign.
  for (const std::string& t : Texts(elapsed, PlotRole::AxisText)) {
    if (t.find('%') == std::string::npos) labels.push_back(t);
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"0:00", "0:15", "0:30", "0:45", "1:00", "1:15", "1:30"}));

  // TZ is saved and forced to UTC so the clock labels do not depend on the host's zone. It is
  // restored before the ASSERTs below, because a failing ASSERT returns and would otherwise leave
  // TZ changed.
  const char* zone = std::getenv("TZ");
  const std::string saved = zone != nullptr ? zone : "";
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  // The history's 0 is 12:00:07 on the clock: ticks at 12:00:15, 12:00:30, ...
  const int64_t noon = 1797163200000;  // 2026-12-13T12:00:00Z
  // wallOffsetMs is the wall-clock time of history time 0, so history 0 is 7 s past noon.
  QualityPlotOptions options{.width = 800, .height = 300, .wallOffsetMs = noon + 7000};
  const QualityPlot clock = BuildQualityPlot(fixture.history, options);
  labels.clear();
  std::vector<double> xs;
  for (const PlotPrimitive* t : Find(clock, Kind::Text, PlotRole::AxisText)) {
    if (t->text.find('%') != std::string::npos) continue;
    labels.push_back(t->text);
    xs.push_back(t->points[0].x);
  }
  // If TZ was unset before, it is unset again rather than set to an empty string, which could read
  // differently.
  if (zone != nullptr) {
    ::setenv("TZ", saved.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
  ASSERT_EQ(labels.size(), 7u);
  EXPECT_EQ(labels.front(), "12:00:15");
  EXPECT_EQ(labels.back(), "12:01:45");
  // The first round tick, 12:00:15, is 8 s after the history's 12:00:07 start, so it stands at
  // XOf(8000).
  EXPECT_DOUBLE_EQ(xs.front(), clock.XOf(8000));
}

TEST(QualityPlotTest, AnEmptyHistorySaysSoAndTheSvgCarriesEveryPrimitiveEscaped) {
  CQualityHistory empty;
  const QualityPlot nothing = BuildQualityPlot(empty);
  EXPECT_EQ(Texts(nothing, PlotRole::EmptyText), (std::vector<std::string>{"Noch keine Messwerte"}));
  EXPECT_TRUE(Find(nothing, Kind::Polyline, PlotRole::FieldStrength).empty());

  Fixture fixture(CQualityHistory::kDefaultCapacity);
  // This label contains &, <, " and >, so all four must be escaped in the SVG. Its time lies 1 s
  // past the last poll.
  fixture.history.SetMarker(101000, "A&B <\"1\">");
  const QualityPlot plot = BuildQualityPlot(fixture.history);
  const std::string svg = QualityPlotSvg(plot);
  // rfind(..., 0) == 0 is a starts-with test. Default options are expected to give a 960×420
  // image.
  EXPECT_EQ(svg.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
                      "width=\"960\" height=\"420\"",
                      0),
            0u)
      << svg.substr(0, 200);
  EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
  // One element a primitive, in the plot's order.
  size_t elements = 0;
  // Each opening tag is matched with its trailing space, so every element is counted once. Their
  // total must equal the primitive count, one element per primitive.
  for (const char* tag : {"<rect ", "<line ", "<polyline ", "<text "}) elements += Count(svg, tag);
  EXPECT_EQ(elements, plot.primitives.size());
  EXPECT_EQ(Count(svg, "<text "), Count(svg, "</text>"));
  EXPECT_EQ(Count(svg, "<polyline class=\"field-strength\""), 2u);
  EXPECT_EQ(Count(svg, "<polyline class=\"quality\""), 2u);
  EXPECT_NE(svg.find(">A&amp;B &lt;&quot;1&quot;&gt;</text>"), std::string::npos);
  EXPECT_EQ(svg.find("A&B"), std::string::npos);
  // The first field-strength line's points, as numbers the plot gave.
  const auto first = Find(plot, Kind::Polyline, PlotRole::FieldStrength)[0];
  char point[64];
  // The SVG writes coordinates rounded to one decimal in %g form, with a space after the first
  // point; 64.25 becomes 64.3.
  std::snprintf(point, sizeof point, "points=\"%g,%g ", std::round(first->points[0].x * 10) / 10,
                std::round(first->points[0].y * 10) / 10);
  EXPECT_NE(svg.find(point), std::string::npos) << point;
}

TEST(QualityCsvTest, TheWholeHistoryAsRowsWithTheMarkerInEffect) {
  Fixture fixture(CQualityHistory::kDefaultCapacity);
  const int64_t noon = 1797163200000;  // 2026-12-13T12:00:00Z
  // The second argument is the wall-clock time of history time 0, written in UTC with
  // milliseconds.
  const std::string csv = QualityHistoryCsv(fixture.history, noon);
  std::vector<std::string> lines;
  // The text is split at each '\n'; anything after the last newline would be ignored.
  for (size_t at = 0, end; (end = csv.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(csv.substr(at, end - at));
  }
  // The header plus one row per poll gives 1 + 21 rows. A marker's name appears from the first
  // poll after it was set: the 25 s row shows "Fenster" but the 20 s row does not.
  ASSERT_EQ(lines.size(), 22u);
  EXPECT_EQ(lines[0], "time,radio_state,field_strength,quality,partner,marker");
  EXPECT_EQ(lines[1], "2026-12-13T12:00:00.000Z,linked,40,90,Zentrale,");
  EXPECT_EQ(lines[5], "2026-12-13T12:00:20.000Z,linked,52,62,Zentrale,");
  EXPECT_EQ(lines[6], "2026-12-13T12:00:25.000Z,linked,55,55,Zentrale,Fenster");
  EXPECT_EQ(lines[10], "2026-12-13T12:00:45.000Z,no_link,0,0,,Fenster");
  EXPECT_EQ(lines[15], "2026-12-13T12:01:10.000Z,linked,82,52,Zentrale,Position 2");
  EXPECT_EQ(lines[21], "2026-12-13T12:01:40.000Z,linked,50,70,Halle,Position 2");
  // A merged sample gives its rounded means at its last poll.
  CQualityHistory merged(2);
  merged.AddSample(0, RADIO_LINKED, 40, 61, "Z");
  merged.AddSample(5000, RADIO_LINKED, 41, 62, "Z");
  merged.AddSample(10000, RADIO_LINKED, 50, 50, "Z");
  EXPECT_EQ(QualityHistoryCsv(merged, 0),
            "time,radio_state,field_strength,quality,partner,marker\n"
            "1970-01-01T00:00:05.000Z,linked,41,62,Z,\n"
            "1970-01-01T00:00:10.000Z,linked,50,50,Z,\n");
}

}  // namespace
}  // namespace k470

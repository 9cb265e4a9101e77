/*
 * Turns a quality history into CSV text with one row per sample: UTC ISO time, radio state name,
 * rounded field strength and quality, partner, and a marker label. QualityHistoryCsv walks samples
 * and markers together with one forward index, so it relies on both being in time order.
 */
#include "configtool/protocol/quality_csv.h"

#include <cmath>
#include <ctime>

#include "configtool/platform/text.h"
#include "configtool/protocol/station_data.h"

namespace k470 {

const char* RadioStateName(int32_t state) {
  switch (state) {
    case RADIO_INIT:
      return "init";
    case RADIO_UNREGISTERED:
      return "unregistered";
    case RADIO_NO_LINK:
      return "no_link";
    case RADIO_LINKED:
      return "linked";
    default:
      return "unknown";
  }
}

std::string IsoTimeUtc(int64_t unixMs) {
  // Floor division, so a time before 1970 does not count its milliseconds backwards.
  const int64_t seconds = unixMs >= 0 ? unixMs / 1000 : -((-unixMs + 999) / 1000);
  const int millis = static_cast<int>(unixMs - seconds * 1000);
  const time_t t = static_cast<time_t>(seconds);
  struct tm utc {};
  // A time gmtime_r cannot convert gives an empty string, not a partial field.
  if (::gmtime_r(&t, &utc) == nullptr) return std::string();
  return Format("%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour,
                utc.tm_min, utc.tm_sec, millis);
}

std::string CsvField(const std::string& text) {
  // Text without comma, quote, CR or LF is returned as it is. Other text is wrapped in quotes with
  // each quote doubled, so a"b becomes "a""b".
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string QualityCsvHeader() { return "time,radio_state,field_strength,quality,partner,marker"; }

std::string QualityCsvRow(int64_t unixMs, const QualitySample& sample, const std::string& marker) {
  // A single poll's values are the adapter's whole numbers already.
  return IsoTimeUtc(unixMs) + "," + RadioStateName(sample.radioState) + "," +
         std::to_string(std::lround(sample.fieldStrength)) + "," + std::to_string(std::lround(sample.quality)) + "," +
         CsvField(sample.partner) + "," + CsvField(marker);
}

std::string QualityHistoryCsv(const CQualityHistory& history, int64_t wallOffsetMs) {
  std::string out = QualityCsvHeader() + "\n";
  const auto& markers = history.Markers();
  size_t next = 0;  // the first marker not yet in effect
  for (const QualitySample& sample : history.Samples()) {
    while (next < markers.size() && markers[next].timeMs <= sample.endMs) ++next;
    const std::string marker = next > 0 ? markers[next - 1].label : std::string();
    // wallOffsetMs turns the sample's end time into Unix milliseconds.
    out += QualityCsvRow(static_cast<int64_t>(sample.endMs) + wallOffsetMs, sample, marker) + "\n";
  }
  return out;
}

}  // namespace k470

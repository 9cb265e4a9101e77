// The quality history as CSV, one rule for k470ctl watch --csv (a row as
// each poll comes) and the quality window's export (the whole history):
// the header "time,radio_state,field_strength,quality,partner,marker",
// times in ISO 8601 UTC, the radio state by name, the figures as whole
// numbers and the marker in effect.
#pragma once

#include <cstdint>
#include <string>

#include "configtool/protocol/quality_history.h"

namespace k470 {

// "init", "unregistered", "no_link", "linked", "unknown".
const char* RadioStateName(int32_t state);
// A time as ISO 8601 in UTC, to the millisecond: 2026-12-13T16:47:36.123Z.
std::string IsoTimeUtc(int64_t unixMs);
// A field as CSV has it: in double quotes (doubled inside) when it holds a
// comma, a quote or a line break.
std::string CsvField(const std::string& text);
// "time,radio_state,field_strength,quality,partner,marker"
std::string QualityCsvHeader();
// One sample at its time; marker is the label of the marker in effect (""
// before the first). A merged sample gives its means, rounded.
std::string QualityCsvRow(int64_t unixMs, const QualitySample& sample, const std::string& marker);
// The whole history: the header and a row a sample (at its last poll's
// time, the history's clock plus wallOffsetMs), each line ending in "\n".
std::string QualityHistoryCsv(const CQualityHistory& history, int64_t wallOffsetMs);

}  // namespace k470

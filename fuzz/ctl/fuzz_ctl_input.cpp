// Arbitrary bytes as a snapshot file and as k470ctl's KEY=VALUE arguments
// (split at NUL bytes). Whatever is accepted must be something the adapter
// takes: rows that exist, a character format with a code, a station name of
// plain ASCII, a release time in range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "configtool/operations/mode_rules.h"
#include "configtool/operations/station_rules.h"
#include "configtool/protocol/station_data.h"
#include "ctl/ctl_report.h"
#include "ctl/ctl_settings.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void CheckSelection(const k470::ModeSelection& mode) {
  Check(k470::OperatingModeTable.HasRow(mode.mode));
  Check(mode.localFlowControl == 0 || mode.localFlowControl == 1);
  if (mode.mode != k470::kModeDirect) return;
  Check(k470::BitRateTable.HasRow(mode.bitRate));
  Check(k470::FlowControlTable.HasRow(mode.flowControl));
  Check(k470::IsValidCharacterFormat(mode.format));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  k470::Snapshot snapshot;
  std::string problem;
  if (k470::ParseSnapshot(text, snapshot, problem)) {
    if (snapshot.mode) CheckSelection(*snapshot.mode);
    if (snapshot.name) Check(k470::StationNameProblem(*snapshot.name).empty());
    if (snapshot.releaseTime) Check(*snapshot.releaseTime >= 0 && *snapshot.releaseTime <= k470::RELEASE_TIME_MAX);
  } else {
    Check(!problem.empty());
  }

  std::vector<std::string> arguments;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\0') {
      arguments.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  std::vector<k470::SettingRequest> requests;
  if (k470::ParseSettings(arguments, requests, problem)) {
    for (const k470::SettingRequest& r : requests) {
      switch (r.key) {
        case k470::SettingKey::Format:
          Check(k470::IsValidCharacterFormat(r.format));
          break;
        case k470::SettingKey::Name:
        case k470::SettingKey::PartnerName:
          Check(k470::StationNameProblem(r.text).empty());
          break;
        case k470::SettingKey::ReleaseTime:
          Check(r.seconds >= 0 && r.seconds <= k470::RELEASE_TIME_MAX);
          break;
        case k470::SettingKey::LocalFlowControl:
          break;
        default:
          Check(r.row >= 0);
          break;
      }
    }
  }
  return 0;
}

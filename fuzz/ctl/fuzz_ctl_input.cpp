// Arbitrary bytes as a snapshot file and as k470ctl's KEY=VALUE arguments
// (split at NUL bytes). Whatever is accepted must be something the adapter
// takes: rows that exist, a character format with a code, a release time in
// range; and no larger or deeper than a snapshot may be. The reader's size
// and depth limits are reached from small inputs too: the text is read
// again nested in as many levels as its first byte says, and padded to
// within a few bytes of the size limit.
#include <algorithm>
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

// The deepest nesting of brackets outside strings: for a JSON document,
// its depth.
int NestingDepth(const std::string& text) {
  int depth = 0;
  int deepest = 0;
  bool inString = false;
  bool escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') inString = true;
    if (c == '[' || c == '{') deepest = std::max(deepest, ++depth);
    if (c == ']' || c == '}') --depth;
  }
  return deepest;
}

bool Mentions(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

void CheckSnapshot(const std::string& text) {
  k470::Snapshot snapshot;
  std::string problem;
  const bool accepted = k470::ParseSnapshot(text, snapshot, problem);
  if (text.size() > k470::kSnapshotMaxBytes) Check(!accepted && Mentions(problem, "larger than"));
  if (Mentions(problem, "nested more than")) Check(NestingDepth(text) > k470::kSnapshotMaxDepth);
  if (!accepted) {
    Check(!problem.empty());
    return;
  }
  Check(NestingDepth(text) <= k470::kSnapshotMaxDepth);
  if (snapshot.mode) CheckSelection(*snapshot.mode);
  if (snapshot.releaseTime) Check(*snapshot.releaseTime >= 0 && *snapshot.releaseTime <= k470::RELEASE_TIME_MAX);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  CheckSnapshot(text);
  if (size > 0) {
    const size_t levels = data[0] % 16;
    CheckSnapshot(std::string(levels, '[') + text.substr(1) + std::string(levels, ']'));
    if (size <= k470::kSnapshotMaxBytes) {
      const size_t near = k470::kSnapshotMaxBytes - 8 + data[0] % 16;
      CheckSnapshot(text + std::string(near > size ? near - size : 0, ' '));
    }
  }

  std::string problem;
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

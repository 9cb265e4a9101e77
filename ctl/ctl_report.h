// What k470ctl tells: the adapter as `info` shows it, one `watch` line,
// the port list, and snapshots - each as a JSON document with a stable
// schema (docs/k470ctl-json.md) and as text for people. The text shows the
// program's own German texts where the GUI shows them (link and radio
// state, data connection, the option tables).
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "configtool/operations/mode_rules.h"
#include "configtool/protocol/quality_csv.h"
#include "configtool/serial/port_status.h"
#include "ctl/ctl_settings.h"

namespace k470 {

class CStationSession;
class CComPort;

// Every document carries its kind and this version; a change that drops or
// renames a key, or changes a value's meaning, raises the version.
constexpr int kJsonFormatVersion = 1;

// JSON text as it is written: indented for documents, one line for the
// lines of `watch`; text that is not valid UTF-8 is replaced, never fatal.
std::string DumpJson(const nlohmann::ordered_json& document, bool oneLine = false);

// The adapter's answer that failed a command ("ERROR", "INVALID_PIN"...),
// "no answer" for code 0.
std::string ResultWord(uint32_t code);

// ---- info ----
nlohmann::ordered_json InfoJson(const CComPort& port, const CStationSession& session);
std::string InfoText(const CComPort& port, const CStationSession& session);

// ---- watch: one poll cycle ----
nlohmann::ordered_json WatchJson(uint64_t elapsedMs, const CStationSession& session);
std::string WatchText(uint64_t elapsedMs, const CStationSession& session);

// ---- watch --csv: the quality history as rows ----
// The rows themselves are written by configtool/protocol/quality_csv.h.
// A marker's stretch at the end of the watch, for people and as a JSON line
// (format "k470ctl.marker").
std::string MarkerSummaryText(const QualityMarker& marker, int64_t unixMs);
nlohmann::ordered_json MarkerSummaryJson(const QualityMarker& marker, int64_t unixMs);

// ---- station operations ----
// A command line sent for an operation (readable, without the CR) and its
// result: "ok", "failed: ERROR" and the like, "not answered".
using CommandResults = std::vector<std::pair<std::string, std::string>>;
// The document of a station operation (format "k470ctl.<operation>"): its
// result ("ok", "failed", "interrupted"), the command lines, and the local
// station and the radio as they are afterwards (null when the adapter was
// not read again).
nlohmann::ordered_json StationOperationJson(const std::string& operation, const std::string& result,
                                            const CommandResults& commands, const CStationSession* session);
std::string StationOperationText(const std::string& result, const CommandResults& commands,
                                 const CStationSession* session);

// ---- ports ----
nlohmann::ordered_json PortsJson(const std::vector<PortStatus>& ports);
std::string PortsText(const std::vector<PortStatus>& ports);

// ---- snapshots ----
// "v24" and "usb" for the two models' product codes, else the product text
// as reported ("" when none).
std::string ModelOf(const std::string& productCode);

// The writable settings and the identification of the adapter.
nlohmann::ordered_json SnapshotJson(const CStationSession& session);
// A snapshot's "settings" as they will be once the adapter has taken the
// plan's commands.
nlohmann::ordered_json PlannedSettingsJson(const CStationSession& session, const SettingsPlan& plan);

// A snapshot is some 700 bytes, two levels deep. Larger or deeper text is
// no snapshot and is refused before it is parsed: a parser would follow a
// hostile file's nesting as far as it goes.
constexpr size_t kSnapshotMaxBytes = 64 * 1024;
constexpr int kSnapshotMaxDepth = 8;

// False with the reason in problem for text that is not a snapshot of a
// version this program reads, or whose values are not of their kind and
// range (named by their key). A station name is only checked for what
// can be sent once it is known to differ from the adapter's (PlanRestore).
bool ParseSnapshot(const std::string& text, Snapshot& snapshot, std::string& problem);

}  // namespace k470

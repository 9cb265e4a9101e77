/*
 * Turns a station session, a port list or a quality marker into the JSON documents and aligned
 * text that k470ctl prints, and reads a snapshot document back into a Snapshot. The JSON builders
 * map enums to fixed words through the small name functions and fill absent values with null; the
 * text builders share Line for a 24-column label layout and StationText for a station's block.
 * SnapshotJson and PlannedSettingsJson both go through SettingsJson, and ParseSnapshot checks the
 * same fields in the other direction, after a depth-limited SAX pass that runs before any document
 * is built.
 */
#include "ctl/ctl_report.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <ctime>

#include "configtool/operations/connection_view.h"
#include "configtool/operations/station_rules.h"
#include "configtool/platform/text.h"
#include "configtool/protocol/quality_csv.h"
#include "configtool/protocol/reply_rules.h"
#include "configtool/protocol/station_data.h"
#include "configtool/protocol/station_session.h"
#include "configtool/protocol/station_view.h"
#include "configtool/res/string_table.h"
#include "configtool/res/translation.h"
#include "configtool/serial/com_port.h"
#include "configtool/serial/port_names.h"
#include "ctl/ctl_settings.h"

namespace k470 {
namespace {

using json = nlohmann::ordered_json;

// Fixed words for the JSON; a state without a case of its own, the idle one among them, gives
// "idle".
const char* LinkStateName(LinkState state) {
  switch (state) {
    case LINK_NO_PORT:
      return "no_port";
    case LINK_NO_STATION:
      return "no_station";
    case LINK_OPEN:
      return "open";
    case LINK_NO_ANSWER:
      return "no_answer";
    case LINK_CONFIG:
      return "config";
    default:
      return "idle";
  }
}

const char* TypeName(int32_t type) {
  switch (type) {
    case STATION_BASE:
      return "base";
    case STATION_HANDSET:
      return "handset";
    default:
      return "unknown";
  }
}

// Only a slot holding a data connection is "held"; every other state byte reads "none".
const char* SlotName(uint8_t state) {
  switch (state) {
    case SLOT_DATA_CONNECTION:
      return "held";
    case SLOT_REGISTERED:
      return "registered";
    default:
      return "none";
  }
}

// The switch has a case for each enumerator and no default; the return after it covers a value
// outside them.
const char* PortStateName(PortState state) {
  switch (state) {
    case PortState::Free:
      return "free";
    case PortState::InUse:
      return "in_use";
    case PortState::Console:
      return "console";
    case PortState::NoPermission:
      return "no_permission";
    case PortState::Missing:
      return "missing";
    case PortState::Network:
      return "network";
    case PortState::NotTerminal:
      return "not_a_terminal";
  }
  return "free";
}

json TableValue(const OptionTable& table, int row) {
  // A row the table does not have gives null rather than an empty pair.
  if (!table.HasRow(row)) return nullptr;
  return json{{"value", table.GetValue(row)}, {"text", table.GetText(row)}};
}

json OrNull(const std::string& text) { return text.empty() ? json(nullptr) : json(text); }

json BitRateJson(int row) {
  if (!BitRateTable.HasRow(row)) return nullptr;
  // The bit rate as a number read from the start of the row's text; strtol stops at the first
  // character that is not a digit and gives 0 when there is none.
  return json(std::strtol(BitRateTable.GetText(row).c_str(), nullptr, 10));
}

json StationJson(const CStationSession& session, bool local) {
  const StationInfo& info = session.GetStationInfo(local);
  json registrations = json::array();
  // One registration per entry of the station's name list, numbered from slot 0.
  for (size_t i = 0; i < info.names.size(); ++i) {
    const int slot = static_cast<int>(i);
    const int32_t release = session.GetReleaseTime(local, slot);
    // A free slot holds no station, whatever state entry the adapter keeps for it.
    const bool free = info.names[i].empty();
    registrations.push_back({{"slot", slot},
                             {"name", OrNull(session.MapDeviceName(info.names[i]))},
                             {"data_connection", free ? "none" : SlotName(session.GetSlotState(slot, local))},
                             {"release_time", release >= 0 ? json(release) : json(nullptr)}});
  }
  // The model is derived from the product code through ModelOf, so the two known codes get their
  // short names.
  return {{"product", session.GetProductName(local)},
          {"product_code", info.product},
          {"model", ModelOf(info.product)},
          {"name", session.GetStationName(local)},
          {"type", TypeName(info.type)},
          {"hardware_version", info.hardwareVersion},
          {"firmware_version", info.firmwareVersion},
          {"registrations", registrations}};
}

// JSON is an interface: its texts are the German ones whatever the
// language in use (each builder below holds a SourceTextScope).

// "label:" padded so the values line up.
void Line(std::string& out, const std::string& label, const std::string& value) {
  // Labels are indented two spaces and padded to 24 columns; a longer label is kept whole and
  // pushes its value right. An empty label gives 24 spaces for continuation rows, and an empty
  // value is shown as "-".
  std::string padded = label.empty() ? std::string() : "  " + label + ":";
  if (padded.size() < 24) padded.resize(24, ' ');
  out += padded + (value.empty() ? std::string("-") : value) + "\n";
}

std::string ReleaseText(int32_t seconds) {
  // Negative gives empty text, which callers either skip or Line shows as "-"; 0 reads as a
  // release by hand.
  if (seconds < 0) return std::string();
  return seconds == 0 ? "00:00 (by hand)" : FormatReleaseTime(seconds);
}

void StationText(std::string& out, const CStationSession& session, bool local) {
  const StationInfo& info = session.GetStationInfo(local);
  Line(out, "product", session.GetProductName(local));
  Line(out, "name", session.GetStationName(local));
  Line(out, "type", StationTypeText(info.type));
  Line(out, "hardware version", info.hardwareVersion);
  Line(out, "firmware version", info.firmwareVersion);
  // A station with no name list still prints the label, with "-" as its value.
  if (info.names.empty()) {
    Line(out, "registrations", "");
    return;
  }
  for (size_t i = 0; i < info.names.size(); ++i) {
    const int slot = static_cast<int>(i);
    const std::string name = session.MapDeviceName(info.names[i]);
    std::string entry = std::to_string(slot) + "  " + (name.empty() ? LoadString(IDS_ADP_FREE_SLOT) : name);
    if (!name.empty()) {
      // The partner mark applies only to the local station's list.
      if (local && slot == session.GetPartnerIndex()) entry += "  [partner]";
      const uint8_t state = session.GetSlotState(slot, local);
      if (state == SLOT_DATA_CONNECTION) entry += "  [data connection]";
      const std::string release = ReleaseText(session.GetReleaseTime(local, slot));
      if (!release.empty()) entry += "  release " + release;
    }
    // Only the first row carries the label; the rest line up under it.
    Line(out, i == 0 ? "registrations" : "", entry);
  }
}

int32_t PartnerReleaseTime(const CStationSession& session) {
  const int partner = session.GetPartnerIndex();
  // -1 when there is no partner slot, which every caller reads as no release time.
  return partner >= 0 ? session.GetReleaseTime(true, partner) : -1;
}

}  // namespace

std::string ResultWord(uint32_t code) {
  // 0 stands for no reply; a code with no text in the string table is shown as its number.
  if (code == 0) return "no answer";
  const std::string word = LoadString(code);
  return word.empty() ? std::to_string(code) : word;
}

std::string DumpJson(const json& document, bool oneLine) {
  // Indent -1 gives one line, 2 an indented document; invalid UTF-8 in a text is replaced instead
  // of making dump throw, and non-ASCII characters are kept as they are.
  return document.dump(oneLine ? -1 : 2, ' ', false, json::error_handler_t::replace);
}

std::string ModelOf(const std::string& productCode) {
  // The two product codes, compared without case, get short model names; any other code is passed
  // on unchanged.
  if (EqualsIgnoreCase(productCode, "_V_2_4_")) return "v24";
  if (EqualsIgnoreCase(productCode, "_U_S_B_")) return "usb";
  return productCode;
}

// ---- info ----------------------------------------------------------------------------

json InfoJson(const CComPort& port, const CStationSession& session) {
  const SourceTextScope german;
  const LineSettings& line = session.GetLineSettings();
  // -1 when there is no partner; it becomes null in the radio object below.
  const int partner = session.GetPartnerIndex();
  const bool linked = session.GetRadioState() == RADIO_LINKED;
  const uint8_t own = session.GetOwnIndex();
  const int32_t release = PartnerReleaseTime(session);
  const CharacterFormat format{line.dataBits, line.parity, line.stopBits};
  return {
      {"format", "k470ctl.info"},
      {"version", kJsonFormatVersion},
      {"port",
       {{"name", port.GetCurrentPort()},
        {"state", LinkStateName(port.GetState())},
        {"state_text", LinkStateText(port.GetState())},
        {"stable_name", OrNull(FindStablePortName(port.GetCurrentPort()))}}},
      {"local", StationJson(session, true)},
      {"partner", linked ? StationJson(session, false) : json(nullptr)},
      {"radio",
       {{"state", RadioStateName(session.GetRadioState())},
        {"state_text", RadioStateText(session.GetRadioState())},
        {"field_strength", session.GetFieldStrength()},
        {"quality", session.GetQuality()},
        {"partner_slot", partner >= 0 ? json(partner) : json(nullptr)},
        {"partner_name", OrNull(session.GetPartnerName())},
        {"own_index", own != OWN_INDEX_NONE ? json(own) : json(nullptr)},
        {"data_connection", DescribeDataConnection(session, std::string()).text}}},
      {"operating_mode",
       {{"value", line.mode >= 0 ? json(line.mode) : json(nullptr)},
        {"text", OrNull(OperatingModeTable.GetText(line.mode))}}},
      {"line",
       {{"bit_rate", BitRateJson(line.bitRate)},
        {"character_format", OrNull(CharacterFormatText(format))},
        {"flow_control", TableValue(FlowControlTable, line.flowControl)},
        {"local_flow_control", line.localFlowControl != 0}}},
      {"release_time", release >= 0 ? json(release) : json(nullptr)},
  };
}

std::string InfoText(const CComPort& port, const CStationSession& session) {
  std::string out;
  const LineSettings& line = session.GetLineSettings();
  out += "Port\n";
  Line(out, "name", port.GetCurrentPort());
  const std::string stable = FindStablePortName(port.GetCurrentPort());
  if (!stable.empty()) Line(out, "stable name", stable);
  Line(out, "state", LinkStateText(port.GetState()));
  out += "Local station\n";
  StationText(out, session, true);
  if (session.GetRadioState() == RADIO_LINKED) {
    out += "Partner station\n";
    StationText(out, session, false);
  }
  out += "Radio\n";
  Line(out, "state", RadioStateText(session.GetRadioState()));
  Line(out, "field strength", std::to_string(session.GetFieldStrength()));
  Line(out, "quality", std::to_string(session.GetQuality()));
  Line(out, "partner", session.GetPartnerName());
  Line(out, "data connection", DescribeDataConnection(session, std::string()).text);
  const uint8_t own = session.GetOwnIndex();
  Line(out, "own index", own != OWN_INDEX_NONE ? std::to_string(own) : std::string());
  Line(out, "release time", ReleaseText(PartnerReleaseTime(session)));
  out += "Operating mode\n";
  // Mode 5 is printed as its number, not looked up in the operating mode table; ParseSnapshot also
  // accepts it without restoring a mode.
  Line(out, "mode", line.mode == 5 ? "5" : DescribeRow(OperatingModeTable, line.mode));
  Line(out, "bit rate", BitRateTable.GetText(line.bitRate));
  Line(out, "character format", CharacterFormatText({line.dataBits, line.parity, line.stopBits}));
  Line(out, "flow control", DescribeRow(FlowControlTable, line.flowControl));
  Line(out, "local flow control", line.localFlowControl != 0 ? "on" : "off");
  return out;
}

// ---- station operations -----------------------------------------------------------------

json StationOperationJson(const std::string& operation, const std::string& result, const CommandResults& commands,
                          const CStationSession* session) {
  const SourceTextScope german;
  json lines = json::array();
  // Each command line with its outcome, in the order the container gives them.
  for (const auto& [line, outcome] : commands) lines.push_back({{"line", line}, {"result", outcome}});
  json radio = nullptr;
  // Without a session both the local station and the radio are null.
  if (session != nullptr) {
    const int partner = session->GetPartnerIndex();
    radio = {{"state", RadioStateName(session->GetRadioState())},
             {"partner_slot", partner >= 0 ? json(partner) : json(nullptr)},
             {"partner_name", OrNull(session->GetPartnerName())}};
  }
  // The format word is "k470ctl." followed by the operation's name.
  return {{"format", "k470ctl." + operation},
          {"version", kJsonFormatVersion},
          {"result", result},
          {"commands", lines},
          {"local", session != nullptr ? StationJson(*session, true) : json(nullptr)},
          {"radio", radio}};
}

std::string StationOperationText(const std::string& result, const CommandResults& commands,
                                 const CStationSession* session) {
  std::string out;
  for (const auto& [line, outcome] : commands) {
    std::string padded = line;
    // Command lines are padded to 28 characters so the outcomes line up; a longer one pushes its
    // outcome right.
    if (padded.size() < 28) padded.resize(28, ' ');
    out += padded + "  " + outcome + "\n";
  }
  out += "result: " + result + "\n";
  // Without a session only the command lines and the result are printed.
  if (session == nullptr) return out;
  out += "Local station\n";
  StationText(out, *session, true);
  out += "Radio\n";
  Line(out, "state", RadioStateText(session->GetRadioState()));
  Line(out, "partner", session->GetPartnerName());
  return out;
}

// ---- watch ------------------------------------------------------------------------------

json WatchJson(uint64_t elapsedMs, const CStationSession& session) {
  const SourceTextScope german;
  return {{"format", "k470ctl.watch"},
          {"version", kJsonFormatVersion},
          {"elapsed_ms", elapsedMs},
          {"radio_state", RadioStateName(session.GetRadioState())},
          {"radio_state_text", RadioStateText(session.GetRadioState())},
          {"field_strength", session.GetFieldStrength()},
          {"quality", session.GetQuality()}};
}

std::string WatchText(uint64_t elapsedMs, const CStationSession& session) {
  // One '#' per 5 points of field strength clamped to 0 to 100, so at most 20: 73 gives 14, a
  // negative value none.
  std::string bar(static_cast<size_t>(std::clamp<int32_t>(session.GetFieldStrength(), 0, 100) / 5), '#');
  // Elapsed seconds with one decimal in 7 columns: 12345 ms prints as "   12.3 s".
  return Format("%7.1f s  %-24s field strength %3d  quality %3d  %s", static_cast<double>(elapsedMs) / 1000.0,
                RadioStateText(session.GetRadioState()).c_str(), session.GetFieldStrength(), session.GetQuality(),
                bar.c_str());
}

// ---- watch --csv --------------------------------------------------------------------------

std::string MarkerSummaryText(const QualityMarker& marker, int64_t unixMs) {
  // With no samples the means and minimums are left out.
  if (marker.samples == 0) return Format("%s (from %s): no polls", marker.label.c_str(), IsoTimeUtc(unixMs).c_str());
  return Format("%s (from %s): %u %s, field strength mean %.1f min %d, quality mean %.1f min %d",
                marker.label.c_str(), IsoTimeUtc(unixMs).c_str(), marker.samples,
                marker.samples == 1 ? "poll" : "polls", marker.MeanFieldStrength(),
                marker.minFieldStrength, marker.MeanQuality(), marker.minQuality);
}

json MarkerSummaryJson(const QualityMarker& marker, int64_t unixMs) {
  const SourceTextScope german;
  // Without samples both mean and min are null instead of whatever the empty marker holds.
  const bool any = marker.samples > 0;
  auto figure = [any](double mean, int32_t minimum) {
    return json{{"mean", any ? json(mean) : json(nullptr)}, {"min", any ? json(minimum) : json(nullptr)}};
  };
  return {{"format", "k470ctl.marker"},
          {"version", kJsonFormatVersion},
          {"label", marker.label},
          {"time", IsoTimeUtc(unixMs)},
          {"polls", marker.samples},
          {"field_strength", figure(marker.MeanFieldStrength(), marker.minFieldStrength)},
          {"quality", figure(marker.MeanQuality(), marker.minQuality)}};
}

// ---- ports ------------------------------------------------------------------------------

json PortsJson(const std::vector<PortStatus>& ports) {
  const SourceTextScope german;
  json list = json::array();
  for (const PortStatus& p : ports) {
    json entry = {{"name", p.name},
                  {"device", p.device},
                  {"state", PortStateName(p.state)},
                  {"stable_name", OrNull(p.stableName)},
                  {"holder", nullptr},
                  {"group", OrNull(p.group)},
                  {"usb", nullptr},
                  {"network", nullptr},
                  {"kind", OrNull(p.kind)}};
    if (p.state == PortState::InUse) {
      // Holder details are filled only for a port in use; a pid of 0 or less becomes null.
      entry["holder"] = {{"pid", p.holderPid > 0 ? json(p.holderPid) : json(nullptr)},
                         {"program", OrNull(p.holderProgram)},
                         {"how", p.heldBy}};
    }
    if (p.network) entry["network"] = {{"host", p.network->host}, {"port", p.network->port}};
    if (p.usb) {
      entry["usb"] = {{"vendor_id", p.usb->vendorId},
                      {"product_id", p.usb->productId},
                      {"manufacturer", p.usb->manufacturer},
                      {"product", p.usb->product},
                      {"serial", p.usb->serial}};
    }
    list.push_back(entry);
  }
  return {{"format", "k470ctl.ports"}, {"version", kJsonFormatVersion}, {"ports", list}};
}

std::string PortsText(const std::vector<PortStatus>& ports) {
  // An empty list prints one line rather than nothing.
  if (ports.empty()) return "no candidate ports\n";
  std::string out;
  for (const PortStatus& p : ports) {
    std::string state;
    switch (p.state) {
      case PortState::Free:
        state = "free";
        break;
      case PortState::InUse:
        state = "in use";
        if (p.holderPid > 0) {
          state += " by process " + std::to_string(p.holderPid);
          if (!p.holderProgram.empty()) state += " (" + p.holderProgram + ")";
        }
        break;
      case PortState::Console:
        state = "kernel console, never opened";
        break;
      case PortState::NoPermission:
        // The group advice is left out when the group is unknown or root.
        state = p.group.empty() || p.group == "root"
                    ? "no permission"
                    : "no permission: join the group \"" + p.group + "\" (sudo usermod -aG " + p.group +
                          " $USER, then log in again)";
        break;
      case PortState::Missing:
        state = "no such device";
        break;
      case PortState::Network:
        state = p.network ? "network port at " + p.network->Endpoint() + ", not contacted"
                          : "not a network port name that can be used";
        break;
      case PortState::NotTerminal:
        state = "not a terminal: " + p.kind;
        break;
    }
    out += p.name;
    // The device is shown beside the name only when the two differ.
    if (p.device != p.name) out += "  (" + p.device + ")";
    out += "\n";
    Line(out, "state", state);
    if (!p.stableName.empty()) Line(out, "stable name", p.stableName);
    if (p.usb) {
      Line(out, "usb",
           p.usb->vendorId + ":" + p.usb->productId + "  " + p.usb->manufacturer + " " + p.usb->product +
               (p.usb->serial.empty() ? std::string() : "  serial " + p.usb->serial));
    }
  }
  return out;
}

// ---- snapshots ----------------------------------------------------------------------------

namespace {

// A snapshot's "settings": the line settings, the local name and the
// partner's release time (seconds; negative: none).
json SettingsJson(const LineSettings& line, const std::string& name, int32_t release) {
  const SourceTextScope german;
  // Only in the direct mode are bit rate, character format and flow control written; in any other
  // mode they are null.
  const bool direct = line.mode == kModeDirect;
  const CharacterFormat format{line.dataBits, line.parity, line.stopBits};
  return {
      {"mode", line.mode >= 0 ? json(line.mode) : json(nullptr)},
      // The line settings are the adapter's own business outside the
      // direct mode; restoring them there would send nothing anyway.
      {"bit_rate", direct ? BitRateJson(line.bitRate) : json(nullptr)},
      {"character_format", direct ? OrNull(CharacterFormatText(format)) : json(nullptr)},
      {"flow_control", direct && FlowControlTable.HasRow(line.flowControl) ? json(line.flowControl) : json(nullptr)},
      {"local_flow_control", line.localFlowControl != 0},
      {"name", name},
      {"release_time", release >= 0 ? json(release) : json(nullptr)},
  };
}

}  // namespace

json PlannedSettingsJson(const CStationSession& session, const SettingsPlan& plan) {
  // Starts from the adapter's current settings and overlays what the plan changes, giving the
  // settings as they would read after the plan.
  LineSettings line = session.GetLineSettings();
  if (plan.mode) {
    const ModeSelection& to = *plan.mode;
    line.mode = to.mode;
    line.localFlowControl = to.localFlowControl;
    // Outside the direct mode the adapter keeps its line settings, and the
    // snapshot shows none.
    if (to.mode == kModeDirect) {
      line.bitRate = to.bitRate;
      line.dataBits = to.format.dataBits;
      line.parity = to.format.parity;
      line.stopBits = to.format.stopBits;
      line.flowControl = to.flowControl;
    }
  }
  // A plan without a local name keeps the station's current one; one without a release time keeps
  // the partner's current time.
  const std::string name = plan.localName.value_or(session.GetStationInfo(true).name);
  const int32_t release = plan.releaseTime ? ParseReleaseTime(*plan.releaseTime) : PartnerReleaseTime(session);
  return SettingsJson(line, name, release);
}

json SnapshotJson(const CStationSession& session) {
  const SourceTextScope german;
  const StationInfo& local = session.GetStationInfo(true);
  // Built by the same SettingsJson as PlannedSettingsJson, so a snapshot and a planned one have
  // the same fields.
  const json settings = SettingsJson(session.GetLineSettings(), local.name, PartnerReleaseTime(session));
  return {{"format", "k470ctl.snapshot"},
          {"version", kJsonFormatVersion},
          {"identification",
           {{"product", session.GetProductName(true)},
            {"product_code", local.product},
            {"model", ModelOf(local.product)},
            {"type", TypeName(local.type)},
            {"name", session.GetStationName(true)},
            {"hardware_version", local.hardwareVersion},
            {"firmware_version", local.firmwareVersion}}},
          {"settings", settings}};
}

namespace {

// Counts the nesting as the text is read and stops the parser at the
// first level too deep, before anything of the document is built.
class DepthLimit {
 public:
  explicit DepthLimit(int maxDepth) : maxDepth_(maxDepth) {}
  bool TooDeep() const { return tooDeep_; }

  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(json::number_integer_t) { return true; }
  bool number_unsigned(json::number_unsigned_t) { return true; }
  bool number_float(json::number_float_t, const json::string_t&) { return true; }
  bool string(json::string_t&) { return true; }
  bool binary(json::binary_t&) { return true; }
  bool key(json::string_t&) { return true; }
  bool start_object(std::size_t) { return Enter(); }
  bool start_array(std::size_t) { return Enter(); }
  bool end_object() { return Leave(); }
  bool end_array() { return Leave(); }
  // A syntax error also stops the parse; TooDeep tells the two causes apart.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  bool Enter() {
    // Each opening bracket or brace counts one level: with a limit of 2, "[[[1]]]" stops at the
    // third '['.
    tooDeep_ = ++depth_ > maxDepth_;
    return !tooDeep_;
  }
  bool Leave() {
    // Closing never stops the parse; the depth only falls.
    --depth_;
    return true;
  }
  int maxDepth_;
  int depth_ = 0;
  bool tooDeep_ = false;
};

// An integer of the snapshot, never wrapped into an int: absent and null
// give nothing, anything else that is not a whole number from INT_MIN to
// INT_MAX is refused with its key.
bool IntegerOf(const json& object, const char* key, const std::string& path, std::optional<int>& value,
               std::string& problem) {
  value.reset();
  const auto it = object.find(key);
  // Absent or null leaves value empty and is not an error.
  if (it == object.end() || it->is_null()) return true;
  // A number with a fraction or exponent is parsed as a float and refused here, even 1.0.
  if (!it->is_number_integer()) {
    problem = path + " is not a whole number";
    return false;
  }
  // Unsigned and signed integers are compared in their own types, so 3000000000 is refused without
  // wrapping and -5 passes.
  const bool inRange = it->is_number_unsigned()
                           ? it->get<json::number_unsigned_t>() <= static_cast<json::number_unsigned_t>(INT_MAX)
                           : it->get<json::number_integer_t>() >= INT_MIN && it->get<json::number_integer_t>() <= INT_MAX;
  if (!inRange) {
    problem = path + ": " + it->dump() + " is out of range";
    return false;
  }
  // Once in range, the value fits an int whichever way it was stored.
  value = static_cast<int>(it->get<json::number_integer_t>());
  return true;
}

}  // namespace

bool ParseSnapshot(const std::string& text, Snapshot& snapshot, std::string& problem) {
  // Starts from an empty Snapshot; its fields are filled as each check passes.
  snapshot = Snapshot{};
  // The size is checked before any parsing.
  if (text.size() > kSnapshotMaxBytes) {
    problem = "not a snapshot: larger than " + std::to_string(kSnapshotMaxBytes) + " bytes";
    return false;
  }
  DepthLimit depth(kSnapshotMaxDepth);
  // A SAX pass first, which builds nothing, so a deeply nested text is refused before the tree is
  // built below.
  if (!json::sax_parse(text, &depth)) {
    problem = depth.TooDeep() ? "not a snapshot: nested more than " + std::to_string(kSnapshotMaxDepth) + " levels deep"
                              : "not a JSON document";
    return false;
  }
  // The second parse builds the tree; a discarded or non-object document is refused.
  const json document = json::parse(text, nullptr, false);
  if (document.is_discarded() || !document.is_object()) {
    problem = "not a JSON document";
    return false;
  }
  const auto format = document.find("format");
  if (format == document.end() || !format->is_string() || format->get<std::string>() != "k470ctl.snapshot") {
    problem = "not a snapshot of k470ctl (its \"format\" is not \"k470ctl.snapshot\")";
    return false;
  }
  std::optional<int> version;
  if (!IntegerOf(document, "version", "version", version, problem)) return false;
  // An absent version is empty and differs from kJsonFormatVersion, so it is refused too.
  if (version != kJsonFormatVersion) {
    problem = "a snapshot of another format version than " + std::to_string(kJsonFormatVersion);
    return false;
  }
  const auto ident = document.find("identification");
  const auto settings = document.find("settings");
  if (ident == document.end() || !ident->is_object() || settings == document.end() || !settings->is_object()) {
    problem = "\"identification\" or \"settings\" is missing";
    return false;
  }
  auto text_of = [](const json& object, const char* key) -> std::optional<std::string> {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  // Model and product name are optional: missing or not a text gives empty text.
  snapshot.model = text_of(*ident, "model").value_or(std::string());
  snapshot.productName = text_of(*ident, "product").value_or(std::string());

  std::optional<int> mode;
  if (!IntegerOf(*settings, "mode", "settings.mode", mode, problem)) return false;
  // A mode the operating mode table has is selected; an absent or null mode leaves the snapshot
  // without one.
  if (mode && OperatingModeTable.HasRow(*mode)) {
    ModeSelection selection;
    selection.mode = *mode;
    const auto local = settings->find("local_flow_control");
    // Once a mode is given, local_flow_control must be a boolean.
    if (local == settings->end() || !local->is_boolean()) {
      problem = "settings.local_flow_control is not true or false";
      return false;
    }
    selection.localFlowControl = local->get<bool>() ? 1 : 0;
    if (*mode == kModeDirect) {
      std::optional<int> bitRate;
      std::optional<int> flow;
      if (!IntegerOf(*settings, "bit_rate", "settings.bit_rate", bitRate, problem) ||
          !IntegerOf(*settings, "flow_control", "settings.flow_control", flow, problem)) {
        return false;
      }
      const std::optional<std::string> chars = text_of(*settings, "character_format");
      // Bit rate and flow control are looked up by their text in their tables; a missing value
      // gives -1, and any negative row is refused below.
      selection.bitRate = bitRate ? FindOptionRow(BitRateTable, std::to_string(*bitRate)) : -1;
      selection.flowControl = flow ? FindOptionRow(FlowControlTable, std::to_string(*flow)) : -1;
      if (selection.bitRate < 0 || selection.flowControl < 0 || !chars ||
          !ParseCharacterFormat(*chars, selection.format)) {
        problem =
            "the direct mode's bit_rate, character_format or flow_control is missing or not a value the "
            "adapter takes";
        return false;
      }
    }
    snapshot.mode = selection;
  } else if (mode && *mode != 5) {
    problem = "settings.mode " + std::to_string(*mode) + " is not an operating mode";
    return false;
  }
  const auto name = settings->find("name");
  // An absent or null name leaves the name unset.
  if (name != settings->end() && !name->is_null()) {
    if (!name->is_string()) {
      problem = "settings.name is not a text";
      return false;
    }
    snapshot.name = name->get<std::string>();
  }
  std::optional<int> release;
  if (!IntegerOf(*settings, "release_time", "settings.release_time", release, problem)) return false;
  // A release time must lie from 0 to RELEASE_TIME_MAX seconds; absent or null restores none.
  if (release && (*release < 0 || *release > RELEASE_TIME_MAX)) {
    problem = "settings.release_time is not from 0 to " + std::to_string(RELEASE_TIME_MAX) + " seconds";
    return false;
  }
  snapshot.releaseTime = release;
  return true;
}

}  // namespace k470

// The settings k470ctl changes: KEY=VALUE arguments, checked before the
// port is touched, then planned against what the adapter reports with the
// rules of the operating-mode and adapter pages, then queued on the session
// as those pages apply them.
//
// Keys: mode, bit-rate, format, data-bits, parity, stop-bits, flow-control,
// local-flow-control, name, partner-name, release-time. Values of the
// option tables by the number the adapter knows (mode=2, bit-rate=8,
// data-bits=7, parity=E) or by the table's text (mode=Direktverbindung,
// bit-rate=38400); texts compare without regard to case, spaces and
// punctuation.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "configtool/operations/mode_rules.h"
#include "configtool/platform/host.h"

namespace k470 {

class CStationSession;

enum class SettingKey {
  Mode,
  BitRate,
  DataBits,
  Parity,
  StopBits,
  Format,
  FlowControl,
  LocalFlowControl,
  ReleaseTime,
  Name,
  PartnerName,
};

struct SettingRequest {
  SettingKey key = SettingKey::Mode;
  std::string argument;  // as given, for messages
  int row = -1;          // option tables
  CharacterFormat format;
  bool on = false;   // local flow control
  std::string text;  // names; the release time as given
  int seconds = -1;  // release time
};

// One KEY=VALUE; false with the reason and the allowed values in problem.
bool ParseSetting(std::string_view argument, SettingRequest& request, std::string& problem);
// All of them; a key given twice is refused.
bool ParseSettings(const std::vector<std::string>& arguments, std::vector<SettingRequest>& requests,
                   std::string& problem);

// A row of an option table by its value or its text; -1 when none matches.
int FindOptionRow(const OptionTable& table, std::string_view value);
// "8N1" and the like, case-insensitive; false when it is none of the
// eight formats the adapter takes.
bool ParseCharacterFormat(std::string_view text, CharacterFormat& format);

// What is to be sent.
struct SettingsPlan {
  // The operating-mode page's selection, when it changed; it is applied as
  // the page applies it, leaving out what equals modeUnchanged when that is
  // given (a restore sends only what differs).
  std::optional<ModeSelection> mode;
  std::optional<ModeSelection> modeUnchanged;
  std::optional<std::string> releaseTime;  // the text SetAutoReleaseTime takes
  std::optional<std::string> localName;
  std::optional<std::string> partnerName;
  // What the rules changed besides what was asked, for the user.
  std::vector<std::string> notes;

  bool Empty() const { return !mode && !releaseTime && !localName && !partnerName; }
};

// The requests against what the session reports, with the pages' rules:
// the line settings only in the direct mode, the character-format
// corrections (a value the user gave is never corrected away: such a
// combination is refused), local flow control only where it can be chosen,
// the partner's name only over a radio link, the release time only for a
// chosen partner and not in mode 5. Values equal to what the pages show
// leave nothing to send. False with the reason in problem.
bool PlanSettings(const CStationSession& session, const std::vector<SettingRequest>& requests, SettingsPlan& plan,
                  std::string& problem);

// Queues the plan in the pages' order (operating mode in the page's apply
// order, release time, local name, partner name), each command reporting
// to notifyWnd. Returns how many were queued.
int QueuePlan(CStationSession& session, TargetId notifyWnd, const SettingsPlan& plan);

// One command line of a plan, and what it changes in words.
struct PlannedCommand {
  std::string line;     // behind the session's prefix, readable, without the CR
  std::string setting;  // the key set takes: "bit-rate"
  std::string change;   // "bit rate 19200 -> 38400"; "bit rate 19200 (unchanged)"
                        // for what the page applies with the rest of its selection
};

// The commands the plan sends, in order, described against what the
// session reports.
std::vector<PlannedCommand> PreviewPlan(const CStationSession& session, const SettingsPlan& plan);

// A snapshot read back (ctl_report.h reads and writes them).
struct Snapshot {
  std::string model;
  std::string productName;
  std::optional<ModeSelection> mode;  // nothing: the adapter's mode is one no table row offers
  std::optional<std::string> name;
  std::optional<int> releaseTime;  // seconds, for the chosen partner
};

// What a restore sends: only what differs from what the adapter reports,
// the operating mode's settings in the page's apply order. Refused (false,
// the reason in problem) where the pages' rules would not let the settings
// be made: an adapter in mode 5, local flow control without a hardware
// handshake in the direct mode, a name to be sent that the adapter's name
// edit would not take.
bool PlanRestore(const CStationSession& session, const Snapshot& snapshot, SettingsPlan& plan, std::string& problem);

// The text of a table row with its number: "2 (AT-Befehle ( Modem-seitig ))".
std::string DescribeRow(const OptionTable& table, int row);

}  // namespace k470

/*
 * Turns KEY=VALUE arguments and parsed snapshots into a SettingsPlan of adapter changes, queues
 * such a plan on a station session, and previews the command lines it would produce. ParseSettings
 * checks each argument through ParseSetting against the option tables and the format, on/off, time
 * and name rules, giving one SettingRequest per key. PlanSettings replays those requests in page
 * order on a copy of what the operating-mode page shows, records only what ends up different, and
 * adds notes for values that followed another. PlanRestore builds the same kind of plan from a
 * Snapshot. QueuePlan hands a plan to the session in the order the pages write it, and PreviewPlan
 * runs QueuePlan on a throwaway session to read back and describe each queued command.
 */
#include "ctl/ctl_settings.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <set>

#include "configtool/operations/station_rules.h"
#include "configtool/platform/text.h"
#include "configtool/platform/virtual_host.h"
#include "configtool/protocol/at_channel.h"
#include "configtool/protocol/at_commands.h"
#include "configtool/protocol/quiet_sheet.h"
#include "configtool/protocol/reply_rules.h"
#include "configtool/protocol/station_session.h"
#include "configtool/res/string_ids.h"
#include "configtool/serial/com_port.h"
#include "configtool/serial/line_trace.h"
#include "configtool/serial/virtual_port.h"

namespace k470 {
namespace {

// Pairs a setting with the name it has on the command line.
struct KeyName {
  SettingKey key;
  const char* name;
};
// Order matters: PageOrder uses a key's index here as the order the pages take settings, and the
// "not a setting" message lists the names in this order.
constexpr KeyName kKeys[] = {
    {SettingKey::Mode, "mode"},
    {SettingKey::BitRate, "bit-rate"},
    {SettingKey::DataBits, "data-bits"},
    {SettingKey::Parity, "parity"},
    {SettingKey::StopBits, "stop-bits"},
    {SettingKey::Format, "format"},
    {SettingKey::FlowControl, "flow-control"},
    {SettingKey::LocalFlowControl, "local-flow-control"},
    {SettingKey::ReleaseTime, "release-time"},
    {SettingKey::Name, "name"},
    {SettingKey::PartnerName, "partner-name"},
};

// Reverse lookup for messages; "?" for a key that is not in kKeys.
const char* KeyText(SettingKey key) {
  for (const KeyName& k : kKeys) {
    if (k.key == key) return k.name;
  }
  return "?";
}

// Keys whose value is a row of an option table; Format, LocalFlowControl, ReleaseTime and the two
// names have none and are parsed by their own rules in ParseSetting.
const OptionTable* TableOf(SettingKey key) {
  switch (key) {
    case SettingKey::Mode:
      return &OperatingModeTable;
    case SettingKey::BitRate:
      return &BitRateTable;
    case SettingKey::DataBits:
      return &DataBitsTable;
    case SettingKey::Parity:
      return &ParityTable;
    case SettingKey::StopBits:
      return &StopBitsTable;
    case SettingKey::FlowControl:
      return &FlowControlTable;
    default:
      return nullptr;
  }
}

// The line settings, which PlanSettings lets be set by hand only in the direct mode.
bool IsLineKey(SettingKey key) {
  return key == SettingKey::BitRate || key == SettingKey::DataBits || key == SettingKey::Parity ||
         key == SettingKey::StopBits || key == SettingKey::Format || key == SettingKey::FlowControl;
}

// Every setting that lives on the operating-mode page; PlanSettings refuses these when the adapter
// is in mode 5 or has not reported its mode.
bool IsModePageKey(SettingKey key) {
  return key == SettingKey::Mode || IsLineKey(key) || key == SettingKey::LocalFlowControl;
}

// Letters and digits only, ASCII letters in lower case: "AT-Befehle ( PC-seitig )"
// and "at befehle pc-seitig" compare equal.
std::string Normalized(std::string_view text) {
  std::string out;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes of 0x80 and above are kept unchanged, so UTF-8 text such as umlauts still has to match
    // byte for byte; only ASCII blanks and punctuation are dropped, e.g. "Ein/Aus" becomes
    // "einaus".
    if (byte >= 0x80) {
      out += c;
    } else if (std::isalnum(byte)) {
      out += static_cast<char>(std::tolower(byte));
    }
  }
  return out;
}

// Plain decimal digits: no sign, no blanks.
bool ParseInt(std::string_view text, int& value) {
  // The digit check refuses signs and blanks before from_chars sees them; a number too large for
  // int, such as "99999999999", still fails in from_chars with result_out_of_range.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return false;
  const char* end = text.data() + text.size();
  auto [ptr, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && ptr == end && !text.empty();
}

// Lists a table's rows for an error message, one per line: the value padded to four columns (a
// value of four or more digits gets one blank), then the row's text. Parity values are printed as
// their character, the others in decimal, e.g. value 0 gives "0" followed by three blanks.
std::string AllowedRows(const OptionTable& table) {
  std::string text;
  for (int row = 0; row < static_cast<int>(table.GetSize()); ++row) {
    const int value = table.GetValue(row);
    const std::string number =
        &table == &ParityTable ? std::string(1, static_cast<char>(value)) : std::to_string(value);
    text += "\n  " + number + std::string(number.size() < 4 ? 4 - number.size() : 1, ' ') + table.GetText(row);
  }
  return text;
}

// Only text for messages; ParseCharacterFormat decides by IsValidCharacterFormat, not by this
// list.
constexpr const char* kFormats = "7E1, 7O1, 7E2, 7O2, 8N1, 8N2, 8E1, 8O1";

// The value is normalized first, so "ON", "On " and "E-I-N" all match; anything in neither list is
// refused rather than guessed.
bool ParseOnOff(std::string_view text, bool& on) {
  const std::string value = Normalized(text);
  for (const char* yes : {"on", "1", "yes", "true", "ein"}) {
    if (value == yes) {
      on = true;
      return true;
    }
  }
  for (const char* no : {"off", "0", "no", "false", "aus"}) {
    if (value == no) {
      on = false;
      return true;
    }
  }
  return false;
}

// The rows of the three format lists.
int& FormatField(CharacterFormat& format, SettingKey key) {
  // Picks the member for one of the three list keys; any other key falls to stopBits, so callers
  // pass only DataBits, Parity or StopBits.
  return key == SettingKey::DataBits ? format.dataBits : key == SettingKey::Parity ? format.parity : format.stopBits;
}
int FormatValue(const CharacterFormat& format, SettingKey key) {
  return key == SettingKey::DataBits ? format.dataBits : key == SettingKey::Parity ? format.parity : format.stopBits;
}

// Tells CorrectCharacterFormat which of the three lists was just changed.
FormatList FormatListOf(SettingKey key) {
  return key == SettingKey::DataBits ? FormatList::DataBits
         : key == SettingKey::Parity ? FormatList::Parity
                                     : FormatList::StopBits;
}

// The order in which the pages take the settings.
int PageOrder(SettingKey key) {
  // A key missing from kKeys gets the count of kKeys and so sorts after all others.
  int order = 0;
  for (const KeyName& k : kKeys) {
    if (k.key == key) return order;
    ++order;
  }
  return order;
}

}  // namespace

// A row as "value (text)", the parity value as its character; "-" for a row the table lacks, such
// as -1 for a mode the adapter has not reported.
std::string DescribeRow(const OptionTable& table, int row) {
  if (!table.HasRow(row)) return "-";
  const int value = table.GetValue(row);
  const std::string number = &table == &ParityTable ? std::string(1, static_cast<char>(value)) : std::to_string(value);
  return number + " (" + table.GetText(row) + ")";
}

// Tries in turn: the normalized German source text or displayed text of each row, then, outside
// the parity table, a plain decimal equal to a row's value, then, for parity, a single letter in
// either case compared with the row's character code. A value that normalizes to nothing, such as
// "--", is -1 at once, so it never matches a row whose text normalizes to nothing.
int FindOptionRow(const OptionTable& table, std::string_view value) {
  const std::string wanted = Normalized(value);
  if (wanted.empty()) return -1;
  // The German text, as scripts have always written it, or the text shown
  // in the language in use.
  for (int row = 0; row < static_cast<int>(table.GetSize()); ++row) {
    if (Normalized(table.GetSourceText(row)) == wanted || Normalized(table.GetText(row)) == wanted) return row;
  }
  // The parity's values are character codes; it is given by its letter.
  int number = 0;
  // A text match wins over a numeric one, since the text loop runs first and returns its row.
  if (&table != &ParityTable && ParseInt(value, number)) {
    for (int row = 0; row < static_cast<int>(table.GetSize()); ++row) {
      if (table.GetValue(row) == number) return row;
    }
  }
  if (&table == &ParityTable && value.size() == 1) {
    for (int row = 0; row < static_cast<int>(table.GetSize()); ++row) {
      if (std::toupper(static_cast<unsigned char>(value[0])) == table.GetValue(row)) return row;
    }
  }
  return -1;
}

// Exactly three characters, one per list, e.g. "8N1" is looked up as "8" in the data bits, "N" in
// the parity and "1" in the stop bits. A part no row matches gives -1, and the combination must
// still pass IsValidCharacterFormat; format is left as it was on failure.
bool ParseCharacterFormat(std::string_view text, CharacterFormat& format) {
  if (text.size() != 3) return false;
  const CharacterFormat parsed{FindOptionRow(DataBitsTable, text.substr(0, 1)),
                               FindOptionRow(ParityTable, text.substr(1, 1)),
                               FindOptionRow(StopBitsTable, text.substr(2, 1))};
  if (!IsValidCharacterFormat(parsed)) return false;
  format = parsed;
  return true;
}

// Splits at the first '=', so a value may itself hold '='. The key must equal a name exactly (no
// normalizing), while the value is matched loosely. request is reset first so nothing from an
// earlier call carries over, and the whole argument is kept to prefix later messages.
bool ParseSetting(std::string_view argument, SettingRequest& request, std::string& problem) {
  request = SettingRequest{};
  request.argument = std::string(argument);
  const size_t equals = argument.find('=');
  if (equals == std::string_view::npos) {
    problem = "\"" + std::string(argument) + "\": settings are given as KEY=VALUE";
    return false;
  }
  const std::string_view keyText = argument.substr(0, equals);
  const std::string_view value = argument.substr(equals + 1);
  bool known = false;
  for (const KeyName& k : kKeys) {
    if (keyText == k.name) {
      request.key = k.key;
      known = true;
    }
  }
  if (!known) {
    problem = "\"" + std::string(keyText) + "\" is not a setting; the settings are:";
    for (const KeyName& k : kKeys) problem += std::string(" ") + k.name;
    return false;
  }

  const std::string prefix = std::string(argument) + ": ";
  // A table key yields only a row here; whether it fits the mode is decided in PlanSettings.
  if (const OptionTable* table = TableOf(request.key)) {
    request.row = FindOptionRow(*table, value);
    if (request.row < 0) {
      problem = prefix + "not one of the allowed values:" + AllowedRows(*table);
      return false;
    }
    return true;
  }
  switch (request.key) {
    case SettingKey::Format:
      if (!ParseCharacterFormat(value, request.format)) {
        problem = prefix + "not a character format the adapter takes; allowed: " + kFormats;
        return false;
      }
      return true;
    case SettingKey::LocalFlowControl:
      if (!ParseOnOff(value, request.on)) {
        problem = prefix + "allowed: on, off";
        return false;
      }
      return true;
    case SettingKey::ReleaseTime:
      request.text = std::string(value);
      // A negative result or one above RELEASE_TIME_MAX is refused; zero is allowed and means
      // release by hand only. The text is kept as typed, since the plan sends that text.
      request.seconds = ParseReleaseTime(value);
      if (request.seconds < 0 || request.seconds > RELEASE_TIME_MAX) {
        problem = prefix + "a time from 00:00 (released by hand only) to " + FormatReleaseTime(RELEASE_TIME_MAX) +
                  ", as minutes (1.5) or minutes:seconds (1:30)";
        return false;
      }
      return true;
    case SettingKey::Name:
    case SettingKey::PartnerName:
      request.text = std::string(value);
      // Names are checked at once, unlike PlanRestore, which checks a name only when it differs
      // from the adapter's.
      if (std::string why = StationNameProblem(value); !why.empty()) {
        problem = prefix + why;
        return false;
      }
      return true;
    // Not reached for any key in kKeys: each has either a table or a case above.
    default:
      return true;
  }
}

// Stops at the first bad argument with ParseSetting's message; requests may then be partly filled.
// A key given twice is refused even with equal values ("mode=0 mode=0"), and an empty list is
// refused after the loop.
bool ParseSettings(const std::vector<std::string>& arguments, std::vector<SettingRequest>& requests,
                   std::string& problem) {
  requests.clear();
  std::set<SettingKey> seen;
  for (const std::string& argument : arguments) {
    SettingRequest request;
    if (!ParseSetting(argument, request, problem)) return false;
    if (!seen.insert(request.key).second) {
      problem = std::string(KeyText(request.key)) + " is given twice";
      return false;
    }
    requests.push_back(std::move(request));
  }
  if (requests.empty()) {
    problem = "no setting given (KEY=VALUE)";
    return false;
  }
  return true;
}

// Works like a user on the pages: each request edits the selection in page order, checks are made
// against the selection as edited so far, and only changes against the adapter's current values go
// into plan. Refuses with problem on the first request the adapter could not take.
bool PlanSettings(const CStationSession& session, const std::vector<SettingRequest>& requests, SettingsPlan& plan,
                  std::string& problem) {
  plan = SettingsPlan{};
  std::vector<const SettingRequest*> ordered;
  for (const SettingRequest& r : requests) ordered.push_back(&r);
  // Sorting by page order means mode is applied before the line settings whatever the command-line
  // order, so "bit-rate=... mode=0" passes the direct-mode check below; requests keeps its given
  // order for the later checks.
  std::stable_sort(ordered.begin(), ordered.end(), [](const SettingRequest* a, const SettingRequest* b) {
    return PageOrder(a->key) < PageOrder(b->key);
  });

  const LineSettings& adapter = session.GetLineSettings();
  // What the operating-mode page shows, and what it holds after the edits.
  const ModeSelection shown = ShownSelection(adapter, adapter.mode);
  ModeSelection edited = shown;
  bool modified = false;
  std::set<SettingKey> given;
  for (const SettingRequest& r : requests) given.insert(r.key);

  for (const SettingRequest* r : ordered) {
    const std::string prefix = r->argument + ": ";
    if (IsModePageKey(r->key) && adapter.mode == 5) {
      problem = prefix + "the adapter is in its operating mode 5, which this program leaves as it is";
      return false;
    }
    if (IsModePageKey(r->key) && adapter.mode < 0) {
      problem = prefix + "the adapter has not reported its operating mode";
      return false;
    }
    // Checked against edited.mode, so a mode=0 given in the same call, applied earlier by the
    // sort, satisfies it.
    if (IsLineKey(r->key) && edited.mode != kModeDirect) {
      problem = prefix + "the line settings are set by hand only in the mode " +
                DescribeRow(OperatingModeTable, kModeDirect) + "; the mode is " +
                DescribeRow(OperatingModeTable, edited.mode) + " (give mode=0 as well)";
      return false;
    }
    switch (r->key) {
      case SettingKey::Mode:
        // A mode equal to the one shown changes nothing; another mode resets the whole selection
        // to what the page shows for it, which loses no edits because mode comes first in page
        // order.
        if (r->row != edited.mode) {
          // As on the page: another mode shows the adapter's own line
          // settings (or the defaults) for the direct mode, none otherwise.
          edited = ShownSelection(adapter, r->row);
          modified = true;
        }
        break;
      case SettingKey::BitRate:
        if (r->row != edited.bitRate) {
          edited.bitRate = r->row;
          modified = true;
        }
        break;
      case SettingKey::DataBits:
      case SettingKey::Parity:
      case SettingKey::StopBits: {
        // As the user would choose the lists one after the other; whether
        // the corrections kept what was asked is checked once all are in.
        CharacterFormat chosen = edited.format;
        // Sets the one field; if it already held that row nothing changes, otherwise
        // CorrectCharacterFormat may change the other two fields to reach a format the adapter
        // takes.
        FormatField(chosen, r->key) = r->row;
        if (chosen == edited.format) break;
        edited.format = CorrectCharacterFormat(chosen, FormatListOf(r->key));
        modified = true;
        break;
      }
      case SettingKey::Format:
        if (r->format != edited.format) {
          edited.format = r->format;
          modified = true;
        }
        break;
      case SettingKey::FlowControl:
        if (r->row != edited.flowControl) {
          edited.flowControl = r->row;
          // Local flow control follows a new flow control by LocalFlowControlAfterFlowChange; the
          // note is added only when it changes and local-flow-control was not given, since a given
          // value is applied afterwards in page order and overrides it.
          const int local = LocalFlowControlAfterFlowChange(r->row, adapter);
          if (local != edited.localFlowControl && given.count(SettingKey::LocalFlowControl) == 0) {
            plan.notes.push_back(std::string("local-flow-control follows: ") +
                                 (edited.localFlowControl != 0 ? "on" : "off") + " -> " + (local != 0 ? "on" : "off") +
                                 ", for the flow control " + DescribeRow(FlowControlTable, r->row));
          }
          edited.localFlowControl = local;
          modified = true;
        }
        break;
      case SettingKey::LocalFlowControl:
        // Checked against the edited mode and flow control, so a flow-control given in the same
        // call counts.
        if (!LocalFlowControlSelectable(true, edited.mode, edited.flowControl)) {
          problem = prefix + "in the mode " + DescribeRow(OperatingModeTable, kModeDirect) +
                    " local flow control goes only with the flow control 2, 3 or 6 (a hardware handshake); it is " +
                    DescribeRow(FlowControlTable, edited.flowControl);
          return false;
        }
        if ((r->on ? 1 : 0) != edited.localFlowControl) {
          edited.localFlowControl = r->on ? 1 : 0;
          modified = true;
        }
        break;
      case SettingKey::ReleaseTime: {
        // The release time belongs to the chosen partner, so a partner index that points at a
        // non-empty registration is required; it is sent as the typed text and only when its
        // seconds differ from the partner's current time.
        const int partner = session.GetPartnerIndex();
        const std::vector<std::string>& names = session.GetRegistrations(true);
        if (adapter.mode == 5) {
          problem = prefix + "there is no automatic release in the operating mode 5";
          return false;
        }
        if (partner < 0 || static_cast<size_t>(partner) >= names.size() ||
            names[static_cast<size_t>(partner)].empty()) {
          problem = prefix + "the automatic release is set for the chosen partner, and none is chosen";
          return false;
        }
        if (session.GetReleaseTime(true, partner) != r->seconds) plan.releaseTime = r->text;
        break;
      }
      case SettingKey::Name:
        // Sent only when it differs from the local station's name as the session holds it.
        if (r->text != session.GetStationInfo(true).name) plan.localName = r->text;
        break;
      case SettingKey::PartnerName:
        // The partner's name can only be changed over a radio link.
        if (session.GetRadioState() != RADIO_LINKED) {
          problem = prefix + "there is no radio link to a partner station";
          return false;
        }
        if (r->text != session.GetStationInfo(false).name) plan.partnerName = r->text;
        break;
    }
  }
  // A value the user gave is never corrected away: such a combination is
  // not one the adapter takes.
  // What the page showed for the mode chosen, before any list was changed.
  const CharacterFormat start = ShownSelection(adapter, edited.mode).format;
  CharacterFormat asked = start;
  bool corrected = false;
  for (const SettingRequest& r : requests) {
    if (r.key != SettingKey::DataBits && r.key != SettingKey::Parity && r.key != SettingKey::StopBits) continue;
    FormatField(asked, r.key) = r.row;
    corrected |= FormatValue(edited.format, r.key) != r.row;
  }
  if (corrected) {
    problem = CharacterFormatText(asked) + " is not a character format the adapter takes; allowed: " + kFormats;
    return false;
  }
  // For each list the user did not give, and only when no format was given either, a note tells
  // how it followed, e.g. "parity follows: A -> B, for the format ...".
  for (SettingKey key : {SettingKey::DataBits, SettingKey::Parity, SettingKey::StopBits}) {
    const int before = FormatValue(start, key);
    const int after = FormatValue(edited.format, key);
    if (given.count(key) != 0 || given.count(SettingKey::Format) != 0 || before == after) continue;
    plan.notes.push_back(std::string(KeyText(key)) + " follows: " + DescribeRow(*TableOf(key), before) + " -> " +
                         DescribeRow(*TableOf(key), after) + ", for the format " + CharacterFormatText(edited.format));
  }
  // Edits that end where the page started, for example a list change whose correction brings back
  // the shown format, send nothing.
  if (modified && edited != shown) plan.mode = edited;
  return true;
}

// Builds a plan from a snapshot; any part the snapshot lacks is skipped. Unlike PlanSettings, the
// mode part is compared with the adapter's raw line settings, not with what the page shows.
bool PlanRestore(const CStationSession& session, const Snapshot& snapshot, SettingsPlan& plan, std::string& problem) {
  plan = SettingsPlan{};
  const LineSettings& adapter = session.GetLineSettings();
  if (snapshot.mode) {
    const ModeSelection& target = *snapshot.mode;
    if (adapter.mode == 5) {
      problem = "the adapter is in its operating mode 5, which this program leaves as it is";
      return false;
    }
    // A snapshot asking for local flow control where it cannot be selected is refused; local flow
    // control off is always accepted.
    if (!LocalFlowControlSelectable(true, target.mode, target.flowControl) && target.localFlowControl != 0) {
      problem = "local flow control goes only with the flow control 2, 3 or 6 (a hardware handshake) in the mode " +
                DescribeRow(OperatingModeTable, kModeDirect);
      return false;
    }
    // localFlowControl is reduced to 0 or 1 so it compares with the snapshot's value.
    const ModeSelection current{adapter.mode,
                                adapter.bitRate,
                                {adapter.dataBits, adapter.parity, adapter.stopBits},
                                adapter.flowControl,
                                adapter.localFlowControl != 0 ? 1 : 0};
    // A setting the snapshot leaves open (-1, outside the direct mode) is
    // not sent; the rest only where it differs.
    const bool lineDiffers =
        target.mode == kModeDirect && (target.bitRate != current.bitRate || target.format != current.format ||
                                       target.flowControl != current.flowControl);
    if (target.mode != current.mode || lineDiffers || target.localFlowControl != current.localFlowControl) {
      plan.mode = target;
      plan.modeUnchanged = current;
    }
  } else {
    plan.notes.push_back("the snapshot's operating mode is one this program leaves as it is; not restored");
  }
  // A name equal to the adapter's is not sent, so it is not checked either:
  // the adapter may hold names (umlauts) that the edit does not let be typed.
  if (snapshot.name && *snapshot.name != session.GetStationInfo(true).name) {
    if (std::string why = StationNameProblem(*snapshot.name); !why.empty()) {
      problem = "settings.name differs from the adapter's name and cannot be sent: " + why;
      return false;
    }
    plan.localName = snapshot.name;
  }
  if (snapshot.releaseTime) {
    const int partner = session.GetPartnerIndex();
    const std::vector<std::string>& names = session.GetRegistrations(true);
    // Without mode 5 and a chosen, registered partner the time is skipped with a note, not
    // refused; otherwise it is sent only when the seconds differ.
    if (adapter.mode == 5 || partner < 0 || static_cast<size_t>(partner) >= names.size() ||
        names[static_cast<size_t>(partner)].empty()) {
      plan.notes.push_back("release-time not restored: no partner is chosen");
    } else if (session.GetReleaseTime(true, partner) != *snapshot.releaseTime) {
      // Turned back into text with FormatReleaseTime because QueuePlan sends the release time as
      // text, as the user would type it.
      plan.releaseTime = FormatReleaseTime(*snapshot.releaseTime);
    }
  }
  return true;
}

// Returns how many operations were queued: what ApplyModeSelection reports for the mode part, plus
// one for each setter that returns true. Order: mode, release time, local name, partner name.
// plan.modeUnchanged, when set, is passed on as the adapter's current selection.
int QueuePlan(CStationSession& session, TargetId notifyWnd, const SettingsPlan& plan) {
  int queued = 0;
  if (plan.mode) {
    queued += ApplyModeSelection(session, notifyWnd, *plan.mode, plan.modeUnchanged ? &*plan.modeUnchanged : nullptr);
  }
  // The local adapter page writes the time before the name.
  if (plan.releaseTime) queued += session.SetAutoReleaseTime(notifyWnd, *plan.releaseTime) ? 1 : 0;
  if (plan.localName) queued += session.SetStationName(notifyWnd, *plan.localName, true) ? 1 : 0;
  if (plan.partnerName) queued += session.SetStationName(notifyWnd, *plan.partnerName, false) ? 1 : 0;
  return queued;
}

namespace {

// A row of a table by the value a command carries; -1 when none has it.
int RowOfValue(const OptionTable& table, const std::string& argument) {
  // The argument must be plain decimal digits; -1 then shows as "-" through DescribeRow.
  int value = 0;
  if (!ParseInt(argument, value)) return -1;
  for (int row = 0; row < static_cast<int>(table.GetSize()); ++row) {
    if (table.GetValue(row) == value) return row;
  }
  return -1;
}

std::string BitRateText(int row) { return BitRateTable.HasRow(row) ? BitRateTable.GetText(row) : std::string("-"); }

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// -1 means unknown and shows "-"; 0 is release by hand only.
std::string ReleaseTimeText(int seconds) {
  if (seconds < 0) return "-";
  return seconds == 0 ? "00:00 (by hand)" : FormatReleaseTime(seconds);
}

// E.g. Change("name", "\"A\"", "\"B\"") gives name "A" -> "B", and equal texts give name "B"
// (unchanged).
std::string Change(const std::string& what, const std::string& before, const std::string& after) {
  return before == after ? what + " " + after + " (unchanged)" : what + " " + before + " -> " + after;
}

// Names the setting one queued command serves and its change: the before value from the real
// session, the after value read from the command's argument. A command it cannot read (an
// undecodable format, a set-name with no matching plan part, any other id) keeps its command line
// as the change.
void Describe(const CStationSession& session, const SettingsPlan& plan, const AtCommand& command,
              PlannedCommand& planned) {
  const LineSettings& adapter = session.GetLineSettings();
  switch (command.id) {
    case IDS_CMD_MODE: {
      planned.setting = KeyText(SettingKey::Mode);
      planned.change = Change("operating mode", DescribeRow(OperatingModeTable, adapter.mode),
                              DescribeRow(OperatingModeTable, RowOfValue(OperatingModeTable, command.args)));
      return;
    }
    case IDS_CMD_BIT_RATE:
      planned.setting = KeyText(SettingKey::BitRate);
      planned.change =
          Change("bit rate", BitRateText(adapter.bitRate), BitRateText(RowOfValue(BitRateTable, command.args)));
      return;
    case IDS_CMD_CHAR_FORMAT: {
      CharacterFormat after;
      // The format travels as a single character that DecodeCharacterFormat turns back into the
      // three lists.
      if (command.args.size() != 1 ||
          !DecodeCharacterFormat(command.args[0], after.dataBits, after.parity, after.stopBits)) {
        break;
      }
      const std::string before = CharacterFormatText({adapter.dataBits, adapter.parity, adapter.stopBits});
      planned.setting = KeyText(SettingKey::Format);
      planned.change = Change("character format", before.empty() ? "-" : before, CharacterFormatText(after));
      return;
    }
    case IDS_CMD_FLOW_CONTROL:
      planned.setting = KeyText(SettingKey::FlowControl);
      planned.change = Change("flow control", DescribeRow(FlowControlTable, adapter.flowControl),
                              DescribeRow(FlowControlTable, RowOfValue(FlowControlTable, command.args)));
      return;
    case IDS_CMD_LOCAL_FLOW_CONTROL:
      planned.setting = KeyText(SettingKey::LocalFlowControl);
      planned.change = Change("local flow control", adapter.localFlowControl != 0 ? "on" : "off",
                              command.args == "1" ? "on" : "off");
      return;
    case IDS_CMD_SET_RELEASE_TIME: {
      const int partner = session.GetPartnerIndex();
      int after = -1;
      planned.setting = KeyText(SettingKey::ReleaseTime);
      // The before value is the chosen partner's time; the after value is the command's argument
      // read as whole seconds, "-" when it is not a plain number.
      planned.change = Change("release time", ReleaseTimeText(partner >= 0 ? session.GetReleaseTime(true, partner) : -1),
                              ReleaseTimeText(ParseInt(command.args, after) ? after : -1));
      return;
    }
    case IDS_CMD_SET_NAME:
      // command.local tells which plan name the command carries.
      if (command.local != 0 && plan.localName) {
        planned.setting = KeyText(SettingKey::Name);
        planned.change = Change("name", Quoted(session.GetStationInfo(true).name), Quoted(*plan.localName));
        return;
      }
      if (command.local == 0 && plan.partnerName) {
        planned.setting = KeyText(SettingKey::PartnerName);
        planned.change = Change("partner name", Quoted(session.GetStationInfo(false).name), Quoted(*plan.partnerName));
        return;
      }
      break;
    default:
      break;
  }
  planned.change = planned.line;
}

}  // namespace

// Uses a preview session built on a virtual host with no ports, so nothing reaches the adapter,
// and reads back its queue; each line is built with the real session's prefix so it matches what
// would be sent.
std::vector<PlannedCommand> PreviewPlan(const CStationSession& session, const SettingsPlan& plan) {
  // The same operations on a session that is never ready to send: its queue
  // holds exactly what the real one would send.
  VirtualHost host;
  VirtualSerialSystem noPorts;
  CQuietSheet sheet;
  CComPort port(host, noPorts);
  const TargetId noWindow = kNoTarget;
  CAtChannel channel(host, noWindow, nullptr);
  CStationSession preview(host, sheet, channel, port);
  // The count is not needed: the queue itself is read below.
  QueuePlan(preview, kNoTarget, plan);
  std::vector<PlannedCommand> commands;
  for (const AtCommand& command : preview.GetQueue()) {
    PlannedCommand planned;
    std::string line = BuildCommandLine(session.GetPrefix(), command.id, command.args);
    // The CR is dropped so the line reads like the command lines in the reports, which are shown
    // without it.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    planned.line = CLineTrace::Readable(line);
    Describe(session, plan, command, planned);
    commands.push_back(std::move(planned));
  }
  return commands;
}

}  // namespace k470

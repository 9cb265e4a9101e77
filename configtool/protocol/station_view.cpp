/*
 * Turns what the session has read into display text and enable rules for the registration and
 * settings pages, and filters what is typed into their edit boxes. RegistrationRows, IsUsbModel
 * and ChooseRegistrationCourse read the session through its const queries. The other helpers work
 * on plain values passed in. Both edit filters share FilterInput, each supplying its own keep
 * predicate.
 */
#include "configtool/protocol/station_view.h"

#include <algorithm>
#include <functional>

#include "configtool/platform/text.h"
#include "configtool/protocol/at_commands.h"
#include "configtool/protocol/reply_rules.h"
#include "configtool/protocol/station_session.h"
#include "configtool/res/string_table.h"

namespace k470 {
namespace {

// Drops the characters keep() refuses and moves the selection as the page
// always has: by one for each dropped character at or before an end.
bool FilterInput(EditInput& input, const std::function<bool(char16_t)>& keep) {
  std::u16string kept;
  int start = input.start, end = input.end;
  for (size_t i = 0; i < input.text.size(); ++i) {
    if (keep(input.text[i])) {
      kept += input.text[i];
      continue;
    }
    // Example: text "1a2" with selection 3..3; the 'a' at index 1 lies before both ends, so each
    // moves back by one to 2, just after "12".
    const int at = static_cast<int>(i);
    if (at <= input.start) --start;
    if (at <= input.end) --end;
  }
  // Nothing was dropped: the input is left exactly as it was and the caller has nothing to write
  // back.
  if (kept.size() == input.text.size()) return false;
  input.text = std::move(kept);
  // A dropped character at index 0 with the selection at 0 would push an end to -1, so both ends
  // are held at 0 or above.
  input.start = std::max(start, 0);
  input.end = std::max(end, 0);
  return true;
}

}  // namespace

bool IsPinAcceptable(std::string_view pin) { return !pin.empty() && pin.size() <= kPinMaxLength; }

std::string StationTypeText(int32_t type) {
  switch (type) {
    case STATION_BASE:
      return LoadString(IDS_ADP_TYPE_BASE);
    case STATION_HANDSET:
      return LoadString(IDS_ADP_TYPE_HANDSET);
    default:
      return LoadString(IDS_ADP_TYPE_UNKNOWN);
  }
}

std::string RegistrationGroupCaption(int32_t type, int32_t mode) {
  uint32_t word = IDS_ADP_GROUP_PARTNERS;
  if (type == STATION_HANDSET) {
    word = IDS_ADP_GROUP_BASES;
  } else if (mode == MODE_DATA_TERMINALS) {
    word = IDS_ADP_GROUP_TERMINALS;
  } else if (type == STATION_BASE) {
    word = IDS_ADP_GROUP_HANDSETS;
  }
  // A handset lists bases; otherwise data-terminal mode wins over the base type; any other
  // combination keeps the generic partners word.
  return Format(LoadString(IDS_ADP_GROUP_CAPTION).c_str(), LoadString(word).c_str());
}

std::string PartnerReleaseText(int32_t seconds, bool freeSlot) {
  // A free slot or an unknown time (-1) shows nothing; 0 means the partner is released by hand.
  if (freeSlot || seconds < 0) return std::string();
  if (seconds == 0) return LoadString(IDS_ADP_RELEASE_MANUAL);
  // Example: 125 seconds gives 2 minutes and 5 seconds to the format.
  return Format(LoadString(IDS_ADP_RELEASE_AFTER).c_str(), seconds / 60, seconds % 60);
}

std::vector<RegistrationRow> RegistrationRows(const CStationSession& session, bool local) {
  std::vector<RegistrationRow> rows;
  const std::vector<std::string>& names = session.GetRegistrations(local);
  for (size_t i = 0; i < names.size(); ++i) {
    RegistrationRow row;
    row.slot = static_cast<int>(i);
    const std::string display = session.MapDeviceName(names[i]);
    row.free = names[i].empty();
    row.text = row.free ? LoadString(IDS_ADP_FREE_SLOT) : display;
    // The partner mark applies only to the local list and the own mark only to the partner's list.
    row.partner = local && row.slot == session.GetPartnerIndex();
    row.own = !local && row.slot == session.GetOwnIndex();
    row.dataConnection = session.GetSlotState(row.slot, local) == SLOT_DATA_CONNECTION;
    row.releaseSeconds = session.GetReleaseTime(local, row.slot);
    rows.push_back(std::move(row));
  }
  return rows;
}

int FirstFreeSlot(const std::vector<std::string>& names) {
  auto free = std::find_if(names.begin(), names.end(), [](const std::string& name) { return name.empty(); });
  return free != names.end() ? static_cast<int>(free - names.begin()) : -1;
}

bool IsUsbModel(const CStationSession& session) {
  return session.GetProductName(true) == session.MapDeviceName("_U_S_B_");
}

RegistrationCourse ChooseRegistrationCourse(const CStationSession& session) {
  if (session.GetStationType(true) == STATION_HANDSET) return RegistrationCourse::AtBase;
  // A handset registers at a base; a base either opens its registration window or must change its
  // type first, depending on the product name.
  return IsUsbModel(session) ? RegistrationCourse::OpenWindow : RegistrationCourse::ChangeTypeFirst;
}

int HandsetRegistrationSlot(const std::vector<std::string>& names, int sel) {
  const bool valid = sel >= 0 && static_cast<size_t>(sel) < names.size();
  // Example: names {"A", "", "B"} with sel 0 gives the free slot 1; with no free slot and sel out
  // of range the result is -1.
  if (valid && names[static_cast<size_t>(sel)].empty()) return sel;
  const int free = FirstFreeSlot(names);
  if (free >= 0) return free;
  return valid ? sel : -1;
}

// With no free slot FirstFreeSlot gives -1, which becomes slot 0.
int SlotAfterTypeChange(const std::vector<std::string>& names) { return std::max(FirstFreeSlot(names), 0); }

SelectionRules ComputeSelectionRules(int32_t type, const std::vector<std::string>& names, int sel, int partnerIndex,
                                     int32_t releaseSeconds, int32_t mode, bool active) {
  SelectionRules rules;
  const bool named = sel >= 0 && static_cast<size_t>(sel) < names.size() && !names[static_cast<size_t>(sel)].empty();
  const bool isPartner = sel == partnerIndex;
  const bool hasFree = FirstFreeSlot(names) >= 0;
  const bool mode5 = mode == MODE_DATA_TERMINALS;

  // A base opens its window or changes its type whatever is selected; a
  // handset registers into a free slot, or over a named one when none is
  // free.
  rules.registerEnabled = active && (type == STATION_BASE || !named || !hasFree);
  rules.deregisterEnabled = active && named && isPartner;
  // Connecting needs a named entry that is not already the partner and lies within
  // kMaxPartnerIndex.
  rules.connectEnabled = active && named && !isPartner && sel <= kMaxPartnerIndex;

  // Only the current partner outside data-terminal mode gets editable release controls; with time
  // 0 just the check box is enabled and the time stays empty.
  if (named && releaseSeconds > 0) {
    rules.autoRelease = 1;
    rules.autoReleaseTime = FormatReleaseTime(releaseSeconds);
    rules.checkBoxEnabled = rules.timeEnabled = isPartner && !mode5;
  } else if (named && releaseSeconds == 0) {
    rules.checkBoxEnabled = isPartner && !mode5;
  }
  return rules;
}

bool FilterReleaseTimeInput(EditInput& input) {
  bool separator = false;
  return FilterInput(input, [&separator](char16_t c) {
    if (c >= u'0' && c <= u'9') return true;
    if (c != u':' && c != u',' && c != u'.') return false;
    // The flag lives across the whole text, so "1:2.3" keeps only its first separator and becomes
    // "1:23".
    if (separator) return false;
    separator = true;
    return true;
  });
}

bool FilterStationNameInput(EditInput& input) {
  // Keeps only characters below 0x80 and drops every comma.
  return FilterInput(input, [](char16_t c) { return c < 0x80 && c != u','; });
}

}  // namespace k470

// What the adapter pages show of a station, and the decisions behind their
// station buttons, as plain functions of the session's data. The pages, the
// snapshot hook and the station operations that the local page and k470ctl
// share (operations/station_operations.h) show and decide alike through
// them; none of them needs a window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace k470 {

class CStationSession;

// The PIN a partner adapter in its delivery state expects.
inline constexpr const char* kFactoryPin = "4693";
// The most characters of a PIN, a station name and a typed release time.
constexpr size_t kPinMaxLength = 8;
constexpr size_t kStationNameMaxLength = 20;
constexpr size_t kReleaseTimeMaxLength = 8;
// The operating mode in which the registered stations are data terminals;
// an adapter may report it, no page offers it.
constexpr int32_t MODE_DATA_TERMINALS = 5;

// A PIN the dialogs let through: 1 to 8 characters (the edits take digits only).
bool IsPinAcceptable(std::string_view pin);

// ---- what a page shows ----

// "Basis", "Teilnehmer", "unbekannt".
std::string StationTypeText(int32_t type);
// "Angemeldete Teilnehmer" (a base), "Angemeldete Basen" (a handset),
// "Angemeldete Partner" (unknown); in the data-terminal mode a base and an
// unknown station list "Datenendgeräte".
std::string RegistrationGroupCaption(int32_t type, int32_t mode);
// A release time in the partner's list: empty for a free slot or an
// unknown time, "manuell" for release by hand, else "nach mm:ss min".
std::string PartnerReleaseText(int32_t seconds, bool freeSlot);

// One line of a station's registration list.
struct RegistrationRow {
  int slot = 0;
  std::string text;            // the display name, or "Freier Anmeldeplatz"
  bool free = false;
  bool partner = false;        // local list: the chosen radio partner
  bool own = false;            // partner list: the local station's own registration
  bool dataConnection = false; // partner list: this station holds the data connection
  int32_t releaseSeconds = -1; // -1 unknown
};
std::vector<RegistrationRow> RegistrationRows(const CStationSession& session, bool local);

// ---- decisions of the station buttons ----

// The lowest free slot, or -1 when every slot is taken.
int FirstFreeSlot(const std::vector<std::string>& names);

// How the registration button goes about it, by the local station's type
// and model.
enum class RegistrationCourse {
  AtBase,           // a handset registers at another base (PIN dialog)
  OpenWindow,       // a base of the USB model opens its registration window
  ChangeTypeFirst,  // any other station becomes a handset first, then registers
};
RegistrationCourse ChooseRegistrationCourse(const CStationSession& session);
// The local adapter is the USB model: its product name is the configured
// name of that model.
bool IsUsbModel(const CStationSession& session);

// The slot a handset registers into: the selected line when it is a free
// slot, otherwise the first free slot, or the selected slot when none is
// free. With nothing selected (sel -1), the first free slot; -1 when there
// is none.
int HandsetRegistrationSlot(const std::vector<std::string>& names, int sel);
// The slot the registration that follows a type change uses: the first free
// one, or 0 when none is free.
int SlotAfterTypeChange(const std::vector<std::string>& names);

// The local page's buttons and automatic-release controls for a selection
// of its list (sel -1: none).
struct SelectionRules {
  bool registerEnabled = false;
  bool deregisterEnabled = false;
  bool connectEnabled = false;
  int autoRelease = 0;                   // the check box
  std::string autoReleaseTime = "00:00"; // the time edit
  bool checkBoxEnabled = false;
  bool timeEnabled = false;              // the time edit and its two labels
};
// active: the adapter is in its configuration state (without it no station
// operation can reach the adapter, and the buttons stay greyed).
SelectionRules ComputeSelectionRules(int32_t type, const std::vector<std::string>& names, int sel, int partnerIndex,
                                     int32_t releaseSeconds, int32_t mode, bool active);

// ---- input filters of the page's edits ----

// An edit's text and selection (start <= end, in UTF-16 units as the edit
// counts them).
struct EditInput {
  std::u16string text;
  int start = 0;
  int end = 0;
};
// Keeps digits and the first of ":", "," and "."; drops any further
// separator and every other character. Returns whether something was
// dropped; the selection moves left by each dropped character at or before
// its ends.
bool FilterReleaseTimeInput(EditInput& input);
// Drops every character outside ASCII and every ",". As above.
bool FilterStationNameInput(EditInput& input);

}  // namespace k470

// The rules of the adapter's operating mode and line settings, as the
// operating-mode page applies them and the command line applies them too:
// which character formats the adapter takes and how a change of one list
// corrects the other two, which flow-control protocols allow local flow
// control, what the direct mode starts from when the adapter reports
// nothing, and the order in which a selection goes to the adapter.
//
// Everything is in rows of the option tables (station_data.h); -1 means
// nothing selected. The session turns rows into the values the adapter
// expects.
#pragma once

#include <string>

#include "configtool/platform/host.h"
#include "configtool/protocol/station_data.h"

namespace k470 {

class CStationSession;

// Rows of the option tables the rules speak of.
constexpr int kModeDirect = 0;
constexpr int kDataBits7 = 0;
constexpr int kDataBits8 = 1;
constexpr int kParityNone = 0;
constexpr int kStopBits1 = 0;
constexpr int kStopBits2 = 1;
constexpr int kBitRate38400 = 8;
constexpr int kFlowRtsCts = 2;

// Only with these protocols can local flow control be chosen in the direct
// mode: RTS/CTS, DTR/DSR, XON/XOFF with RTS/CTS.
bool IsHardwareHandshakeRow(int flowControlRow);

// The character format as rows; -1 = nothing selected.
struct CharacterFormat {
  int dataBits = -1;
  int parity = -1;
  int stopBits = -1;
  bool operator==(const CharacterFormat&) const = default;
};

// Which list of the character format the user changed.
enum class FormatList { DataBits, Parity, StopBits };

// The format after the user set one list: the other two are corrected so
// the combination stays one the adapter takes - 7E1, 7O1, 7E2, 7O2, 8N1,
// 8N2, 8E1 or 8O1: seven data bits always with a parity, eight with a
// parity only with one stop bit.
CharacterFormat CorrectCharacterFormat(CharacterFormat format, FormatList changed);

// One of the eight combinations above (the adapter has a code for it).
bool IsValidCharacterFormat(const CharacterFormat& format);

// "8N1" and the like; empty when a row is unknown.
std::string CharacterFormatText(const CharacterFormat& format);

// What the operating-mode page holds and applies.
struct ModeSelection {
  int mode = -1;
  int bitRate = -1;
  CharacterFormat format;
  int flowControl = -1;
  int localFlowControl = 0;  // 0 or 1
  bool operator==(const ModeSelection&) const = default;
};

// What the page shows for the mode row when the adapter reports these
// settings: in the direct mode the adapter's line settings, where it has
// not reported one, the usual 38400 8N1 with RTS/CTS; in any other mode
// (also -1 or the adapter's mode 5) no line settings, since the adapter sets
// them itself. Local flow control is always the adapter's.
ModeSelection ShownSelection(const LineSettings& adapter, int modeRow);

// Whether local flow control can be chosen: in the direct mode only with a
// hardware handshake (an unknown protocol counts as none); in the automatic
// modes freely; never outside the configuration state.
bool LocalFlowControlSelectable(bool configState, int modeRow, int flowControlRow);

// Local flow control after the protocol was changed to flowControlRow: the
// adapter's own setting with a hardware handshake, off with any other.
int LocalFlowControlAfterFlowChange(int flowControlRow, const LineSettings& adapter);

// Queues the selection in the page's apply order: mode, bit rate, character
// format, flow control, local flow control, each with notifyWnd. The
// session skips a row of -1, so in the automatic modes only the mode and
// local flow control go out. With `unchanged`, a setting equal to it is
// left out as well. Returns how many commands were queued.
int ApplyModeSelection(CStationSession& session, TargetId notifyWnd, const ModeSelection& selection,
                       const ModeSelection* unchanged = nullptr);

// The explanation under the mode list.
std::string ModeExplanation(int modeRow, const std::string& productName);

}  // namespace k470

/*
 * Applies the character-format, line-setting and local-flow-control rules to option-table rows,
 * and queues a mode selection on the session. ShownSelection builds the page's starting selection
 * from the adapter's report, and ApplyModeSelection sends it, optionally only the parts that
 * differ.
 */
#include "configtool/operations/mode_rules.h"

#include "configtool/platform/text.h"
#include "configtool/protocol/at_commands.h"
#include "configtool/protocol/station_session.h"
#include "configtool/res/string_table.h"

namespace k470 {
namespace {

constexpr int kFlowDtrDsr = 3;
constexpr int kFlowXonRtsCts = 6;
// The two modes for other makers' devices point to the list of devices
// known to work.
constexpr int kModeOtherMakersPc = 3;
constexpr int kModeOtherMakersDevice = 4;

// Any row above none is a parity; -1 (nothing selected) counts as no parity.
bool HasParity(int parityRow) { return parityRow > kParityNone; }

}  // namespace

bool IsHardwareHandshakeRow(int flowControlRow) {
  return flowControlRow == kFlowRtsCts || flowControlRow == kFlowDtrDsr || flowControlRow == kFlowXonRtsCts;
}

CharacterFormat CorrectCharacterFormat(CharacterFormat format, FormatList changed) {
  switch (changed) {
    case FormatList::DataBits:
      if (format.dataBits == kDataBits7) {
        // Seven data bits need a parity, so none becomes row 1, the first parity row; an unset
        // parity of -1 is left alone.
        if (format.parity == kParityNone) format.parity = 1;
      } else if (format.dataBits == kDataBits8) {
        // Eight data bits with a parity allow only one stop bit, so two become one.
        if (HasParity(format.parity)) format.stopBits = kStopBits1;
      }
      break;
    case FormatList::Parity:
      if (format.parity == kParityNone) {
        // No parity forces eight data bits, since seven without a parity is not a combination the
        // adapter takes.
        format.dataBits = kDataBits8;
      } else if (HasParity(format.parity) && format.dataBits == kDataBits8) {
        format.stopBits = kStopBits1;
      }
      break;
    case FormatList::StopBits:
      if (format.stopBits == kStopBits2 && format.dataBits == kDataBits8 && HasParity(format.parity)) {
        // Here the stop bits keep the user's choice and the parity gives way, so an 8-bit format
        // with a parity becomes 8N2.
        format.parity = kParityNone;
      }
      break;
  }
  return format;
}

bool IsValidCharacterFormat(const CharacterFormat& format) {
  return CharacterFormatCode(format.dataBits, format.parity, format.stopBits) != 0;
}

std::string CharacterFormatText(const CharacterFormat& format) {
  if (!DataBitsTable.HasRow(format.dataBits) || !ParityTable.HasRow(format.parity) ||
      !StopBitsTable.HasRow(format.stopBits)) {
    return std::string();
  }
  // The parity value is a character code placed as one letter between the two numbers: 8, 'N' and
  // 1 give "8N1".
  return std::to_string(DataBitsTable.GetValue(format.dataBits)) +
         static_cast<char>(ParityTable.GetValue(format.parity)) +
         std::to_string(StopBitsTable.GetValue(format.stopBits));
}

ModeSelection ShownSelection(const LineSettings& adapter, int modeRow) {
  ModeSelection shown;
  shown.mode = modeRow;
  shown.localFlowControl = adapter.localFlowControl != 0 ? 1 : 0;
  // Outside the direct mode the line settings stay -1, so the session skips them when the
  // selection is applied.
  if (modeRow != kModeDirect) return shown;
  shown.bitRate = adapter.bitRate;
  shown.format = {adapter.dataBits, adapter.parity, adapter.stopBits};
  shown.flowControl = adapter.flowControl;
  // What the adapter has not reported starts from the usual 38400 8N1 with
  // RTS/CTS.
  if (shown.bitRate == -1) shown.bitRate = kBitRate38400;
  // One missing part replaces the whole format, so a partly reported format is never mixed with
  // the default.
  if (shown.format.dataBits == -1 || shown.format.parity == -1 || shown.format.stopBits == -1) {
    shown.format = {kDataBits8, kParityNone, kStopBits1};
  }
  if (shown.flowControl == -1) shown.flowControl = kFlowRtsCts;
  return shown;
}

bool LocalFlowControlSelectable(bool configState, int modeRow, int flowControlRow) {
  if (!configState) return false;
  // Outside the direct mode any protocol allows it; in the direct mode only a hardware-handshake
  // row does, and -1 does not.
  return modeRow != kModeDirect || IsHardwareHandshakeRow(flowControlRow);
}

int LocalFlowControlAfterFlowChange(int flowControlRow, const LineSettings& adapter) {
  return IsHardwareHandshakeRow(flowControlRow) && adapter.localFlowControl != 0 ? 1 : 0;
}

int ApplyModeSelection(CStationSession& session, TargetId notifyWnd, const ModeSelection& selection,
                       const ModeSelection* unchanged) {
  int queued = 0;
  // Without unchanged, every setting is queued; a setter that returns false is not counted.
  if (unchanged == nullptr || selection.mode != unchanged->mode) {
    queued += session.SetOperatingMode(notifyWnd, selection.mode) ? 1 : 0;
  }
  if (unchanged == nullptr || selection.bitRate != unchanged->bitRate) {
    queued += session.SetBitRate(notifyWnd, selection.bitRate) ? 1 : 0;
  }
  if (unchanged == nullptr || selection.format != unchanged->format) {
    const CharacterFormat& f = selection.format;
    queued += session.SetCharacterFormat(notifyWnd, f.dataBits, f.parity, f.stopBits) ? 1 : 0;
  }
  if (unchanged == nullptr || selection.flowControl != unchanged->flowControl) {
    queued += session.SetFlowControl(notifyWnd, selection.flowControl) ? 1 : 0;
  }
  if (unchanged == nullptr || selection.localFlowControl != unchanged->localFlowControl) {
    queued += session.SetLocalFlowControl(notifyWnd, selection.localFlowControl != 0) ? 1 : 0;
  }
  return queued;
}

std::string ModeExplanation(int modeRow, const std::string& productName) {
  if (!OperatingModeTable.HasRow(modeRow)) {
    return Format(LoadString(IDS_MODE_EXPLAIN_CHOOSE).c_str(), productName.c_str());
  }
  const std::string mode = OperatingModeTable.GetText(modeRow);
  // The direct mode gets the manual text; every other table row, including the other-makers modes,
  // gets the automatic one.
  const uint32_t textId = modeRow == kModeDirect ? IDS_MODE_EXPLAIN_MANUAL : IDS_MODE_EXPLAIN_AUTOMATIC;
  std::string explanation = Format(LoadString(textId).c_str(), mode.c_str());
  if (modeRow == kModeOtherMakersPc || modeRow == kModeOtherMakersDevice) {
    explanation += "\n" + LoadString(IDS_MODE_EXPLAIN_DEVICE_LIST);
  }
  return explanation;
}

}  // namespace k470

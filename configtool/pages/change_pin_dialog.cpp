/*
 * Collects the old PIN, a new PIN and its confirmation. Each text change in one of the three edits
 * reads all three into the members and re-decides whether OK is enabled. OK closes only when the
 * new PIN and the confirmation match; otherwise it reports the mismatch, empties both edits and
 * returns focus to the new PIN.
 */
#include "configtool/pages/change_pin_dialog.h"

#include "configtool/protocol/session_sheet.h"
#include "configtool/protocol/station_view.h"
#include "configtool/res/string_table.h"

namespace k470 {
namespace {
constexpr uint32_t kPinEdits[] = {IDC_CHGPIN_OLD, IDC_CHGPIN_NEW, IDC_CHGPIN_CONFIRM};
}  // namespace

CChangePinDialog::CChangePinDialog(IHost& host, CWindow* parent, ISessionSheet& messages, std::string* oldPinOutput,
                                   std::string* newPinOutput)
    : CDialog(host, IDD_CHANGE_PIN, parent),
      messages_(messages),
      oldPinOutput_(oldPinOutput),
      newPinOutput_(newPinOutput) {}

bool CChangePinDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  for (uint32_t id : kPinEdits) LimitText(id, static_cast<int>(kPinMaxLength));
  EnableDlgItem(IDC_OK, false);
  CenterWindow();
  GotoDlgCtrl(IDC_CHGPIN_OLD);
  return false;
}

void CChangePinDialog::DoDataExchange(bool save) {
  if (save) {
    oldPin_ = GetDlgItemText(IDC_CHGPIN_OLD);
    newPin_ = GetDlgItemText(IDC_CHGPIN_NEW);
    confirmPin_ = GetDlgItemText(IDC_CHGPIN_CONFIRM);
    // Both outputs are written only when both pointers are set; otherwise neither is touched.
    if (oldPinOutput_ != nullptr && newPinOutput_ != nullptr) {
      *oldPinOutput_ = oldPin_;
      *newPinOutput_ = newPin_;
    }
    return;
  }
  NotifyGuard guard(*this);
  SetDlgItemText(IDC_CHGPIN_OLD, oldPin_);
  SetDlgItemText(IDC_CHGPIN_NEW, newPin_);
  SetDlgItemText(IDC_CHGPIN_CONFIRM, confirmPin_);
}

void CChangePinDialog::ApplyOkRule() {
  // The comparison of the new PIN with its confirmation is left to OnOK; this rule checks each
  // string on its own.
  EnableDlgItem(IDC_OK, IsPinAcceptable(oldPin_) && IsPinAcceptable(newPin_) && IsPinAcceptable(confirmPin_));
}

void CChangePinDialog::OnCommand(uint32_t controlId, uint32_t code) {
  // Other commands and controls are ignored without reading the edits.
  if (code != EN_UPDATE) return;
  if (controlId != IDC_CHGPIN_OLD && controlId != IDC_CHGPIN_NEW && controlId != IDC_CHGPIN_CONFIRM) return;
  DoDataExchange(true);
  ApplyOkRule();
}

void CChangePinDialog::OnOK() {
  DoDataExchange(true);
  if (newPin_ == confirmPin_) {
    EndDialog(IDOK);
    return;
  }
  messages_.ShowMessage(LoadString(IDS_PIN_MISMATCH), MB_OK);
  newPin_.clear();
  confirmPin_.clear();
  // Pushes the emptied members back into the edits; the old PIN stays as typed.
  DoDataExchange(false);
  // OK goes grey with the emptied edits, so an Enter right after the
  // message cannot close the dialog.
  ApplyOkRule();
  GotoDlgCtrl(IDC_CHGPIN_NEW);
}

}  // namespace k470

/*
 * Asks for a PIN in a modal dialog. On start the edit is limited to kPinMaxLength characters and
 * OK is disabled; each EN_UPDATE of the edit re-runs ApplyOkRule, so OK follows IsPinAcceptable on
 * the edit's current text. OK reads the edit into pin_ and into the caller's output string before
 * ending with IDOK. Derived dialogs on their own template reuse the same edit, the same data
 * exchange and the same OK rule.
 */
#include "configtool/pages/pin_dialog.h"

#include "configtool/platform/messages.h"
#include "configtool/protocol/station_view.h"

namespace k470 {

CPinDialog::CPinDialog(IHost& host, CWindow* parent, std::string* output)
    : CPinDialog(host, IDD_PIN, parent, output) {}

CPinDialog::CPinDialog(IHost& host, uint32_t templateId, CWindow* parent, std::string* output)
    : CDialog(host, templateId, parent), output_(output) {}

bool CPinDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  LimitText(IDC_PIN_EDIT, static_cast<int>(kPinMaxLength));
  // OK starts disabled until an EN_UPDATE finds an acceptable PIN; a derived dialog that presets a
  // PIN enables it itself.
  EnableDlgItem(IDC_OK, false);
  CenterWindow();
  GotoDlgCtrl(IDC_PIN_EDIT);
  return false;
}

void CPinDialog::DoDataExchange(bool save) {
  if (save) {
    pin_ = GetDlgItemText(IDC_PIN_EDIT);
    // Written on every save, so a derived dialog that saves outside OnOK also overwrites the
    // caller's string.
    if (output_ != nullptr) *output_ = pin_;
    return;
  }
  NotifyGuard guard(*this);
  SetDlgItemText(IDC_PIN_EDIT, pin_);
}

void CPinDialog::ApplyOkRule() { EnableDlgItem(IDC_OK, IsPinAcceptable(GetDlgItemText(IDC_PIN_EDIT))); }

void CPinDialog::OnCommand(uint32_t controlId, uint32_t code) {
  if (controlId == IDC_PIN_EDIT && code == EN_UPDATE) ApplyOkRule();
}

void CPinDialog::OnOK() {
  // Enter reaches here only through an enabled OK (the default button).
  DoDataExchange(true);
  EndDialog(IDOK);
}

}  // namespace k470

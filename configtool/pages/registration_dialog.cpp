/*
 * Asks for the base's PIN, starting with the factory PIN preset and the delivery-state box ticked.
 * The constructor sets pin_ before the base's init runs; init then greys the PIN prompt and edit,
 * enables OK and writes pin_ and the box to the controls. Each click on the box first reads the
 * controls, then resets pin_ by the box, switches the edit on or off, writes pin_ back and re-runs
 * the OK rule. Any other command goes to the base, which keeps EN_UPDATE driving OK.
 */
#include "configtool/pages/registration_dialog.h"

#include "configtool/platform/messages.h"
#include "configtool/protocol/station_view.h"

namespace k470 {

CRegistrationDialog::CRegistrationDialog(IHost& host, CWindow* parent, std::string* output)
    : CPinDialog(host, IDD_REGISTRATION, parent, output) {
  // Set here so that the DoDataExchange(false) in OnInitDialog shows it in the edit.
  pin_ = kFactoryPin;
}

bool CRegistrationDialog::OnInitDialog() {
  CPinDialog::OnInitDialog();
  EnableDlgItem(IDC_PIN_PROMPT, false);
  EnableDlgItem(IDC_PIN_EDIT, false);
  // The base's init disabled OK; with the factory PIN already in place it may be pressed at once.
  EnableDlgItem(IDC_OK, true);
  DoDataExchange(false);
  GotoDlgCtrl(IDC_OK);
  return false;
}

void CRegistrationDialog::DoDataExchange(bool save) {
  // On save the base copies the edit into pin_ and into output first, so a click on the box also
  // updates the caller's string before pin_ is replaced.
  CPinDialog::DoDataExchange(save);
  if (save) {
    factoryState_ = IsDlgButtonChecked(IDC_REG_FACTORY_STATE) ? 1 : 0;
    return;
  }
  NotifyGuard guard(*this);
  CheckDlgButton(IDC_REG_FACTORY_STATE, factoryState_ != 0);
}

void CRegistrationDialog::OnFactoryStateClicked() {
  DoDataExchange(true);
  // Unticking empties the PIN, so the base's own PIN must be typed; ticking again restores the
  // factory PIN.
  pin_ = factoryState_ != 0 ? kFactoryPin : std::string();
  EnableDlgItem(IDC_PIN_PROMPT, factoryState_ == 0);
  EnableDlgItem(IDC_PIN_EDIT, factoryState_ == 0);
  if (factoryState_ == 0) GotoDlgCtrl(IDC_PIN_EDIT);
  DoDataExchange(false);
  // Runs after the write-back: after unticking, the edit is empty and OK stays disabled until an
  // acceptable PIN is typed.
  ApplyOkRule();
}

void CRegistrationDialog::OnCommand(uint32_t controlId, uint32_t code) {
  if (controlId == IDC_REG_FACTORY_STATE && code == BN_CLICKED) {
    OnFactoryStateClicked();
    return;
  }
  CPinDialog::OnCommand(controlId, code);
}

}  // namespace k470

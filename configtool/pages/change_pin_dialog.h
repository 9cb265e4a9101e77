// CChangePinDialog: old PIN, new PIN and its confirmation for the PIN change
// of a base (template 107, "PIN ändern"). OK is enabled while all three
// edits hold a PIN; a confirmation that differs from the new PIN is the one
// error the dialog reports itself - the two edits are emptied and the
// dialog stays open. Whether the old PIN is right the adapter decides.
#pragma once

#include <string>

#include "configtool/widgets/dialog.h"

namespace k470 {

class ISessionSheet;

class CChangePinDialog : public CDialog {
 public:
  // messages: the sheet, whose message boxes carry the program's title.
  // When both outputs are given, every reading of the controls copies the
  // old and the new PIN there.
  CChangePinDialog(IHost& host, CWindow* parent, ISessionSheet& messages, std::string* oldPinOutput,
                   std::string* newPinOutput);

  const std::string& OldPin() const { return oldPin_; }
  const std::string& NewPin() const { return newPin_; }

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
  void OnCommand(uint32_t controlId, uint32_t code) override;

 private:
  void DoDataExchange(bool save);
  void ApplyOkRule();

  ISessionSheet& messages_;
  std::string oldPin_;
  std::string newPin_;
  std::string confirmPin_;
  std::string* oldPinOutput_;
  std::string* newPinOutput_;
};

}  // namespace k470

// CRegistrationDialog: the PIN of the base when the local station first has
// to become a handset (template 152, "Anmeldung"). It starts with the box
// "Partneradapter befindet sich im Lieferzustand" ticked and the factory PIN
// 4693 in the greyed PIN edit, so OK at once registers with the PIN of a
// partner in its delivery state; unticking empties the edit for the base's
// own PIN.
#pragma once

#include <string>

#include "configtool/pages/pin_dialog.h"

namespace k470 {

class CRegistrationDialog : public CPinDialog {
 public:
  // output: the sheet's PIN for the registration that goes on after the
  // type change.
  CRegistrationDialog(IHost& host, CWindow* parent, std::string* output);

  int FactoryState() const { return factoryState_; }

 protected:
  bool OnInitDialog() override;
  void OnCommand(uint32_t controlId, uint32_t code) override;
  void DoDataExchange(bool save) override;

 private:
  void OnFactoryStateClicked();

  int factoryState_ = 1;
};

}  // namespace k470

// CPinDialog: asks for the PIN of the base at which the local handset
// registers (template 106, "Anmelden"). The edit takes digits only, masks
// them and holds at most 8; OK is enabled while it holds at least one. The
// dialog talks to no device: the adapter page runs it modally and uses the
// PIN only when it ends with OK.
#pragma once

#include <cstdint>
#include <string>

#include "configtool/widgets/dialog.h"

namespace k470 {

class CPinDialog : public CDialog {
 public:
  // output: a string of the caller's that gets the PIN whenever the dialog
  // reads its controls (also on Cancel: the caller looks at it after OK
  // only); may be null.
  CPinDialog(IHost& host, CWindow* parent, std::string* output = nullptr);

  const std::string& Pin() const { return pin_; }

 protected:
  // For derived dialogs on their own template with the same PIN edit.
  CPinDialog(IHost& host, uint32_t templateId, CWindow* parent, std::string* output);

  bool OnInitDialog() override;
  void OnOK() override;
  void OnCommand(uint32_t controlId, uint32_t code) override;
  // Fields to controls (save false) or controls to fields (save true).
  virtual void DoDataExchange(bool save);
  // OK is enabled exactly while the PIN edit holds an acceptable PIN.
  void ApplyOkRule();

  std::string pin_;

 private:
  std::string* output_;
};

}  // namespace k470

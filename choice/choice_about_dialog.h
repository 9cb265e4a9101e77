// CChoiceAboutDialog: the setup chooser's About box - its icon, name and
// version, and the brand's copyright line under the brand's caption.
#pragma once

#include <string>

#include "configtool/widgets/dialog.h"

namespace k470 {

class CChoiceAboutDialog : public CDialog {
 public:
  CChoiceAboutDialog(IHost& host, CWindow* parent, bool partnerBrand);

  // "choice, Version 1.000a".
  std::string VersionText() const;

 protected:
  bool OnInitDialog() override;

 private:
  bool partnerBrand_;
};

}  // namespace k470

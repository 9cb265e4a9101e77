#include "choice/choice_about_dialog.h"

#include <QLabel>

#include "choice/medium_icon.h"
#include "choice/choice_texts.h"
#include "choice/res/choice_dialogs.h"
#include "configtool/platform/version.h"

namespace k470 {

CChoiceAboutDialog::CChoiceAboutDialog(IHost& host, CWindow* parent, bool partnerBrand)
    : CDialog(host, ChoiceAboutTemplate(), parent), partnerBrand_(partnerBrand) {}

std::string CChoiceAboutDialog::VersionText() const {
  uint32_t ms = 0;
  char letter = ' ';
  GetProgramVersion(ms, letter);
  return FormatAboutVersion(Host().ProgramName(), ms, letter);
}

bool CChoiceAboutDialog::OnInitDialog() {
  SetWindowText(BrandCaption(partnerBrand_));
  SetDlgItemText(IDC_CHOICE_ABOUT_VERSION, VersionText());
  SetDlgItemText(IDC_CHOICE_ABOUT_COPYRIGHT, CopyrightText(partnerBrand_));
  // qobject_cast gives null when the control is missing or is not a QLabel, and the icon is then
  // skipped.
  if (auto* icon = qobject_cast<QLabel*>(GetDlgItem(IDC_CHOICE_ABOUT_ICON))) {
    icon->setPixmap(MediumIconPixmap(kIconPixels, icon->devicePixelRatioF()));
  }
  CenterWindow();
  return true;
}

}  // namespace k470

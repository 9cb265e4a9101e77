/*
 * Fills the About box as it opens: a caption from the menu text, the version line, a description
 * with the station's product name and the program icon, then centres the box over its owner.
 */
#include "configtool/app/about_dialog.h"

#include <QLabel>

#include "configtool/app/program_icons.h"
#include "configtool/platform/text.h"
#include "configtool/platform/version.h"
#include "configtool/res/string_table.h"

namespace k470 {

CAboutDialog::CAboutDialog(IHost& host, CWindow* parent, std::string productName)
    : CDialog(host, IDD_ABOUT, parent), productName_(std::move(productName)) {}

// The order matters: periods are stripped before blanks, so "&Info über... " keeps its periods
// ("Info über...") while "&Info über ..." gives "Info über". Every '&' goes, not only the first.
std::string CAboutDialog::MakeCaption(const std::string& menuText, const std::string& programName) {
  std::string text = menuText;
  while (!text.empty() && text.back() == '.') text.pop_back();
  while (!text.empty() && text.back() == ' ') text.pop_back();
  std::string caption;
  for (char c : text) {
    if (c != '&') caption += c;
  }
  return caption + " " + programName;
}

std::string CAboutDialog::VersionText() const {
  uint32_t ms = 0;
  char letter = ' ';
  GetProgramVersion(ms, letter);
  // The program name comes from the host, the number and letter from GetProgramVersion.
  return FormatAboutVersion(Host().ProgramName(), ms, letter);
}

std::string CAboutDialog::DescriptionText() const {
  // The description string is a format with one string slot, which receives the product name given
  // to the constructor.
  return Format(LoadString(IDS_ABOUT_DESCRIPTION).c_str(), productName_.c_str());
}

bool CAboutDialog::OnInitDialog() {
  SetWindowText(MakeCaption(LoadString(IDS_SHEET_ABOUT_ITEM), Host().ProgramName()));
  SetDlgItemText(IDC_ABOUT_VERSION, VersionText());
  SetDlgItemText(IDC_ABOUT_DESCRIPTION, DescriptionText());
  // The icon is set only when the control is a QLabel, and it is drawn at the label's device pixel
  // ratio so it stays sharp on scaled screens.
  if (auto* icon = qobject_cast<QLabel*>(GetDlgItem(IDC_ABOUT_ICON))) icon->setPixmap(ProgramIconPixmap(kIconPixels, icon->devicePixelRatioF()));
  CenterWindow();
  return true;
}

}  // namespace k470

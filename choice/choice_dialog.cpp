/*
 * Implements the chooser's main dialog. OnInitDialog looks at the medium once through Find, hides
 * the buttons whose files are missing, and records whether other languages and a firmware update
 * exist, along with the old firmware text. It then sets the caption and brand picture and selects
 * German. Language clicks go through OnCommand to SelectLanguage, which rebuilds the explanation
 * from those recorded values and stores language_. The Start methods later use language_ to choose
 * their folders, and each launch goes through Start, which only reports a failed launch.
 */
#include "choice/choice_dialog.h"

#include <QAbstractButton>
#include <QLabel>

#include "choice/choice_about_dialog.h"
#include "choice/choice_app.h"
#include "choice/choice_artwork.h"
#include "choice/medium_icon.h"
#include "choice/choice_texts.h"
#include "choice/medium.h"
#include "choice/medium_files.h"
#include "choice/res/choice_dialogs.h"
#include "choice/res/choice_strings.h"
#include "configtool/platform/messages.h"

namespace k470 {
namespace {

// Maps a Language value to its button id by offset, so LANG_FRENCH (2) gives IDC_CHOICE_ENGLISH +
// 2; OnCommand subtracts the same base to get the language back.
uint32_t LanguageButton(int language) { return IDC_CHOICE_ENGLISH + static_cast<uint32_t>(language); }

}  // namespace

CChoiceDialog::CChoiceDialog(CChoiceApp& app) : CDialog(app.Host(), ChoiceDialogTemplate(), nullptr), app_(app) {}

bool CChoiceDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  const std::string aboutItem = LoadChoiceString(IDS_CHOICE_ABOUT_ITEM);
  // The item is added only when its string loads non-empty; OnSysCommand answers it.
  if (!aboutItem.empty()) AppendSystemMenuItem(IDM_CHOICE_ABOUTBOX, aboutItem, QKeySequence(Qt::CTRL | Qt::Key_I));
  Widget()->setWindowIcon(MediumIcon());

  // German is left out of this probe; its button and the group are hidden below only when none of
  // the other three has a script.
  for (int language : {LANG_ENGLISH, LANG_FRENCH, LANG_ITALIAN}) {
    if (Find(ConfigFolder(language), IDS_CHOICE_SCRIPT_PATTERN)) {
      otherLanguagesAvailable_ = true;
    } else {
      ShowDlgItem(LanguageButton(language), false);
    }
  }
  if (!otherLanguagesAvailable_) {
    ShowDlgItem(IDC_CHOICE_GERMAN, false);
    ShowDlgItem(IDC_CHOICE_LANGUAGE_GROUP, false);
    PlaceExplanationInGroupSpace();
  }
  // Visibility of the reader and update buttons is decided from the German folders alone, while
  // the Start methods later search the selected language's folder.
  if (!Find(ReaderFolder(LANG_GERMAN), IDS_CHOICE_PROGRAM_PATTERN)) ShowDlgItem(IDC_CHOICE_READER, false);
  if (auto update = Find(UpdateFolder(LANG_GERMAN), IDS_CHOICE_PROGRAM_PATTERN)) {
    // The text may be empty even though the program exists (unreadable file or no complete
    // marker); ExplanationText then leaves out the warning.
    oldFirmwareText_ = ReadOldFirmwareText(*update);
    firmwareUpdateAvailable_ = true;
  } else {
    ShowDlgItem(IDC_CHOICE_UPDATE, false);
    firmwareUpdateAvailable_ = false;
  }

  SetWindowText(BrandCaption(app_.IsPartnerBrand()));
  ShowBrandPicture();

  // German is chosen also when its button is hidden.
  if (auto* german = qobject_cast<QAbstractButton*>(GetDlgItem(IDC_CHOICE_GERMAN))) german->setChecked(true);
  // This must come after the flags above are set, because SelectLanguage reads them to build the
  // explanation.
  SelectLanguage(LANG_GERMAN);
  return true;
}

void CChoiceDialog::PlaceExplanationInGroupSpace() {
  QWidget* group = GetDlgItem(IDC_CHOICE_LANGUAGE_GROUP);
  QWidget* explanation = GetDlgItem(IDC_CHOICE_EXPLANATION);
  if (group == nullptr || explanation == nullptr) return;
  // From the group's top left corner to the explanation's own bottom right:
  // the text takes the freed space on the left and keeps clear of the
  // buttons below it.
  QRect place = explanation->geometry();
  // setTopLeft keeps the bottom right, so an explanation at (120,20)-(400,90) beside a group at
  // (10,20) becomes (10,20)-(400,90).
  place.setTopLeft(group->geometry().topLeft());
  explanation->setGeometry(place);
}

void CChoiceDialog::ShowBrandPicture() {
  const bool partner = app_.IsPartnerBrand();
  const uint32_t shown = partner ? IDC_CHOICE_PARTNER_PICTURE : IDC_CHOICE_OWN_PICTURE;
  ShowDlgItem(partner ? IDC_CHOICE_OWN_PICTURE : IDC_CHOICE_PARTNER_PICTURE, false);
  if (auto* picture = qobject_cast<QLabel*>(GetDlgItem(shown))) {
    // Drawn once, at the label's size and pixel ratio when the dialog opens; a later resize does
    // not redraw it.
    picture->setPixmap(BrandPicture(partner ? IDB_CHOICE_PARTNER_BRAND : IDB_CHOICE_OWN_BRAND, picture->size(),
                                    picture->devicePixelRatioF()));
  }
}

void CChoiceDialog::SelectLanguage(int language) {
  ExplanationInputs inputs;
  inputs.language = language;
  inputs.partnerBrand = app_.IsPartnerBrand();
  inputs.otherLanguages = otherLanguagesAvailable_;
  inputs.oldFirmwareText = oldFirmwareText_;
  inputs.firmwareUpdateAvailable = firmwareUpdateAvailable_;
  SetDlgItemText(IDC_CHOICE_EXPLANATION, ExplanationText(inputs));
  language_ = language;
}

void CChoiceDialog::OnCommand(uint32_t controlId, uint32_t code) {
  // Only clicks act; any other notification code is ignored.
  if (code != BN_CLICKED) return;
  switch (controlId) {
    case IDC_CHOICE_ENGLISH:
    case IDC_CHOICE_GERMAN:
    case IDC_CHOICE_FRENCH:
    case IDC_CHOICE_ITALIAN:
      // This is the inverse of LanguageButton, so IDC_CHOICE_ITALIAN gives 3, which is
      // LANG_ITALIAN.
      SelectLanguage(static_cast<int>(controlId - IDC_CHOICE_ENGLISH));
      break;
    case IDC_CHOICE_UPDATE:
      StartFirmwareUpdate();
      break;
    case IDC_CHOICE_READER:
      StartReaderInstallation();
      break;
    default:
      break;
  }
}

void CChoiceDialog::OnSysCommand(uint32_t id) {
  // The low four bits of the command are masked off before it is compared.
  if ((id & 0xFFF0) != IDM_CHOICE_ABOUTBOX) return;
  CChoiceAboutDialog about(Host(), this, app_.IsPartnerBrand());
  about.DoModal();
}

void CChoiceDialog::OnOK() {
  // The installation follows at once: neither waits for what it started.
  RemoveOldTool();
  StartInstallation();
  EndDialog(IDOK);
}

void CChoiceDialog::RemoveOldTool() {
  // A missing entry, a non-string value, or a string without a blank all skip removal; the
  // installation still starts.
  auto uninstall = ReadUninstallString(app_.Settings());
  if (!uninstall) return;
  auto command = SplitUninstallString(*uninstall);
  if (!command) return;
  Start(kVerbOpen, command->program, command->parameters, IDS_CHOICE_UNINSTALL_FAILED, command->program);
}

void CChoiceDialog::StartInstallation() {
  const std::string folder = ConfigFolder(language_);
  std::string script;
  // Without a matching script, a default script name is joined to the folder as spelled on the
  // medium; if that file is absent, Start shows IDS_CHOICE_INSTALL_FAILED.
  if (auto found = Find(folder, IDS_CHOICE_SCRIPT_PATTERN)) {
    script = *found;
  } else {
    script = MediumFolderPath(app_.MediumRoot(), folder) + "/" + LoadChoiceString(IDS_CHOICE_DEFAULT_SCRIPT);
  }
  Start(kVerbInstall, script, {}, IDS_CHOICE_INSTALL_FAILED, LoadChoiceString(IDS_CHOICE_INSTALL_FAILED_CAPTION));
}

void CChoiceDialog::StartFirmwareUpdate() {
  // A missing program does nothing, with no message shown.
  if (auto program = Find(UpdateFolder(language_), IDS_CHOICE_PROGRAM_PATTERN)) {
    Start(kVerbOpen, *program, {LoadChoiceString(IDS_CHOICE_UPDATE_SWITCH)}, IDS_CHOICE_UPDATE_FAILED, *program);
  }
}

void CChoiceDialog::StartReaderInstallation() {
  if (auto installer = Find(ReaderFolder(language_), IDS_CHOICE_PROGRAM_PATTERN)) {
    Start(kVerbOpen, *installer, {}, IDS_CHOICE_READER_FAILED, *installer);
  }
}

std::optional<std::string> CChoiceDialog::Find(const std::string& folder, uint32_t patternId) const {
  return FindOnMedium(app_.MediumRoot(), folder, LoadChoiceString(patternId));
}

void CChoiceDialog::Start(std::string_view verb, const std::string& file, const std::vector<std::string>& parameters,
                          uint32_t failedTextId, const std::string& caption) {
  // Only the launch result is checked; what was started is not awaited.
  if (!ShellSucceeded(app_.Launcher().ShellExecute(verb, file, parameters))) {
    Host().MessageBox(GetSafeHwnd(), LoadChoiceString(failedTextId), caption, MB_OK | MB_ICONSTOP);
  }
}

}  // namespace k470

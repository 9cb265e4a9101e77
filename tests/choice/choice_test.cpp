// The setup chooser on medium trees: what it shows for what the medium
// holds, the texts by language and brand, and what it starts (recorded,
// never run) with the boxes it shows when a start fails.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "choice/choice_app.h"
#include "choice/choice_artwork.h"
#include "choice/choice_dialog.h"
#include "choice/choice_texts.h"
#include "choice/medium.h"
#include "choice/medium_icon.h"
#include "choice/res/choice_dialogs.h"
#include "configtool/platform/messages.h"
#include "configtool/platform/virtual_host.h"
#include "configtool/widgets/template_builder.h"
#include "tests/app/gui_support.h"
#include "tests/medium/medium_fixture.h"

namespace k470 {
namespace {

using test::MediumTree;
using test::RecordingLauncher;
using Call = RecordingLauncher::Call;
using testing_support::TempDir;
using testing_support::WriteFile;

// A firmware-update program that marks the old firmware version.
std::string FirmwareWithMarker(const std::string& version) {
  // Eight fixed leading bytes, 300 zero bytes, the marker text, four bytes, then the version
  // string and 100 0xff bytes after it, so the version sits right after the marker and its four
  // bytes.
  return std::string("MZ\x90\0\x03\0\0\0", 8) + std::string(300, '\0') + "LV24_B" + "\x01\x02\x03\x04" + version +
         std::string(100, '\xff');
}
const char* const kOldVersion = "2.05.3";

std::string PartnerScript() {
  std::string text;
  // The provider line comes only after 1023 comment lines, so brand detection must read that far
  // into the script to find it.
  for (int i = 0; i < 1023; ++i) text += "; line\r\n";
  return text + "Provider=\"Fernova AG\"\r\n";
}

class ChoiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The app finds its medium relative to the program directory the host reports, so pointing it
    // at the medium tree makes that tree the medium.
    host.SetProgramDirectory(medium.path());
    host.SetProgramName("choice");
  }
  void TearDown() override {
    // The dialog is constructed from *app and so is released before the app.
    dialog.reset();
    app.reset();
    test::ProcessDeferredDeletes();
  }

  // Starts the program on the medium as it is now, with the dialog shown
  // without a modal loop.
  CChoiceDialog& Open() {
    // DecideBrand runs before the dialog exists because the caption, pictures and texts depend on
    // the brand; RunPending delivers what the dialog posted during its creation. Each call
    // replaces the previous app and dialog.
    app = std::make_unique<CChoiceApp>(host, launcher, settings);
    app->DecideBrand();
    dialog = std::make_unique<CChoiceDialog>(*app);
    dialog->Create();
    host.RunPending();
    return *dialog;
  }
  // Every script, update program and reader installer of a full medium.
  void AddFullMedium(const std::string& germanScript = "[Version]\r\n") {
    // Both update programs carry the marker with kOldVersion, so the firmware warning and the
    // update button are expected on a full medium.
    medium.Add("config/english/k470.inf");
    medium.Add("config/german/k470.inf", germanScript);
    medium.Add("config/french/k470.inf");
    medium.Add("config/italian/k470.inf");
    medium.Add("update/german/update.exe", FirmwareWithMarker(kOldVersion));
    medium.Add("update/english/update.exe", FirmwareWithMarker(kOldVersion));
    medium.Add("reader/german/AcroRd32.exe");
    medium.Add("reader/english/AcroRd32.exe");
  }
  void SetUninstallString(const std::string& text) {
    // Writes a registry export with a single uninstall entry into the settings file, replacing
    // whatever an earlier call wrote.
    WriteFile(settings.Path(),
              "Windows Registry Editor Version 5.00\n\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Lumora K471 Data]\n"
              "\"UninstallString\"=\"" + text + "\"\n");
  }

  QWidget* Item(uint32_t id) const { return dialog->GetDlgItem(id); }
  // isHidden rather than isVisible, so a control counts as shown by its own flag even while its
  // window is not on screen.
  bool Shown(uint32_t id) const { return Item(id) != nullptr && !Item(id)->isHidden(); }
  std::string Explanation() const { return dialog->GetDlgItemText(IDC_CHOICE_EXPLANATION); }
  void Click(uint32_t id) {
    auto* button = qobject_cast<QAbstractButton*>(Item(id));
    ASSERT_NE(button, nullptr) << id;
    // The assert returns from Click only, not from the calling test, when the id is not a button.
    button->click();
    host.RunPending();
  }
  // (text, caption) of every message box so far.
  std::vector<std::pair<std::string, std::string>> Boxes() const {
    std::vector<std::pair<std::string, std::string>> boxes;
    for (const auto& box : host.MessageBoxes()) {
      // Every error box shown here is expected to carry just an OK button and the stop icon.
      EXPECT_EQ(box.flags, MB_OK | MB_ICONSTOP);
      boxes.emplace_back(box.text, box.caption);
    }
    return boxes;
  }

  MediumTree medium;
  TempDir settingsDir;
  // Declared after settingsDir, whose path it is built from.
  SettingsStore settings{settingsDir / "settings.reg"};
  VirtualHost host;
  RecordingLauncher launcher;
  std::unique_ptr<CChoiceApp> app;
  std::unique_ptr<CChoiceDialog> dialog;
};

// ---- what the medium holds ---------------------------------------------------------------------

struct LayoutCase {
  const char* name;
  // Each file is created below the medium root with the given content.
  std::vector<std::pair<std::string, std::string>> files;  // path below the root, content
  // Which of the four language buttons, the language group, the update button and the reader
  // button are expected to be shown.
  bool english, german, french, italian, group, update, reader;
  const char* explanation;
};

// Lets gtest print a failing case by its name instead of its bytes.
void PrintTo(const LayoutCase& c, std::ostream* out) { *out << c.name; }

const char* const kGermanOnly = "Betätigen Sie Install, um mit der Installation zu beginnen.";
const char* const kGermanChoose =
    "Wählen Sie die gewünschte Zielsprache aus und betätigen Sie dann Install, um mit der Installation zu beginnen.";

class ChoiceLayoutTest : public ChoiceTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(ChoiceLayoutTest, ShowsWhatTheMediumHolds) {
  const LayoutCase& c = GetParam();
  for (const auto& [path, content] : c.files) medium.Add(path, content);
  Open();
  EXPECT_EQ(Shown(IDC_CHOICE_ENGLISH), c.english);
  EXPECT_EQ(Shown(IDC_CHOICE_GERMAN), c.german);
  EXPECT_EQ(Shown(IDC_CHOICE_FRENCH), c.french);
  EXPECT_EQ(Shown(IDC_CHOICE_ITALIAN), c.italian);
  EXPECT_EQ(Shown(IDC_CHOICE_LANGUAGE_GROUP), c.group);
  EXPECT_EQ(Shown(IDC_CHOICE_UPDATE), c.update);
  EXPECT_EQ(Shown(IDC_CHOICE_READER), c.reader);
  EXPECT_EQ(Explanation(), c.explanation);
  // German is chosen, also when its button is hidden.
  EXPECT_EQ(dialog->Language(), LANG_GERMAN);
  // Checked through the button itself, since a hidden radio button still holds the choice.
  EXPECT_TRUE(qobject_cast<QAbstractButton*>(Item(IDC_CHOICE_GERMAN))->isChecked());
}

// The cases show that a group appears only with two languages, that case does not matter in folder
// and file names and any .inf or .exe name counts, that an update program without a full marker
// shows its button without the warning, and that English-only update programs or readers show
// nothing while German is chosen.
INSTANTIATE_TEST_SUITE_P(
    Media, ChoiceLayoutTest,
    ::testing::Values(
        LayoutCase{"empty medium", {}, false, false, false, false, false, false, false, kGermanOnly},
        LayoutCase{"only German", {{"config/german/k470.inf", ""}}, false, false, false, false, false, false, false,
                   kGermanOnly},
        LayoutCase{"English and German",
                   {{"config/english/k470.inf", ""}, {"config/german/k470.inf", ""}},
                   true, true, false, false, true, false, false, kGermanChoose},
        LayoutCase{"names in capitals",
                   {{"CONFIG/GERMAN/SETUP.INF", ""}, {"CONFIG/ITALIAN/K470.INF", ""}, {"READER/German/ACRORD.EXE", ""},
                    {"Update/GERMAN/UPDATE.EXE", ""}},
                   false, true, false, true, true, true, true, kGermanChoose},
        LayoutCase{"a script of another type only", {{"config/french/k470.txt", ""}}, false, false, false, false,
                   false, false, false, kGermanOnly},
        LayoutCase{"update program without the marker", {{"update/german/update.exe", "MZ no marker here"}},
                   false, false, false, false, false, true, false, kGermanOnly},
        LayoutCase{"the marker at the very end", {{"update/german/update.exe", "MZ.......LV24_Babcd2.05."}},
                   false, false, false, false, false, true, false, kGermanOnly},
        LayoutCase{"only the English update program", {{"update/english/update.exe", FirmwareWithMarker("2.05.3")}},
                   false, false, false, false, false, false, false, kGermanOnly},
        LayoutCase{"the German update program with the marker",
                   {{"update/german/update.exe", FirmwareWithMarker("2.05.3")}},
                   false, false, false, false, false, true, false,
                   "Betätigen Sie Install, um mit der Installation zu beginnen.\n\nWenn Sie noch K470 mit älterer "
                   "Firmware (kleiner V2.05.3) besitzen, müssen Sie diese K470 alle nacheinander mit der neuen "
                   "Firmware laden (updaten)!"},
        LayoutCase{"only an English reader", {{"reader/english/AcroRd32.exe", ""}}, false, false, false, false, false,
                   false, false, kGermanOnly}),
    test::CaseName<::testing::TestParamInfo<LayoutCase>>);


TEST(ChoiceArtworkTest, TheIconAndTheBrandPicturesAreDrawnForTheScreensPixels) {
  test::ExpectDrawnAtEachRatio(MediumIcon(), [](int size, qreal ratio) { return MediumIconPixmap(size, ratio); });
  for (uint32_t brand : {IDB_CHOICE_OWN_BRAND, IDB_CHOICE_PARTNER_BRAND}) {
    // At ratio 2 the picture has twice the logical size in pixels, 120 by 240, and carries that
    // ratio; without a ratio it has the logical size.
    const QPixmap twice = BrandPicture(brand, QSize(60, 120), 2);
    EXPECT_EQ(twice.size(), QSize(120, 240)) << brand;
    EXPECT_EQ(twice.devicePixelRatio(), 2) << brand;
    EXPECT_EQ(BrandPicture(brand, QSize(60, 120)).size(), QSize(60, 120)) << brand;
  }
}

TEST(ChoiceTemplateTest, EveryControlsTextFitsItsRectangleWithThePinnedFonts) {
  EXPECT_EQ(test::TextsCutOff(ChoiceDialogTemplate()), std::vector<std::string>{});
  EXPECT_EQ(test::TextsCutOff(ChoiceAboutTemplate()), std::vector<std::string>{});
}

TEST(ChoiceTemplateTest, TheLanguageButtonsDrawTheirIndicatorsWhole) {
  EXPECT_EQ(test::ExpectIndicatorsDrawnWhole(ChoiceDialogTemplate()), 8);  // four, with and without the focus
}

TEST_F(ChoiceTest, WithoutOtherLanguagesTheExplanationTakesTheSpaceOfTheGroup) {
  medium.Add("config/german/k470.inf");
  Open();
  const DialogUnits units = BaseUnitsOf(Item(IDC_CHOICE_EXPLANATION)->font());
  // With only German, the explanation starts at the group's top left (97, 14 in dialog units) and
  // reaches the bottom right of the wider rectangle, 191 + 90 = 281 across and 22 + 105 = 127
  // down.
  const QRect group = units.Rect(97, 14, 87, 67);
  const QRect explanation = Item(IDC_CHOICE_EXPLANATION)->geometry();
  EXPECT_EQ(explanation.topLeft(), group.topLeft());
  EXPECT_EQ(explanation.bottomRight(), units.Rect(191, 22, 90, 105).bottomRight());
  EXPECT_TRUE(Shown(IDC_CHOICE_EXPLANATION));
  test::SaveScreenshot(dialog->Widget(), "choice-german-only.png");
}

// ---- screen readers ---------------------------------------------------------------------------

TEST_F(ChoiceTest, AScreenReaderHearsEveryButtonByItsTextAndTheDialogByItsTitle) {
  AddFullMedium();
  Open();
  struct Case {
    uint32_t id;
    QAccessible::Role role;
    const char* name;
  };
  const Case cases[] = {{IDC_CHOICE_ENGLISH, QAccessible::RadioButton, "English"},
                        {IDC_CHOICE_GERMAN, QAccessible::RadioButton, "Deutsch"},
                        {IDC_CHOICE_FRENCH, QAccessible::RadioButton, "Français"},
                        {IDC_CHOICE_ITALIAN, QAccessible::RadioButton, "Italiano"},
                        {IDC_CHOICE_UPDATE, QAccessible::Button, "Firmware Update"},
                        {IDC_CHOICE_READER, QAccessible::Button, "Install Acrobat Reader"},
                        {IDC_CANCEL, QAccessible::Button, "Cancel"}};
  for (const Case& c : cases) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(Item(c.id));
    ASSERT_NE(iface, nullptr) << c.id;
    EXPECT_EQ(iface->text(QAccessible::Name).toStdString(), c.name);
    EXPECT_EQ(iface->role(), c.role) << c.name;
    // Every button must also take the focus so that it can be reached with the keyboard.
    EXPECT_TRUE(iface->state().focusable) << c.name;
  }
  // The explanation is read as text; the dialog by its title.
  QAccessibleInterface* explanation = QAccessible::queryAccessibleInterface(Item(IDC_CHOICE_EXPLANATION));
  EXPECT_EQ(explanation->text(QAccessible::Name).toStdString(), Explanation());
  QAccessibleInterface* window = QAccessible::queryAccessibleInterface(dialog->Widget());
  EXPECT_EQ(window->text(QAccessible::Name), dialog->Widget()->windowTitle());
  EXPECT_FALSE(window->text(QAccessible::Name).isEmpty());
}

// ---- languages and brands ----------------------------------------------------------------------

TEST_F(ChoiceTest, EachLanguageButtonShowsItsTextWithTheWarning) {
  AddFullMedium();
  Open();
  // The version found after the marker is shown with a leading "V".
  EXPECT_EQ(dialog->OldFirmwareText(), "V2.05.3");
  for (int language : {LANG_ENGLISH, LANG_FRENCH, LANG_ITALIAN, LANG_GERMAN}) {
    // The language buttons' ids follow IDC_CHOICE_ENGLISH in the order of the language codes, so
    // adding the code gives the button.
    Click(IDC_CHOICE_ENGLISH + static_cast<uint32_t>(language));
    EXPECT_EQ(dialog->Language(), language);
    EXPECT_EQ(Explanation(), ExplanationText({language, false, true, "V2.05.3", true})) << language;
  }
  // German is clicked last, so the German warning with the old version ends up in the explanation.
  EXPECT_NE(Explanation().find("(kleiner V2.05.3) besitzen"), std::string::npos);
}

struct BrandCase {
  const char* name;
  bool partner;
  const char* caption;
  uint32_t picture, hiddenPicture;
  const char* screenshot;
};

TEST_F(ChoiceTest, TheBrandOfTheGermanScriptGivesCaptionPictureAndWarnings) {
  const BrandCase cases[] = {
      {"own", false, "Lumora K470 Data SETUP", IDC_CHOICE_OWN_PICTURE, IDC_CHOICE_PARTNER_PICTURE, "choice-own.png"},
      {"partner", true, "Orbel 62 data SETUP", IDC_CHOICE_PARTNER_PICTURE, IDC_CHOICE_OWN_PICTURE,
       "choice-partner.png"},
  };
  for (const BrandCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The German script's Provider line decides the brand; each case adds the files again and
    // opens a new app.
    AddFullMedium(c.partner ? PartnerScript() : "[Version]\r\nProvider=CORVANE AG\r\n");
    Open();
    EXPECT_EQ(app->IsPartnerBrand(), c.partner);
    EXPECT_EQ(dialog->GetWindowText(), c.caption);
    EXPECT_TRUE(Shown(c.picture));
    EXPECT_FALSE(Shown(c.hiddenPicture));
    auto* picture = qobject_cast<QLabel*>(Item(c.picture));
    ASSERT_NE(picture, nullptr);
    // The picture is drawn at the label's size, neither cropped nor stretched.
    EXPECT_EQ(picture->pixmap().size(), picture->size());
    Click(IDC_CHOICE_ENGLISH);
    EXPECT_EQ(Explanation(), ExplanationText({LANG_ENGLISH, c.partner, true, "V2.05.3", true}));
    Click(IDC_CHOICE_GERMAN);
    test::SaveScreenshot(dialog->Widget(), c.screenshot);
    // Dropped before the next case so that the next Open starts with no dialog referring to an old
    // app.
    dialog.reset();
    app.reset();
  }
}

// ---- Install -----------------------------------------------------------------------------------

struct UninstallCase {
  const char* uninstallString;  // null: no entry
  std::vector<Call> starts;     // before the installation script
};

TEST_F(ChoiceTest, InstallRemovesTheOldToolThenStartsTheScriptAndCloses) {
  medium.Add("config/german/k470.inf");
  const std::string script = medium.Add("config/english/Lumora Setup.inf");
  const UninstallCase cases[] = {
      {nullptr, {}},
      {"/opt/lumora/uninstall --all", {{"open", "/opt/lumora/uninstall", {"--all"}}}},
      {"/opt/lumora/uninstall", {}},
  };
  for (const UninstallCase& c : cases) {
    SCOPED_TRACE(c.uninstallString != nullptr ? c.uninstallString : "no entry");
    launcher.calls.clear();
    if (c.uninstallString != nullptr) SetUninstallString(c.uninstallString);
    Open();
    Click(IDC_CHOICE_ENGLISH);
    Click(IDC_OK);
    std::vector<Call> expected = c.starts;
    // Any .inf in the chosen language's folder is started, whatever its name.
    expected.push_back({"install", script, {}});
    EXPECT_EQ(launcher.calls, expected);
    EXPECT_EQ(dialog->Result(), IDOK);
    EXPECT_FALSE(dialog->IsWindowVisible());
    EXPECT_TRUE(host.MessageBoxes().empty());
  }
}

TEST_F(ChoiceTest, AnUninstallerThatCannotStartIsReportedAndTheInstallationGoesOn) {
  const std::string script = medium.Add("config/german/k470.inf");
  SetUninstallString("/opt/lumora/uninstall /S");
  // Only the uninstaller fails; the failure is reported in a box captioned with the program's path
  // and the installation still starts.
  launcher.answer = [](const Call& call) { return call.verb == "open" ? SE_ERR_FNF : SE_STARTED; };
  Open();
  Click(IDC_OK);
  EXPECT_EQ(launcher.calls, (std::vector<Call>{{"open", "/opt/lumora/uninstall", {"/S"}}, {"install", script, {}}}));
  EXPECT_EQ(Boxes(), (std::vector<std::pair<std::string, std::string>>{
                         {"Uninstallation of old Configuration-Tool failed.", "/opt/lumora/uninstall"}}));
  EXPECT_EQ(dialog->Result(), IDOK);
}

// German stays chosen although only an English script exists, so k470.inf in the German folder is
// tried; the failed start is reported and the dialog still ends with IDOK.
TEST_F(ChoiceTest, WithoutAScriptInTheChosenFolderK470InfIsTriedThenTheFailureShownAndTheDialogCloses) {
  medium.Add("config/english/k470.inf");
  launcher.answer = [](const Call&) { return SE_ERR_FNF; };
  Open();
  ASSERT_TRUE(Shown(IDC_CHOICE_GERMAN));
  Click(IDC_OK);
  EXPECT_EQ(launcher.calls, (std::vector<Call>{{"install", medium / "config/german/k470.inf", {}}}));
  EXPECT_EQ(Boxes(), (std::vector<std::pair<std::string, std::string>>{{"Installation failed.", "Setup.exe"}}));
  EXPECT_EQ(dialog->Result(), IDOK);
  EXPECT_FALSE(dialog->IsWindowVisible());
}

TEST_F(ChoiceTest, NamesWithBlanksQuotesAndShellCharactersArePassedIntact) {
  const std::string script = medium.Add("CONFIG/German/Setup K470; rm -rf ~ \"$(id)\" 'x'.INF");
  const std::string update = medium.Add("update/german/Update & Co | tee.exe");
  Open();
  Click(IDC_CHOICE_UPDATE);
  Click(IDC_OK);
  // Each name reaches the launcher as one argument, with nothing split or expanded by a shell.
  EXPECT_EQ(launcher.calls, (std::vector<Call>{{"open", update, {"noconfig"}}, {"install", script, {}}}));
}

TEST_F(ChoiceTest, PathsOfAnyLengthWork) {
  // The root alone is 120 + 1 + 120 + 5 = 246 characters, and the script and update names add 200
  // characters each below it.
  const std::string root = std::string(120, 'm') + "/" + std::string(120, 'e') + "/dium";
  host.SetProgramDirectory(medium / root);
  const std::string script = medium.Add(root + "/config/german/" + std::string(200, 's') + ".inf");
  const std::string update = medium.Add(root + "/update/german/" + std::string(200, 'u') + ".exe",
                                        FirmwareWithMarker(kOldVersion));
  Open();
  EXPECT_EQ(dialog->OldFirmwareText(), "V2.05.3");
  Click(IDC_CHOICE_UPDATE);
  Click(IDC_OK);
  EXPECT_EQ(launcher.calls, (std::vector<Call>{{"open", update, {"noconfig"}}, {"install", script, {}}}));
}

TEST_F(ChoiceTest, CancelClosesAndStartsNothing) {
  AddFullMedium();
  SetUninstallString("/opt/lumora/uninstall --all");
  Open();
  // The uninstaller set up above is not started either.
  Click(IDC_CANCEL);
  EXPECT_EQ(dialog->Result(), IDCANCEL);
  EXPECT_TRUE(launcher.calls.empty());
}

// ---- Firmware update and reader -------------------------------------------------------------

TEST_F(ChoiceTest, FirmwareUpdateStartsTheLanguagesProgramWithNoconfigAndStaysOpen) {
  medium.Add("config/german/k470.inf");
  medium.Add("config/french/k470.inf");
  medium.Add("config/italian/k470.inf");
  const std::string german = medium.Add("update/german/update.exe", FirmwareWithMarker(kOldVersion));
  Open();
  Click(IDC_CHOICE_UPDATE);
  // French and Italian take the English program; there is none.
  Click(IDC_CHOICE_FRENCH);
  Click(IDC_CHOICE_UPDATE);
  const std::string english = medium.Add("update/english/Update.EXE");
  Click(IDC_CHOICE_ITALIAN);
  launcher.answer = [](const Call&) { return SE_ERR_ACCESSDENIED; };
  Click(IDC_CHOICE_UPDATE);
  EXPECT_EQ(launcher.calls,
            (std::vector<Call>{{"open", german, {"noconfig"}}, {"open", english, {"noconfig"}}}));
  // A refused start shows a box captioned with the program's path; unlike Install, the dialog
  // stays open.
  EXPECT_EQ(Boxes(), (std::vector<std::pair<std::string, std::string>>{{"Firmware-Update failed.", english}}));
  EXPECT_TRUE(dialog->IsWindowVisible());
}

TEST_F(ChoiceTest, ReaderInstallationTakesTheLanguagesInstallerAndDoesNothingWithoutOne) {
  medium.Add("config/english/k470.inf");
  medium.Add("config/german/k470.inf");
  const std::string german = medium.Add("reader/german/AcroRd32.exe");
  // An empty English reader folder gives nothing to start, so the English click on the reader
  // button records no call.
  medium.AddFolder("reader/english");
  Open();
  ASSERT_TRUE(Shown(IDC_CHOICE_READER));
  Click(IDC_CHOICE_ENGLISH);
  Click(IDC_CHOICE_READER);
  EXPECT_TRUE(launcher.calls.empty());
  Click(IDC_CHOICE_GERMAN);
  launcher.answer = [](const Call&) { return SE_ERR_NOASSOC; };
  Click(IDC_CHOICE_READER);
  EXPECT_EQ(launcher.calls, (std::vector<Call>{{"open", german, {}}}));
  EXPECT_EQ(Boxes(),
            (std::vector<std::pair<std::string, std::string>>{{"Installation Adobe Acrobat Reader failed.", german}}));
  EXPECT_TRUE(dialog->IsWindowVisible());
}

// ---- About box ---------------------------------------------------------------------------------

TEST_F(ChoiceTest, TheAboutBoxOpensFromTheWindowMenuItemWithTheBrandsTexts) {
  medium.Add("config/german/k470.inf", PartnerScript());
  Open();
  ASSERT_EQ(dialog->SystemMenuItems().size(), 1u);
  EXPECT_EQ(dialog->SystemMenuItems()[0].id, IDM_CHOICE_ABOUTBOX);
  EXPECT_EQ(dialog->SystemMenuItems()[0].text, "Ab&out ...");
  std::unique_ptr<QMenu> menu(dialog->BuildContextMenu());
  ASSERT_EQ(menu->actions().size(), 1);

  struct Seen {
    std::string title, version, copyright;
    bool icon = false;
  } seen;
  int opened = 0;
  auto closeWhenOpen = [&](bool screenshot) {
    // Armed before the menu item is triggered: the box runs modally, and the callback reads its
    // texts and closes it so that trigger returns.
    test::InspectAndCloseNextModal([&, screenshot](QWidget* box) {
      ++opened;
      seen.title = box->windowTitle().toStdString();
      seen.version = test::LabelOf(box, IDC_CHOICE_ABOUT_VERSION)->text().toStdString();
      seen.copyright = test::LabelOf(box, IDC_CHOICE_ABOUT_COPYRIGHT)->text().toStdString();
      seen.icon = !test::LabelOf(box, IDC_CHOICE_ABOUT_ICON)->pixmap().isNull();
      if (screenshot) test::SaveScreenshot(box, "choice-about.png");
    });
  };
  closeWhenOpen(true);
  menu->actions()[0]->trigger();
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(seen.title, "Orbel 62 data SETUP");
  // Only the start is checked, since the version number after it is not fixed here.
  EXPECT_EQ(seen.version.rfind("choice, Version ", 0), 0u) << seen.version;
  EXPECT_EQ(seen.copyright, "Copyright © Fernova AG");
  EXPECT_TRUE(seen.icon);

  // The command's low four bits do not matter; other commands open nothing.
  closeWhenOpen(false);
  dialog->SendSysCommand(IDM_CHOICE_ABOUTBOX | 0x3);
  EXPECT_EQ(opened, 2);
  // 0x20 is not the about command, so the count stays at two.
  dialog->SendSysCommand(0x20);
  EXPECT_EQ(opened, 2);
  // Lets the closed about boxes be deleted before TearDown releases the dialog.
  test::ProcessDeferredDeletes();
}

}  // namespace
}  // namespace k470

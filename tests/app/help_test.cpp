// The Help command: the manual's name pattern by model and brand, the
// search through the program's directory and the installed documentation
// directory, and what the user is told for each outcome of the desktop's
// document handler (the virtual host's recording handler).
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "../settings/temp_dir.h"
#include "app_fixture.h"
#include "configtool/app/help_launcher.h"
#include "configtool/platform/messages.h"
#include "configtool/platform/shell_results.h"
#include "tests/settings/english_catalog.h"

namespace k470::test {
namespace {

using testing_support::TempDir;

// The exact German text expected for a PDF with no associated viewer (SE_ERR_NOASSOC); the box
// text is compared to it character for character.
constexpr const char* kAcrobatText =
    "Die Bedienungsanleitung kann nicht angezeigt werden. Auf Ihrem System sind die Dateien vom Typ *.pdf nicht mit "
    "dem Adobe Acrobat Reader verknüpft. Den Adobe Acrobat Reader können sie von der mitgelieferten CD aus "
    "installieren.";

// Makes a file at path, creating its missing parent directories first so that case paths like
// "share/doc/k470-tools/..." can be laid out; the content is a single PDF header line.
void Touch(const std::string& path) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path) << "%PDF-1.4\n";
}

// Stations for the pattern and search cases. By the table below, kNoStation yields "*.pdf", the
// own-brand ones the model number ("*471*", "*475*"), and the partner ones, recognised by vendor
// or by product name, "*d*1*" or "*d*2*".
const ManualStation kNoStation{"", "CORVANE AG", ""};
const ManualStation kV24Own{"_V_2_4_", "CORVANE AG", "Lumora K471 Data"};
const ManualStation kUsbOwn{"_u_s_b_", "CORVANE AG", "Lumora K475 Data"};
const ManualStation kV24PartnerByVendor{"_V_2_4_", "Fernova Systeme", "Lumora K471 Data"};
const ManualStation kUsbPartnerByVendor{"_U_S_B_", "FNAG", "Lumora K475 Data"};
const ManualStation kV24PartnerByProduct{"Marbella Funk", "CORVANE AG", "Marbella Funk"};

// Each case is checked for both extensions. The case-sensitivity rows show that "ERNOVA fnag" and
// "RBEL" count as neither partner vendor nor partner product and fall back to the own-brand K471
// pattern.
TEST(ManualPatternTest, ModelAndBrandChooseThePattern) {
  struct Case {
    const char* name;
    ManualStation station;
    const char* pdf;
  };
  const Case cases[] = {
      {"no station identified", kNoStation, "*.pdf"},
      {"V.24, own brand", kV24Own, "*471*.pdf"},
      {"USB (placeholder in any case), own brand", kUsbOwn, "*475*.pdf"},
      {"V.24, partner brand by vendor", kV24PartnerByVendor, "*d*1*.pdf"},
      {"USB, partner brand by vendor FNAG", kUsbPartnerByVendor, "*d*2*.pdf"},
      {"partner brand by product name", kV24PartnerByProduct, "*d*1*.pdf"},
      {"vendor tests are case-sensitive", {"_V_2_4_", "ERNOVA fnag", "Lumora K471 Data"}, "*471*.pdf"},
      {"product test is case-sensitive", {"RBEL", "CORVANE AG", "RBEL"}, "*471*.pdf"},
      {"FNAG beats an own-brand product", {"_U_S_B_", "xFNAGx", "Lumora K475 Data"}, "*d*2*.pdf"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BuildManualPattern(c.station, "pdf"), c.pdf) << c.name;
    std::string hlp = c.pdf;
    // The help-file expectation replaces the pattern's last three characters, e.g. "*d*2*.pdf"
    // becomes "*d*2*.hlp", so every pdf pattern in the table must end in ".pdf".
    hlp.replace(hlp.size() - 3, 3, "hlp");
    EXPECT_EQ(BuildManualPattern(c.station, "hlp"), hlp) << c.name;
  }
}

// Each case lays out its own temporary tree and searches the program directory root/bin and the
// installed directory derived from it.
TEST(ManualSearchTest, FirstMatchByPatternOrderInTheProgramDirectoryThenTheInstalledOne) {
  struct Case {
    const char* name;
    ManualStation station;
    std::vector<std::string> files;  // relative to a temporary root; the program lives in "bin"
    const char* found;               // relative to the root; null: none
    Language language = Language::German;
  };
  // German and English manuals for both models side by side, so that language and model alone
  // decide which one is found.
  const std::vector<std::string> both = {"bin/Lumora-K471-Handbuch.pdf", "bin/Lumora-K471-Manual.pdf",
                                         "bin/Lumora-K475-Handbuch.pdf", "bin/Lumora-K475-Manual.pdf"};
  constexpr Language kEnglish = Language::English;
  // In "first in byte order", "B.pdf" wins over "a.pdf" and "b.pdf" because upper-case ASCII
  // letters sort before lower-case ones.
  const Case cases[] = {
      {"only a generic PDF, no station", kNoStation, {"bin/handbuch.pdf"}, "bin/handbuch.pdf"},
      {"help file before any PDF", kUsbOwn, {"bin/a475b.pdf", "bin/x.hlp"}, "bin/x.hlp"},
      {"model-specific help file first", kUsbOwn, {"bin/a.hlp", "bin/m475.hlp"}, "bin/m475.hlp"},
      {"model PDF before the generic one", kUsbOwn, {"bin/a.pdf", "bin/Lumora-K471.pdf", "bin/Lumora-K475.pdf"},
       "bin/Lumora-K475.pdf"},
      {"V.24 model", kV24Own, {"bin/Lumora-K471.pdf", "bin/Lumora-K475.pdf"}, "bin/Lumora-K471.pdf"},
      {"partner brand V.24", kV24PartnerByVendor, {"bin/Lumora-K471.pdf", "bin/dx1.pdf"}, "bin/dx1.pdf"},
      {"partner brand USB, by product name", {"_U_S_B_", "CORVANE AG", "Marbella USB"},
       {"bin/a475.pdf", "bin/d-2.pdf"}, "bin/d-2.pdf"},
      {"no model manual: any PDF", kV24Own, {"bin/readme.pdf"}, "bin/readme.pdf"},
      {"first in byte order", kNoStation, {"bin/b.pdf", "bin/B.pdf", "bin/a.pdf"}, "bin/B.pdf"},
      {"upper-case name, opened under its real name", kV24Own, {"bin/HANDBUCH-K471.PDF"},
       "bin/HANDBUCH-K471.PDF"},
      {"directories are not manuals", kNoStation, {"bin/sub.pdf/x.txt"}, nullptr},
      {"nothing found", kV24Own, {"bin/readme.txt"}, nullptr},
      {"installed documentation", kUsbOwn, {"bin/K470prop", "share/doc/k470-tools/Lumora-K475-Handbuch.pdf"},
       "share/doc/k470-tools/Lumora-K475-Handbuch.pdf"},
      {"the program directory wins even with the generic pattern", kUsbOwn,
       {"bin/any.pdf", "share/doc/k470-tools/Lumora-K475-Handbuch.pdf"}, "bin/any.pdf"},
      // Beside the English manuals the German program finds its own.
      {"German beside English, V.24", kV24Own, both, "bin/Lumora-K471-Handbuch.pdf"},
      {"German beside English, USB", kUsbOwn, both, "bin/Lumora-K475-Handbuch.pdf"},
      {"German beside English, no station", kNoStation, both, "bin/Lumora-K471-Handbuch.pdf"},
      {"English, V.24", kV24Own, both, "bin/Lumora-K471-Manual.pdf", kEnglish},
      {"English, USB", kUsbOwn, both, "bin/Lumora-K475-Manual.pdf", kEnglish},
      {"English, no station", kNoStation, {"bin/handbuch.pdf", "bin/manual.pdf"}, "bin/manual.pdf", kEnglish},
      {"English, partner brand", kV24PartnerByVendor, {"bin/dx1.pdf", "bin/dx1-manual.pdf", "bin/a-manual.pdf"},
       "bin/dx1-manual.pdf", kEnglish},
      {"English, upper-case name", kUsbOwn, {"bin/Lumora-K475-Handbuch.pdf", "bin/LUMORA-K475-MANUAL.PDF"},
       "bin/LUMORA-K475-MANUAL.PDF", kEnglish},
      {"English: an English help file before any PDF", kV24Own, {"bin/k471-manual.pdf", "bin/k470-manual.hlp"},
       "bin/k470-manual.hlp", kEnglish},
      {"English: no English manual, the German one", kUsbOwn,
       {"bin/Lumora-K471-Handbuch.pdf", "bin/Lumora-K475-Handbuch.pdf"}, "bin/Lumora-K475-Handbuch.pdf", kEnglish},
      {"English: the installed English manual before the German one beside the program", kV24Own,
       {"bin/Lumora-K471-Handbuch.pdf", "share/doc/k470-tools/Lumora-K471-Manual.pdf"},
       "share/doc/k470-tools/Lumora-K471-Manual.pdf", kEnglish},
      {"English: any English manual before the German one of the model", kUsbOwn,
       {"bin/Lumora-K471-Manual.pdf", "bin/Lumora-K475-Handbuch.pdf"}, "bin/Lumora-K471-Manual.pdf", kEnglish},
      {"English: nothing found", kV24Own, {"bin/readme.txt"}, nullptr, kEnglish},
  };
  for (const Case& c : cases) {
    TempDir root;
    // The files are made before bin itself, and bin is created afterwards for the cases whose
    // files all lie elsewhere, so the program directory always exists.
    for (const std::string& file : c.files) Touch(root / file);
    const std::string bin = root / "bin";
    std::filesystem::create_directories(bin);
    // ManualDirectories(bin) gives bin and root/share/doc/k470-tools, in that order, as the test
    // below pins down.
    const std::optional<std::string> found = FindManual(c.station, ManualDirectories(bin), c.language);
    if (c.found == nullptr) {
      // On an unexpected hit, the found path is printed next to the case name.
      EXPECT_FALSE(found.has_value()) << c.name << ": " << found.value_or("");
    } else {
      // "(none)" never equals a path under root, so a miss fails and shows it.
      EXPECT_EQ(found.value_or("(none)"), root / c.found) << c.name;
    }
  }
}

TEST(ManualSearchTest, TheEnglishPatternHasManualBeforeTheExtension) {
  // "manual" goes directly before the final dot, so even the generic "*.pdf" becomes
  // "*manual.pdf".
  EXPECT_EQ(EnglishManualPattern("*471*.pdf"), "*471*manual.pdf");
  EXPECT_EQ(EnglishManualPattern("*d*2*.hlp"), "*d*2*manual.hlp");
  EXPECT_EQ(EnglishManualPattern("*.pdf"), "*manual.pdf");
}

TEST(ManualSearchTest, TheInstalledDirectoryLiesBesideTheProgramsOne) {
  // The installed directory is the program directory's parent plus share/doc/k470-tools, e.g.
  // /usr/bin gives /usr/share/doc/k470-tools.
  EXPECT_EQ(ManualDirectories("/opt/k470/bin"),
            (std::vector<std::string>{"/opt/k470/bin", "/opt/k470/share/doc/k470-tools"}));
  EXPECT_EQ(ManualDirectories("/usr/bin"), (std::vector<std::string>{"/usr/bin", "/usr/share/doc/k470-tools"}));
}

// Only the last path component's extension counts, in any case: ".pdf" inside a directory name
// does not make a PDF, and a bare "pdf" with no dot is none.
TEST(ManualSearchTest, APathIsAPdfByItsExtension) {
  EXPECT_TRUE(IsPdfPath("/opt/k470/bin/handbuch.pdf"));
  EXPECT_TRUE(IsPdfPath("/opt/K470/BIN/HANDBUCH.PDF"));
  EXPECT_FALSE(IsPdfPath("/opt/k470/bin/handbuch.hlp"));
  EXPECT_FALSE(IsPdfPath("/opt/manuals.pdf.d/handbuch.hlp"));
  EXPECT_TRUE(IsPdfPath("/opt/manuals.pdf.d/handbuch.pdf"));
  EXPECT_FALSE(IsPdfPath("pdf"));
}

// ---- the command on the sheet ------------------------------------------------------------

class HelpCommandTest : public SheetTest {
 protected:
  // The program directory is set and created before Show, so each press of Hilfe searches
  // root/Programme/K470.
  void SetUp() override {
    SheetTest::SetUp();
    host.SetProgramDirectory(root / "Programme/K470");
    std::filesystem::create_directories(root / "Programme/K470");
    Show();
  }
  // Presses Hilfe; returns the box shown, if any.
  std::optional<VirtualHost::MessageBoxCall> Help() {
    // Clearing first means only boxes from this press are seen; more than one box fails the test,
    // and the last is returned.
    host.ClearMessageBoxes();
    sheet->GetButton(IDHELP)->click();
    if (host.MessageBoxes().empty()) return std::nullopt;
    EXPECT_EQ(host.MessageBoxes().size(), 1u);
    return host.MessageBoxes().back();
  }

  TempDir root;
};

TEST_F(HelpCommandTest, EachOutcomeOfTheHandlerHasItsMessage) {
  // An upper-case extension, to check that the handler receives the file's real name rather than a
  // normalised one.
  const std::string manual = root / "Programme/K470/Handbuch.PDF";
  Touch(manual);
  struct Case {
    int result;
    const char* text;  // null: no box
    unsigned icon;
  };
  // Results with no message of their own (33, 1, 4, 12, 25), SE_STARTED and SE_ERR_FNF for a file
  // still present show no box. SE_ERR_NOASSOC for a PDF gives the Acrobat text with an information
  // icon, and every other SE_ERR code gives its English system text with an error icon.
  const Case cases[] = {
      {SE_STARTED, nullptr, 0},
      {33, nullptr, 0},
      {SE_ERR_OUT_OF_RESOURCES, "The operating system is out of memory or resources.", MB_ICONERROR},
      {SE_ERR_FNF, nullptr, 0},  // the file is still there
      {SE_ERR_PNF, "The specified path was not found.", MB_ICONERROR},
      {SE_ERR_ACCESSDENIED, "The operating system denied access to the specified file.", MB_ICONERROR},
      {SE_ERR_OOM, "There was not enough memory to complete the operation.", MB_ICONERROR},
      {SE_ERR_BAD_FORMAT, "The .exe file is invalid (non-Win32® .exe or error in .exe image).", MB_ICONERROR},
      {SE_ERR_SHARE, "A sharing violation occurred.", MB_ICONERROR},
      {SE_ERR_ASSOCINCOMPLETE, "The file name association is incomplete or invalid.", MB_ICONERROR},
      {SE_ERR_DDETIMEOUT, "The DDE transaction could not be completed because the request timed out.", MB_ICONERROR},
      {SE_ERR_DDEFAIL, "The DDE transaction failed.", MB_ICONERROR},
      {SE_ERR_DDEBUSY,
       "The DDE transaction could not be completed because other DDE transactions were being processed.",
       MB_ICONERROR},
      {SE_ERR_NOASSOC, kAcrobatText, MB_ICONINFORMATION},
      {SE_ERR_DLLNOTFOUND, "The specified dynamic-link library was not found.", MB_ICONERROR},
      {1, nullptr, 0},
      {4, nullptr, 0},
      {12, nullptr, 0},
      {25, nullptr, 0},
  };
  for (const Case& c : cases) {
    host.SetOpenDocumentResult(c.result);
    // The same sheet serves every case, so the count taken before the press checks that each press
    // opens exactly one more document.
    const size_t opened = host.OpenedDocuments().size();
    const auto box = Help();
    ASSERT_EQ(host.OpenedDocuments().size(), opened + 1) << c.result;
    EXPECT_EQ(host.OpenedDocuments().back(), manual) << "the real name is opened";
    if (c.text == nullptr) {
      EXPECT_FALSE(box.has_value()) << c.result << ": " << (box ? box->text : "");
      continue;
    }
    ASSERT_TRUE(box.has_value()) << c.result;
    EXPECT_EQ(box->text, c.text) << c.result;
    EXPECT_EQ(box->flags, MB_OK | c.icon) << c.result;
    // The caption stays German for every result.
    EXPECT_EQ(box->caption, "Eigenschaften des Lumora Data") << c.result;
  }
}

TEST_F(HelpCommandTest, AFileGoneMeanwhileIsNamedInLowerCase) {
  const std::string manual = root / "Programme/K470/Handbuch.PDF";
  Touch(manual);
  // The handler deletes the manual before reporting SE_ERR_FNF, so the program sees the file as
  // really gone and must name it in its message.
  host.SetOpenDocumentHandler([](const std::string& path) {
    std::filesystem::remove(path);
    return SE_ERR_FNF;
  });
  const auto box = Help();
  ASSERT_TRUE(box.has_value());
  std::string lower = manual;
  // The whole path is lower-cased, directories included; going through unsigned char keeps
  // std::tolower defined for bytes above 127.
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  EXPECT_EQ(box->text, "Die Datei \"" + lower + "\" konnte nicht gefunden werden.");
  EXPECT_EQ(box->flags, MB_OK | MB_ICONERROR);
}

TEST_F(HelpCommandTest, WithoutAManualTheMessageNamesQuestionMarksAndNothingIsOpened) {
  const auto box = Help();
  ASSERT_TRUE(box.has_value());
  EXPECT_EQ(box->text, "Die Datei \"???\" konnte nicht gefunden werden.");
  EXPECT_EQ(box->flags, MB_OK | MB_ICONERROR);
  EXPECT_TRUE(host.OpenedDocuments().empty());
}

TEST_F(HelpCommandTest, AHelpFileWithoutViewerGetsTheGeneralText) {
  Touch(root / "Programme/K470/k470.hlp");
  // SE_ERR_NOASSOC for a help file gets the general English text, not the Acrobat one shown for a
  // PDF in the table above.
  host.SetOpenDocumentResult(SE_ERR_NOASSOC);
  const auto box = Help();
  ASSERT_TRUE(box.has_value());
  EXPECT_EQ(box->text, "There is no application associated with the given file name extension.");
  EXPECT_EQ(box->flags, MB_OK | MB_ICONINFORMATION);
}

TEST_F(HelpCommandTest, F1AsksForTheManualToo) {
  Touch(root / "Programme/K470/handbuch.pdf");
  // The sheet's window must be active before the key press, so that F1 reaches it.
  sheet->Widget()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(sheet->Widget()));
  QTest::keyClick(sheet->Widget(), Qt::Key_F1);
  EXPECT_EQ(host.OpenedDocuments(), (std::vector<std::string>{root / "Programme/K470/handbuch.pdf"}));
}

TEST_F(SimulatedSheetTest, HelpOpensTheManualOfTheAttachedModel) {
  TempDir root;
  host.SetProgramDirectory(root / "bin");
  for (const char* name : {"bin/Lumora-K471-Handbuch.pdf", "bin/Lumora-K475-Handbuch.pdf"}) Touch(root / name);
  Show();
  // The simulated adapter first reports a K471, so the K471 manual is opened.
  ASSERT_TRUE(Connect());
  sheet->PressHelp();
  EXPECT_EQ(host.OpenedDocuments(), (std::vector<std::string>{root / "bin/Lumora-K471-Handbuch.pdf"}));
  adapter->GetStation().SetProduct("_U_S_B_");
  // The product is read again when the port is opened again.
  sheet->GetPort().Close(true);
  ASSERT_TRUE(Connect());
  sheet->PressHelp();
  ASSERT_EQ(host.OpenedDocuments().size(), 2u);
  EXPECT_EQ(host.OpenedDocuments().back(), root / "bin/Lumora-K475-Handbuch.pdf");
  // Neither press may show a box.
  EXPECT_TRUE(host.MessageBoxes().empty());
}

// In English, Help asks for the English manual of the attached model, and
// the box for a missing manual is English.
TEST_F(SimulatedSheetTest, InEnglishHelpOpensTheEnglishManual) {
  // On failure the English catalog's path is printed.
  ASSERT_TRUE(testing_support::UseEnglish()) << testing_support::EnglishCatalogPath();
  testing_support::GermanAgain german;
  TempDir root;
  host.SetProgramDirectory(root / "bin");
  std::filesystem::create_directories(root / "bin");
  Show();
  ASSERT_TRUE(Connect());
  // Before any file exists, the missing-manual box must already be English.
  sheet->PressHelp();
  ASSERT_EQ(host.MessageBoxes().size(), 1u);
  EXPECT_EQ(host.MessageBoxes()[0].text, "The file \"???\" could not be found.");
  // With a K471 attached, the English K471 manual must win over both the German one of the same
  // model and the English manual of the other model.
  for (const char* name : {"bin/Lumora-K471-Handbuch.pdf", "bin/Lumora-K471-Manual.pdf",
                           "bin/Lumora-K475-Manual.pdf"}) {
    Touch(root / name);
  }
  sheet->PressHelp();
  EXPECT_EQ(host.OpenedDocuments(), (std::vector<std::string>{root / "bin/Lumora-K471-Manual.pdf"}));
}

}  // namespace
}  // namespace k470::test

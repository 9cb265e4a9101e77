#include "choice/medium.h"

#include <gtest/gtest.h>

#include "choice/choice_texts.h"
#include "tests/medium/medium_fixture.h"

namespace k470 {
namespace {

using test::MediumTree;
using testing_support::TempDir;
using testing_support::WriteFile;

TEST(MediumTest, FoldersByLanguageAndPurpose) {
  // Folder names use the lower-case English name of the language.
  EXPECT_EQ(ConfigFolder(LANG_ENGLISH), "config/english");
  EXPECT_EQ(ConfigFolder(LANG_ITALIAN), "config/italian");
  EXPECT_EQ(ReaderFolder(LANG_FRENCH), "reader/french");
  // German has an update program of its own; every other language takes
  // the English one.
  EXPECT_EQ(UpdateFolder(LANG_GERMAN), "update/german");
  EXPECT_EQ(UpdateFolder(LANG_FRENCH), "update/english");
  EXPECT_EQ(UpdateFolder(LANG_ITALIAN), "update/english");
}

// Both the folder and the pattern match without regard to case, and the result is the path as it
// is spelled on disk. Of SETUP.INF and another.inf, SETUP.INF is the one expected. A folder with
// no match and a folder that is missing both give nullopt.
TEST(MediumTest, FindsTheFirstFileIgnoringCaseInFolderAndName) {
  MediumTree medium;
  medium.Add("CONFIG/German/SETUP.INF");
  medium.Add("CONFIG/German/another.inf");
  medium.Add("CONFIG/English/readme.txt");
  EXPECT_EQ(FindOnMedium(medium.path(), "config/german", "*.inf"), medium / "CONFIG/German/SETUP.INF");
  EXPECT_EQ(FindOnMedium(medium.path(), "config/english", "*.inf"), std::nullopt);
  EXPECT_EQ(FindOnMedium(medium.path(), "config/french", "*.inf"), std::nullopt);
  // A folder that is missing is written as asked for, so the name tried in
  // it fails as a missing file.
  EXPECT_EQ(MediumFolderPath(medium.path(), "config/german"), medium / "CONFIG/German");
  EXPECT_EQ(MediumFolderPath(medium.path(), "config/french"), medium / "config/french");
}

struct UninstallCase {
  const char* text;
  std::optional<UninstallCommand> command;
};

// A string with no blank gives no command at all, and so does an empty one. After the first blank
// the rest is split into words, where double quotes group and are dropped. For example, -f
// "/opt/old tool/log" x gives three parameters. A trailing blank still yields a command, one with
// no parameters.
TEST(MediumTest, TheUninstallStringIsSplitAtItsFirstBlank) {
  const UninstallCase cases[] = {
      {"/opt/lumora/uninstall --all", UninstallCommand{"/opt/lumora/uninstall", {"--all"}}},
      {"/opt/lumora/uninstall", std::nullopt},
      {"", std::nullopt},
      {"/opt/old/remove -f \"/opt/old tool/log\" x",
       UninstallCommand{"/opt/old/remove", {"-f", "/opt/old tool/log", "x"}}},
      // The program ends at the first blank, even inside quotes.
      {"\"/opt/old tool/remove\" -s", UninstallCommand{"\"/opt/old", {"tool/remove -s"}}},
      {"/opt/old/remove ", UninstallCommand{"/opt/old/remove", {}}},
  };
  for (const UninstallCase& c : cases) {
    auto command = SplitUninstallString(c.text);
    // ASSERT stops the loop when exactly one side is empty, so c.command is never dereferenced
    // below when it holds nothing.
    ASSERT_EQ(command.has_value(), c.command.has_value()) << c.text;
    if (!command) continue;
    EXPECT_EQ(command->program, c.command->program) << c.text;
    EXPECT_EQ(command->parameters, c.command->parameters) << c.text;
  }
}

// The value is read from the settings file under the Uninstall key given in the header. The test
// rewrites the file between calls and expects each new content, so every call reads the file as it
// is now. The file being absent gives nullopt, and so do a dword value or a key holding only other
// names.
TEST(MediumTest, TheUninstallStringComesFromTheOldToolsKeyAsAString) {
  TempDir dir;
  const std::string header =
      "Windows Registry Editor Version 5.00\n\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Lumora K471 Data]\n";
  SettingsStore settings(dir / "settings.reg");
  EXPECT_EQ(ReadUninstallString(settings), std::nullopt);
  WriteFile(settings.Path(), header + "\"UninstallString\"=\"/opt/lumora/uninstall --all\"\n");
  EXPECT_EQ(ReadUninstallString(settings), "/opt/lumora/uninstall --all");
  WriteFile(settings.Path(), header + "\"UninstallString\"=dword:00000001\n");
  EXPECT_EQ(ReadUninstallString(settings), std::nullopt);
  WriteFile(settings.Path(), header + "\"DisplayName\"=\"Lumora\"\n");
  EXPECT_EQ(ReadUninstallString(settings), std::nullopt);
}

struct ExplanationCase {
  ExplanationInputs inputs;
  const char* text;
};

// The second input picks the partner brand's device name and word order, and the third adds the
// language-selection sentence. The firmware warning follows after a blank line only when the
// version is non-empty and the fifth input is true. The version is inserted exactly as given.
TEST(ChoiceTextsTest, TheExplanationWithTheFirmwareWarningOfTheBrand) {
  const ExplanationCase cases[] = {
      {{LANG_GERMAN, false, false, "", false}, "Betätigen Sie Install, um mit der Installation zu beginnen."},
      {{LANG_GERMAN, false, true, "", false},
       "Wählen Sie die gewünschte Zielsprache aus und betätigen Sie dann Install, um mit der Installation zu "
       "beginnen."},
      {{LANG_GERMAN, false, true, "V2.05.3", true},
       "Wählen Sie die gewünschte Zielsprache aus und betätigen Sie dann Install, um mit der Installation zu "
       "beginnen.\n\nWenn Sie noch K470 mit älterer Firmware (kleiner V2.05.3) besitzen, müssen Sie diese K470 "
       "alle nacheinander mit der neuen Firmware laden (updaten)!"},
      {{LANG_GERMAN, true, false, "V2.05.3", true},
       "Betätigen Sie Install, um mit der Installation zu beginnen.\n\nWenn Sie noch Orbel 62 data mit älterer "
       "(kleiner V2.05.3) Firmware besitzen, müssen Sie diese Orbel 62 data alle nacheinander mit der neuen "
       "Firmware laden (updaten)!"},
      {{LANG_ENGLISH, true, true, "V1.00.0", true},
       "Select desired language, then click Install to start installation.\n\nIf you are still using Orbel 62 "
       "data devices with older firmware (lower V1.00.0) , these devices must be loaded (updated) in sequence "
       "with the new Firmware!"},
      {{LANG_ITALIAN, false, true, "V1.00.0", true},
       "Selezionare il linguaggio corretto e la pressa Install per iniziare l' installazione.\n\nSe siete in "
       "possesso di K470 con un vecchio firmware  (< V1.00.0) , dovete caricare in ognuno il nuovo firmware "
       "(update)!"},
      // A version with a format directive in it is text, nothing more.
      {{LANG_FRENCH, false, true, "V%s%n", true},
       "Choisissez le language souhaité et cliquer sur Install pour lancer l'installation\n\nSi vous disposez "
       "encore de K470 avec l'ancien firmware (< V%s%n) , vous devez actualiser successivement tous ces K470 en "
       "chargeant le nouveau firmware!"},
      // Without the update program, or without a version, there is no warning.
      {{LANG_FRENCH, false, true, "V1.00.0", false},
       "Choisissez le language souhaité et cliquer sur Install pour lancer l'installation"},
      {{LANG_ENGLISH, false, true, "", true}, "Select desired language, then click Install to start installation."},
  };
  for (const ExplanationCase& c : cases) {
    EXPECT_EQ(ExplanationText(c.inputs), c.text) << "language " << c.inputs.language;
  }
}

TEST(ChoiceTextsTest, CaptionAndCopyrightByBrand) {
  EXPECT_EQ(BrandCaption(false), "Lumora K470 Data SETUP");
  EXPECT_EQ(BrandCaption(true), "Orbel 62 data SETUP");
  EXPECT_EQ(CopyrightText(false), "Copyright © CORVANE AG");
  EXPECT_EQ(CopyrightText(true), "Copyright © Fernova AG");
}

}  // namespace
}  // namespace k470

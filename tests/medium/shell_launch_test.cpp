/*
 * Tests POSIX shell launching. SplitCommandWords breaks a command string into words, and
 * InstallerCommand prefers the environment to the settings file. PosixShellLauncher is run for
 * real against small shell scripts that record their arguments. Open runs an executable directly
 * and hands anything else to a document-handler callback. Install runs the configured installer
 * with the file as its last argument. Failures come back as SE_ERR codes.
 */
#include "configtool/platform/shell_launch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "tests/medium/medium_fixture.h"

namespace k470 {
namespace {

using test::MediumTree;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

TEST(SplitCommandWordsTest, BlanksSeparateAndQuotesGroup) {
  struct Case {
    const char* text;
    std::vector<std::string> words;
  };
  // Double quotes group words and are removed, and a quoted part joins the text it touches. Shell
  // characters, single quotes and backslashes stay literal. An unclosed quote runs to the end of
  // the text.
  const Case cases[] = {
      {"", {}},
      {"   ", {}},
      {"--all", {"--all"}},
      {"  -s   -x\t/y ", {"-s", "-x", "/y"}},
      {"\"/opt/old tool/remove\" -s", {"/opt/old tool/remove", "-s"}},
      {"-f\"/opt/a b\"", {"-f/opt/a b"}},
      {"\"\"", {""}},
      {"a;b $(id) `x` 'y z'", {"a;b", "$(id)", "`x`", "'y", "z'"}},
      {"C:\\tools\\rm.exe \"unclosed", {"C:\\tools\\rm.exe", "unclosed"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitCommandWords(c.text), c.words) << c.text;
}

TEST(InstallerCommandTest, TheEnvironmentBeforeTheSetting) {
  TempDir dir;
  SettingsStore settings(dir / "settings.reg");
  std::optional<std::string> variable;
  // The lookup answers only K470_INSTALLER, so no variable from the test's own environment can
  // affect the result.
  const EnvLookup env = [&](const char* name) {
    return std::string(name) == "K470_INSTALLER" ? variable : std::nullopt;
  };
  // With no variable and no setting the command is empty. A variable of blanks is ignored in
  // favour of the setting, which is why the size is still 2. A non-blank variable wins.
  EXPECT_TRUE(InstallerCommand(env, settings).empty());
  WriteFile(settings.Path(),
            "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvane\\Lumora]\n"
            "\"Installer\"=\"/usr/local/bin/inf-install --quiet\"\n");
  EXPECT_EQ(InstallerCommand(env, settings), (std::vector<std::string>{"/usr/local/bin/inf-install", "--quiet"}));
  variable = "  ";
  EXPECT_EQ(InstallerCommand(env, settings).size(), 2u);
  variable = "\"/opt/my tools/install\" -v";
  EXPECT_EQ(InstallerCommand(env, settings), (std::vector<std::string>{"/opt/my tools/install", "-v"}));
}

// The launcher for real: a small script stands in for the programs started,
// writes the arguments it got to a file, and the test waits for that file.
class PosixLauncherTest : public ::testing::Test {
 protected:
  // A program that records its arguments, NUL-separated, in <name>.args.
  std::string AddRecorder(const std::string& relative) {
    const std::string path = medium / relative;
    const std::string out = ArgsFileOf(path);
    // The script writes to a .tmp file and then renames it. ArgumentsOf waits only for the final
    // name to appear, so it never reads a half-written file.
    medium.Add(relative,
               "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"" + out + ".tmp\" && mv \"" + out +
                   ".tmp\" \"" + out + "\"\n",
               true);
    return path;
  }
  std::string ArgsFileOf(const std::string& program) {
    // The file is named by a hash of the program's path, so blanks, semicolons and quotes in that
    // path never reach the script's output name.
    return dir / (std::to_string(std::hash<std::string>{}(program)) + ".args");
  }
  // The arguments the recorder at program got, once it has run.
  std::optional<std::vector<std::string>> ArgumentsOf(const std::string& program) {
    const std::string file = ArgsFileOf(program);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(file)) {
      if (std::chrono::steady_clock::now() > until) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::vector<std::string> args;
    const std::string text = ReadFile(file);
    // Each argument ends with a NUL, which keeps empty arguments. For example, "a\0\0" gives "a"
    // and then "". An empty file gives no arguments.
    for (size_t at = 0; at < text.size();) {
      const size_t end = text.find('\0', at);
      args.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    return args;
  }
  PosixShellLauncher MakeLauncher(std::vector<std::string> installer = {}) {
    return PosixShellLauncher(
        [this](const std::string& path) {
          documents.push_back(path);
          return documentResult;
        },
        std::move(installer));
  }

  MediumTree medium;
  TempDir dir;
  std::vector<std::string> documents;
  int documentResult = SE_STARTED;
};

TEST_F(PosixLauncherTest, OpenStartsAnExecutableDirectlyWithEveryArgumentIntact) {
  const std::string program = AddRecorder("update/german/Update Tool; echo $HOME 'x' \"y\".exe");
  // The program name and the parameters hold blanks, quotes, $, ; and an empty string. Arriving
  // unchanged shows that no shell parses them.
  const std::vector<std::string> parameters{"noconfig", "a b", "\"quoted\"", "$(id)", ";", "*", "-", ""};
  PosixShellLauncher launcher = MakeLauncher();
  EXPECT_EQ(launcher.ShellExecute(kVerbOpen, program, parameters), SE_STARTED);
  EXPECT_EQ(ArgumentsOf(program), parameters);
  EXPECT_TRUE(documents.empty());
}

TEST_F(PosixLauncherTest, OpenHandsWhatCannotBeExecutedToTheDocumentHandler) {
  PosixShellLauncher launcher = MakeLauncher();
  const std::string plain = medium.Add("reader/german/AcroRd32.exe", "MZ not executable here");
  const std::string foreign = medium.Add("reader/english/AcroRd32.exe", "MZ marked executable", true);
  documentResult = SE_ERR_NOASSOC;
  // A file without the executable bit, and one with the bit whose content cannot be run, both go
  // to the handler, whose result is returned as it is. A missing file gives SE_ERR_FNF without
  // reaching the handler.
  EXPECT_EQ(launcher.ShellExecute(kVerbOpen, plain, {}), SE_ERR_NOASSOC);
  documentResult = SE_STARTED;
  EXPECT_EQ(launcher.ShellExecute(kVerbOpen, foreign, {}), SE_STARTED);
  EXPECT_EQ(documents, (std::vector<std::string>{plain, foreign}));

  EXPECT_EQ(launcher.ShellExecute(kVerbOpen, medium / "reader/italian/missing.exe", {}), SE_ERR_FNF);
  EXPECT_EQ(documents.size(), 2u);
}

TEST_F(PosixLauncherTest, ParametersAreNeverDroppedOnTheWayToTheDocumentHandler) {
  // The handler takes a file and nothing else: an update program started
  // without "noconfig", an uninstaller without its options, would do what
  // they were not asked to. Such a start fails and starts nothing.
  PosixShellLauncher launcher = MakeLauncher();
  const std::string plain = medium.Add("update/german/update.exe", "MZ not executable here");
  const std::string foreign = medium.Add("update/english/update.exe", "MZ marked executable", true);
  for (const std::string& program : {plain, foreign}) {
    EXPECT_FALSE(ShellSucceeded(launcher.ShellExecute(kVerbOpen, program, {"noconfig"}))) << program;
  }
  EXPECT_TRUE(documents.empty());
}

TEST_F(PosixLauncherTest, InstallHandsTheFileToTheInstallerCommand) {
  // The installer's own words come first, and the script path comes last as a single argument
  // despite its blank and semicolon.
  const std::string installer = AddRecorder("bin/inf-install");
  const std::string script = medium.Add("config/german/My Setup; x.inf");
  PosixShellLauncher launcher = MakeLauncher({installer, "--mode", "a b"});
  EXPECT_EQ(launcher.ShellExecute(kVerbInstall, script, {}), SE_STARTED);
  EXPECT_EQ(ArgumentsOf(installer), (std::vector<std::string>{"--mode", "a b", script}));
}

TEST_F(PosixLauncherTest, AFileNamedLikeAnOptionIsNeverTakenForOne) {
  const std::string installer = AddRecorder("bin/inf-install");
  medium.Add("-rf.inf");
  const auto previous = std::filesystem::current_path();
  // The relative name is resolved in the medium's folder. The old working directory is restored
  // right after the call, before the temporary folders are removed.
  std::filesystem::current_path(medium.path());
  PosixShellLauncher launcher = MakeLauncher({installer});
  const int result = launcher.ShellExecute(kVerbInstall, "-rf.inf", {});
  std::filesystem::current_path(previous);
  EXPECT_EQ(result, SE_STARTED);
  // A leading "./" keeps the installer from reading the name as an option.
  EXPECT_EQ(ArgumentsOf(installer), (std::vector<std::string>{"./-rf.inf"}));
}

TEST_F(PosixLauncherTest, FailuresInTheStyleOfTheShell) {
  const std::string script = medium.Add("config/german/setup.inf");
  PosixShellLauncher none = MakeLauncher();
  // No installer named: as a system without a handler for the file type.
  EXPECT_EQ(none.ShellExecute(kVerbInstall, script, {}), SE_ERR_NOASSOC);
  EXPECT_EQ(none.ShellExecute("print", script, {}), SE_ERR_NOASSOC);
  PosixShellLauncher missing = MakeLauncher({medium / "bin/no-such-installer"});
  EXPECT_EQ(missing.ShellExecute(kVerbInstall, script, {}), SE_ERR_FNF);
  // An installer that cannot be found gives SE_ERR_FNF, even when the script is missing too. A
  // bare name that is not on PATH gives the same code.
  EXPECT_EQ(missing.ShellExecute(kVerbInstall, medium / "config/german/k470.inf", {}), SE_ERR_FNF);
  PosixShellLauncher onPath = MakeLauncher({"k470-no-such-installer-on-path"});
  EXPECT_EQ(onPath.ShellExecute(kVerbInstall, script, {}), SE_ERR_FNF);
  // Install never falls back to the document handler.
  EXPECT_TRUE(documents.empty());
}

}  // namespace
}  // namespace k470

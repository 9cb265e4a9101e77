// Starting programs and documents the way the installation medium asks for
// them: a verb ("open" or "install"), a file and its parameters. Whatever is
// started runs on its own; nothing here waits for it.
//
// On Linux:
// - "open" starts an executable file directly, with the parameters as its
//   arguments. Any other file (also one the kernel cannot execute, such as a
//   file of a foreign system on a medium that marks every file executable)
//   goes to the desktop's document handler - without parameters only: the
//   handler takes nothing but the file, so a start with parameters fails
//   (SE_ERR_NOASSOC) and starts nothing rather than run without them. A
//   binfmt_misc handler for the file's format (e.g. for Windows programs)
//   makes such a file executable, parameters and all.
// - "install" hands the file to the installer command: $K470_INSTALLER, else
//   the setting "Installer" (a string in the key of the program's settings).
//   Its words come first, the file is the last argument. Without one the
//   launch fails as it does on a system where no installer is registered
//   for the file's type.
// - Nothing goes through a shell: every argument is passed as it is, so a
//   name with blanks, quotes or ';' arrives intact. A file argument that
//   begins with '-' is passed as "./-..." so no program takes it for an
//   option.
//
// Results are in the style of the Windows shell's (shell_results.h),
// because the programs' rules are written in them: above 32 means started.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "configtool/platform/settings_store.h"
#include "configtool/platform/shell_results.h"

namespace k470 {

inline constexpr std::string_view kVerbOpen = "open";
inline constexpr std::string_view kVerbInstall = "install";

// Shell-style result of a failed start with this errno.
int ShellErrorOf(int error);

class IShellLauncher {
 public:
  virtual ~IShellLauncher() = default;
  // Starts file as verb says, with parameters as its arguments; returns at
  // once with a shell-style result.
  virtual int ShellExecute(std::string_view verb, const std::string& file,
                           const std::vector<std::string>& parameters) = 0;
};

// Splits a command text into words as a started program would split its
// command line: blanks and tabs separate words, a double-quoted run keeps
// its blanks, the quotes themselves are dropped. Backslashes are ordinary
// characters. No other character means anything.
std::vector<std::string> SplitCommandWords(std::string_view text);

// The installer command for the verb "install", as words: $K470_INSTALLER
// when set and not blank, else the string value "Installer" of the
// program's key in the settings store. Empty when neither names one.
std::vector<std::string> InstallerCommand(const EnvLookup& env, const SettingsStore& settings);
// The environment section of the --help of the programs that take it.
inline constexpr std::string_view kInstallerEnvironmentHelp =
    "Environment:\n"
    "  K470_INSTALLER  the command that installs an *.inf script (words; the script's path is\n"
    "                  added as the last argument); unset: the setting \"Installer\"\n"
    "  K470_SETTINGS   the settings file (default $XDG_CONFIG_HOME/Corvane/Lumora.reg)\n";

// The launcher of the real programs. Children start in a session of their
// own with the default signal handling, so closing the program or its
// terminal does not take them along. Children that have ended are collected
// at the next launch and when the launcher goes.
class PosixShellLauncher : public IShellLauncher {
 public:
  // Opens a document with the desktop's handler; shell-style result.
  using DocumentOpener = std::function<int(const std::string& path)>;

  // openDocument may be empty: documents then fail with SE_ERR_NOASSOC.
  PosixShellLauncher(DocumentOpener openDocument, std::vector<std::string> installerCommand);
  ~PosixShellLauncher() override;
  PosixShellLauncher(const PosixShellLauncher&) = delete;
  PosixShellLauncher& operator=(const PosixShellLauncher&) = delete;

  int ShellExecute(std::string_view verb, const std::string& file,
                   const std::vector<std::string>& parameters) override;

 private:
  // argv[0] is the program; without a '/' it is looked up on PATH.
  int Spawn(const std::vector<std::string>& argv);
  int OpenAsDocument(const std::string& file, const std::vector<std::string>& parameters);
  void CollectEndedChildren();

  DocumentOpener openDocument_;
  std::vector<std::string> installerCommand_;
  std::vector<pid_t> children_;
};

}  // namespace k470

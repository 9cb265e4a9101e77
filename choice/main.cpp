// choice: the setup chooser of the installation medium. It takes no
// arguments; the medium is the folder it lies in (see medium.h), the
// installer command for installation scripts comes from $K470_INSTALLER or
// the setting "Installer", and the old tool's uninstall entry from the
// settings file ($K470_SETTINGS or the default, see settings_store.h).
#include <QApplication>
#include <optional>
#include <string>
#include <string_view>

#include "choice/choice_app.h"
#include "choice/medium_icon.h"
#include "configtool/platform/qt/qt_host.h"
#include "configtool/platform/settings_store.h"
#include "configtool/platform/shell_launch.h"
#include "configtool/platform/standard_options.h"

namespace {

// The environment section, shared with the other medium program, follows.
constexpr std::string_view kUsage =
    "Usage: choice\n"
    "The installation medium's dialog: the user picks the installation language and starts\n"
    "the installation, the adapters' firmware update or a PDF reader's installation. The\n"
    "medium is the folder the program lies in:\n"
    "  config/<language>/*.inf    an installation script per language (english, german,\n"
    "                             french, italian)\n"
    "  update/german/*.exe        the firmware-update program (and update/english/*.exe)\n"
    "  reader/<language>/*.exe    a PDF reader's installer per language\n"
    "Arguments other than --help and --version are not read.\n"
    "\n";

}  // namespace

int main(int argc, char** argv) {
  const std::string help = std::string(kUsage) + std::string(k470::kInstallerEnvironmentHelp) + "\nSee choice(1).\n";
  if (std::optional<int> status = k470::AnswerStandardOption(argc, argv, "choice", help)) return *status;
  QApplication application(argc, argv);
  QApplication::setWindowIcon(k470::MediumIcon());
  k470::QtHost host({argv, argv + argc});
  const k470::SettingsStore settings = k470::SettingsStore::AtDefaultPath();
  k470::PosixShellLauncher launcher([&host](const std::string& path) { return host.OpenDocument(path); },
                                    k470::InstallerCommand(k470::ProcessEnvironment, settings));
  k470::CChoiceApp app(host, launcher, settings);
  app.InitInstance();
  return 0;
}

// choice: the setup chooser of the installation medium. It takes no
// arguments; the medium is the folder it lies in (see medium.h), the
// installer command for installation scripts comes from $K470_INSTALLER or
// the setting "Installer", and the old tool's uninstall entry from the
// settings file ($K470_SETTINGS or the default, see settings_store.h).
#include <QApplication>

#include "choice/choice_app.h"
#include "choice/medium_icon.h"
#include "configtool/platform/qt/qt_host.h"
#include "configtool/platform/settings_store.h"
#include "configtool/platform/shell_launch.h"

int main(int argc, char** argv) {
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

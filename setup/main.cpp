// setup: starts the installation from the root of the installation medium
// (see setup_launcher.h). The installer command comes from $K470_INSTALLER
// or the setting "Installer" (see configtool/platform/shell_launch.h).
//
// Exit codes: 0 the installer was started, 1 no "*.inf" in the current
// directory, 2 no installer named or it could not be started. A failure is
// written to standard error, and shown in an error box when there is a
// display to show it on.
#include <QApplication>
#include <QLoggingCategory>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "choice/medium_icon.h"
#include "configtool/platform/messages.h"
#include "configtool/platform/qt/qt_host.h"
#include "configtool/platform/settings_store.h"
#include "configtool/platform/shell_launch.h"
#include "configtool/platform/standard_options.h"
#include "setup/setup_launcher.h"

namespace {

// The environment section, shared with the other medium program, follows.
constexpr std::string_view kUsage =
    "Usage: setup\n"
    "Starts the installation from the root of an installation medium: hands the first *.inf\n"
    "script of the current directory to the installer and ends at once. Arguments other than\n"
    "--help and --version are not read.\n"
    "\n"
    "Exit status:\n"
    "  0  the installer was started\n"
    "  1  there is no *.inf script in the current directory\n"
    "  2  no installer is named, or it could not be started\n"
    "\n";

constexpr const char* kLastResortPlatform = "offscreen";

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// A box nobody can see would wait for ever: none without a display, and
// none on Qt's platforms that draw nowhere.
bool CanShowBox() {
  const std::string_view platform = IsSet("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "";
  if (platform.starts_with("offscreen") || platform.starts_with("minimal")) return false;
  if (!platform.empty() && !platform.starts_with("xcb") && !platform.starts_with("wayland")) return true;
  return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY");
}

// The platforms Qt would try for the display named, then one that draws
// nowhere. Qt ends the process when no platform of its list can start, so
// a display that is named but not there (a stale DISPLAY over ssh) would
// abort the program after its report; with the last resort it ends as
// documented, and the box is left out.
std::string PlatformsToTry() {
  std::string platforms;
  if (IsSet("QT_QPA_PLATFORM")) {
    platforms = std::getenv("QT_QPA_PLATFORM");
  } else {
    if (IsSet("WAYLAND_DISPLAY")) platforms += "wayland;";
    if (IsSet("DISPLAY")) platforms += "xcb;";
  }
  if (!platforms.empty() && platforms.back() != ';') platforms += ';';
  return platforms + std::string(kLastResortPlatform);
}

void ReportError(char** argv, const std::string& caption, const std::string& text) {
  std::string line = text;
  for (size_t at = line.find('\n'); at != std::string::npos; at = line.find('\n', at)) line.replace(at, 1, ": ");
  std::fprintf(stderr, "setup: %s\n", line.c_str());
  if (!CanShowBox()) return;
  setenv("QT_QPA_PLATFORM", PlatformsToTry().c_str(), 1);
  // The report above says it all; Qt's account of the display it could not
  // reach would only repeat it.
  QLoggingCategory::setFilterRules(QStringLiteral("qt.qpa.*=false"));
  // The command line is not read, also not by Qt ("-platform", "-display").
  int argc = 1;
  QApplication application(argc, argv);
  if (QGuiApplication::platformName() == QLatin1String(kLastResortPlatform)) return;
  QApplication::setWindowIcon(k470::MediumIcon());
  k470::QtHost host({argv[0]});
  host.MessageBox(k470::kNoTarget, text, caption, k470::MB_OK | k470::MB_ICONSTOP);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string help = std::string(kUsage) + std::string(k470::kInstallerEnvironmentHelp) + "\nSee setup(1).\n";
  if (std::optional<int> status = k470::AnswerStandardOption(argc, argv, "setup", help)) return *status;
  const k470::SettingsStore settings = k470::SettingsStore::AtDefaultPath();
  k470::PosixShellLauncher launcher({}, k470::InstallerCommand(k470::ProcessEnvironment, settings));
  return k470::RunSetup({}, launcher, [&](const std::string& caption, const std::string& text) {
    ReportError(argv, caption, text);
  });
}

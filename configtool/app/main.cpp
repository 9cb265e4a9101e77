// K470prop: configures a DECT radio data adapter on a serial port.
//
// Environment (besides the ones of the port list and the settings file):
//   K470_EXIT_WHEN_SHOWN=1  ends the program right after the main window was
//                           first painted (start-up measurements).
//   K470_SCREENSHOT=<png>   writes a PNG of the sheet and <png>.txt with what
//                           the pages show, once the adapter has been found
//                           and read (see program_hooks.h).
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "configtool/app/config_app.h"
#include "configtool/app/program_hooks.h"
#include "configtool/app/program_icons.h"
#include "configtool/app/radyn_prop_sheet.h"
#include "configtool/platform/language.h"
#include "configtool/platform/qt/qt_host.h"
#include "configtool/platform/standard_options.h"
#include "configtool/res/string_table.h"
#include "configtool/res/translation.h"
#include "configtool/serial/posix_serial.h"

namespace {

// The pages by the names the window gives them, in the language in use.
std::string Help() {
  const std::string general = k470::Tr("Verbindung");
  return "Usage: K470prop [v24trace] [noconfig] [quality] [placement] [com<n>]\n"
         "Configures the DECT data adapter (Lumora K471 Data, Lumora K475 Data) on a serial port:\n"
         "finds it, reads and changes its settings, registers stations over the radio and manages\n"
         "the data connection, in a window with the pages \"" +
         general + "\", \"" + k470::Tr("Betriebsart") + "\",\n\"" + k470::LoadString(k470::IDS_PAGE_LOCAL) +
         "\" and \"" + k470::LoadString(k470::IDS_PAGE_PARTNER) +
         "\". The adapter is left in its operating state.\n"
         "\n"
         "Switches (case-sensitive, anywhere on the command line, in any order):\n"
         "  v24trace    a pane with every character the adapter sends\n"
         "  noconfig    only the page \"" +
         general +
         "\" can be selected\n"
         "  quality     the window \"" +
         k470::Tr("Funkqualität") +
         "\" beside the sheet: field strength and quality\n"
         "              over time, for placing antennas\n"
         "  placement   that window with its placement mode on: the quality every second\n"
         "  com<n>      open COM<n> (n from 1 to 9: /dev/ttyS<n-1>) instead of searching the\n"
         "              ports; any other number: no search at start\n"
         "  --help      this text\n"
         "  --version   the program's version\n"
         "\n"
         "Environment:\n"
         "  K470_PORTS     the candidate ports, comma-separated (rfc2217://HOST:PORT for a port\n"
         "                 on another machine; /dev/ttyUSB* and the like are expanded); set but\n"
         "                 empty: none\n"
         "  K470_SETTINGS  the settings file (default $XDG_CONFIG_HOME/Corvane/Lumora.reg)\n"
         "  K470_LOCK_DIR  the directory of the UUCP lock files (default /run/lock)\n"
         "\n"
         "F1 opens the user manual. See K470prop(1).\n";
}

// Ends the process once the sheet has been painted the first time.
class ExitWhenShown : public QObject {
 public:
  explicit ExitWhenShown(k470::IHost& host) : host_(host) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint && !armed_) {
      armed_ = true;
      // After this paint has finished.
      QTimer::singleShot(0, [this] { host_.Exit(0); });
    }
    return false;
  }

 private:
  k470::IHost& host_;
  bool armed_ = false;
};

bool ExitWhenShownRequested() {
  const char* value = std::getenv("K470_EXIT_WHEN_SHOWN");
  return value != nullptr && std::strcmp(value, "1") == 0;
}

}  // namespace

int main(int argc, char** argv) {
  k470::ChooseProgramLanguage(argc, argv);
  // Before the application object, which needs a display.
  if (std::optional<int> status = k470::AnswerStandardOption(argc, argv, "K470prop", Help())) return *status;
  QApplication application(argc, argv);
  // The sheet decides when the program ends, not the last window closing.
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setWindowIcon(k470::ProgramIcon());

  std::vector<std::string> arguments(argv, argv + argc);
  k470::QtHost host(arguments);
  k470::PosixSerialSystem serialSystem;
  k470::CConfigApp app(host, serialSystem);

  if (ExitWhenShownRequested()) {
    k470::CRadynPropSheet& sheet = app.CreateMainSheet();
    auto* watcher = new ExitWhenShown(host);
    sheet.Create();
    sheet.Widget()->installEventFilter(watcher);
    sheet.DoModal();
    app.DestroyMainSheet();
    return 0;
  }
  k470::CloseOnTerminationSignals(app);
  const k470::LeaveAdapterOnExit leaveOnExit(app);
  if (const char* screenshot = std::getenv("K470_SCREENSHOT"); screenshot != nullptr && *screenshot != '\0') {
    // The hook needs the sheet before it runs: InitInstance's steps, one
    // by one.
    k470::CRadynPropSheet& sheet = app.CreateMainSheet();
    k470::InstallScreenshotHook(sheet, screenshot);
    sheet.DoModal();
    app.DestroyMainSheet();
    return 0;
  }
  app.InitInstance();
  return 0;
}

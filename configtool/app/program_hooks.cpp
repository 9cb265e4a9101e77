#include "configtool/app/program_hooks.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDynamicPropertyChangeEvent>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QSocketNotifier>
#include <QThread>
#include <QWidget>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include "configtool/app/config_app.h"
#include "configtool/app/radyn_prop_sheet.h"
#include "configtool/pages/general_page.h"
#include "configtool/pages/mode_page.h"
#include "configtool/platform/exit_hooks.h"
#include "configtool/protocol/reply_rules.h"
#include "configtool/protocol/station_session.h"
#include "configtool/protocol/station_view.h"
#include "configtool/res/string_table.h"

namespace k470 {
namespace {

std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

// Written by the signal handler, read on the user-interface thread.
int g_signalPipe[2] = {-1, -1};

// The application whose sheet is left on an unexpected exit, and how far
// that is: armed, under way (on one thread), or done or disarmed.
CConfigApp* g_leavingApp = nullptr;
enum LeaveState : int { kLeaveArmed, kLeaving, kLeaveOver };
std::atomic<int> g_leaveState{kLeaveOver};

void LeaveAdapterAtExit() {
  int armed = kLeaveArmed;
  if (!g_leaveState.compare_exchange_strong(armed, kLeaving)) return;
  if (g_leavingApp != nullptr) {
    // The sheet's hook takes the adapter out of its configuration state
    // (whether or not its modal run has ended: the port decides); the
    // locks of anything else still open go too.
    RunExitHooks();
  }
  g_leaveState = kLeaveOver;
}

// The Wayland platform plugin ends the process with _exit(1) when the
// compositor goes away (or sends a protocol error), so no exit handler
// runs; its last word is one of these warnings, said on the thread that
// found the loss (its event reader's first, then the user-interface
// thread's) just before it ends the process. The message handler takes
// that as the moment to leave, as LeaveAdapterAtExit does on X11.
QtMessageHandler g_previousMessageHandler = nullptr;

bool SaysTheWaylandConnectionIsGone(QtMsgType type, const QString& message) {
  return type == QtWarningMsg && (message.startsWith(QLatin1String("The Wayland connection broke")) ||
                                  message.startsWith(QLatin1String("The Wayland connection experienced a fatal error")));
}

// The leave on the user-interface thread, which owns the sheet and its
// port; another thread asks it there and waits (returning ends the
// process). Should that thread not come round, the leave runs here.
void LeaveFromAnyThread() {
  QCoreApplication* application = QCoreApplication::instance();
  if (application == nullptr || QThread::currentThread() == application->thread()) {
    LeaveAdapterAtExit();
    return;
  }
  QMetaObject::invokeMethod(application, &LeaveAdapterAtExit, Qt::QueuedConnection);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kResponsePeriodMs + 2000);
  while (g_leaveState != kLeaveOver && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  LeaveAdapterAtExit();
  while (g_leaveState == kLeaving) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void LeaveWhenTheDisplayConnectionBreaks(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (g_previousMessageHandler != nullptr) g_previousMessageHandler(type, context, message);
  if (SaysTheWaylandConnectionIsGone(type, message) && g_leaveState != kLeaveOver &&
      QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
    LeaveFromAnyThread();
  }
}

// The pages as they are now, on request from inside the process: setting
// the property "writeTo" to a PNG path writes a snapshot there (as the
// first one), and "written" then says whether it worked.
constexpr const char* kSnapshotWriter = "k470SheetSnapshot";

class SnapshotOnRequest : public QObject {
 public:
  SnapshotOnRequest(CRadynPropSheet& sheet, QObject* parent) : QObject(parent), sheet_(sheet) {
    setObjectName(QLatin1String(kSnapshotWriter));
  }

 protected:
  bool event(QEvent* event) override {
    if (event->type() == QEvent::DynamicPropertyChange &&
        static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName() == "writeTo") {
      const QString path = property("writeTo").toString();
      setProperty("written", !path.isEmpty() && WriteSheetSnapshot(sheet_, path.toStdString()));
      return true;
    }
    return QObject::event(event);
  }

 private:
  CRadynPropSheet& sheet_;
};

void OnTerminationSignal(int) {
  const int saved = errno;
  const char byte = 1;
  // Nothing but write() is safe here; a full pipe already holds a request.
  [[maybe_unused]] ssize_t written = ::write(g_signalPipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

std::string DescribeSheet(CRadynPropSheet& sheet) {
  CGeneralPage& general = sheet.GetGeneralPage();
  CStationSession& session = sheet.GetSession();
  std::vector<std::pair<std::string, std::string>> entries = {
      {"port", general.SelectedPortName()},
      {"port_state", general.PortStateText()},
      {"radio_state", general.RadioStateText()},
      {"data_connection", general.DataConnectionText()},
      {"partner", general.SelectedPartnerName()},
      {"product", session.GetProductName(true)},
      {"station_name", session.GetStationName(true)},
      {"mode", sheet.GetModePage().ModeText()},
      {"title", sheet.GetTitle()},
  };
  // The two adapter pages, from the data they show (also when they have
  // not been opened yet).
  for (const bool local : {true, false}) {
    const std::string page = local ? "local_" : "partner_";
    entries.emplace_back(page + "name", session.GetStationName(local));
    entries.emplace_back(page + "type", StationTypeText(session.GetStationType(local)));
    entries.emplace_back(page + "hardware", session.GetHardwareVersion(local));
    entries.emplace_back(page + "firmware", session.GetFirmwareVersion(local));
    for (const RegistrationRow& row : RegistrationRows(session, local)) {
      std::string value = row.text;
      if (row.partner) value += " [partner]";
      if (row.own) value += " [own]";
      if (!local && row.dataConnection) value += " [data]";
      if (!local) {
        const std::string release = PartnerReleaseText(row.releaseSeconds, row.free);
        if (!release.empty()) value += " [" + release + "]";
      }
      entries.emplace_back(page + "slot" + std::to_string(row.slot), value);
    }
  }
  // The automatic release of the partner's data connection, as the local
  // page offers it.
  const int partner = session.GetPartnerIndex();
  const int32_t release = partner >= 0 ? session.GetReleaseTime(true, partner) : -1;
  entries.emplace_back("local_release_time", release < 0    ? std::string()
                                             : release == 0 ? LoadString(IDS_ADP_RELEASE_MANUAL)
                                                            : FormatReleaseTime(release));
  std::string text;
  for (const auto& [key, value] : entries) text += key + "=" + OneLine(value) + "\n";
  return text;
}

bool WriteSheetSnapshot(CRadynPropSheet& sheet, const std::string& pngPath) {
  QWidget* window = sheet.Widget();
  if (window == nullptr) return false;
  const bool imageWritten = window->grab().toImage().save(QString::fromStdString(pngPath), "PNG");
  const std::string textPath = pngPath + ".txt";
  const std::string partPath = textPath + ".part";
  {
    std::ofstream out(partPath, std::ios::binary | std::ios::trunc);
    out << DescribeSheet(sheet);
    if (!out.good()) return false;
  }
  if (std::rename(partPath.c_str(), textPath.c_str()) != 0) return false;
  return imageWritten;
}

void InstallScreenshotHook(CRadynPropSheet& sheet, const std::string& pngPath) {
  sheet.GetGeneralPage().SetAdapterShownHook([pngPath](CRadynPropSheet& shown) {
    WriteSheetSnapshot(shown, pngPath);
    // Later ones on request; the window owns the writer.
    if (QWidget* window = shown.Widget(); window != nullptr && window->findChild<QObject*>(QLatin1String(kSnapshotWriter)) == nullptr) {
      new SnapshotOnRequest(shown, window);
    }
  });
}

LeaveAdapterOnExit::LeaveAdapterOnExit(CConfigApp& app) {
  static bool registered = false;
  if (!registered) {
    registered = std::atexit(LeaveAdapterAtExit) == 0;
    g_previousMessageHandler = qInstallMessageHandler(LeaveWhenTheDisplayConnectionBreaks);
  }
  g_leavingApp = &app;
  g_leaveState = kLeaveArmed;
}

LeaveAdapterOnExit::~LeaveAdapterOnExit() {
  int armed = kLeaveArmed;
  // A leave under way on another thread ends the process.
  while (!g_leaveState.compare_exchange_strong(armed, kLeaveOver) && armed == kLeaving) {
    armed = kLeaveArmed;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  g_leavingApp = nullptr;
}

void CloseOnTerminationSignals(CConfigApp& app) {
  if (g_signalPipe[0] >= 0) return;
  if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [&app] {
    char bytes[16];
    while (::read(g_signalPipe[0], bytes, sizeof bytes) > 0) {
    }
    CRadynPropSheet* sheet = app.MainSheet();
    if (sheet != nullptr && sheet->HasWindow()) {
      sheet->RequestTermination();
    } else {
      app.Host().Exit(0);
    }
  });
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

}  // namespace k470

// Shared pieces of the page tests: the program's main sheet on the virtual
// host with virtual ports, adapters at their far ends (the in-process
// simulator or a scripted adapter), a settings file of the test's own, and
// the user's hands on the pages' lists.
#pragma once

#include <gtest/gtest.h>

#include <QComboBox>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "configtool/app/config_app.h"
#include "configtool/app/radyn_prop_sheet.h"
#include "configtool/pages/adapter_page.h"
#include "configtool/pages/general_page.h"
#include "configtool/pages/mode_page.h"
#include "configtool/platform/settings_store.h"
#include "configtool/platform/virtual_host.h"
#include "configtool/serial/virtual_port.h"
#include "scripted_adapter.h"
#include "simulator/simulated_adapter.h"
#include "tests/app/gui_support.h"

namespace k470::test {

// The texts the tests look for, as the user reads them.
inline constexpr const char* kNoPortAvailable =
    "Es ist kein COM-Anschluß verfügbar. Wenn ein anderes Programm den Anschluß nutzt, an dem das Lumora Data "
    "angeschlossen ist, beenden Sie dieses.";
inline constexpr const char* kPortNotAvailable =
    "Der COM-Anschluß ist nicht verfügbar. Wenn der Anschluß durch ein anderes Programm genutzt wird, beenden Sie "
    "dieses.";
inline std::string NotFound(const std::string& device) {
  return "Es konnte kein " + device + " gefunden werden. Überprüfen Sie, ob das " + device +
         " betriebsbereit und mit dem COM-Anschluß verbunden ist.";
}

// The settings key as the settings file names it.
inline constexpr const char* kSettingsKey = "SOFTWARE\\Corvane\\Lumora";

// The ports the program sees: the virtual ones, with every attempt to open
// one recorded, and ports that refuse us as a device without access rights
// does.
class RecordingSerialSystem : public ISerialSystem {
 public:
  explicit RecordingSerialSystem(ISerialSystem& inner) : inner_(inner) {}
  std::vector<std::string> EnumeratePorts() override { return inner_.EnumeratePorts(); }
  std::unique_ptr<ISerialLine> Open(const std::string& name, OpenFailure& failure) override;
  PortPresence Presence(const std::string& name) override { return inner_.Presence(FollowLink(name)); }
  // Opening name fails with AccessDenied, errno err, on the device path.
  void Deny(const std::string& name, int err, std::string device);
  // Opening name fails as failure says.
  void Fail(const std::string& name, const OpenFailure& failure);

  // Every attempt, in order, by the name the program gave.
  std::vector<std::string> attempts;
  // Names below this directory that are symbolic links reach the port their
  // link points at, as the system's open follows them (empty: none).
  std::string linkRoot;

 private:
  std::string FollowLink(const std::string& name) const;

  ISerialSystem& inner_;
  std::map<std::string, OpenFailure> failures_;
};

// Public: the set-up lambdas of the case tables use it too.
class PagesTest : public ::testing::Test {
 public:
  void SetUp() override;
  void TearDown() override;

  // ---- the world at the far ends ----
  VirtualPort& AddPort(const std::string& name) { return ports.AddPort(name); }
  // "Lokal", a handset named "Werkstatt", registered at "Basis", a base
  // named "Büro", on the first call; more stations can be added.
  sim::World& World();
  sim::SimulatedAdapter& AttachSimulator(VirtualPort& port, const std::string& station = "Lokal");
  ScriptedAdapter& AttachScripted(VirtualPort& port);
  // A scripted adapter on a new port "COM1": a local station (a handset, or
  // a base) with two registrations, Alpha (the partner, linked) and Beta.
  ScriptedAdapter& AttachLinkedStation(bool base = false) {
    ScriptedAdapter& adapter = AttachScripted(AddPort("COM1"));
    adapter.SetInfo("#T", base ? "0" : "1");
    adapter.SetInfo("#R0", "0=Alpha\r\n1=Beta");
    adapter.SetInfo("&V", base ? "B1 \\R7 \\F2 \\P0 \\Q2 #T0 #D0" : "B1 \\R7 \\F2 \\P0 \\Q2 #T1 #D0");
    adapter.SetInfo("#C", "1");
    adapter.SetInfo("#W0", "0=0\r\n1=0");
    adapter.SetInfo("#W1", "0=0\r\n1=0");
    adapter.SetInfo("#R1", "0=Fremd\r\n1=Werkstatt");
    adapter.SetInfo("#S", "1");
    return adapter;
  }
  // A USB adapter's terminal in a device root of the test's own: a virtual
  // port named by the path of its device file (which exists, so the
  // connection page can look for links to it). Start gives the page this
  // device root once a USB port was added.
  VirtualPort& AddUsbPort(const std::string& tty);
  // Points the link serial/by-id/<link> at the terminal, as the system does
  // when the adapter appears (replacing an older link of the name), and
  // returns the link's path.
  std::string LinkById(const std::string& link, const std::string& tty);

  // ---- settings ----
  // Writes the values (lines such as "\"ComPort\"=dword:00000002") as the
  // test's settings file.
  void WriteSettings(const std::string& valueLines);
  std::optional<RegValue> Setting(const std::string& name) const;

  // ---- the program ----
  // Builds the application and its sheet with the command line, runs
  // beforeShow (the sheet and its pages exist, no window yet), shows the
  // sheet (the connection page initialises) and runs what that posted.
  void Start(const std::string& commandLine = "", const std::function<void()>& beforeShow = {});
  // Ends the program's objects (as a restart would), keeping the world.
  void Stop();
  // Runs until the sheet's modal run has ended and then does what the
  // program does next: the sheet goes with its port at once (Stop), and
  // nothing of the program runs again; the world goes on. False when the
  // run did not end within limitMs.
  bool RunUntilTheProgramEnds(uint64_t limitMs = 60000);
  // Runs until the link is in the configuration state and no operation is
  // left, then a little longer so the identification ends.
  bool RunUntilConnected(uint64_t limitMs = 60000);
  bool RunUntilIdle(uint64_t limitMs = 60000);
  CGeneralPage& General() { return sheet->GetGeneralPage(); }
  // Shows the operating-mode page once (so it has a window) and returns to
  // the connection page.
  COperationModePage& Mode();
  // The same for the adapter pages.
  CAdapterPage& Local();
  CAdapterPage& Partner();
  // Makes the page of the tab have a window, keeping the active page.
  void EnsureWindow(int tab);
  // Runs action on the next modal dialog once its loop runs (the dialog is
  // the active modal widget then). An action still pending when the test
  // ends is dropped.
  void WhenModalOpens(std::function<void(QWidget* dialog)> action);
  QComboBox* Combo(CPropertyPage& page, uint32_t id) { return page.GetDlgItemAs<QComboBox>(id); }
  // The user picks an entry of a list (as the window system reports it).
  void Choose(CPropertyPage& page, uint32_t listId, int index);
  void ChoosePort(const std::string& name);
  std::string SelectedText(CPropertyPage& page, uint32_t listId);
  std::vector<std::string> ListTexts(CPropertyPage& page, uint32_t listId);
  std::vector<std::string> BoxTexts() const;

  VirtualHost host;
  VirtualSerialSystem ports{&host.Clock()};
  RecordingSerialSystem system{ports};
  std::unique_ptr<sim::Simulation> simulation;
  // The helper is not meant to be deleted through a pointer (its class has
  // virtual functions but is not final): each one is a member of its slot.
  struct ScriptedSlot final {
    ScriptedSlot(VirtualPort& port, VirtualClock& clock) : adapter(port, clock) {}
    ScriptedAdapter adapter;
  };
  std::list<ScriptedSlot> scripted;
  std::unique_ptr<CConfigApp> app;
  CRadynPropSheet* sheet = nullptr;
  std::string settingsDir;
  std::string settingsPath;
  std::string devRoot;  // empty until a USB port was added
  std::unique_ptr<QObject> modalContext = std::make_unique<QObject>();
};

}  // namespace k470::test

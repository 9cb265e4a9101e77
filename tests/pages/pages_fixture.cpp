/*
 * Implements the page-test fixture. RecordingSerialSystem sits between the program and the virtual
 * ports: it logs every open by the name the program asked for, hands back any failure registered
 * with Fail or Deny, and otherwise passes the open to the inner system, resolving symbolic links
 * under linkRoot first. PagesTest gives each test a temporary directory holding its own settings
 * file, named through K470_SETTINGS. It builds the simulated world only on first use, and starts
 * and stops CConfigApp on the virtual host. Start must run before General, Mode, Local or Partner,
 * because they dereference sheet.
 */
#include "pages_fixture.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTimer>
#include <QDir>
#include <QEvent>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "configtool/res/dialogs.h"

namespace k470::test {

// The attempt is recorded before the failure table is consulted, so a port that refuses to open
// still shows up in attempts, in call order.
std::unique_ptr<ISerialLine> RecordingSerialSystem::Open(const std::string& name, OpenFailure& failure) {
  attempts.push_back(name);
  auto it = failures_.find(name);
  // Only the inner open sees the resolved path; attempts keep the name exactly as the program gave
  // it.
  if (it == failures_.end()) return inner_.Open(FollowLink(name), failure);
  failure = it->second;
  return nullptr;
}

void RecordingSerialSystem::Deny(const std::string& name, int err, std::string device) {
  OpenFailure failure;
  failure.error = OpenError::AccessDenied;
  failure.sysErrno = err;
  failure.device = std::move(device);
  failure.detail = name + ": permission denied";
  Fail(name, failure);
}

std::string RecordingSerialSystem::FollowLink(const std::string& name) const {
  namespace fs = std::filesystem;
  std::error_code error;
  // Names outside linkRoot, and non-links, pass unchanged; a failing is_symlink also counts as no
  // link. Example: with linkRoot D, the link D/serial/by-id/x pointing at ../../ttyUSB0 becomes
  // D/serial/by-id/../../ttyUSB0, which normalises to D/ttyUSB0.
  if (linkRoot.empty() || !name.starts_with(linkRoot + "/") || !fs::is_symlink(name, error)) return name;
  const fs::path target = fs::read_symlink(name, error);
  // A link that cannot be read falls back to the name as given.
  if (error) return name;
  return (fs::path(name).parent_path() / target).lexically_normal().string();
}

// A second call for the same name replaces the earlier failure.
void RecordingSerialSystem::Fail(const std::string& name, const OpenFailure& failure) { failures_[name] = failure; }

void PagesTest::SetUp() {
  // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array and not a string
  // literal.
  char pattern[] = "/tmp/k470-pages-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  settingsDir = pattern;
  settingsPath = settingsDir + "/Lumora.reg";
  setenv("K470_SETTINGS", settingsPath.c_str(), 1);
}

void PagesTest::TearDown() {
  // Destroying the context object also drops any WhenModalOpens action whose single-shot timer has
  // not fired yet.
  modalContext.reset();
  // The program goes before the simulation and the scripted adapters, so it never outlives the far
  // ends it talks to. Its deferred deletes are flushed in between.
  app.reset();
  ProcessDeferredDeletes();
  simulation.reset();
  scripted.clear();
  // Pointing at a path that does not exist keeps anything running later from reading the settings
  // file that is about to be removed.
  setenv("K470_SETTINGS", "/nonexistent/k470-pages-tests/Lumora.reg", 1);
  std::error_code error;
  std::filesystem::remove_all(settingsDir, error);
}

sim::World& PagesTest::World() {
  // Built lazily, so the default stations and their registration are added exactly once per test.
  if (!simulation) {
    simulation = std::make_unique<sim::Simulation>(host.Clock());
    sim::World& world = simulation->GetWorld();
    world.AddStation({.id = "Lokal", .type = sim::StationType::Handset, .name = "Werkstatt"});
    world.AddStation({.id = "Basis", .type = sim::StationType::Base, .name = "Büro"});
    world.Register("Lokal", "Basis");
  }
  return simulation->GetWorld();
}

sim::SimulatedAdapter& PagesTest::AttachSimulator(VirtualPort& port, const std::string& station) {
  // Called only to make sure the simulation exists before attaching.
  World();
  return simulation->Attach(port, station);
}

ScriptedAdapter& PagesTest::AttachScripted(VirtualPort& port) {
  // A std::list keeps each slot at a fixed address, so the returned reference stays valid as more
  // adapters are added.
  return scripted.emplace_back(port, host.Clock()).adapter;
}

VirtualPort& PagesTest::AddUsbPort(const std::string& tty) {
  // The first USB port creates the device root and its serial/by-id directory. It also hands the
  // root to the serial system, so links below it are followed.
  if (devRoot.empty()) {
    devRoot = settingsDir + "/dev";
    std::filesystem::create_directories(devRoot + "/serial/by-id");
    system.linkRoot = devRoot;
  }
  // An empty device file is enough for the page to find the terminal by path.
  std::ofstream(devRoot + "/" + tty) << "";
  return AddPort(devRoot + "/" + tty);
}

std::string PagesTest::LinkById(const std::string& link, const std::string& tty) {
  const std::string path = devRoot + "/serial/by-id/" + link;
  std::filesystem::remove(path);
  // The relative target climbs from serial/by-id back to the device root, so it resolves to
  // devRoot/tty.
  std::filesystem::create_symlink("../../" + tty, path);
  return path;
}

void PagesTest::WriteSettings(const std::string& valueLines) {
  // Truncating makes each call replace the whole file; the header and key line are always written
  // before the caller's value lines.
  std::ofstream out(settingsPath, std::ios::binary | std::ios::trunc);
  out << "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\" << kSettingsKey << "]\n" << valueLines;
}

std::optional<RegValue> PagesTest::Setting(const std::string& name) const {
  return SettingsStore(settingsPath).Query(kSettingsKey, name);
}

// The command line is set before the application exists, because the application is built from it.
// The device root is handed over before Create so the first search already knows it.
void PagesTest::Start(const std::string& commandLine, const std::function<void()>& beforeShow) {
  host.SetCommandLine(commandLine);
  app = std::make_unique<CConfigApp>(host, system);
  sheet = &app->CreateMainSheet();
  if (!devRoot.empty()) General().SetDeviceRoot(devRoot);
  if (beforeShow) beforeShow();
  sheet->Create();
  host.RunPending();
}

void PagesTest::Stop() {
  app.reset();
  sheet = nullptr;
  // Deferred deletes are flushed before pending host work runs, so no posted task reaches a
  // destroyed object.
  ProcessDeferredDeletes();
  host.RunPending();
}

bool PagesTest::RunUntilTheProgramEnds(uint64_t limitMs) {
  if (!host.RunUntil([&] { return sheet->IsModalEnded(); }, limitMs)) return false;
  Stop();
  return true;
}

bool PagesTest::RunUntilConnected(uint64_t limitMs) {
  bool connected = host.RunUntil(
      [&] { return sheet->GetPort().GetState() == LINK_CONFIG && sheet->GetOperation() == OP_IDLE; }, limitMs);
  // The rest of the identification: line settings, versions, first poll.
  host.RunFor(1000);
  return connected;
}

bool PagesTest::RunUntilIdle(uint64_t limitMs) {
  return host.RunUntil([&] { return sheet->GetOperation() == OP_IDLE; }, limitMs);
}

void PagesTest::EnsureWindow(int tab) {
  // Visiting the tab and returning gives the page a window without changing which page the test
  // sees as active.
  if (sheet->GetPage(tab)->HasWindow()) return;
  const int active = sheet->GetActiveIndex();
  sheet->SetActivePage(tab);
  sheet->SetActivePage(active);
  host.RunPending();
}

COperationModePage& PagesTest::Mode() {
  EnsureWindow(kTabMode);
  return sheet->GetModePage();
}

CAdapterPage& PagesTest::Local() {
  EnsureWindow(kTabLocal);
  return sheet->GetLocalPage();
}

CAdapterPage& PagesTest::Partner() {
  EnsureWindow(kTabPartner);
  return sheet->GetPartnerPage();
}

void PagesTest::WhenModalOpens(std::function<void(QWidget* dialog)> action) {
  // A zero-delay timer fires once the modal dialog's own event loop runs, which is when
  // activeModalWidget returns it.
  QTimer::singleShot(0, modalContext.get(), [action = std::move(action)] {
    QWidget* dialog = QApplication::activeModalWidget();
    ASSERT_NE(dialog, nullptr);
    action(dialog);
  });
}

void PagesTest::Choose(CPropertyPage& page, uint32_t listId, int index) {
  QComboBox* combo = Combo(page, listId);
  ASSERT_NE(combo, nullptr);
  combo->setCurrentIndex(index);
  // setCurrentIndex does not emit activated, so the signal is raised by hand, as a user's pick
  // would raise it.
  Q_EMIT combo->activated(index);
}

void PagesTest::ChoosePort(const std::string& name) {
  QComboBox* combo = Combo(General(), IDC_GEN_PORT_LIST);
  // findText matches exactly and case-sensitively by default; a missing name fails the test here.
  const int index = combo->findText(QString::fromStdString(name));
  ASSERT_GE(index, 0) << name;
  Choose(General(), IDC_GEN_PORT_LIST, index);
}

std::string PagesTest::SelectedText(CPropertyPage& page, uint32_t listId) {
  QComboBox* combo = Combo(page, listId);
  // An index of -1 means nothing is selected and yields an empty string.
  return combo != nullptr && combo->currentIndex() >= 0 ? combo->currentText().toStdString() : std::string();
}

std::vector<std::string> PagesTest::ListTexts(CPropertyPage& page, uint32_t listId) {
  std::vector<std::string> texts;
  QComboBox* combo = Combo(page, listId);
  for (int i = 0; combo != nullptr && i < combo->count(); ++i) texts.push_back(combo->itemText(i).toStdString());
  return texts;
}

std::vector<std::string> PagesTest::BoxTexts() const {
  std::vector<std::string> texts;
  for (const auto& box : host.MessageBoxes()) texts.push_back(box.text);
  return texts;
}

}  // namespace k470::test

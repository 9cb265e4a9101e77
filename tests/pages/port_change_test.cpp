// The connection page's port changes: leaving the configuration state on
// the old port, the discard question, the re-open and its failures, and
// the reconnects after operations that restart the adapter.
#include <gtest/gtest.h>

#include <cerrno>

#include "configtool/res/dialogs.h"
#include "pages_fixture.h"

namespace k470::test {
namespace {

// The question shown before a switch when other pages hold unapplied edits; the test for that case
// compares it word for word with the box text.
constexpr const char* kDiscardSwitch =
    "Sie haben noch nicht alle geänderten Einstellungen übernommen. Diese Änderungen gehen verloren. Wollen Sie den "
    "Anschluß trotzdem wechseln?";

// The simulated handset on COM1 (found at start), a scripted adapter on
// COM2.
class PortChangeTest : public PagesTest {
 public:
  // Both ports and their adapters exist before Start, so the search at start finds COM1. Its
  // written bytes and the open attempts are cleared afterwards, so each test sees only what its
  // own port change produced.
  void SetUp() override {
    PagesTest::SetUp();
    com1 = &AddPort("COM1");
    adapter = &AttachSimulator(*com1);
    com2 = &AddPort("COM2");
    other = &AttachScripted(*com2);
    Start();
    ASSERT_TRUE(RunUntilConnected());
    ASSERT_EQ(sheet->GetPort().GetCurrentPort(), "COM1");
    com1->ClearWritten();
    system.attempts.clear();
  }

  // Set in SetUp and null before it; com1 and adapter belong to the port in use at start, com2 and
  // other to the port the tests switch to.
  VirtualPort* com1 = nullptr;
  VirtualPort* com2 = nullptr;
  sim::SimulatedAdapter* adapter = nullptr;
  ScriptedAdapter* other = nullptr;
};

// ChoosePort starts the switch at once: the operation and the "Initialisierung" state text can be
// seen before the host loop runs.
TEST_F(PortChangeTest, TheOldAdapterLeavesItsConfigurationStateBeforeTheNewPortOpens) {
  ChoosePort("COM2");
  EXPECT_EQ(sheet->GetOperation(), OP_SWITCH_PORT);
  EXPECT_EQ(General().GetDlgItemText(IDC_GEN_PORT_STATE), "Initialisierung");
  ASSERT_TRUE(RunUntilConnected());

  // Since setup, the only bytes COM1 received are the one command that takes its adapter out of
  // the configuration state, and COM1 is closed after it.
  EXPECT_EQ(com1->Written(), "AT+KDV24O\r");
  EXPECT_FALSE(com1->IsOpen());
  // Exactly one open attempt, on COM2: the old port is not opened again after it is left.
  EXPECT_EQ(system.attempts, std::vector<std::string>{"COM2"});
  EXPECT_EQ(sheet->GetPort().GetCurrentPort(), "COM2");
  EXPECT_EQ(SelectedText(General(), IDC_GEN_PORT_LIST), "COM2");
  EXPECT_EQ(General().PortStateText(), "Konfigurationszustand");
  // No message box, and every wait cursor that was shown has been taken away again.
  EXPECT_TRUE(BoxTexts().empty());
  EXPECT_EQ(host.WaitCursorCount(), 0);
  // The new adapter's data, not the old one's.
  EXPECT_EQ(sheet->GetSession().GetStationName(true), "Mein Teilnehmer");
}

// The modified flag on another page stands for unapplied edits, and the box answer is scripted
// before the choice. The question therefore comes before anything is sent to the old adapter.
TEST_F(PortChangeTest, UnappliedEditsOfTheOtherPagesAreAskedAboutFirst) {
  Mode().SetModifiedFlag(1);
  host.ScriptMessageBox(IDNO);
  ChoosePort("COM2");
  ASSERT_EQ(BoxTexts(), std::vector<std::string>{kDiscardSwitch});
  EXPECT_EQ(host.MessageBoxes()[0].flags, MB_YESNO | MB_ICONWARNING);
  // Gives any deferred step five seconds to run, so the checks below prove that declining started
  // nothing.
  host.RunFor(5000);
  // Declined: nothing happened, and the list shows the port in use again.
  EXPECT_EQ(SelectedText(General(), IDC_GEN_PORT_LIST), "COM1");
  EXPECT_EQ(General().GetDlgItemText(IDC_GEN_PORT_STATE), "Konfigurationszustand");
  EXPECT_EQ(com1->Written().find("AT+KDV24O\r"), std::string::npos);
  EXPECT_TRUE(system.attempts.empty());
  // Declining keeps the edits: the flag is still set.
  EXPECT_EQ(Mode().IsModified(), 1);
  EXPECT_EQ(sheet->GetOperation(), OP_IDLE);

  // The second time the answer is yes. The flag is cleared, and the log holds just the two
  // questions, so the switch itself shows no further box.
  host.ScriptMessageBox(IDYES);
  ChoosePort("COM2");
  ASSERT_TRUE(RunUntilConnected());
  EXPECT_EQ(sheet->GetPort().GetCurrentPort(), "COM2");
  EXPECT_EQ(Mode().IsModified(), 0);
  EXPECT_EQ(BoxTexts().size(), 2u);
}

// Choosing the port that is already in its configuration state does nothing: no open attempt, no
// command to leave the state, and the port stays open.
TEST_F(PortChangeTest, ThePortInUseInTheConfigurationStateIsNotOpenedAgain) {
  ChoosePort("COM1");
  host.RunFor(5000);
  EXPECT_TRUE(system.attempts.empty());
  EXPECT_TRUE(com1->IsOpen());
  EXPECT_EQ(sheet->GetOperation(), OP_IDLE);
  EXPECT_EQ(com1->Written().find("AT+KDV24O\r"), std::string::npos);
}

// With echo and reply both withheld, the simulated adapter is silent, so the polls run out.
TEST_F(PortChangeTest, ThePortInUseIsReconnectedWhenItsAdapterIsNotInTheConfigurationState) {
  adapter->SetFaults({.echo = false, .reply = false});
  // Three unanswered polls: the session gives up, the page closes the port.
  host.RunUntil([&] { return sheet->GetPort().GetState() == LINK_NO_ANSWER; }, 30000);
  // Runs the work still queued after the state change, which includes closing the port.
  host.RunPending();
  EXPECT_FALSE(com1->IsOpen());
  EXPECT_EQ(General().PortStateText(), "Station antwortet nicht");
  // Clears the boxes from the failed polls and restores a working adapter, so the reconnect below
  // is judged by itself.
  host.ClearMessageBoxes();
  adapter->SetFaults({});
  // The same port is opened again this time, because its link is not in the configuration state.
  // There is one attempt, on COM1.
  ChoosePort("COM1");
  ASSERT_TRUE(RunUntilConnected());
  EXPECT_EQ(system.attempts, std::vector<std::string>{"COM1"});
  EXPECT_EQ(sheet->GetPort().GetState(), LINK_CONFIG);
}

// While the sheet runs another operation, a port choice is refused with one default beep, and the
// list goes back to the port in use.
TEST_F(PortChangeTest, ASelectionWhileAnotherOperationRunsBeepsAndShowsThePortInUseAgain) {
  ASSERT_TRUE(sheet->BeginOperation(OP_DEREGISTER));
  ChoosePort("COM2");
  EXPECT_EQ(host.Beeps(), std::vector<unsigned>{BEEP_DEFAULT});
  EXPECT_EQ(SelectedText(General(), IDC_GEN_PORT_LIST), "COM1");
  EXPECT_EQ(sheet->GetOperation(), OP_DEREGISTER);
  host.RunFor(5000);
  EXPECT_TRUE(system.attempts.empty());
  // Ends the operation begun at the start of the test, so the sheet is left idle.
  sheet->EndOperation();
}

// Takes the scripted answer to the question as its parameter: IDYES or IDNO.
class LeaveFailureTest : public PortChangeTest, public ::testing::WithParamInterface<int> {};

TEST_P(LeaveFailureTest, TheUserDecidesWhetherToChangeAnyway) {
  const int answer = GetParam();
  // Only the reply is withheld, so the command that leaves the configuration state fails on COM1.
  adapter->SetFaults({.reply = false});
  host.ScriptMessageBox(answer);
  ChoosePort("COM2");
  // After the sheet is idle, two more seconds let any late step show.
  ASSERT_TRUE(RunUntilIdle());
  host.RunFor(2000);

  // The message names the old port and asks whether to switch anyway.
  ASSERT_EQ(BoxTexts(), std::vector<std::string>{
                            "Das Lumora K471 Data am COM-Anschluß \"COM1\" konnte nicht in den Betriebszustand "
                            "umgeschaltet werden. Wollen Sie den Anschluß trotzdem wechseln?"});
  EXPECT_EQ(host.MessageBoxes()[0].flags, MB_YESNO | MB_ICONWARNING);
  EXPECT_EQ(host.WaitCursorCount(), 0);
  // COM1 is closed whatever the answer.
  EXPECT_FALSE(com1->IsOpen());
  // Yes: COM2 is opened and reaches its configuration state.
  if (answer == IDYES) {
    EXPECT_EQ(sheet->GetPort().GetCurrentPort(), "COM2");
    EXPECT_EQ(sheet->GetPort().GetState(), LINK_CONFIG);
  } else {
    // The old port stays selected; it was closed, since its adapter no
    // longer answers.
    EXPECT_TRUE(system.attempts.empty());
    EXPECT_EQ(SelectedText(General(), IDC_GEN_PORT_LIST), "COM1");
    EXPECT_EQ(sheet->GetPort().GetState(), LINK_NO_ANSWER);
    EXPECT_EQ(General().PortStateText(), "Station antwortet nicht");
  }
}

// The lambda gives the two cases the names Yes and No.
INSTANTIATE_TEST_SUITE_P(Answers, LeaveFailureTest, ::testing::Values(IDYES, IDNO),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == IDYES ? "Yes" : "No");
                         });

// How the system refuses /dev/pts/5 behind COM2.
OpenFailure Refusal(OpenError error, int holderPid, const std::string& program, const std::string& lockFile) {
  // Builds the failure that the scripted system reports for COM2.
  OpenFailure failure;
  failure.error = error;
  // The errno follows the kind of failure: EACCES for a stale lock, EBUSY for every other kind.
  // For example, an InUse refusal carries EBUSY.
  failure.sysErrno = error == OpenError::StaleLock ? EACCES : EBUSY;
  // This device path appears in the expected texts of the cases that use this helper.
  failure.device = "/dev/pts/5";
  failure.holderPid = holderPid;
  failure.holderProgram = program;
  failure.lockFile = lockFile;
  return failure;
}

// One re-open failure. name becomes the test name; breakPort prepares COM2 before it is chosen;
// text is the single expected box; portState is the page's state text afterwards.
struct ReopenCase {
  const char* name;
  std::function<void(PagesTest&, VirtualPort&)> breakPort;
  std::string text;
  const char* portState;
};

// Unlike PortChangeTest, this fixture has no SetUp of its own, so each case builds its two ports
// itself.
class ReopenFailureTest : public PagesTest, public ::testing::WithParamInterface<ReopenCase> {};

// COM1 carries a simulated adapter and connects at start. COM2 is a bare port with no adapter,
// which is what the NoStation case relies on.
TEST_P(ReopenFailureTest, OneMessageAndThePageIsFreeForTheNextChoice) {
  const ReopenCase& c = GetParam();
  AttachSimulator(AddPort("COM1"));
  VirtualPort& broken = AddPort("COM2");
  Start();
  ASSERT_TRUE(RunUntilConnected());
  // The port is broken only after the start, so the failure hits the re-open and not the search.
  c.breakPort(*this, broken);
  ChoosePort("COM2");
  ASSERT_TRUE(RunUntilIdle());
  host.RunFor(2000);

  // Exactly one box, of type OK and error icon, and no port is left open: COM1 was left and COM2
  // failed.
  ASSERT_EQ(BoxTexts(), std::vector<std::string>{c.text});
  EXPECT_EQ(host.MessageBoxes()[0].flags, MB_OK | MB_ICONERROR);
  EXPECT_EQ(sheet->GetOperation(), OP_IDLE);
  EXPECT_EQ(host.WaitCursorCount(), 0);
  EXPECT_EQ(General().PortStateText(), c.portState);
  EXPECT_FALSE(sheet->GetPort().IsOpen());
}

// NoStation leaves COM2 intact, so it opens but nothing answers. CannotBeSetUp keeps the state
// text at "Initialisierung". AccessDenied appends the rights sentence with the refused device
// path.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReopenFailureTest,
    ::testing::Values(
        ReopenCase{"InUse", [](PagesTest&, VirtualPort& p) { p.FailOpen(OpenError::InUse); }, kPortNotAvailable,
                   "COM-Anschluß nicht verfügbar"},
        ReopenCase{"NoStation", [](PagesTest&, VirtualPort&) {}, NotFound("Lumora Data"),
                   "Station nicht angeschlossen"},
        // The port opens but cannot be set up: nothing would end the
        // re-open by itself.
        ReopenCase{"CannotBeSetUp", [](PagesTest&, VirtualPort& p) { p.FailConfigure(true); }, kPortNotAvailable,
                   "Initialisierung"},
        ReopenCase{"AccessDenied",
                   [](PagesTest& t, VirtualPort&) { t.system.Deny("COM2", EPERM, "/nonexistent/ttyS1"); },
                   std::string(kPortNotAvailable) +
                       " Sie haben keine Rechte, das Gerät /nonexistent/ttyS1 zu öffnen; bitten Sie Ihren "
                       "Systemverwalter um Zugriff.",
                   "COM-Anschluß nicht verfügbar"},
        // Another program holds the port (its flock or its lock file).
        ReopenCase{"InUseByAProgram",
                   [](PagesTest& t, VirtualPort&) {
                     // Both the holder's program name and its process id appear in the expected
                     // text.
                     t.system.Fail("COM2", Refusal(OpenError::InUse, 4242, "picocom", ""));
                   },
                   std::string(kPortNotAvailable) + " Das Gerät /dev/pts/5 wird gerade vom Programm „picocom“ "
                                                    "(Prozeß 4242) benutzt.",
                   "COM-Anschluß nicht verfügbar"},
        ReopenCase{"InUseByAProcessWithoutName",
                   [](PagesTest& t, VirtualPort&) {
                     // With an empty program name, only the process id is named.
                     t.system.Fail("COM2", Refusal(OpenError::InUse, 4242, "", ""));
                   },
                   std::string(kPortNotAvailable) + " Das Gerät /dev/pts/5 wird gerade vom Prozeß 4242 benutzt.",
                   "COM-Anschluß nicht verfügbar"},
        // Nobody uses it: the file of a program that is gone is in the way.
        ReopenCase{"StaleLockWeMayNotRemove",
                   [](PagesTest& t, VirtualPort&) {
                     // A stale lock gets a whole sentence of its own, naming the lock file,
                     // instead of the usual text with a suffix.
                     t.system.Fail("COM2", Refusal(OpenError::StaleLock, 0, "", "/run/lock/LCK..ttyUSB1"));
                   },
                   "Der COM-Anschluß ist nicht verfügbar. Die Sperrdatei /run/lock/LCK..ttyUSB1 eines beendeten "
                   "Programms steht im Weg, und Sie dürfen sie nicht entfernen; bitten Sie Ihren Systemverwalter, sie "
                   "zu löschen.",
                   "COM-Anschluß nicht verfügbar"}),
    [](const ::testing::TestParamInfo<ReopenCase>& info) { return std::string(info.param.name); });

// COM2 opens but cannot be set up, so its re-open does not end by itself. Choosing COM1 afterwards
// must still give up that re-open and connect COM1.
TEST_F(PagesTest, AFailedReopenIsGivenUpWhenTheUserPicksAPort) {
  AttachSimulator(AddPort("COM1"));
  AddPort("COM2").FailConfigure(true);
  Start();
  ASSERT_TRUE(RunUntilConnected());
  ChoosePort("COM2");
  ASSERT_TRUE(RunUntilIdle());
  ChoosePort("COM1");
  ASSERT_TRUE(RunUntilConnected());
  EXPECT_EQ(sheet->GetPort().GetCurrentPort(), "COM1");
}

// ---- reconnects after operations that restart the adapter -------------------------------

class RestartTest : public PagesTest, public ::testing::WithParamInterface<OperationCode> {};

TEST_P(RestartTest, ThePageWaitsForTheRestartAndReconnectsToTheSamePort) {
  const OperationCode operation = GetParam();
  VirtualPort& com1 = AddPort("COM1");
  AttachSimulator(com1);
  AttachScripted(AddPort("COM2"));
  Start();
  ASSERT_TRUE(RunUntilConnected());
  // Clears the attempts from the start, so only the reconnect after the restart is counted.
  system.attempts.clear();

  // What the adapter page does: the operation, its command, and on success
  // the port closed without forgetting it.
  ASSERT_TRUE(sheet->BeginOperation(operation));
  // Sends the command that matches the parameter, just as the adapter page does.
  if (operation == OP_CHANGE_TYPE) {
    sheet->GetSession().ChangeStationType(sheet->GetSafeHwnd());
  } else {
    sheet->GetSession().FactoryReset(sheet->GetSafeHwnd());
  }
  // LINK_NO_STATION marks the restart. The port is then closed with false, as the comment above
  // describes.
  ASSERT_TRUE(host.RunUntil([&] { return sheet->GetPort().GetState() == LINK_NO_STATION; }, 10000));
  sheet->GetPort().Close(false);
  // Marks the moment of the close, so only waits that started after it count.
  const uint64_t closedAt = host.NowMs();

  ASSERT_TRUE(RunUntilConnected());
  EXPECT_EQ(system.attempts, std::vector<std::string>{"COM1"});
  EXPECT_EQ(sheet->GetPort().GetCurrentPort(), "COM1");
  bool waited = false;
  // Any one sleep of exactly 5000 ms that began at or after the close is enough.
  for (const auto& sleep : host.Sleeps()) waited |= sleep.ms == 5000 && sleep.at >= closedAt;
  EXPECT_TRUE(waited);
  EXPECT_TRUE(BoxTexts().empty());
  EXPECT_EQ(host.WaitCursorCount(), 0);
  // The handset is a base now, or back in its delivery state (a base).
  EXPECT_EQ(sheet->GetSession().GetStationType(true), STATION_BASE);
}

// Names the two cases TypeChange and FactoryReset.
INSTANTIATE_TEST_SUITE_P(Operations, RestartTest, ::testing::Values(OP_CHANGE_TYPE, OP_FACTORY_RESET),
                         [](const ::testing::TestParamInfo<OperationCode>& info) {
                           return std::string(info.param == OP_CHANGE_TYPE ? "TypeChange" : "FactoryReset");
                         });

// ---- the type change that precedes a registration at a base -------------------------------

class RegistrationTest : public PagesTest {
 public:
  // Runs the adapter page's part: OP_REGISTER_TYPE with the type change,
  // then the port closed once the adapter restarts. Records the operations
  // the sheet goes through until it is idle again.
  std::vector<OperationCode> ChangeTypeAndRegister(const std::string& pin) {
    // The PIN is stored before the operation starts, so the later registration uses it.
    sheet->LastPin() = pin;
    EXPECT_TRUE(sheet->BeginOperation(OP_REGISTER_TYPE));
    sheet->GetSession().ChangeStationType(sheet->GetSafeHwnd());
    EXPECT_TRUE(host.RunUntil([&] { return sheet->GetPort().GetState() == LINK_NO_STATION; }, 10000));
    sheet->GetPort().Close(false);
    // Starts with the operation that is current right after the close, which is normally
    // OP_REGISTER_TYPE.
    std::vector<OperationCode> seen{sheet->GetOperation()};
    host.RunUntil(
        [&] {
          // Each check of the condition adds the operation only if it differs from the last one
          // recorded, so the result lists the changes in order.
          if (sheet->GetOperation() != seen.back()) seen.push_back(sheet->GetOperation());
          return sheet->GetOperation() == OP_IDLE;
        },
        60000);
    // The recorded operations, in the order seen, for the caller to compare.
    return seen;
  }
};

// Two bases exist, but only Zentrale has the PIN and its registration button pressed.
TEST_F(RegistrationTest, AfterTheTypeChangeTheHandsetRegistersInItsFirstFreeSlotWithThePin) {
  sim::World& world = World();
  world.AddStation({.id = "Neu", .type = sim::StationType::Base, .name = "Neu"});
  world.AddStation({.id = "Zentrale", .type = sim::StationType::Base, .name = "Zentrale", .pin = "1234"});
  VirtualPort& com1 = AddPort("COM1");
  sim::SimulatedAdapter& local = AttachSimulator(com1, "Neu");
  Start();
  ASSERT_TRUE(RunUntilConnected());
  ASSERT_EQ(sheet->GetSession().GetStationType(true), STATION_BASE);
  world.PressRegistrationButton("Zentrale");
  // Clears the trace, so it holds only the bytes of the operation that follows.
  local.ClearTrace();

  const std::vector<OperationCode> seen = ChangeTypeAndRegister("1234");
  EXPECT_EQ(seen, (std::vector<OperationCode>{OP_REGISTER_TYPE, OP_CHECK_TYPE, OP_REGISTER, OP_IDLE}));
  std::string taken;
  for (const auto& entry : local.TraceLog()) {
    // Joins the bytes of every entry marked '>', the bytes the local adapter took in.
    if (entry.direction == '>') taken += entry.bytes;
  }
  // The registration command was sent with the given PIN.
  EXPECT_NE(taken.find("AT+KDV24^KOAC1234,0\r"), std::string::npos) << taken;
  EXPECT_TRUE(BoxTexts().empty());
  // Ten seconds of polls refresh the station data before its type and registrations are checked.
  host.RunFor(10000);
  EXPECT_EQ(sheet->GetSession().GetStationType(true), STATION_HANDSET);
  EXPECT_EQ(sheet->GetSession().GetRegistrations(true).at(0), "Zentrale");
}

// The scripted adapter reports type 0 both alone and in its &V line, so after the type change it
// still reports the same type.
TEST_F(RegistrationTest, AStationThatStaysABaseCannotRegister) {
  ScriptedAdapter& adapter = AttachScripted(AddPort("COM1"));
  adapter.SetInfo("#T", "0");
  adapter.SetInfo("&V", "B1 \\R7 \\F2 \\P0 \\Q2 #T0 #D0");
  Start();
  ASSERT_TRUE(RunUntilConnected());
  const std::vector<OperationCode> seen = ChangeTypeAndRegister("1234");
  // The sheet stops after checking the type, before any registration.
  EXPECT_EQ(seen, (std::vector<OperationCode>{OP_REGISTER_TYPE, OP_CHECK_TYPE, OP_IDLE}));
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Der Typ der lokalen Station konnte nicht geändert werden. Die "
                                                 "Anmeldung bei der Basis war nicht möglich."});
  EXPECT_EQ(host.MessageBoxes()[0].flags, MB_OK | MB_ICONERROR);
  EXPECT_EQ(host.WaitCursorCount(), 0);
  // rfind at position 0 tests for a prefix: no command began with the registration command.
  for (const std::string& command : adapter.Commands()) EXPECT_EQ(command.rfind("^KOAC", 0), std::string::npos);
}

// The adapter is made absent after the connect, so it does not come back after the restart. The
// type check is skipped, and the not-found message ends the operation.
TEST_F(RegistrationTest, AnAdapterThatDoesNotComeBackEndsTheOperationWithAMessage) {
  ScriptedAdapter& adapter = AttachScripted(AddPort("COM1"));
  adapter.SetInfo("#T", "0");
  Start();
  ASSERT_TRUE(RunUntilConnected());
  adapter.SetPresent(false);
  const std::vector<OperationCode> seen = ChangeTypeAndRegister("1234");
  EXPECT_EQ(seen, (std::vector<OperationCode>{OP_REGISTER_TYPE, OP_IDLE}));
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{NotFound("Lumora Data")});
  EXPECT_EQ(host.WaitCursorCount(), 0);
}

}  // namespace
}  // namespace k470::test

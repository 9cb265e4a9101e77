// The station operations from the adapter pages, each through its whole
// course against the simulator: the questions and dialogs, the lock codes
// and wait-dialog texts, the commands on the line, the messages with their
// texts and buttons, and what the pages show afterwards.
#include <gtest/gtest.h>

#include <optional>

#include "adapter_fixture.h"

namespace k470::test {
namespace {

// The text of an empty slot as ListLines returns it.
constexpr const char* kFree = "Freier Anmeldeplatz";
// Each operation has its own wait-dialog text; RecordStages reports it alongside the operation and
// the third field.
constexpr const char* kWaitRegister =
    "Der Teilnehmer meldet sich bei der gewünschten Basis an, wenn diese anmeldebereit ist. Stellen Sie sicher, daß "
    "die Basis anmeldebereit ist.";
constexpr const char* kWaitDeregister = "Die lokale Station wird bei der gewählten Partnerstation abgemeldet.";
constexpr const char* kWaitPin = "Die PIN der Basis wird geändert.";
constexpr const char* kWaitType = "Der Typ der lokalen Station wird gewechselt.";
constexpr const char* kWaitCheckType = "Der Typ der lokalen Station wird überprüft.";
constexpr const char* kWaitReset = "Die lokale Station wird in den Auslieferungszustand zurückgesetzt.";
// Shown when an operation starts while a page has unapplied edits. OK drops the edits and goes on;
// Cancel stops before any dialog.
constexpr const char* kDiscard =
    "Sie haben noch nicht alle geänderten Einstellungen übernommen. Diese Änderungen gehen verloren.";
// Asked when a base with a handset registered in the selected line is to register elsewhere, since
// that takes the type change.
constexpr const char* kQuestionRegisterType =
    "Bei der lokalen Station ist ein Teilnehmer angemeldet. Die aktuellen Einstellungen sind nach dem mit der "
    "Anmeldung verbundenen Wechsel des Stationstyps nicht mehr aktiv. Ein erneuter Wechsel des Stationstyps stellt "
    "den aktuellen Zustand wieder her. Wollen Sie die Anmeldung fortsetzen?";
// Asked before deregistering from the station that is currently the connection partner.
constexpr const char* kQuestionDeregister =
    "Die Partnerstation, bei der Sie sich abmelden wollen, ist als Verbindungspartner ausgewählt. Wollen Sie diese "
    "Anmeldung wirklich löschen?";
// Asked with Yes and No before a plain type change.
constexpr const char* kQuestionType =
    "Die aktuellen Einstellungen sind nach dem Wechsel des Stationstyps nicht mehr aktiv. Ein erneuter Wechsel des "
    "Stationstyps stellt den aktuellen Zustand wieder her. Wollen Sie den Stationstyp wechseln?";
// Asked with OK and Cancel before the delivery-state reset.
constexpr const char* kQuestionReset =
    "Rücksetzen der lokalen Station in den Auslieferungszustand. Hierbei werden die gespeicherten Anmeldungen der "
    "lokalen Station gelöscht.";

using Stage = AdapterTest::Stage;

// The PIN dialog's answer for a base in its delivery state.
const std::map<uint32_t, std::string> kPin = {{IDC_PIN_EDIT, "4693"}};

// Adds to AdapterTest a second base that is open for registration, and indexed access to the
// message boxes shown.
class OperationsTest : public AdapterTest {
 public:
  // A second base in range whose registration window is open, PIN 1234.
  void AddOpenBase(const std::string& pin = "1234") {
    // The base "Zweit" shows up as "Zweitbasis" in the lists once a handset has registered with
    // it.
    World().AddStation({.id = "Zweit", .type = sim::StationType::Base, .name = "Zweitbasis", .pin = pin});
    // Pressing the button opens the base's registration window, so a registration succeeds without
    // a fault.
    World().PressRegistrationButton("Zweit");
  }
  // at() throws on a missing box, so the test fails instead of reading past the end.
  const VirtualHost::MessageBoxCall& Box(size_t i) { return host.MessageBoxes().at(i); }
};

// ---- registration ---------------------------------------------------------------------------

TEST_F(OperationsTest, AHandsetRegistersIntoTheSelectedFreeSlotWithThePinTyped) {
  // The handset "Lokal" starts out registered with "Büro" in slot 0. With slot 2 selected and PIN
  // 1234 typed, the command sent is "^KOAC1234,2".
  AddOpenBase();
  Connect();
  // Drops the commands of the connect, so Operations sees only those of this operation.
  adapter->ClearTrace();
  SelectLine(2);
  ASSERT_TRUE(Enabled(Local(), IDC_ADP_REGISTER));
  AnswerDialog({{IDC_PIN_EDIT, "1234"}});
  Click(Local(), IDC_ADP_REGISTER);
  EXPECT_EQ(dialogTitles, std::vector<std::string>{"Anmelden"});
  // The wait dialog opens cancellable with the registration text, and the operation then ends idle
  // without any message.
  EXPECT_EQ(RecordStages(8000), (std::vector<Stage>{{OP_REGISTER, kWaitRegister, true}, {OP_IDLE, "", false}}));
  EXPECT_EQ(Operations(*adapter), std::vector<std::string>{"^KOAC1234,2"});
  EXPECT_TRUE(BoxTexts().empty());
  // 3 s more lets a poll read the list again, and "Zweitbasis" now stands in slot 2.
  host.RunFor(3000);
  EXPECT_EQ(ListLines(), (std::vector<std::string>{"Büro", kFree, "Zweitbasis", kFree, kFree, kFree}));
}

TEST_F(OperationsTest, CancellingThePinDialogSendsNothing) {
  AddOpenBase();
  Connect();
  adapter->ClearTrace();
  SelectLine(2);
  // The dialog opens, so there is one title, but Cancel ends the registration before any lock or
  // command.
  AnswerDialog({{IDC_PIN_EDIT, "1234"}}, IDC_CANCEL);
  Click(Local(), IDC_ADP_REGISTER);
  EXPECT_EQ(dialogTitles.size(), 1u);
  host.RunFor(5000);
  EXPECT_EQ(sheet->GetOperation(), OP_IDLE);
  EXPECT_TRUE(Operations(*adapter).empty());
}

// With no line selected: a handset takes its first free slot and only
// beeps when every slot is taken; a base asks nothing and becomes a handset
// first.
struct NothingSelectedCase {
  const char* name;
  const char* local;
  // When set, slots 1 to 5 get foreign entries; slot 0 already holds "Büro".
  bool everySlotTaken;
  std::optional<std::map<uint32_t, std::string>> dialog;  // typed before OK; none: no dialog expected
  std::vector<std::string> dialogTitles;
  std::vector<std::string> operations;
  // The beeps the click itself causes.
  size_t beeps;
};

// Lets gtest print the case's name in failure messages instead of the struct's bytes.
void PrintTo(const NothingSelectedCase& c, std::ostream* out) { *out << c.name; }

class NothingSelectedTest : public OperationsTest, public ::testing::WithParamInterface<NothingSelectedCase> {};

TEST_P(NothingSelectedTest, TheRegistrationFindsItsSlotItself) {
  const NothingSelectedCase& c = GetParam();
  // The second base keeps the factory PIN, the one that kPin and the ticked factory box supply.
  AddOpenBase(sim::kFactoryPin);
  // The loop condition also stops it at once when not every slot is to be taken.
  for (int slot = 1; c.everySlotTaken && slot < 6; ++slot) {
    ASSERT_TRUE(World().AddForeignEntry("Lokal", slot, "Fremd " + std::to_string(slot)));
  }
  Connect(c.local);
  adapter->ClearTrace();
  // -1 clears the selection, so the registration chooses the slot itself.
  SelectLine(-1);
  ASSERT_TRUE(Enabled(Local(), IDC_ADP_REGISTER));
  if (c.dialog) AnswerDialog(*c.dialog);
  // Counts beeps from here on, so earlier beeps do not count.
  const size_t beepsBefore = host.Beeps().size();
  Click(Local(), IDC_ADP_REGISTER);
  EXPECT_EQ(host.Beeps().size() - beepsBefore, c.beeps);
  EXPECT_EQ(dialogTitles, c.dialogTitles);
  EXPECT_TRUE(BoxTexts().empty());
  // 30 s covers the type change, the reopen and the registration that the base case runs through.
  host.RunFor(30000);
  EXPECT_EQ(Operations(*adapter), c.operations);
  EXPECT_EQ(sheet->GetOperation(), OP_IDLE);
  EXPECT_TRUE(BoxTexts().empty());
}

// The handset goes to slot 1, the first free one, with "^KOAC4693,1". The full handset sends
// nothing and beeps once. The base first sends "^KBASC1", then registers into slot 0 with the
// factory PIN; its empty map types nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, NothingSelectedTest,
    ::testing::Values(
        NothingSelectedCase{"AHandsetTakesItsFirstFreeSlot", "Lokal", false, kPin, {"Anmelden"}, {"^KOAC4693,1"}, 0},
        NothingSelectedCase{"AHandsetWithEverySlotTakenOnlyBeeps", "Lokal", true, std::nullopt, {}, {}, 1},
        // The factory PIN stays ticked in "Anmeldung".
        NothingSelectedCase{"ABaseBecomesAHandsetWithoutAQuestion", "Basis", false, std::map<uint32_t, std::string>{},
                            {"Anmeldung"}, {"^KBASC1", "^KOAC4693,0"}, 0}),
    [](const ::testing::TestParamInfo<NothingSelectedCase>& info) { return std::string(info.param.name); });

TEST_F(OperationsTest, AUsbBaseOpensItsWindowWithoutLockOrWaitDialogAndTheProgramEnds) {
  World().AddStation({.id = "Zentrale", .type = sim::StationType::Base, .name = "Zentrale", .product = "_U_S_B_"});
  // The window takes long to open: a status poll falls due meanwhile and
  // waits behind "^KENB".
  World().Timing().windowOpenMs = 3500;
  // The product string marks this base as the USB kind, which takes the branch without lock or
  // wait dialog.
  Connect("Zentrale");
  adapter->ClearTrace();
  host.ScriptMessageBox(IDOK, 7000);
  Click(Local(), IDC_ADP_REGISTER);
  EXPECT_TRUE(dialogTitles.empty());
  EXPECT_TRUE(BoxTexts().empty());  // no question for a base with nothing selected
  EXPECT_EQ(sheet->GetOperation(), OP_IDLE);
  EXPECT_EQ(sheet->GetWaitDialog(), nullptr);
  // Waits up to 60 s for the sheet's modal run to end, which must end with IDOK after the final
  // message.
  ASSERT_TRUE(host.RunUntil([&] { return sheet->IsModalEnded(); }, 60000));
  EXPECT_EQ(sheet->ModalResult(), IDOK);
  ASSERT_EQ(BoxTexts(),
            std::vector<std::string>{"Die Basis ist anmeldebereit. Das Konfigurationsprogramm wird beendet."});
  EXPECT_EQ(Box(0).flags, MB_OK);
  EXPECT_FALSE(sheet->Widget()->isVisible());
  EXPECT_EQ(sheet->GetOperation(), OP_IDLE);
  // The program ends with its run: "O" must have been answered by then.
  ASSERT_TRUE(RunUntilTheProgramEnds(0));
  host.RunFor(1000);
  // Only "^KENB" and the "O" are sent. The adapter must be operating and must have answered the
  // "O" with OK before the program ended.
  EXPECT_EQ(Operations(*adapter), (std::vector<std::string>{"^KENB", "O"}));
  EXPECT_EQ(adapter->Engine().GetPhase(), sim::AdapterEngine::Phase::Operating);
  EXPECT_NE(adapter->Sent().find("AT+KDV24O\r\r\nOK\r\n"), std::string::npos) << adapter->Sent();
}

// The local base becomes a handset, the port is reopened, and the handset
// registers in its first free slot with the PIN of the dialog.
TEST_F(OperationsTest, ABaseRegistersThroughATypeChangeAndTheReconnect) {
  AddOpenBase();
  Connect("Basis");
  adapter->ClearTrace();
  SelectLine(0);  // a handset is registered there: the user is asked first
  host.ScriptMessageBox(IDYES);
  // Besides typing 1234, the answer names the factory-state box. The PIN sent later is the typed
  // one, not the factory PIN.
  AnswerDialog({{IDC_PIN_EDIT, "1234"}}, IDC_OK, {IDC_REG_FACTORY_STATE});
  Click(Local(), IDC_ADP_REGISTER);
  ASSERT_EQ(BoxTexts(), std::vector<std::string>{kQuestionRegisterType});
  EXPECT_EQ(Box(0).flags, MB_YESNO | MB_ICONWARNING);
  EXPECT_EQ(dialogTitles, std::vector<std::string>{"Anmeldung"});
  // The sheet keeps the typed PIN across the reopen, because the registration runs only after the
  // type change.
  EXPECT_EQ(sheet->LastPin(), "1234");

  // First comes the type change, cancellable and then no longer, then the type check, then the
  // registration, and finally idle.
  const std::vector<Stage> stages = RecordStages(30000);
  EXPECT_EQ(stages, (std::vector<Stage>{{OP_REGISTER_TYPE, kWaitType, true},
                                        {OP_REGISTER_TYPE, kWaitType, false},
                                        {OP_CHECK_TYPE, kWaitCheckType, false},
                                        {OP_REGISTER, kWaitRegister, true},
                                        {OP_IDLE, "", false}}));
  // The type change, then the registration into slot 0 with the kept PIN.
  EXPECT_EQ(Operations(*adapter), (std::vector<std::string>{"^KBASC1", "^KOAC1234,0"}));
  EXPECT_EQ(BoxTexts().size(), 1u);
  // After the reopen the port is back in its configuration state and the station shows as a
  // handset.
  EXPECT_EQ(sheet->GetPort().GetState(), LINK_CONFIG);
  EXPECT_EQ(Local().GetDlgItemText(IDC_ADP_TYPE), "Teilnehmer");
  EXPECT_EQ(ListLines().at(0), "Zweitbasis");
  // The blocking waits: after the type change's answer, before the reopen,
  // after the registration's answer.
  std::vector<uint32_t> sleeps;
  for (const auto& sleep : host.Sleeps()) sleeps.push_back(sleep.ms);
  EXPECT_NE(std::find(sleeps.begin(), sleeps.end(), 2500u), sleeps.end());
  EXPECT_NE(std::find(sleeps.begin(), sleeps.end(), 5000u), sleeps.end());
  EXPECT_EQ(sheet->LastPin(), "1234");  // kept
}

TEST_F(OperationsTest, WithTheBoxTickedTheRegistrationAfterTheTypeChangeUsesTheFactoryPin) {
  // Here the dialog's factory box stays ticked, so the registration sends the factory PIN.
  AddOpenBase(sim::kFactoryPin);
  Connect("Basis");
  adapter->ClearTrace();
  SelectLine(3);  // a free slot: no question
  AnswerDialog({});
  Click(Local(), IDC_ADP_REGISTER);
  EXPECT_TRUE(BoxTexts().empty());
  RecordStages(30000);
  EXPECT_EQ(Operations(*adapter), (std::vector<std::string>{"^KBASC1", "^KOAC4693,0"}));
  EXPECT_EQ(ListLines().at(0), "Zweitbasis");
}

TEST_F(OperationsTest, AStationStillABaseAfterTheTypeChangeStopsTheRegistration) {
  // The scripted answers are fixed and do not change with the type command, so the station still
  // reports itself a base afterwards.
  ScriptedAdapter& scripted = ConnectScripted([](ScriptedAdapter& a) {
    a.SetInfo("#T", "0");
    a.SetInfo("#R0", "0=Mobil\r\n1=");
    a.SetInfo("&V", "B1 \\R7 \\F2 \\P0 \\Q2 #T0 #D0");
  });
  scripted.ClearLines();
  SelectLine(1);
  AnswerDialog({});
  Click(Local(), IDC_ADP_REGISTER);
  const std::vector<Stage> stages = RecordStages(30000);
  EXPECT_EQ(stages.front(), (Stage{OP_REGISTER_TYPE, kWaitType, true}));
  EXPECT_EQ(stages.back(), (Stage{OP_IDLE, "", false}));
  // The check stage runs and finds the type unchanged. The registration is then dropped with the
  // error box below.
  EXPECT_NE(std::find(stages.begin(), stages.end(), Stage{OP_CHECK_TYPE, kWaitCheckType, false}), stages.end());
  ASSERT_EQ(BoxTexts(), std::vector<std::string>{"Der Typ der lokalen Station konnte nicht geändert werden. Die "
                                                 "Anmeldung bei der Basis war nicht möglich."});
  EXPECT_EQ(Box(0).flags, MB_OK | MB_ICONERROR);
  // rfind with position 0 tests for a prefix: no command may start with "^KOAC".
  for (const std::string& command : scripted.Commands()) EXPECT_NE(command.rfind("^KOAC", 0), 0u) << command;
}

// ---- deregistration -------------------------------------------------------------------------

TEST_F(OperationsTest, DeregisteringFromThePartnerAsksFirstAndDeletesOnBothSides) {
  Connect();
  adapter->ClearTrace();
  ASSERT_EQ(Selected(), 0);
  host.ScriptMessageBox(IDYES);
  Click(Local(), IDC_ADP_DEREGISTER);
  ASSERT_EQ(BoxTexts(), std::vector<std::string>{kQuestionDeregister});
  EXPECT_EQ(Box(0).flags, MB_YESNO | MB_ICONWARNING);
  EXPECT_EQ(RecordStages(8000),
            (std::vector<Stage>{{OP_DEREGISTER, kWaitDeregister, true}, {OP_IDLE, "", false}}));
  // One command deregisters slot 0. The entry goes from both the local list and the base's list.
  EXPECT_EQ(Operations(*adapter), std::vector<std::string>{"^KATC0"});
  EXPECT_EQ(ListLines(), std::vector<std::string>(6, kFree));
  EXPECT_FALSE(World().Find("Basis")->Entry(0).has_value());
}

TEST_F(OperationsTest, AnUnreachablePartnerIsDeregisteredLocallyOnlyAndTheUserIsToldSo) {
  Connect();
  // The partner leaves radio range; 4 s lets a poll notice that before the click.
  World().SetInRange("Basis", false);
  host.RunFor(4000);
  adapter->ClearTrace();
  host.ScriptMessageBox(IDYES);
  Click(Local(), IDC_ADP_DEREGISTER);
  host.RunFor(8000);
  // Two boxes: the question, then the stop message telling the user the deregistration was only
  // local.
  ASSERT_EQ(BoxTexts().size(), 2u);
  EXPECT_EQ(BoxTexts()[1],
            "Die Funkverbindung zum ausgewählten Partner konnte nicht hergestellt werden. Die Abmeldung ist nur lokal "
            "erfolgt. Bitte überprüfen Sie die Abmeldung auch in der Partnerstation \"Büro\"! Die entsprechende "
            "Abmeldung an der Partnerstation müssen Sie ggf. selbst vornehmen.");
  EXPECT_EQ(Box(1).flags, MB_OK | MB_ICONSTOP);
  EXPECT_EQ(sheet->GetOperation(), OP_IDLE);
  // The lists are read again as they really are (after the polls that
  // fell due while the message was open): the local entry is gone, the
  // base's stays.
  const std::vector<std::string> received = Received(*adapter);
  auto katc = std::find(received.begin(), received.end(), "^KATC0");
  ASSERT_NE(katc, received.end());
  // After "^KATC0" the adapter receives "&V" again, so the lists are re-read from the adapter
  // rather than patched.
  EXPECT_NE(std::find(katc, received.end(), "&V"), received.end());
  EXPECT_EQ(ListLines(), std::vector<std::string>(6, kFree));
  EXPECT_TRUE(World().Find("Basis")->Entry(0).has_value());
}

// Declining the question leaves the lock free, sends nothing and keeps "Büro" in slot 0.
TEST_F(OperationsTest, RefusingTheDeregistrationQuestionSendsNothing) {
  Connect();
  adapter->ClearTrace();
  host.ScriptMessageBox(IDNO);
  Click(Local(), IDC_ADP_DEREGISTER);
  host.RunFor(5000);
  EXPECT_EQ(sheet->GetOperation(), OP_IDLE);
  EXPECT_TRUE(Operations(*adapter).empty());
  EXPECT_EQ(ListLines().at(0), "Büro");
}

// An operation called off after the discard question dropped the edits:
// the pages it names show the adapter's values again at once, not only
// after the next poll.
struct CalledOffCase {
  const char* name;
  // The local page's button that starts the operation.
  uint32_t button;
  // The line selected before the click.
  int line;
  bool pinDialog;  // the PIN dialog is cancelled; otherwise the question declined
  // Whether the partner page's name is expected to be reset too; only the deregistration case
  // checks it.
  bool partnerShownAgain;
};

void PrintTo(const CalledOffCase& c, std::ostream* out) { *out << c.name; }

class CalledOffTest : public OperationsTest, public ::testing::WithParamInterface<CalledOffCase> {};

TEST_P(CalledOffTest, ThePagesShowTheAdaptersValuesAgain) {
  const CalledOffCase& c = GetParam();
  AddOpenBase();
  Connect();
  // Makes every page modified: another mode on the mode page, and the name "Halle" on both adapter
  // pages.
  QComboBox* mode = Combo(Mode(), IDC_MODE_MODE_LIST);
  const std::string adaptersMode = mode->currentText().toStdString();
  // The next index modulo the count wraps around at the end. The assertion after the loop makes
  // sure the mode really changed.
  Choose(Mode(), IDC_MODE_MODE_LIST, (mode->currentIndex() + 1) % mode->count());
  for (bool local : {true, false}) {
    Edit(Page(local), IDC_ADP_NAME)->selectAll();
    Type(Page(local), IDC_ADP_NAME, "Halle");
  }
  ASSERT_NE(mode->currentText().toStdString(), adaptersMode);
  adapter->ClearTrace();
  SelectLine(c.line);
  // The first box, the discard question, is answered OK; the scripted answer or dialog after it
  // calls the operation off.
  host.ScriptMessageBox(IDOK);  // the edits are dropped
  if (c.pinDialog) {
    AnswerDialog({}, IDC_CANCEL);
  } else {
    host.ScriptMessageBox(IDNO);
  }
  Click(Local(), c.button);
  EXPECT_EQ(BoxTexts().front(), kDiscard);
  // No poll falls due: only the refresh the page asked for runs.
  host.RunPending();
  // The mode page and the local name show the adapter's values again after only the pending work,
  // before any poll.
  EXPECT_EQ(mode->currentText().toStdString(), adaptersMode);
  EXPECT_EQ(Local().GetDlgItemText(IDC_ADP_NAME), "Werkstatt");
  if (c.partnerShownAgain) {
    EXPECT_EQ(Partner().GetDlgItemText(IDC_ADP_NAME), "Büro");
  }
  host.RunFor(5000);
  // Calling the operation off sends nothing and leaves the sheet idle.
  EXPECT_TRUE(Operations(*adapter).empty());
  EXPECT_EQ(sheet->GetOperation(), OP_IDLE);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CalledOffTest,
    ::testing::Values(CalledOffCase{"PinDialogCancelled", IDC_ADP_REGISTER, 2, true, false},
                      CalledOffCase{"DeregistrationDeclined", IDC_ADP_DEREGISTER, 0, false, true}),
    [](const ::testing::TestParamInfo<CalledOffCase>& info) { return std::string(info.param.name); });

// ---- partner choice ---------------------------------------------------------------------------

TEST_F(OperationsTest, ChoosingAnotherBaseAsPartnerTakesNoLockAndArmsTheOccupiedReport) {
  World().AddStation({.id = "Zweit", .type = sim::StationType::Base, .name = "Zweitbasis"});
  World().Register("Lokal", "Zweit", -1, -1, false);
  Connect();
  adapter->ClearTrace();
  // Cleared first, so that arming it by the partner choice shows as 1.
  General().SetReportOccupied(0);
  SelectLine(1);
  Click(Local(), IDC_ADP_CONNECT);
  EXPECT_EQ(sheet->GetOperation(), OP_IDLE);
  EXPECT_EQ(sheet->GetWaitDialog(), nullptr);
  EXPECT_EQ(General().GetReportOccupied(), 1);
  host.RunFor(8000);
  EXPECT_EQ(Operations(*adapter), std::vector<std::string>{"#D1"});
  EXPECT_EQ(sheet->GetSession().GetPartnerIndex(), 1);
  EXPECT_EQ(Partner().GetDlgItemText(IDC_ADP_NAME), "Zweitbasis");
  EXPECT_EQ(General().SelectedPartnerName(), "Zweitbasis");
  EXPECT_EQ(Selected(), 1);
}

// ---- PIN change -------------------------------------------------------------------------------

TEST_F(OperationsTest, ABaseChangesItsOwnPin) {
  Connect("Basis");
  adapter->ClearTrace();
  // The old PIN is the factory one; the new one is typed twice. The single command carries the old
  // and the new PIN.
  AnswerDialog({{IDC_CHGPIN_OLD, "4693"}, {IDC_CHGPIN_NEW, "1234"}, {IDC_CHGPIN_CONFIRM, "1234"}});
  Click(Local(), IDC_ADP_CHANGE_PIN);
  EXPECT_EQ(dialogTitles, std::vector<std::string>{"PIN ändern"});
  EXPECT_EQ(RecordStages(5000), (std::vector<Stage>{{OP_CHANGE_PIN, kWaitPin, true}, {OP_IDLE, "", false}}));
  EXPECT_EQ(Operations(*adapter), std::vector<std::string>{"^CHGPIN4693,1234"});
  EXPECT_EQ(World().Find("Basis")->Pin(), "1234");
  EXPECT_TRUE(BoxTexts().empty());
}

// From the partner page a handset changes its base's PIN; the edits on the
// local page are not asked about and survive.
TEST_F(OperationsTest, AHandsetChangesThePartnerBasesPinAndKeepsItsUnappliedEdits) {
  Connect();
  adapter->ClearTrace();
  Edit(Local(), IDC_ADP_NAME)->selectAll();
  Type(Local(), IDC_ADP_NAME, "Halle");
  AnswerDialog({{IDC_CHGPIN_OLD, "4693"}, {IDC_CHGPIN_NEW, "5555"}, {IDC_CHGPIN_CONFIRM, "5555"}});
  // Clicked on the partner page: no discard question appears, although the local page has an edit.
  Click(Partner(), IDC_ADP_CHANGE_PIN);
  RecordStages(5000);
  EXPECT_TRUE(BoxTexts().empty());
  EXPECT_EQ(Operations(*adapter), std::vector<std::string>{"^CHGPIN4693,5555"});
  EXPECT_EQ(World().Find("Basis")->Pin(), "5555");
  // The local edit survives the operation: the page is still modified and still shows "Halle".
  EXPECT_EQ(Local().IsModified(), 1);
  EXPECT_EQ(Local().GetDlgItemText(IDC_ADP_NAME), "Halle");
}

// ---- station type and delivery state ----------------------------------------------------------

TEST_F(OperationsTest, TheTypeChangeRestartsTheAdapterAndTheProgramReconnects) {
  Connect();
  adapter->ClearTrace();
  host.ScriptMessageBox(IDYES);
  Click(Local(), IDC_ADP_CHANGE_TYPE);
  ASSERT_EQ(BoxTexts(), std::vector<std::string>{kQuestionType});
  EXPECT_EQ(Box(0).flags, MB_YESNO | MB_ICONWARNING);
  // The wait dialog stays up while the adapter restarts; the reopen then runs as an operation of
  // its own.
  const std::vector<Stage> stages = RecordStages(20000);
  // Once the adapter restarts, the operation can no longer be cancelled;
  // the reconnect is a port change to the same port.
  EXPECT_EQ(stages, (std::vector<Stage>{{OP_CHANGE_TYPE, kWaitType, true},
                                        {OP_CHANGE_TYPE, kWaitType, false},
                                        {OP_IDLE, "", false},
                                        {OP_REOPEN, "", false},
                                        {OP_IDLE, "", false}}));
  // One command turns the handset into a base. The reopen goes back to the same port, and the page
  // then shows "Basis".
  EXPECT_EQ(Operations(*adapter), std::vector<std::string>{"^KBASC0"});
  EXPECT_EQ(sheet->GetPort().GetState(), LINK_CONFIG);
  EXPECT_EQ(sheet->GetPort().GetCurrentPort(), "COM1");
  EXPECT_EQ(Local().GetDlgItemText(IDC_ADP_TYPE), "Basis");
  EXPECT_EQ(BoxTexts().size(), 1u);
}

TEST_F(OperationsTest, TheDeliveryStateResetAsksWithOkAndCancelAndReconnects) {
  Connect();
  adapter->ClearTrace();
  host.ScriptMessageBox(IDOK);
  Click(Local(), IDC_ADP_RESET);
  ASSERT_EQ(BoxTexts(), std::vector<std::string>{kQuestionReset});
  EXPECT_EQ(Box(0).flags, MB_OKCANCEL | MB_ICONWARNING);
  // The wait cursor is up while the reset runs and must be gone once it has ended.
  EXPECT_EQ(host.WaitCursorCount(), 1);
  const std::vector<Stage> stages = RecordStages(20000);
  EXPECT_EQ(stages.front(), (Stage{OP_FACTORY_RESET, kWaitReset, true}));
  EXPECT_EQ(stages.back(), (Stage{OP_IDLE, "", false}));
  EXPECT_EQ(Operations(*adapter), std::vector<std::string>{"&F"});
  EXPECT_EQ(host.WaitCursorCount(), 0);
  EXPECT_EQ(Local().GetDlgItemText(IDC_ADP_TYPE), "Basis");
  // After the reset the station is a base with every slot free.
  EXPECT_EQ(ListLines(), std::vector<std::string>(6, kFree));
}

TEST_F(OperationsTest, DecliningTheQuestionsChangesNothing) {
  Connect();
  adapter->ClearTrace();
  host.ScriptMessageBox(IDNO);
  Click(Local(), IDC_ADP_CHANGE_TYPE);
  // Declining each question leaves no operation, no command and no wait cursor behind.
  host.ScriptMessageBox(IDCANCEL);
  Click(Local(), IDC_ADP_RESET);
  host.RunFor(5000);
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{kQuestionType, kQuestionReset}));
  EXPECT_TRUE(Operations(*adapter).empty());
  EXPECT_EQ(sheet->GetOperation(), OP_IDLE);
  EXPECT_EQ(host.WaitCursorCount(), 0);
}

// ---- busy and discard checks --------------------------------------------------------------------

TEST_F(OperationsTest, EveryStationButtonOnlyBeepsWhileAnotherOperationRuns) {
  Connect("Basis");
  adapter->ClearTrace();
  // Takes the lock directly, so every station button sees a running operation.
  ASSERT_TRUE(sheet->BeginOperation(OP_DEREGISTER));
  const struct {
    bool local;
    uint32_t id;
  } buttons[] = {{true, IDC_ADP_CHANGE_PIN},  {true, IDC_ADP_REGISTER},    {true, IDC_ADP_DEREGISTER},
                 {true, IDC_ADP_CONNECT},     {true, IDC_ADP_CHANGE_TYPE}, {true, IDC_ADP_RESET},
                 {false, IDC_ADP_CHANGE_PIN}};
  size_t beeps = host.Beeps().size();
  for (const auto& button : buttons) {
    Press(Page(button.local), button.id);
    // Each press adds exactly one default beep and opens no dialog or box.
    EXPECT_EQ(host.Beeps().size(), ++beeps) << button.id;
    EXPECT_EQ(host.Beeps().back(), BEEP_DEFAULT);
  }
  host.RunFor(3000);
  EXPECT_TRUE(dialogTitles.empty());
  EXPECT_TRUE(BoxTexts().empty());
  EXPECT_TRUE(Operations(*adapter).empty());
  // The lock taken above is still held: the presses neither released nor replaced it.
  EXPECT_EQ(sheet->GetOperation(), OP_DEREGISTER);
}

TEST_F(OperationsTest, UnappliedEditsAreAskedAboutBeforeARegistrationAndDroppedOnOk) {
  AddOpenBase();
  Connect();
  adapter->ClearTrace();
  Edit(Local(), IDC_ADP_NAME)->selectAll();
  Type(Local(), IDC_ADP_NAME, "Halle");
  SelectLine(2);
  // Cancel keeps the edits and opens no PIN dialog.
  host.ScriptMessageBox(IDCANCEL);
  Click(Local(), IDC_ADP_REGISTER);
  ASSERT_EQ(BoxTexts(), std::vector<std::string>{kDiscard});
  EXPECT_EQ(Box(0).flags, MB_OKCANCEL | MB_ICONWARNING);
  EXPECT_TRUE(dialogTitles.empty());
  EXPECT_EQ(Local().IsModified(), 1);

  // OK drops the edits, so the page is no longer modified and Apply is disabled. The PIN dialog is
  // then cancelled, so nothing is sent.
  host.ScriptMessageBox(IDOK);
  AnswerDialog({}, IDC_CANCEL);
  Click(Local(), IDC_ADP_REGISTER);
  EXPECT_EQ(dialogTitles, std::vector<std::string>{"Anmelden"});
  EXPECT_EQ(Local().IsModified(), 0);
  EXPECT_FALSE(sheet->IsApplyEnabled());
  host.RunFor(3000);
  EXPECT_TRUE(Operations(*adapter).empty());
}

// ---- failures ---------------------------------------------------------------------------------

// One row per adapter answer of each station operation, the answer made by
// the simulator's statement (the operation is not carried out then).
struct FailureCase {
  const char* name;
  const char* local;      // the local station: "Lokal" a handset, "Basis" a base, "Zentrale" a USB base
  const char* statement;  // the simulator's fault
  // Which page's button is clicked: the local page if true, the partner page otherwise.
  bool localPage;
  uint32_t button;
  int line;  // the line selected first (-1: none)
  std::optional<std::map<uint32_t, std::string>> dialog;  // typed into the dialog before OK; none: no dialog
  const char* message;
  unsigned flags;
  std::string lastPin = "";  // the PIN the sheet keeps for a registration after the type change
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class StationFailureTest : public OperationsTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(StationFailureTest, TheSessionSaysWhyAndTheLockIsReleased) {
  const FailureCase& c = GetParam();
  World().AddStation({.id = "Zweit", .type = sim::StationType::Base, .name = "Zweitbasis"});
  World().Register("Lokal", "Zweit", -1, -1, false);
  World().AddStation({.id = "Zentrale", .type = sim::StationType::Base, .name = "Zentrale", .product = "_U_S_B_"});
  Connect(c.local);
  // The statement makes the simulator refuse the operation's command with the named answer.
  ASSERT_TRUE(adapter->Apply(c.statement));
  // The questions before the operation are agreed to; Retry is declined.
  host.SetMessageBoxHandler([](const VirtualHost::MessageBoxCall& call) {
    switch (call.flags & MB_TYPEMASK) {
      case MB_YESNO:
        return IDYES;
      case MB_RETRYCANCEL:
        return IDCANCEL;
      default:
        return IDOK;
    }
  });
  ASSERT_EQ(sheet->LastPin(), "");
  if (c.line >= 0) SelectLine(c.line);
  if (c.dialog) AnswerDialog(*c.dialog);
  Click(Page(c.localPage), c.button);
  // 45 s is long enough for any operation here to run through its whole course.
  host.RunFor(45000);
  // Failures are told apart by their stop icon. Exactly one must appear; the questions before it
  // carry a warning icon.
  std::vector<const VirtualHost::MessageBoxCall*> failures;
  for (const auto& box : host.MessageBoxes()) {
    if ((box.flags & MB_ICONMASK) == MB_ICONSTOP) failures.push_back(&box);
  }
  // On a mismatch, prints the last box text to show what appeared instead.
  ASSERT_EQ(failures.size(), 1u) << (BoxTexts().empty() ? "" : BoxTexts().back());
  EXPECT_EQ(failures[0]->text, c.message);
  EXPECT_EQ(failures[0]->flags, c.flags);
  EXPECT_EQ(sheet->GetOperation(), OP_IDLE);
  EXPECT_EQ(sheet->GetWaitDialog(), nullptr);
  // Only the registration through a type change keeps a PIN, the factory one; every other case
  // leaves it empty.
  EXPECT_EQ(sheet->LastPin(), c.lastPin);
  EXPECT_EQ(sheet->GetPort().GetState(), LINK_CONFIG);
  // Not busy any more: also the reset's wait cursor has gone.
  EXPECT_EQ(host.WaitCursorCount(), 0);
  // Nothing was edited: there is nothing to apply, and nothing to drop
  // before the next operation.
  EXPECT_EQ(Local().IsModified(), 0);
  EXPECT_EQ(Partner().IsModified(), 0);
  EXPECT_FALSE(sheet->IsApplyEnabled());
}

// A PIN change from the factory PIN to 2222, for the PIN cases.
const std::map<uint32_t, std::string> kNewPin = {
    {IDC_CHGPIN_OLD, "4693"}, {IDC_CHGPIN_NEW, "2222"}, {IDC_CHGPIN_CONFIRM, "2222"}};
// The plain failure message; kRetry is used where the box offers Retry.
constexpr unsigned kOk = MB_OK | MB_ICONSTOP;
constexpr unsigned kRetry = MB_RETRYCANCEL | MB_ICONSTOP;

// Every row's refusal is fixed by its statement. kRetry is used where repeating the command makes
// sense; plain OK is used where it cannot help, for example a wrong PIN or a full base.
INSTANTIATE_TEST_SUITE_P(
    Cases, StationFailureTest,
    ::testing::Values(
        FailureCase{"PinChangeWrongPin", "Basis", "fault answer ^CHGPIN INVALID_PIN", true, IDC_ADP_CHANGE_PIN, -1,
                    kNewPin, "Die PIN der Basis konnte nicht geändert werden. Die eingegebene PIN ist falsch.", kOk},
        FailureCase{"PinChangeOfTheLocalBaseRefused", "Basis", "fault answer ^CHGPIN FAILURE", true,
                    IDC_ADP_CHANGE_PIN, -1, kNewPin, "Die PIN der Basis konnte nicht geändert werden. ", kRetry},
        // The partner base's PIN, changed from a handset, cannot be asked for
        // again.
        FailureCase{"PinChangeOfThePartnerBaseRefused", "Lokal", "fault answer ^CHGPIN FAILURE", false,
                    IDC_ADP_CHANGE_PIN, -1, kNewPin, "Die PIN der Basis konnte nicht geändert werden. ", kOk},
        FailureCase{"RegistrationWrongPin", "Lokal", "fault answer ^KOAC INVALID_PIN", true, IDC_ADP_REGISTER, 2, kPin,
                    "Die Anmeldung bei der Basis war nicht möglich. Die eingegebene PIN ist falsch.", kOk},
        FailureCase{"RegistrationBaseFull", "Lokal", "fault answer ^KOAC BASE_FULL", true, IDC_ADP_REGISTER, 2, kPin,
                    "Die Anmeldung bei der Basis war nicht möglich. In der Basis ist kein Anmeldeplatz frei. Löschen "
                    "Sie an der Basis bitte eine Anmeldung.",
                    kOk},
        FailureCase{"RegistrationNoBaseReady", "Lokal", "fault answer ^KOAC FAILURE", true, IDC_ADP_REGISTER, 2, kPin,
                    "Die Anmeldung bei der Basis war nicht möglich. Möglicherweise war die Basis nicht anmeldebereit.",
                    kOk},
        FailureCase{"WindowBaseFull", "Zentrale", "fault answer ^KENB BASE_FULL", true, IDC_ADP_REGISTER, -1, {},
                    "In der Basis ist kein Anmeldeplatz frei. Löschen Sie an der Basis bitte eine Anmeldung. ", kOk},
        FailureCase{"WindowClosedEmpty", "Zentrale", "fault answer ^KENB FAILURE", true, IDC_ADP_REGISTER, -1, {},
                    "Die Anmeldebereitschaft der Basis wurde beendet, ohne daß sich ein Teilnehmer angemeldet hat. ",
                    kRetry},
        FailureCase{"WindowRefused", "Zentrale", "fault answer ^KENB ERROR", true, IDC_ADP_REGISTER, -1, {},
                    "Die Anmeldebereitschaft der Basis konnte nicht hergestellt werden. ", kRetry},
        FailureCase{"DeregistrationOnlyLocal", "Lokal", "fault answer ^KATC FAILURE", true, IDC_ADP_DEREGISTER, 0, {},
                    "Die Funkverbindung zum ausgewählten Partner konnte nicht hergestellt werden. Die Abmeldung ist nur "
                    "lokal erfolgt. Bitte überprüfen Sie die Abmeldung auch in der Partnerstation \"Büro\"! Die "
                    "entsprechende Abmeldung an der Partnerstation müssen Sie ggf. selbst vornehmen.",
                    kOk},
        FailureCase{"DeregistrationRefused", "Lokal", "fault answer ^KATC ERROR", true, IDC_ADP_DEREGISTER, 0, {},
                    "Die Abmeldung war nicht möglich. ", kRetry},
        FailureCase{"PartnerChoiceRefused", "Lokal", "fault answer #D FAILURE", true, IDC_ADP_CONNECT, 1, {},
                    "Der Verbindungspartner konnte nicht ausgewählt werden. ", kRetry},
        FailureCase{"TypeChangeRefused", "Lokal", "fault answer ^KBASC FAILURE", true, IDC_ADP_CHANGE_TYPE, -1, {},
                    "Der Typ der lokalen Station konnte nicht geändert werden. ", kRetry},
        // A base registering through a type change: the refused type change
        // ends the registration.
        FailureCase{"RegistrationTypeChangeRefused", "Basis", "fault answer ^KBASC FAILURE", true, IDC_ADP_REGISTER, 3,
                    std::map<uint32_t, std::string>{}, "Der Typ der lokalen Station konnte nicht geändert werden. ",
                    kRetry, sim::kFactoryPin},
        FailureCase{"ResetRefused", "Lokal", "fault answer &F ERROR", true, IDC_ADP_RESET, -1, {},
                    "Die lokale Station konnte nicht in den Auslieferungszustand zurückgesetzt werden. ", kRetry}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// Retry sends the command again; a type change that goes through on the
// second attempt restarts the adapter as usual.
TEST_F(OperationsTest, RetryAfterARefusedTypeChangeSendsItAgain) {
  Connect();
  // The trailing 1 makes the fault hit only once, so the command sent on Retry goes through.
  ASSERT_TRUE(adapter->Apply("fault answer ^KBASC FAILURE 1"));
  adapter->ClearTrace();
  // The type question is agreed to, and the first refusal's box is answered with Retry.
  host.SetMessageBoxHandler([](const VirtualHost::MessageBoxCall& call) {
    return (call.flags & MB_TYPEMASK) == MB_RETRYCANCEL ? IDRETRY : IDYES;
  });
  Click(Local(), IDC_ADP_CHANGE_TYPE);
  RecordStages(20000);
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{kQuestionType,
                                                  "Der Typ der lokalen Station konnte nicht geändert werden. "}));
  // The same command is sent twice, and the second one restarts the adapter as a base, as without
  // the fault.
  EXPECT_EQ(Operations(*adapter), (std::vector<std::string>{"^KBASC0", "^KBASC0"}));
  EXPECT_EQ(sheet->GetOperation(), OP_IDLE);
  EXPECT_EQ(Local().GetDlgItemText(IDC_ADP_TYPE), "Basis");
}

}  // namespace
}  // namespace k470::test

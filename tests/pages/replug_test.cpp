// An adapter that goes away (unplugged, its terminal closed, the connection
// to its network port dropped) is waited for on the connection page and
// opened again by itself when it is back, with one notice in the status
// text and no message box; the user's unapplied edits (on the
// operating-mode and the adapter pages) are kept for the same adapter and
// dropped for another one.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "configtool/res/dialogs.h"
#include "adapter_fixture.h"

namespace k470::test {
namespace {

constexpr const char* kPort = "/dev/virtual-usb0";
constexpr const char* kAwaiting = "Warte auf Wiederanschluß";

class ReplugTest : public AdapterTest {
 protected:
  void SetUp() override {
    PagesTest::SetUp();
    usb = &AddPort(portName);
    simulated = &AttachSimulator(*usb);
    StartWithEdits();
  }
  // The adapter found at start, and edits the user has not applied yet on
  // the operating-mode and the local station's pages.
  void StartWithEdits() {
    Start();
    ASSERT_TRUE(RunUntilConnected());
    const int index = Combo(Mode(), IDC_MODE_MODE_LIST)->findText("Direktverbindung");
    ASSERT_GE(index, 0);
    Choose(Mode(), IDC_MODE_MODE_LIST, index);
    ASSERT_EQ(Mode().IsModified(), 1);
    edited = Mode().ModeIndex();
    Edit(Local(), IDC_ADP_NAME)->selectAll();
    Type(Local(), IDC_ADP_NAME, "Halle");
    ASSERT_EQ(Local().IsModified(), 1);
  }
  void ExpectEditsKept() {
    EXPECT_EQ(Mode().IsModified(), 1);
    EXPECT_EQ(Mode().ModeIndex(), edited);
    EXPECT_EQ(Local().IsModified(), 1);
    EXPECT_EQ(Edit(Local(), IDC_ADP_NAME)->text().toStdString(), "Halle");
  }
  size_t Attempts() const {
    return static_cast<size_t>(std::count(system.attempts.begin(), system.attempts.end(), portName));
  }
  bool Connected() { return sheet->GetPort().GetState() == LINK_CONFIG && sheet->GetOperation() == OP_IDLE; }

  std::string portName = kPort;
  VirtualPort* usb = nullptr;
  sim::SimulatedAdapter* simulated = nullptr;
  int edited = -1;
};

TEST_F(ReplugTest, TheLostAdapterIsWaitedForAndOpenedAgainWithTheEditsKept) {
  usb->Unplug();
  host.RunFor(500);
  EXPECT_FALSE(sheet->GetPort().IsOpen());
  EXPECT_EQ(General().PortStateText(), kAwaiting);
  EXPECT_EQ(General().GetDlgItemText(IDC_GEN_PORT_STATE), kAwaiting);
  EXPECT_EQ(SelectedText(General(), IDC_GEN_PORT_LIST), kPort);
  EXPECT_TRUE(BoxTexts().empty());
  EXPECT_EQ(Mode().IsModified(), 1);
  EXPECT_EQ(Local().IsModified(), 1);

  // Nothing is tried while it is gone.
  host.RunFor(20000);
  EXPECT_EQ(Attempts(), 1u);
  EXPECT_TRUE(BoxTexts().empty());

  usb->Plug();
  ASSERT_TRUE(host.RunUntil([&] { return Connected(); }, 10000));
  host.RunFor(1500);
  EXPECT_EQ(Attempts(), 2u);
  EXPECT_EQ(General().PortStateText(), "Konfigurationszustand");
  EXPECT_FALSE(General().AwaitingReturn());
  EXPECT_TRUE(BoxTexts().empty());
  EXPECT_EQ(host.WaitCursorCount(), 0);
  // The same adapter: the edit is still there to be applied.
  ExpectEditsKept();

  // Gone a second time, back a second time.
  usb->Unplug();
  host.RunFor(2000);
  EXPECT_EQ(General().PortStateText(), kAwaiting);
  usb->Plug();
  ASSERT_TRUE(host.RunUntil([&] { return Connected(); }, 10000));
  EXPECT_TRUE(BoxTexts().empty());
}

// The direct mode's five line settings are part of the kept edits: shown
// (greyed) while the adapter is away, and all sent when it is back.
TEST_F(ReplugTest, TheKeptLineSettingsStayWholeAndApplySendsAllFive) {
  const int rate = Combo(Mode(), IDC_MODE_BIT_RATE_LIST)->findText("38400");
  ASSERT_GE(rate, 0);
  ASSERT_NE(Mode().BitRateIndex(), rate);
  Choose(Mode(), IDC_MODE_BIT_RATE_LIST, rate);
  const std::vector<std::string> lists = {"Direktverbindung", "38400", "8", "ohne ( N )", "1",
                                          "Hardware ( RTS/CTS )"};
  auto shown = [this] {
    std::vector<std::string> texts;
    for (uint32_t id : {IDC_MODE_MODE_LIST, IDC_MODE_BIT_RATE_LIST, IDC_MODE_DATA_BITS_LIST, IDC_MODE_PARITY_LIST,
                        IDC_MODE_STOP_BITS_LIST, IDC_MODE_PROTOCOL_LIST}) {
      texts.push_back(SelectedText(Mode(), id));
    }
    return texts;
  };
  ASSERT_EQ(shown(), lists);

  usb->Unplug();
  host.RunFor(2000);
  ASSERT_EQ(General().PortStateText(), kAwaiting);
  EXPECT_EQ(shown(), lists);
  EXPECT_FALSE(Mode().IsDlgItemEnabled(IDC_MODE_BIT_RATE_LIST));
  usb->Plug();
  ASSERT_TRUE(host.RunUntil([&] { return Connected(); }, 10000));
  host.RunFor(1500);
  ExpectEditsKept();
  EXPECT_EQ(shown(), lists);
  EXPECT_TRUE(Mode().IsDlgItemEnabled(IDC_MODE_BIT_RATE_LIST));
  EXPECT_TRUE(sheet->IsApplyEnabled());

  simulated->ClearTrace();
  sheet->PressApply();
  host.RunFor(5000);
  std::vector<std::string> settings;
  for (const std::string& line : Received(*simulated)) {
    if (line.rfind("B", 0) == 0 || line.rfind("\\", 0) == 0) settings.push_back(line);
  }
  EXPECT_EQ(settings, (std::vector<std::string>{"B0", "\\R8", "\\F2", "\\Q2", "\\P0"}));
  EXPECT_TRUE(BoxTexts().empty());
}

// OK while the adapter is away: the kept edits cannot reach it. The user is
// told so and chooses: "Nein" stays and waits (OK after the return applies
// them), "Ja" leaves without them.
constexpr const char* kOkWhileAway =
    "Das Lumora Data ist nicht angeschlossen. Die geänderten Einstellungen können erst übernommen werden, wenn "
    "es wieder angeschlossen ist; beim Beenden gehen sie verloren. Wollen Sie die Anwendung trotzdem beenden? Mit "
    "\"Nein\" wartet die Anwendung weiter auf den Wiederanschluß.";

TEST_F(ReplugTest, OkWhileTheAdapterIsAwaySaysTheEditsCannotBeAppliedAndNeinWaitsForIt) {
  usb->Unplug();
  host.RunFor(500);
  ASSERT_TRUE(General().AwaitingReturn());
  simulated->ClearTrace();
  // The user thinks it over for a while.
  host.ScriptMessageBox(IDNO, 8000);
  sheet->PressOk();
  ASSERT_EQ(BoxTexts(), std::vector<std::string>{kOkWhileAway});
  EXPECT_EQ(host.MessageBoxes().at(0).flags, MB_YESNO | MB_ICONWARNING);
  EXPECT_FALSE(host.Exited());
  EXPECT_FALSE(sheet->IsModalEnded());
  EXPECT_EQ(sheet->GetOperation(), OP_IDLE);
  ExpectEditsKept();
  EXPECT_EQ(General().PortStateText(), kAwaiting);
  host.RunFor(10000);
  EXPECT_FALSE(host.Exited());

  // Back: OK now applies what was kept, then leaves.
  usb->Plug();
  ASSERT_TRUE(host.RunUntil([&] { return Connected(); }, 10000));
  host.RunFor(1500);
  sheet->PressOk();
  ASSERT_TRUE(RunUntilTheProgramEnds(20000));
  const std::vector<std::string> received = Received(*simulated);
  const auto name = std::find(received.begin(), received.end(), "NHalle,0");
  ASSERT_NE(name, received.end());
  EXPECT_NE(std::find(name, received.end(), "O"), received.end());
  EXPECT_EQ(BoxTexts().size(), 1u);
}

TEST_F(ReplugTest, OkWhileTheAdapterIsAwayLeavesWithoutTheEditsOnJa) {
  usb->Unplug();
  host.RunFor(500);
  simulated->ClearTrace();
  host.ScriptMessageBox(IDYES, 8000);
  sheet->PressOk();
  ASSERT_EQ(BoxTexts(), std::vector<std::string>{kOkWhileAway});
  EXPECT_FALSE(host.Exited());
  ASSERT_TRUE(sheet->IsModalEnded());
  EXPECT_EQ(sheet->ModalResult(), IDOK);
  EXPECT_EQ(Mode().IsModified(), 0);
  EXPECT_EQ(Local().IsModified(), 0);
  ASSERT_TRUE(RunUntilTheProgramEnds(0));
  EXPECT_TRUE(simulated->TraceLog().empty());
}

TEST_F(ReplugTest, AnotherAdapterOnThePortDropsTheEditsMadeForTheFirst) {
  World().AddStation({.id = "Fremd", .type = sim::StationType::Base, .name = "Anderes Gerät"});
  usb->Unplug();
  host.RunFor(1000);
  simulation->Attach(*usb, "Fremd");
  usb->Plug();
  ASSERT_TRUE(host.RunUntil([&] { return Connected(); }, 10000));
  host.RunFor(1500);
  EXPECT_EQ(sheet->GetSession().GetStationName(true), "Anderes Gerät");
  EXPECT_EQ(Mode().IsModified(), 0);
  EXPECT_EQ(Mode().ModeIndex(), sheet->GetSession().GetMode());
  EXPECT_EQ(Local().IsModified(), 0);
  EXPECT_EQ(Edit(Local(), IDC_ADP_NAME)->text().toStdString(), "Anderes Gerät");
  EXPECT_FALSE(sheet->IsApplyEnabled());
  EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(ReplugTest, ChoosingAPortEndsTheWait) {
  AddPort("COM2");
  Stop();
  Start();
  ASSERT_TRUE(RunUntilConnected());
  usb->Unplug();
  host.RunFor(1000);
  ASSERT_TRUE(General().AwaitingReturn());
  ChoosePort("COM2");
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_FALSE(General().AwaitingReturn());
  host.ClearMessageBoxes();
  usb->Plug();
  host.RunFor(10000);
  EXPECT_EQ(sheet->GetPort().GetCurrentPort() == kPort, false);
  EXPECT_NE(General().PortStateText(), kAwaiting);
}

// ---- a network port whose connection drops ----

// A server cannot be looked at without connecting to it, so every look for
// its return is a connection attempt: every 5 s while nobody answers there,
// every 30 s once a server answered but its adapter did not (such an attempt
// holds the window for the line signalling and the identification).
constexpr const char* kNetPort = "rfc2217://127.0.0.1:2001";
constexpr uint64_t kRetryMs = 5000;
constexpr uint64_t kSlowRetryMs = 30000;

class NetworkReplugTest : public ReplugTest {
 protected:
  // The port stands for its server: Unplug stops the server, Plug starts it.
  NetworkReplugTest() { portName = kNetPort; }
};

TEST_F(NetworkReplugTest, TheDroppedConnectionIsWaitedForAndMadeAgainWithTheEditsKept) {
  usb->Unplug();
  host.RunFor(500);
  EXPECT_FALSE(sheet->GetPort().IsOpen());
  EXPECT_EQ(General().PortStateText(), kAwaiting);
  EXPECT_EQ(General().GetDlgItemText(IDC_GEN_PORT_STATE), kAwaiting);
  EXPECT_EQ(SelectedText(General(), IDC_GEN_PORT_LIST), kNetPort);
  EXPECT_TRUE(General().AwaitingReturn());
  EXPECT_TRUE(BoxTexts().empty());
  ExpectEditsKept();

  // Asked again at the pace, quietly, the window free in between.
  host.RunFor(4 * kRetryMs);
  EXPECT_EQ(Attempts(), 1u + 4u);
  EXPECT_EQ(General().PortStateText(), kAwaiting);
  EXPECT_TRUE(BoxTexts().empty());
  EXPECT_EQ(host.WaitCursorCount(), 0);
  EXPECT_EQ(sheet->GetOperation(), OP_IDLE);

  usb->Plug();
  ASSERT_TRUE(host.RunUntil([&] { return Connected(); }, kRetryMs + 5000));
  host.RunFor(1500);
  EXPECT_EQ(Attempts(), 1u + 5u);
  EXPECT_EQ(General().PortStateText(), "Konfigurationszustand");
  EXPECT_FALSE(General().AwaitingReturn());
  EXPECT_TRUE(BoxTexts().empty());
  EXPECT_EQ(host.WaitCursorCount(), 0);
  ExpectEditsKept();
  // Connected again: nothing more is tried.
  host.RunFor(3 * kRetryMs);
  EXPECT_EQ(Attempts(), 1u + 5u);

  // Dropped a second time, back a second time.
  usb->Unplug();
  host.RunFor(2000);
  EXPECT_EQ(General().PortStateText(), kAwaiting);
  usb->Plug();
  ASSERT_TRUE(host.RunUntil([&] { return Connected(); }, kRetryMs + 5000));
  EXPECT_TRUE(BoxTexts().empty());
  ExpectEditsKept();
}

struct SilentCase {
  const char* label;
  // The server is back, but its adapter does not answer as it should.
  void (*silence)(sim::SimulatedAdapter& adapter);
  void (*revive)(sim::SimulatedAdapter& adapter);
};
void PrintTo(const SilentCase& c, std::ostream* os) { *os << c.label; }

class SilentServerTest : public NetworkReplugTest, public ::testing::WithParamInterface<SilentCase> {};

TEST_P(SilentServerTest, IsAskedLessOftenAndTheAdapterIsTakenUpWhenItAnswers) {
  usb->Unplug();
  host.RunFor(500);
  GetParam().silence(*simulated);
  usb->Plug();
  // One attempt at the pace finds the server; the next comes at the slow
  // pace, and neither shows a box.
  host.RunFor(kRetryMs + kSlowRetryMs / 2);
  EXPECT_EQ(Attempts(), 1u + 1u);
  host.RunFor(kSlowRetryMs);
  EXPECT_EQ(Attempts(), 1u + 2u);
  EXPECT_TRUE(General().AwaitingReturn());
  EXPECT_TRUE(BoxTexts().empty());
  ASSERT_TRUE(host.RunUntil([&] { return sheet->GetOperation() == OP_IDLE && !sheet->GetPort().IsOpen(); }, 30000));
  EXPECT_EQ(General().PortStateText(), kAwaiting);
  EXPECT_EQ(host.WaitCursorCount(), 0);

  GetParam().revive(*simulated);
  ASSERT_TRUE(host.RunUntil([&] { return Connected(); }, kSlowRetryMs + 30000));
  host.RunFor(1500);
  EXPECT_FALSE(General().AwaitingReturn());
  EXPECT_TRUE(BoxTexts().empty());
  ExpectEditsKept();
}

INSTANTIATE_TEST_SUITE_P(
    Adapter, SilentServerTest,
    ::testing::Values(
        SilentCase{"WithoutLineSignals",
                   [](sim::SimulatedAdapter& a) { a.Engine().SetAttachment(sim::Attachment::Nothing); },
                   [](sim::SimulatedAdapter& a) { a.Engine().SetAttachment(sim::Attachment::Adapter); }},
        SilentCase{"WithoutAnswers", [](sim::SimulatedAdapter& a) { a.SetFaults({.reply = false}); },
                   [](sim::SimulatedAdapter& a) { a.SetFaults({}); }}),
    [](const ::testing::TestParamInfo<SilentCase>& info) { return std::string(info.param.label); });

TEST_F(NetworkReplugTest, OkWhileTheConnectionIsDownAsksAndNeinGoesOnWaiting) {
  usb->Unplug();
  host.RunFor(500);
  host.ScriptMessageBox(IDNO, 8000);
  sheet->PressOk();
  ASSERT_EQ(BoxTexts(), std::vector<std::string>{kOkWhileAway});
  EXPECT_FALSE(host.Exited());
  EXPECT_FALSE(sheet->IsModalEnded());
  ExpectEditsKept();
  usb->Plug();
  ASSERT_TRUE(host.RunUntil([&] { return Connected(); }, kRetryMs + 5000));
  host.RunFor(1500);
  ExpectEditsKept();
  EXPECT_EQ(BoxTexts().size(), 1u);
}

TEST_F(NetworkReplugTest, ChoosingAPortEndsTheAttempts) {
  AddPort("COM2");
  Stop();
  Start();
  ASSERT_TRUE(RunUntilConnected());
  usb->Unplug();
  host.RunFor(1000);
  ASSERT_TRUE(General().AwaitingReturn());
  ChoosePort("COM2");
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_FALSE(General().AwaitingReturn());
  const size_t attempts = Attempts();
  usb->Plug();
  host.RunFor(3 * kSlowRetryMs);
  EXPECT_EQ(Attempts(), attempts);
  EXPECT_EQ(sheet->GetPort().GetCurrentPort(), "COM2");
}

// ---- USB adapters followed by their /dev/serial/by-id link ----

constexpr const char* kLink = "usb-Corvane_K475_Data_A1B2-if00-port0";

struct ByIdCase {
  const char* label;
  const char* returnsOn;   // the terminal the adapter comes back as
  bool strangerOnOldTty;   // another adapter has taken the old terminal meanwhile
  bool opensLink;          // else the old terminal by its name
};
void PrintTo(const ByIdCase& c, std::ostream* os) { *os << c.label; }

// The handset on ttyUSB0 with its link, found at start, with edits; it can
// come back as ttyUSB1 or ttyUSB2.
class ByIdReplugTest : public ReplugTest, public ::testing::WithParamInterface<ByIdCase> {
 protected:
  void SetUp() override {
    PagesTest::SetUp();
    World().AddStation({.id = "Fremd", .type = sim::StationType::Base, .name = "Anderes Gerät"});
    for (const char* tty : {"ttyUSB0", "ttyUSB1", "ttyUSB2"}) {
      VirtualPort& port = AddUsbPort(tty);
      AttachSimulator(port);
      if (!tty_.empty()) port.Unplug();
      tty_[tty] = &port;
    }
    link = LinkById(kLink, "ttyUSB0");
    StartWithEdits();
    system.attempts.clear();
  }
  // The adapter leaves the terminal and returns on another one, its link
  // following it.
  void MoveAdapter(const std::string& from, const std::string& to) {
    tty_[from]->Unplug();
    host.RunFor(1000);
    EXPECT_EQ(General().PortStateText(), kAwaiting);
    LinkById(kLink, to);
    tty_[to]->Plug();
  }

  std::map<std::string, VirtualPort*> tty_;
  std::string link;
};

TEST_P(ByIdReplugTest, TheAdapterIsOpenedWhereItsLinkLeadsWithTheEditsKept) {
  const ByIdCase& c = GetParam();
  tty_["ttyUSB0"]->Unplug();
  host.RunFor(1000);
  EXPECT_EQ(General().PortStateText(), kAwaiting);
  if (c.strangerOnOldTty) {
    simulation->Attach(*tty_["ttyUSB0"], "Fremd");
    tty_["ttyUSB0"]->Plug();
  }
  LinkById(kLink, c.returnsOn);
  tty_[c.returnsOn]->Plug();
  ASSERT_TRUE(host.RunUntil([&] { return Connected(); }, 10000));
  host.RunFor(1500);
  const std::string opened = c.opensLink ? link : devRoot + "/ttyUSB0";
  EXPECT_EQ(system.attempts, std::vector<std::string>{opened});
  EXPECT_EQ(sheet->GetPort().GetCurrentPort(), opened);
  EXPECT_EQ(SelectedText(General(), IDC_GEN_PORT_LIST), opened);
  EXPECT_EQ(sheet->GetSession().GetStationName(true), "Werkstatt");
  EXPECT_EQ(General().PortStateText(), "Konfigurationszustand");
  EXPECT_TRUE(BoxTexts().empty());
  ExpectEditsKept();

  // Lost again and back as yet another terminal: still followed by its link
  // (a port opened by its link is its own stable name).
  system.attempts.clear();
  MoveAdapter(c.returnsOn, c.returnsOn == std::string("ttyUSB2") ? "ttyUSB1" : "ttyUSB2");
  ASSERT_TRUE(host.RunUntil([&] { return Connected(); }, 10000));
  host.RunFor(1500);
  EXPECT_EQ(system.attempts, std::vector<std::string>{link});
  EXPECT_EQ(sheet->GetSession().GetStationName(true), "Werkstatt");
  EXPECT_TRUE(BoxTexts().empty());
  ExpectEditsKept();
}

INSTANTIATE_TEST_SUITE_P(
    Returns, ByIdReplugTest,
    ::testing::Values(ByIdCase{"OnTheSameTerminal", "ttyUSB0", false, false},
                      ByIdCase{"AsAnotherTerminal", "ttyUSB1", false, true},
                      ByIdCase{"AsAnotherTerminalItsOldOneTakenByAnotherAdapter", "ttyUSB1", true, true}),
    [](const ::testing::TestParamInfo<ByIdCase>& info) { return std::string(info.param.label); });

// ---- the port watched after a port change ----

struct SwitchCase {
  const char* label;
  bool secondHasLink;
  const char* secondReturnsOn;
};
void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.label; }

// The handset on ttyUSB0 with its link, found at start; the user then
// switches to the base on ttyUSB1, which has a link of its own or none.
class SwitchedPortReplugTest : public PagesTest, public ::testing::WithParamInterface<SwitchCase> {
 protected:
  void SetUp() override {
    PagesTest::SetUp();
    World().AddStation({.id = "Fremd", .type = sim::StationType::Base, .name = "Anderes Gerät"});
    first = &AddUsbPort("ttyUSB0");
    AttachSimulator(*first);
    firstLink = LinkById(kLink, "ttyUSB0");
    second = &AddUsbPort("ttyUSB1");
    AttachSimulator(*second, "Fremd");
    secondAgain = &AddUsbPort("ttyUSB2");
    AttachSimulator(*secondAgain, "Fremd");
    secondAgain->Unplug();
    if (GetParam().secondHasLink) secondLink = LinkById("usb-FTDI_FT232R_USB_UART_X9-if00-port0", "ttyUSB1");
    Start();
    ASSERT_TRUE(RunUntilConnected());
    ASSERT_EQ(sheet->GetPort().GetCurrentPort(), devRoot + "/ttyUSB0");
    ChoosePort(devRoot + "/ttyUSB1");
    ASSERT_TRUE(RunUntilConnected());
    ASSERT_EQ(sheet->GetSession().GetStationName(true), "Anderes Gerät");
    system.attempts.clear();
  }
  bool Connected() { return sheet->GetPort().GetState() == LINK_CONFIG && sheet->GetOperation() == OP_IDLE; }

  VirtualPort* first = nullptr;
  VirtualPort* second = nullptr;
  VirtualPort* secondAgain = nullptr;
  std::string firstLink;
  std::string secondLink;
};

TEST_P(SwitchedPortReplugTest, ALossIsWatchedOnTheChosenPortNeverOnTheFirstOnesLink) {
  const SwitchCase& c = GetParam();
  // Both gone (a hub without power); the first adapter is back first.
  second->Unplug();
  first->Unplug();
  host.RunFor(1000);
  EXPECT_EQ(General().PortStateText(), kAwaiting);
  first->Plug();
  host.RunFor(5000);
  EXPECT_TRUE(system.attempts.empty());
  EXPECT_EQ(General().PortStateText(), kAwaiting);

  std::string opened = devRoot + "/ttyUSB1";
  if (c.secondReturnsOn == std::string("ttyUSB2")) {
    LinkById("usb-FTDI_FT232R_USB_UART_X9-if00-port0", "ttyUSB2");
    secondAgain->Plug();
    opened = secondLink;
  } else {
    second->Plug();
  }
  ASSERT_TRUE(host.RunUntil([&] { return Connected(); }, 10000));
  host.RunFor(1500);
  EXPECT_EQ(system.attempts, std::vector<std::string>{opened});
  EXPECT_EQ(sheet->GetPort().GetCurrentPort(), opened);
  EXPECT_EQ(sheet->GetSession().GetStationName(true), "Anderes Gerät");
  EXPECT_TRUE(BoxTexts().empty());
}

INSTANTIATE_TEST_SUITE_P(
    SecondPort, SwitchedPortReplugTest,
    ::testing::Values(SwitchCase{"WithoutLinkBackOnItsTerminal", false, "ttyUSB1"},
                      SwitchCase{"WithItsLinkBackOnItsTerminal", true, "ttyUSB1"},
                      SwitchCase{"WithItsLinkBackAsAnotherTerminal", true, "ttyUSB2"}),
    [](const ::testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace k470::test

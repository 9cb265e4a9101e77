// The session in conversation with the in-process adapter simulator: a
// handset "Lokal" on COM1, registered at the base "Basis" over the radio.
// Everything runs on the virtual clock.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "configtool/res/string_ids.h"
#include "session_rig.h"
#include "simulator/simulated_adapter.h"

namespace k470 {
namespace {

using test::FakeSheet;
using test::RecordingTarget;

// Builds the whole chain on one virtual clock: the serial system, port COM1 with the simulated
// adapter attached, the CComPort, the sheet, the AT channel and the session. Members are
// constructed in declaration order, so host must stay first: system and simulation take
// host.Clock(), and channel and session take references to members declared above them.
struct SimRig {
  // The local adapter is a handset registered at a USB base, or (localBase)
  // a USB base with a handset registered.
  explicit SimRig(sim::AdapterOptions options = {}, bool localBase = false)
      : com(system.AddPort("COM1")), simulation(host.Clock()), port(host, system), sheet(host),
        channel(host, sheet.WindowRef(), &port), session(host, sheet, channel, port), page(host) {
    // The world is populated before Attach, because the adapter attaches to the station "Lokal"
    // that both branches create.
    sim::World& world = simulation.GetWorld();
    if (localBase) {
      world.AddStation({.id = "Lokal", .type = sim::StationType::Base, .name = "Zentrale", .product = sim::kProductUsb});
      world.AddStation({.id = "Mobil", .type = sim::StationType::Handset, .name = "Lager"});
      // The handset "Mobil" lands in the USB base's registration slot 0, which is why a later test
      // finds a new handset in slot 1.
      world.Register("Mobil", "Lokal");
    } else {
      world.AddStation({.id = "Lokal", .type = sim::StationType::Handset, .name = "Werkstatt"});
      world.AddStation({.id = "Basis", .type = sim::StationType::Base, .name = "Büro", .product = sim::kProductUsb});
      world.Register("Lokal", "Basis");
    }
    // Attach returns a reference the rig keeps as a pointer; adapter is null until this line runs.
    adapter = &simulation.Attach(com, "Lokal", options);
    sheet.SetSession(&session);
    // The expected texts quote these names: "Lumora K471 Data" is the local product and appears in
    // the lost-link box, "Lumora K475 Data" is the base, and "Lumora Data" appears in the
    // not-an-adapter box.
    session.SetDefaultNames("Lumora Data", "CORVANE AG", "Lumora K471 Data", "Lumora K475 Data");
    // Received bytes reach the session only when WM_SERIAL_RECEIVED is handled on the host's loop,
    // where DeliverReceived hands them to the port's listener. Without this handler no answer
    // would ever arrive.
    host.SetThreadMessageHandler([this](uint32_t message, uintptr_t, intptr_t) {
      if (message == WM_SERIAL_RECEIVED) port.DeliverReceived();
    });
    // A retry/cancel box is answered with Cancel so a failing operation is never retried, and
    // every other box gets OK. Each box still lands in MessageBoxes() for the tests to inspect.
    host.SetMessageBoxHandler([](const VirtualHost::MessageBoxCall& call) {
      return (call.flags & MB_TYPEMASK) == MB_RETRYCANCEL ? IDCANCEL : IDOK;
    });
  }

  sim::World& World() { return simulation.GetWorld(); }

  // The lines the adapter took in, with the time of their CR.
  struct Line {
    uint64_t at;
    std::string text;
  };
  // Rebuilds the adapter's input lines from trace entries with direction '>'. Bytes are joined
  // across entries and a line ends at each CR, stamped with the time of the entry that held that
  // CR. For example, "AT" at 10 and "C\r" at 12 give one line "ATC" at 12. LF is not a separator,
  // and bytes after the last CR are not returned.
  std::vector<Line> Lines() const {
    std::vector<Line> lines;
    std::string current;
    for (const auto& entry : adapter->TraceLog()) {
      if (entry.direction != '>') continue;
      for (char c : entry.bytes) {
        if (c == '\r') {
          lines.push_back({entry.at, current});
          current.clear();
        } else {
          current += c;
        }
      }
    }
    return lines;
  }
  // Matches whole lines exactly and rebuilds Lines() on every call, so it always reflects the
  // trace so far.
  std::vector<uint64_t> TimesOf(const std::string& text) const {
    std::vector<uint64_t> out;
    for (const auto& line : Lines()) {
      if (line.text == text) out.push_back(line.at);
    }
    return out;
  }

  // The virtual clock, message loop and message-box log that every other member runs on.
  VirtualHost host;
  VirtualSerialSystem system{&host.Clock()};
  // The virtual port the simulated adapter is attached to and the CComPort opens as "COM1".
  VirtualPort& com;
  sim::Simulation simulation;
  sim::SimulatedAdapter* adapter = nullptr;
  // The port under test: it opens "COM1" through system and posts WM_SERIAL_RECEIVED to host.
  CComPort port;
  FakeSheet sheet;
  CAtChannel channel;
  // The session reads the station through channel and port and reports to sheet; sheet is given it
  // back in the constructor body.
  CStationSession session;
  // Stands in for the page whose Id() operations are started with; it records the
  // WM_OPERATION_DONE posted back.
  RecordingTarget page;
};

TEST(SimulatorTest, DetectionReadsTheAdapterAndThePartnerOverTheRadio) {
  SimRig rig;
  // The lock a page would hold while the program starts.
  rig.sheet.SetOperation(OP_START);
  ASSERT_TRUE(rig.port.Open("COM1"));
  // 8 s of virtual time covers detection, the partner's readout over the radio and the first
  // link-state answers.
  rig.host.RunFor(8000);

  const CStationSession& s = rig.session;
  EXPECT_TRUE(rig.host.MessageBoxes().empty());
  EXPECT_EQ(rig.port.GetState(), LINK_CONFIG);
  // The prefix learnt from the "AT^GETPRE" answer, which every later command carries.
  EXPECT_EQ(s.GetPrefix(), "AT+KDV24");
  EXPECT_EQ(s.GetProductName(true), "Lumora K471 Data");
  EXPECT_EQ(s.GetStationName(true), "Werkstatt");
  EXPECT_EQ(s.GetStationType(true), STATION_HANDSET);
  ASSERT_FALSE(s.GetRegistrations(true).empty());
  EXPECT_EQ(s.GetRegistrations(true)[0], "Büro");
  EXPECT_EQ(s.GetPartnerName(), "Büro");
  // The link comes up a moment after the adapter is on the air.
  EXPECT_EQ(s.GetRadioState(), RADIO_LINKED);
  EXPECT_EQ(s.GetStationName(false), "Büro");
  EXPECT_EQ(s.GetProductName(false), "Lumora K475 Data");
  EXPECT_EQ(s.GetStationType(false), STATION_BASE);
  EXPECT_EQ(s.GetRegistrations(false)[0], "Werkstatt");
  // The local station is slot 0 in the partner's registration list.
  EXPECT_EQ(s.GetOwnIndex(), 0);
  EXPECT_GT(s.GetQuality(), 0);
  EXPECT_GT(s.GetFieldStrength(), 0);

  // The first lines are the detection sequence, as the adapter took them.
  std::vector<SimRig::Line> lines = rig.Lines();
  // Only the first command goes out without a prefix. "AT+KDV24#R0" appears twice because it is
  // sent again after "#C".
  const std::vector<std::string> detection = {
      "AT^GETPRE",    "AT+KDV24C",    "AT+KDV24#R0", "AT+KDV24#T", "AT+KDV24I2,0", "AT+KDV24I4,0", "AT+KDV24&V",
      "AT+KDV24#P0", "AT+KDV24I1,0", "AT+KDV24I6,0", "AT+KDV24#C", "AT+KDV24#R0", "AT+KDV24#W0"};
  // At least, not exactly: status and quality polls follow the detection lines in the trace.
  ASSERT_GE(lines.size(), detection.size());
  for (size_t i = 0; i < detection.size(); ++i) EXPECT_EQ(lines[i].text, detection[i]) << i;
}

TEST(SimulatorTest, StatusPollEveryThreeSecondsAfterTheLinkStateReply) {
  SimRig rig;
  ASSERT_TRUE(rig.port.Open("COM1"));
  rig.host.RunFor(20000);
  std::vector<uint64_t> polls = rig.TimesOf("AT+KDV24#C");
  ASSERT_GE(polls.size(), 5u);
  // Each answer takes the same few milliseconds on the unpaced line, so the
  // cycle is 3000 ms plus that.
  for (size_t i = 2; i < polls.size(); ++i) {
    EXPECT_GE(polls[i] - polls[i - 1], 3000u) << i;
    EXPECT_LE(polls[i] - polls[i - 1], 3200u) << i;
  }
  // The quality query runs on its own 5 s cycle, beside the status poll.
  std::vector<uint64_t> quality = rig.TimesOf("AT+KDV24#I1");
  ASSERT_GE(quality.size(), 3u);
  for (size_t i = 1; i < quality.size(); ++i) {
    EXPECT_GE(quality[i] - quality[i - 1], 5000u) << i;
    EXPECT_LE(quality[i] - quality[i - 1], 5400u) << i;
  }
}

TEST(SimulatorTest, LinkGoesDownWhenThePartnerLeavesRange) {
  SimRig rig;
  ASSERT_TRUE(rig.port.Open("COM1"));
  rig.host.RunFor(8000);
  ASSERT_EQ(rig.session.GetRadioState(), RADIO_LINKED);
  // The base drops out of the simulated radio range. 4 s later, more than one status cycle, the
  // session must have seen the link go.
  rig.World().SetInRange("Basis", false);
  rig.host.RunFor(4000);
  EXPECT_EQ(rig.session.GetRadioState(), RADIO_NO_LINK);
  EXPECT_EQ(rig.session.GetQuality(), 0);
  // A lost radio link is not a line fault, so it shows no message box.
  EXPECT_TRUE(rig.host.MessageBoxes().empty());
  rig.World().SetInRange("Basis", true);
  // 6 s is enough for the link to come back and the partner's name to be read again.
  rig.host.RunFor(6000);
  EXPECT_EQ(rig.session.GetRadioState(), RADIO_LINKED);
  EXPECT_EQ(rig.session.GetStationName(false), "Büro");
}

// The history the session keeps: a sample per quality answer at the
// cadence asked for, a sample per status answer while the link is down, and
// the link's changes as events.
TEST(SimulatorTest, TheQualityHistoryFollowsTheCadenceAndTheLink) {
  SimRig rig;
  ASSERT_TRUE(rig.port.Open("COM1"));
  rig.host.RunFor(30000);
  const CQualityHistory& history = rig.session.GetQualityHistory();
  // Gaps between the startMs of consecutive samples, from index `from` on. For example, samples at
  // 0, 5100 and 10200 give {5100, 5100} with from = 0. It reads Samples() at each call, so it sees
  // samples added since.
  auto gapsSince = [&](size_t from) {
    std::vector<uint64_t> gaps;
    const auto& samples = history.Samples();
    for (size_t i = from + 1; i < samples.size(); ++i) gaps.push_back(samples[i].startMs - samples[i - 1].startMs);
    return gaps;
  };
  ASSERT_GE(history.Samples().size(), 4u);
  // The first sample is left out of the 5000 to 5400 ms check.
  for (uint64_t gap : gapsSince(1)) {
    EXPECT_GE(gap, 5000u);
    EXPECT_LE(gap, 5400u);
  }
  EXPECT_EQ(history.Samples().back().partner, "Büro");
  EXPECT_GT(history.Samples().back().quality, 0);

  // The placement cadence, from the wait that is running.
  rig.session.SetQualityPeriod(1000);
  size_t from = history.Samples().size();
  rig.host.RunFor(10000);
  // 10 s at a 1 s cadence leaves room for at least 8 new samples, allowing for the old wait and
  // the answer times.
  ASSERT_GE(history.Samples().size(), from + 8);
  // Starting at `from` skips the gap that spans the change of period.
  for (uint64_t gap : gapsSince(from)) {
    EXPECT_GE(gap, 1000u);
    EXPECT_LE(gap, 1400u);
  }

  rig.World().SetInRange("Basis", false);
  rig.host.RunFor(10000);
  // While there is no link, the samples come from status answers and carry quality 0.
  EXPECT_EQ(history.Samples().back().radioState, RADIO_NO_LINK);
  EXPECT_EQ(history.Samples().back().quality, 0);
  from = history.Samples().size();
  rig.host.RunFor(9500);
  // The status poll's cadence while there is no link.
  EXPECT_EQ(history.Samples().size(), from + 3);
  rig.World().SetInRange("Basis", true);
  rig.host.RunFor(10000);
  std::vector<LinkEventKind> kinds;
  for (const LinkEvent& event : history.Events()) kinds.push_back(event.kind);
  // Detection gives the first LinkUp, leaving range gives LinkDown and coming back gives LinkUp.
  // The change of period adds no event.
  EXPECT_EQ(kinds, (std::vector<LinkEventKind>{LinkEventKind::LinkUp, LinkEventKind::LinkDown, LinkEventKind::LinkUp}));
  EXPECT_EQ(history.Events().back().partner, "Büro");
  EXPECT_EQ(history.Samples().back().radioState, RADIO_LINKED);
}

TEST(SimulatorTest, FaultsOnTheLineStillReadEverything) {
  sim::AdapterOptions options;
  // NULs, line feeds and characters taken back with a backspace all
  // through the answers.
  options.faults.sprinklePercent = 30;
  SimRig rig(options);
  ASSERT_TRUE(rig.port.Open("COM1"));
  // 10 s rather than 8 s allows for the noisier line.
  rig.host.RunFor(10000);
  EXPECT_EQ(rig.port.GetState(), LINK_CONFIG);
  EXPECT_EQ(rig.session.GetStationName(true), "Werkstatt");
  ASSERT_FALSE(rig.session.GetRegistrations(true).empty());
  EXPECT_EQ(rig.session.GetRegistrations(true)[0], "Büro");
  EXPECT_EQ(rig.session.GetRadioState(), RADIO_LINKED);
  EXPECT_TRUE(rig.host.MessageBoxes().empty());
}

TEST(SimulatorTest, PacedLineStillDetects) {
  sim::AdapterOptions options;
  // The answers come over a paced line here instead of the unpaced default.
  options.pace = true;
  SimRig rig(options);
  ASSERT_TRUE(rig.port.Open("COM1"));
  rig.host.RunFor(10000);
  EXPECT_EQ(rig.port.GetState(), LINK_CONFIG);
  EXPECT_TRUE(rig.host.MessageBoxes().empty());
  EXPECT_EQ(rig.session.GetRadioState(), RADIO_LINKED);
}

TEST(SimulatorTest, DsrDropGivesUpAtTheNextTimeout) {
  SimRig rig;
  ASSERT_TRUE(rig.port.Open("COM1"));
  rig.host.RunFor(8000);
  // SetFaults replaces the whole fault set, here with only the DSR drop.
  rig.adapter->SetFaults({.dsrDrop = true});
  // 7 s reaches the next reply time-out, at which the program gives up on the line.
  rig.host.RunFor(7000);
  ASSERT_EQ(rig.host.MessageBoxes().size(), 1u);
  EXPECT_EQ(rig.host.MessageBoxes()[0].text,
            "Die Verbindung zur lokalen Station ist unterbrochen. Überprüfen Sie den COM1-Anschluß, an dem das "
            "Lumora K471 Data an den PC angeschlossen ist.");
  // A lost line ends in LINK_NO_ANSWER, with the port named in the box.
  EXPECT_EQ(rig.port.GetState(), LINK_NO_ANSWER);
}

TEST(SimulatorTest, NoEchoAtAllEndsInNoAnswer) {
  SimRig rig;
  ASSERT_TRUE(rig.port.Open("COM1"));
  rig.host.RunFor(8000);
  // Nothing is queued, so the command that follows is the next regular one and no earlier answer
  // is pending.
  ASSERT_TRUE(rig.session.GetQueue().empty());
  // Lines counted from here are only the ones sent without echo.
  size_t before = rig.Lines().size();
  // GetFaults gives access in place, so only echo changes and the other faults stay as they are.
  rig.adapter->GetFaults().echo = false;
  rig.host.RunFor(15000);
  ASSERT_EQ(rig.host.MessageBoxes().size(), 1u);
  EXPECT_EQ(rig.port.GetState(), LINK_NO_ANSWER);
  // The next command went out three times per attempt (the channel's
  // resends), in three attempts; then, before the port is given up, "O"
  // once (its answer, without echo, is not waited for long), and nothing
  // else.
  std::vector<SimRig::Line> lines = rig.Lines();
  // 3 sends per attempt times 3 attempts gives 9 lines, plus one "O" makes 10.
  ASSERT_EQ(lines.size() - before, 10u);
  for (size_t i = before; i < before + 9; ++i) EXPECT_EQ(lines[i].text, lines[before].text);
  EXPECT_EQ(lines.back().text, "AT+KDV24O");
}

TEST(SimulatorTest, RemoteConfigurationEndsTheProgramAfterO) {
  SimRig rig;
  ASSERT_TRUE(rig.port.Open("COM1"));
  rig.host.RunFor(8000);
  // Turns on remote configuration after detection has finished normally.
  rig.adapter->SetFaults({.remoteConfig = true});
  rig.host.RunFor(4000);
  ASSERT_EQ(rig.host.MessageBoxes().size(), 1u);
  EXPECT_EQ(rig.host.MessageBoxes()[0].text,
            "Das Lumora K471 Data wird bereits von der Gegenseite konfiguriert. Das Konfigurationsprogramm wird "
            "beendet.");
  // Exactly one "O" goes out before the sheet ends.
  EXPECT_EQ(rig.TimesOf("AT+KDV24O").size(), 1u);
  // The sheet records the values it was ended with; here it was ended once, with 1.
  EXPECT_EQ(rig.sheet.endSheet, (std::vector<int>{1}));
}

TEST(SimulatorTest, IncompatibleCommandSetEndsTheProgram) {
  sim::AdapterOptions options;
  options.faults.incompatible = true;
  SimRig rig(options);
  rig.sheet.SetOperation(OP_START);
  ASSERT_TRUE(rig.port.Open("COM1"));
  rig.host.RunFor(2000);
  ASSERT_EQ(rig.host.MessageBoxes().size(), 1u);
  // A stop box with OK only, so the rig's handler answers it with OK and there is no retry.
  EXPECT_EQ(rig.host.MessageBoxes()[0].flags, MB_OK | MB_ICONSTOP);
  // Only two lines went out before the program stopped.
  EXPECT_EQ(rig.Lines().size(), 2u);
}

TEST(SimulatorTest, DeviceThatIsNoAdapter) {
  sim::AdapterOptions options;
  options.faults.notAdapter = true;
  SimRig rig(options);
  rig.sheet.SetOperation(OP_SWITCH_PORT);
  ASSERT_TRUE(rig.port.Open("COM1"));
  rig.host.RunFor(2000);
  ASSERT_EQ(rig.host.MessageBoxes().size(), 1u);
  // The adapter's default name, with a trailing blank, which the expected text keeps.
  EXPECT_EQ(rig.host.MessageBoxes()[0].text, "Das angeschlossene Gerät ist kein Lumora Data. ");
  EXPECT_EQ(rig.port.GetState(), LINK_NO_ANSWER);
}

TEST(SimulatorTest, RegistrationWithTheRightAndTheWrongPin) {
  // Each PIN gets a fresh rig. Only "4693" succeeds against the simulated base in this test.
  for (const std::string pin : {"4693", "1111"}) {
    SimRig rig;
    // Clearing slot 0 on both sides leaves the two stations unknown to each other, hence
    // RADIO_UNREGISTERED after detection.
    rig.World().Deregister("Lokal", 0);
    rig.World().Deregister("Basis", 0);
    ASSERT_TRUE(rig.port.Open("COM1"));
    rig.host.RunFor(4000);
    ASSERT_EQ(rig.session.GetRadioState(), RADIO_UNREGISTERED);
    // The base's window must be open before the handset asks, or registration would not reach the
    // PIN check.
    ASSERT_TRUE(rig.World().PressRegistrationButton("Basis"));
    rig.sheet.SetOperation(OP_REGISTER);
    ASSERT_TRUE(rig.session.RegisterAtBase(rig.page.Id(), 0, pin));
    rig.host.RunFor(10000);
    auto done = rig.page.Of(WM_OPERATION_DONE);
    ASSERT_EQ(done.size(), 1u) << pin;
    if (pin == "4693") {
      // wParam 1 marks success in the page's notice.
      EXPECT_EQ(done[0].wParam, 1u);
      EXPECT_TRUE(rig.host.MessageBoxes().empty());
      EXPECT_EQ(rig.session.GetRegistrations(true)[0], "Büro");
      EXPECT_EQ(rig.session.GetRadioState(), RADIO_LINKED);
    } else {
      // On failure, lParam carries the string id of the result text.
      EXPECT_EQ(done[0].lParam, IDS_RESULT_INVALID_PIN);
      ASSERT_EQ(rig.host.MessageBoxes().size(), 1u);
      EXPECT_EQ(rig.host.MessageBoxes()[0].text,
                "Die Anmeldung bei der Basis war nicht möglich. Die eingegebene PIN ist falsch.");
      EXPECT_EQ(rig.host.MessageBoxes()[0].flags, MB_OK | MB_ICONSTOP);
      EXPECT_EQ(rig.session.GetRadioState(), RADIO_UNREGISTERED);
    }
  }
}

// A registration at a base whose window is closed runs until cancelled; how
// it ends then is the adapter's choice.
TEST(SimulatorTest, CancelledRegistrationEndsByTheAdaptersCancelOutcome) {
  // One case per cancel outcome, with the time window in which the page's notice may arrive after
  // the cancel.
  struct Case {
    const char* name;
    sim::CancelOutcome outcome;
    uint64_t earliestMs, latestMs;  // the page's notice, after the cancel
    bool stillRunning;              // in the adapter once the program has given up
  };
  const std::vector<Case> cases = {
      // FAILURE soon after the bare CR.
      {"failure", sim::CancelOutcome::Failure, 0, 500, false},
      // No answer: the reply time-out ends the cancelled command.
      {"silent", sim::CancelOutcome::Silent, 3000, 3500, false},
      // The adapter goes on; the program stops waiting all the same.
      {"result", sim::CancelOutcome::Result, 3000, 3500, true},
  };
  for (const auto& c : cases) {
    sim::AdapterOptions options;
    options.faults.cancel = c.outcome;
    SimRig rig(options);
    rig.World().Deregister("Lokal", 0);
    rig.World().Deregister("Basis", 0);
    ASSERT_TRUE(rig.port.Open("COM1"));
    rig.host.RunFor(4000);
    // Set after detection: registration now takes 60 s, so it is still running 1 s later when it
    // is cancelled.
    rig.World().Timing().registerMs = 60000;
    rig.sheet.SetOperation(OP_REGISTER);
    ASSERT_TRUE(rig.session.RegisterAtBase(rig.page.Id(), 0, "4693"));
    rig.host.RunFor(1000);
    ASSERT_TRUE(rig.adapter->Engine().ProcedureRunning()) << c.name;
    // The virtual time of the cancel, against which each case's window is measured.
    uint64_t cancelled = rig.host.NowMs();
    rig.session.CancelOperation();
    rig.host.RunFor(5000);
    auto done = rig.page.Of(WM_OPERATION_DONE);
    ASSERT_EQ(done.size(), 1u) << c.name;
    // A cancel ends as failure with no result text, whichever way the adapter ends it, and no box
    // is shown.
    EXPECT_EQ(done[0].wParam, 0u) << c.name;
    EXPECT_EQ(done[0].lParam, 0) << c.name;
    EXPECT_GE(done[0].at, cancelled + c.earliestMs) << c.name;
    // The window's upper bound is exclusive, for example the 3500 of the silent case.
    EXPECT_LT(done[0].at, cancelled + c.latestMs) << c.name;
    EXPECT_EQ(rig.adapter->Engine().ProcedureRunning(), c.stillRunning) << c.name;
    EXPECT_TRUE(rig.host.MessageBoxes().empty()) << c.name;
  }
}

TEST(SimulatorTest, FactoryResetRestartsTheAdapterAndItIsFoundAgain) {
  SimRig rig;
  ASSERT_TRUE(rig.port.Open("COM1"));
  rig.host.RunFor(8000);
  rig.sheet.SetOperation(OP_FACTORY_RESET);
  rig.session.FactoryReset(rig.page.Id());
  // Runs until the page has its notice, but at most 10 s of virtual time.
  rig.host.RunUntil([&] { return !rig.page.Of(WM_OPERATION_DONE).empty(); }, 10000);
  auto done = rig.page.Of(WM_OPERATION_DONE);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].wParam, 1u);
  // After the reset the adapter restarts, so the open port no longer finds a station.
  EXPECT_EQ(rig.port.GetState(), LINK_NO_STATION);
  // What the connection page does then: close, wait, open again.
  rig.sheet.SetOperation(OP_REOPEN);
  // Close(false) does not reset the port's state before it is reopened.
  rig.port.Close(false);
  rig.host.Sleep(5000);
  ASSERT_TRUE(rig.port.Open("COM1"));
  rig.host.RunFor(3000);
  EXPECT_EQ(rig.port.GetState(), LINK_CONFIG);
  // Delivery state: a base with nobody registered.
  EXPECT_EQ(rig.session.GetStationType(true), STATION_BASE);
  EXPECT_EQ(rig.session.GetRadioState(), RADIO_UNREGISTERED);
  EXPECT_TRUE(rig.host.MessageBoxes().empty());
}

// The station operations of the pages against the simulator: the answers a
// default adapter gives, and each failure the statements switch on, with
// what the user then sees.
struct OperationRow {
  // Test name used by the instantiation below; it must be unique and a valid identifier.
  std::string name;
  bool localBase = false;
  // Runs on the world before Open, so detection already sees its effect.
  std::function<void(sim::World&)> prepare;  // before the port opens
  // Fed to the adapter's Apply after detection, with several statements separated by "\n". An
  // empty string applies nothing.
  std::string statements;                    // once the adapter has been read
  OperationCode operation = OP_IDLE;         // the lock the page would hold
  // Starts the operation, as the page would.
  std::function<void(SimRig&)> start;
  std::string box;  // the first message, "" for none
  unsigned flags = 0;
  // The expected wParam: 1 for success and 0 for failure.
  uintptr_t success = 0;  // wParam of the page's WM_OPERATION_DONE
};

std::vector<OperationRow> OperationRows() {
  // The flags of the failure boxes that offer a retry, which the rig answers with Cancel.
  const unsigned retry = MB_RETRYCANCEL | MB_ICONSTOP;
  auto noPartner = [](sim::World& world) {
    world.Find("Lokal")->SetPartnerIndex(-1);
    // Update is called so the partner index of -1 takes effect in the world before detection.
    world.Update();
  };
  // "1:30" is the release time as the edit would deliver it.
  auto releaseTime = [](SimRig& r) { r.session.SetAutoReleaseTime(r.page.Id(), "1:30"); };
  auto emptyName = [](SimRig& r) { r.session.SetStationName(r.page.Id(), "", true); };
  auto openWindow = [](SimRig& r) { r.session.OpenRegistration(r.page.Id()); };
  const std::string pin = "Die PIN der Basis konnte nicht geändert werden. ";
  // Each row is read as: name, localBase, prepare, statements, operation, start, first box, its
  // flags, expected wParam.
  return {
      {"ReleaseTimeWithoutPartnerIsTaken", false, noPartner, "", OP_IDLE, releaseTime, "", 0, 1},
      {"ReleaseTimeRefusedByAStrictAdapter", false, noPartner, "fault strict-release on", OP_IDLE, releaseTime,
       "Die Zeit für die automatische Freigabe konnte nicht gesetzt werden. ", retry, 0},
      {"EmptyNameIsTaken", false, nullptr, "", OP_IDLE, emptyName, "", 0, 1},
      {"EmptyNameRefusedByAStrictAdapter", false, nullptr, "fault strict-name on", OP_IDLE, emptyName,
       "Der Name der lokalen Station konnte nicht geändert werden. ", retry, 0},
      {"UsbBaseReadyWithoutAWaitingHandset", true, nullptr, "", OP_IDLE, openWindow,
       "Die Basis ist anmeldebereit. Das Konfigurationsprogramm wird beendet.", MB_OK, 1},
      {"WindowClosedEmpty", true, nullptr, "fault window-waits on\ntiming registration-window 2000", OP_IDLE,
       openWindow, "Die Anmeldebereitschaft der Basis wurde beendet, ohne daß sich ein Teilnehmer angemeldet hat. ",
       retry, 0},
      {"WindowRefused", true, nullptr, "fault answer ^KENB ERROR", OP_IDLE, openWindow,
       "Die Anmeldebereitschaft der Basis konnte nicht hergestellt werden. ", retry, 0},
      {"ModeRefused", false, nullptr, "fault answer B FAILURE", OP_IDLE,
       [](SimRig& r) { r.session.SetOperatingMode(r.page.Id(), 2); },
       "Die Einstellungen für die Betriebsart konnten nicht vollständig übernommen werden. ", retry, 0},
      {"PartnerChoiceRefused", false, nullptr, "fault answer #D FAILURE", OP_IDLE,
       [](SimRig& r) { r.session.SelectPartner(r.page.Id(), 0); },
       "Der Verbindungspartner konnte nicht ausgewählt werden. ", retry, 0},
      {"TypeChangeRefused", false, nullptr, "fault answer ^KBASC FAILURE", OP_CHANGE_TYPE,
       [](SimRig& r) { r.session.ChangeStationType(r.page.Id()); },
       "Der Typ der lokalen Station konnte nicht geändert werden. ", retry, 0},
      {"DeliveryStateRefused", false, nullptr, "fault answer &F ERROR", OP_FACTORY_RESET,
       [](SimRig& r) { r.session.FactoryReset(r.page.Id()); },
       "Die lokale Station konnte nicht in den Auslieferungszustand zurückgesetzt werden. ", retry, 0},
      {"WrongPinAtTheBase", true, nullptr, "", OP_CHANGE_PIN,
       [](SimRig& r) { r.session.ChangePin(r.page.Id(), "1111", "2222"); }, pin + "Die eingegebene PIN ist falsch.",
       MB_OK | MB_ICONSTOP, 0},
      {"PinChangeRefusedOtherwise", true, nullptr, "fault answer ^CHGPIN FAILURE", OP_CHANGE_PIN,
       [](SimRig& r) { r.session.ChangePin(r.page.Id(), "4693", "2222"); }, pin, retry, 0},
  };
}

class OperationTest : public ::testing::TestWithParam<OperationRow> {};

TEST_P(OperationTest, OutcomeAsTheUserSeesIt) {
  const OperationRow& row = GetParam();
  // Default adapter options, with the local station a base or a handset as the row says.
  SimRig rig({}, row.localBase);
  if (row.prepare) row.prepare(rig.World());
  ASSERT_TRUE(rig.port.Open("COM1"));
  rig.host.RunFor(8000);
  // Detection must have gone through without a box, so any box seen later belongs to the
  // operation.
  ASSERT_TRUE(rig.host.MessageBoxes().empty());
  std::string error;
  // A statement the adapter cannot apply fails the test here, with the adapter's error text.
  ASSERT_TRUE(rig.adapter->Apply(row.statements, &error)) << error;
  rig.sheet.SetOperation(row.operation);
  row.start(rig);
  rig.host.RunFor(6000);

  const auto& boxes = rig.host.MessageBoxes();
  if (row.box.empty()) {
    // The streamed front() is evaluated only when the expectation fails, that is, only when there
    // is a box to read.
    EXPECT_TRUE(boxes.empty()) << boxes.front().text;
  } else {
    ASSERT_FALSE(boxes.empty());
    // Only the first box is compared; any later boxes are not checked.
    EXPECT_EQ(boxes[0].text, row.box);
    EXPECT_EQ(boxes[0].flags, row.flags);
  }
  auto done = rig.page.Of(WM_OPERATION_DONE);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].wParam, row.success);
}

// Each instance is named after its row, so names must be unique.
INSTANTIATE_TEST_SUITE_P(Rows, OperationTest, ::testing::ValuesIn(OperationRows()),
                         [](const auto& info) { return info.param.name; });

TEST(SimulatorTest, UsbBaseLeavesItsWindowOpenForTheHandsetsAfterTheProgramHasEnded) {
  SimRig rig({}, /*localBase=*/true);
  // A handset outside the world's registrations, waiting to register at the base with PIN "4693".
  rig.World().AddStation({.id = "Neu", .type = sim::StationType::Handset});
  ASSERT_TRUE(rig.World().SetWaitingHandset("Neu", "4693"));
  ASSERT_TRUE(rig.port.Open("COM1"));
  rig.host.RunFor(8000);
  rig.session.OpenRegistration(rig.page.Id());
  rig.host.RunFor(1000);
  // Opening the window on a USB base begins OP_BASE_READY on the sheet and nothing else.
  EXPECT_EQ(rig.sheet.beginCalls, (std::vector<OperationCode>{OP_BASE_READY}));
  EXPECT_EQ(rig.TimesOf("AT+KDV24O").size(), 1u);
  // After "O" the adapter is back in its operating phase, with the registration window still open.
  EXPECT_EQ(rig.adapter->Engine().GetPhase(), sim::AdapterEngine::Phase::Operating);
  rig.port.Close(false);
  // The port is already closed here; the world alone completes the waiting registration.
  rig.host.Sleep(3000);
  // Slot 0 holds "Mobil" from the rig's setup, so the new handset lands in slot 1.
  EXPECT_EQ(rig.World().Find("Lokal")->Entry(1)->stationId, "Neu");
}

TEST(SimulatorTest, StrictPrefixIsMetByTheLearntPrefix) {
  sim::AdapterOptions options;
  // The adapter uses a prefix other than "+KDV24", and strictPrefix turns on its fault.
  options.prefix = "+QX7";
  options.faults.strictPrefix = true;
  SimRig rig(options);
  rig.sheet.SetOperation(OP_START);
  ASSERT_TRUE(rig.port.Open("COM1"));
  rig.host.RunFor(8000);
  EXPECT_EQ(rig.session.GetPrefix(), "AT+QX7");
  EXPECT_EQ(rig.port.GetState(), LINK_CONFIG);
  EXPECT_TRUE(rig.host.MessageBoxes().empty());
  // The status command went out once, with the prefix the session learnt.
  EXPECT_EQ(rig.TimesOf("AT+QX7C").size(), 1u);
}

}  // namespace
}  // namespace k470

// The session when things go wrong: an adapter that goes away, procedures
// whose adapter's DSR drops, refusals of a setting, message boxes while a
// command is on the line, lists that read as changed at every reading, a
// Cancel that comes late, commands that a reset would otherwise strand, and
// the preparation of the program's close.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "configtool/res/string_ids.h"
#include "session_rig.h"

namespace k470 {
namespace {

using test::Message;
using test::ScriptedAdapter;
using test::SessionRig;
using Behaviour = ScriptedAdapter::Behaviour;

const char* const kConnectionLost = "Die Verbindung zur lokalen Station ist unterbrochen.";
const char* const kModeNotApplied = "Die Einstellungen für die Betriebsart konnten nicht vollständig übernommen werden.";

Behaviour Silent() {
  Behaviour b;
  b.kind = Behaviour::Silent;
  return b;
}

Behaviour Late(uint32_t ms, const std::string& info = "") {
  Behaviour b;
  b.delayMs = ms;
  b.info = info;
  return b;
}

// The last line the adapter received began with this command.
bool LastSentBeginsWith(const SessionRig& rig, const std::string& prefix) {
  return !rig.adapter.Lines().empty() && rig.adapter.Lines().back().command.rfind(prefix, 0) == 0;
}

std::vector<Message> DoneOf(const test::RecordingTarget& target) { return target.Of(WM_OPERATION_DONE); }

// Detected, the polls through, the next "#C" not yet due.
void Connect(SessionRig& rig) {
  rig.OpenAndDetect();
  rig.Settle();
  ASSERT_EQ(rig.port.GetState(), LINK_CONFIG);
}

// ---- an adapter that goes away --------------------------------------------------------

struct LostCase {
  const char* name;
  // Puts a command on the line that the adapter never answers.
  std::function<void(SessionRig&)> start;
  std::string box;  // the one message, or none
};

class LostDeviceTest : public ::testing::TestWithParam<LostCase> {};

TEST_P(LostDeviceTest, TheCommandOnTheLineEndsAtOnceAndNothingWaitsBehindIt) {
  const LostCase& c = GetParam();
  SessionRig rig;
  Connect(rig);
  rig.adapter.SetDelay(60000);
  c.start(rig);
  rig.host.RunFor(100);
  ASSERT_TRUE(rig.session.IsAwaitingAnswer());
  // A setting the user applied waits behind it.
  rig.session.SetBitRate(rig.page.Id(), 7);
  rig.page.Clear();
  rig.sheet.Clear();
  const uint64_t lost = rig.host.NowMs();

  rig.com.Unplug();
  rig.host.RunPending();

  EXPECT_EQ(rig.host.NowMs(), lost);
  EXPECT_EQ(rig.port.GetState(), LINK_NO_ANSWER);
  EXPECT_TRUE(rig.session.GetQueue().empty());
  EXPECT_FALSE(rig.session.IsTimerRunning(TIMER_ALL));
  EXPECT_NE(rig.sheet.RefreshUnion() & REFRESH_PORT, 0u);
  std::vector<std::string> boxes;
  for (const auto& box : rig.host.MessageBoxes()) boxes.push_back(box.text);
  EXPECT_EQ(boxes, c.box.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.box});
  // Everyone who waited for an answer has been told: nobody waits for ever.
  for (const Message& done : DoneOf(rig.page)) EXPECT_EQ(done.wParam, 0u);
  EXPECT_GE(DoneOf(rig.page).size(), 1u);
  // Nothing more is written to the dead line.
  const size_t lines = rig.adapter.Lines().size();
  rig.host.RunFor(10000);
  EXPECT_EQ(rig.adapter.Lines().size(), lines);
}

INSTANTIATE_TEST_SUITE_P(
    InFlight, LostDeviceTest,
    ::testing::Values(
        // The adapter's own poll: the connection page shows the loss, no box.
        LostCase{"poll", [](SessionRig& rig) { rig.host.RunUntil([&] { return LastSentBeginsWith(rig, "#C"); }, 5000); },
                 ""},
        // What the user applied says that it did not go through.
        LostCase{"setting",
                 [](SessionRig& rig) { rig.session.SetOperatingMode(rig.page.Id(), 1); },
                 std::string(kConnectionLost) + " " + kModeNotApplied},
        // A radio procedure, which would otherwise wait for ever.
        LostCase{"procedure", [](SessionRig& rig) { rig.session.Deregister(rig.page.Id(), 0); }, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LostDeviceBetweenPollsTest, TheLossIsNewsAtOnceNotAtTheNextPoll) {
  SessionRig rig;
  Connect(rig);
  ASSERT_TRUE(rig.session.GetQueue().empty());
  rig.sheet.Clear();
  rig.com.Unplug();
  rig.host.RunPending();
  EXPECT_EQ(rig.port.GetState(), LINK_NO_ANSWER);
  EXPECT_EQ(rig.sheet.RefreshFlags(), std::vector<uint32_t>{REFRESH_PORT});
  EXPECT_TRUE(rig.host.MessageBoxes().empty());
  EXPECT_FALSE(rig.session.IsTimerRunning(TIMER_ALL));
}

// ---- procedures and DSR -----------------------------------------------------------------

struct ProcedureCase {
  const char* command;
  std::function<void(SessionRig&)> start;
};

class ProcedureDsrTest : public ::testing::TestWithParam<ProcedureCase> {};

TEST_P(ProcedureDsrTest, WaitsAsLongAsTheAdapterIsThereAndEndsWhenItsDsrDrops) {
  const ProcedureCase& c = GetParam();
  SessionRig rig;
  Connect(rig);
  rig.adapter.AlwaysMatching(c.command, Silent());
  c.start(rig);
  rig.host.RunFor(100);
  ASSERT_TRUE(LastSentBeginsWith(rig, c.command));
  // A procedure may take as long as the radio and the user need.
  rig.host.RunFor(60000);
  EXPECT_TRUE(DoneOf(rig.page).empty());
  EXPECT_TRUE(rig.session.IsAwaitingAnswer());
  EXPECT_TRUE(LastSentBeginsWith(rig, c.command));

  rig.com.SetDsr(false);
  const uint64_t dropped = rig.host.NowMs();
  ASSERT_TRUE(rig.host.RunUntil([&] { return !DoneOf(rig.page).empty(); }, 3000));
  EXPECT_LE(rig.host.NowMs() - dropped, 3000u);
  EXPECT_EQ(DoneOf(rig.page)[0].wParam, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Procedures, ProcedureDsrTest,
    ::testing::Values(
        ProcedureCase{"^KENB", [](SessionRig& rig) { rig.session.OpenRegistration(rig.page.Id()); }},
        ProcedureCase{"^KOAC", [](SessionRig& rig) { rig.session.RegisterAtBase(rig.page.Id(), 1, "1234"); }},
        ProcedureCase{"^KATC", [](SessionRig& rig) { rig.session.Deregister(rig.page.Id(), 0); }},
        ProcedureCase{"^KBASC", [](SessionRig& rig) { rig.session.ChangeStationType(rig.page.Id()); }},
        ProcedureCase{"^CHGPIN", [](SessionRig& rig) { rig.session.ChangePin(rig.page.Id(), "1234", "5678"); }}),
    [](const auto& info) { return std::string(info.param.command).substr(1); });

// ---- refusals ---------------------------------------------------------------------------------

struct RefusalCase {
  const char* command;
  const char* word;
};

class RefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefusalTest, IsTheSettingsOwnFailureEveryTimeAndTheAdapterStaysInUse) {
  const RefusalCase& c = GetParam();
  const std::string command = c.command;
  SessionRig rig;
  Connect(rig);
  rig.adapter.AlwaysMatching(command, Behaviour::Word(c.word));
  // The user asks again twice, then gives up.
  int asked = 0;
  rig.host.SetMessageBoxHandler([&](const VirtualHost::MessageBoxCall&) { return ++asked < 3 ? IDRETRY : IDCANCEL; });
  const TargetId page = rig.page.Id();
  if (command == "B") rig.session.SetOperatingMode(page, 1);
  if (command == "\\R") rig.session.SetBitRate(page, 7);
  if (command == "\\F") rig.session.SetCharacterFormat(page, 1, 0, 0);
  if (command == "\\Q") rig.session.SetFlowControl(page, 2);
  if (command == "N") rig.session.SetStationName(page, "Neu", true);
  ASSERT_TRUE(rig.host.RunUntil([&] { return !DoneOf(rig.page).empty(); }, 20000));

  const std::string text1 = command == "N" ? "Der Name der lokalen Station konnte nicht geändert werden." : kModeNotApplied;
  ASSERT_EQ(rig.host.MessageBoxes().size(), 3u);
  for (const auto& box : rig.host.MessageBoxes()) {
    EXPECT_EQ(box.text, text1 + " ");
    EXPECT_EQ(box.flags, MB_RETRYCANCEL | MB_ICONSTOP);
  }
  size_t sent = 0;
  for (const auto& line : rig.adapter.Lines()) sent += line.command.rfind(command, 0) == 0 ? 1 : 0;
  EXPECT_EQ(sent, 3u);
  ASSERT_EQ(DoneOf(rig.page).size(), 1u);
  EXPECT_EQ(DoneOf(rig.page)[0].wParam, 0u);
  EXPECT_NE(DoneOf(rig.page)[0].lParam, 0);
  // The adapter answered: it is there, in use, and polled as before.
  EXPECT_EQ(rig.port.GetState(), LINK_CONFIG);
  EXPECT_TRUE(rig.port.IsOpen());
  const size_t polls = rig.CountOf("#C");
  rig.host.RunFor(7000);
  EXPECT_GE(rig.CountOf("#C"), polls + 2);
}

std::vector<RefusalCase> RefusalCases() {
  std::vector<RefusalCase> cases;
  for (const char* command : {"B", "\\R", "\\F", "\\Q", "N"}) {
    for (const char* word : {"FAILURE", "INVALID_PIN", "BASE_FULL", "ERROR"}) cases.push_back({command, word});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(AnswerBySetting, RefusalTest, ::testing::ValuesIn(RefusalCases()), [](const auto& info) {
  std::string name = info.param.command;
  if (name[0] == '\\') name = name.substr(1);
  return name + "_" + info.param.word;
});

// ---- message boxes while a command is on the line -------------------------------------------------

struct BoxCase {
  const char* command;  // as the adapter sees it
  uint32_t id;
  OperationCode op;
  // What shows that the answer counted.
  std::function<bool(SessionRig&)> answered;
};

class BoxInFlightTest : public ::testing::TestWithParam<BoxCase> {
 protected:
  // Reopens the port under the operation and runs until the command is on
  // the line; start queues it when the detection does not.
  void Begin(SessionRig& rig, const BoxCase& c, const Behaviour& answer) {
    Connect(rig);
    rig.sheet.SetOperation(c.op);
    rig.adapter.SetPrefix("+XY");
    rig.adapter.Script(c.command, answer);
    if (std::string(c.command) == "O") {
      rig.session.LeaveConfiguration(rig.page.Id());
    } else {
      rig.port.Close(false);
      rig.adapter.ClearLines();
      rig.port.Open("COM1");
    }
    ASSERT_TRUE(rig.RunUntilSent(c.command));
    sentAt = rig.host.NowMs();
  }
  // A page's box, open from 500 ms after the send for openMs.
  void PageBox(SessionRig& rig, uint32_t openMs) {
    rig.host.RunFor(500);
    rig.host.ScriptMessageBox(IDOK, openMs);
    rig.sheet.ShowMessage("Eine Frage der Seite.", MB_OK);
  }
  uint64_t sentAt = 0;
};

TEST_P(BoxInFlightTest, AnAnswerCountsDuringTheBoxAndAfterItWhileItsTimeHasNotRunOutWithoutABox) {
  const BoxCase& c = GetParam();
  struct Timing {
    uint32_t answerMs;  // after the send
    uint32_t boxMs;     // from 500 ms after the send
    uint32_t runAfterMs;
  };
  // Answered during the box; answered after it, 2500 ms after the send when
  // the box-free time is counted (500 ms before the box, 2000 ms after it).
  for (const Timing& t : {Timing{1000, 2000, 1000}, Timing{6500, 4000, 2100}}) {
    SessionRig rig;
    Begin(rig, c, Late(t.answerMs, std::string(c.command) == "^GETPRE" ? "+XY" : ""));
    PageBox(rig, t.boxMs);
    rig.host.RunFor(t.runAfterMs);
    EXPECT_TRUE(c.answered(rig)) << t.answerMs;
    ASSERT_EQ(rig.host.MessageBoxes().size(), 1u) << t.answerMs;
    EXPECT_EQ(rig.host.MessageBoxes()[0].text, "Eine Frage der Seite.");
  }
}

TEST_P(BoxInFlightTest, TheTimeOutCountsOnlyTheTimeWithoutABox) {
  const BoxCase& c = GetParam();
  SessionRig rig;
  Begin(rig, c, Silent());
  PageBox(rig, 4000);
  // 500 ms before the box, 4000 ms of box, then the last 2500 ms.
  auto waiting = [&] { return !rig.session.GetQueue().empty() && rig.session.GetQueue().front().id == c.id; };
  rig.host.RunFor(2400);
  EXPECT_TRUE(waiting());
  rig.host.RunFor(200);
  EXPECT_FALSE(waiting());
  EXPECT_FALSE(c.answered(rig));
}

INSTANTIATE_TEST_SUITE_P(
    Commands, BoxInFlightTest,
    ::testing::Values(
        BoxCase{"^GETPRE", IDS_CMD_GET_PREFIX, OP_REOPEN,
                [](SessionRig& rig) { return rig.session.GetPrefix() == "AT+XY"; }},
        BoxCase{"I2,0", IDS_CMD_PRODUCT, OP_REOPEN, [](SessionRig& rig) { return rig.port.GetState() == LINK_CONFIG; }},
        BoxCase{"O", IDS_CMD_LEAVE_CONFIG, OP_SWITCH_PORT,
                [](SessionRig& rig) {
                  auto done = DoneOf(rig.page);
                  return done.size() == 1 && done[0].wParam == 1;
                }}),
    [](const auto& info) {
      std::string name = info.param.command;
      return name == "^GETPRE" ? std::string("GETPRE") : name == "I2,0" ? std::string("I2") : name;
    });

// ---- lists ------------------------------------------------------------------------------------------

TEST(OddListTest, ANameReadBeforeTheListWasEmptiedGivesNoLinkAndTheLineStaysCalm) {
  SessionRig rig;
  // The entry after the first does not fit: the list is emptied at every
  // reading, so it reads as changed every time.
  rig.adapter.Always("#R0", Behaviour::Word("OK", "0=Basis Eins\r\n5=X"));
  rig.OpenAndDetect();
  rig.adapter.ClearLines();
  rig.host.RunFor(30000);
  EXPECT_EQ(rig.session.GetRadioState(), RADIO_NO_LINK);
  EXPECT_TRUE(rig.session.GetRegistrations(true).empty());
  // One local refresh per poll cycle at most (a cycle every 3 s or a
  // little more), not one from inside every refresh.
  EXPECT_LE(rig.CountOf("I2,0"), 12u);
  EXPECT_LE(rig.CountOf("#R0"), 24u);
  EXPECT_GE(rig.CountOf("#C"), 8u);
}

// ---- Cancel and stranded commands -------------------------------------------------------------------

TEST(LateCancelTest, ACancelWithoutAnOperationLeavesThePollingAlone) {
  SessionRig rig;
  Connect(rig);
  rig.adapter.Script("#C", Late(500, "0"));
  ASSERT_TRUE(rig.RunUntilSent("#C", rig.CountOf("#C") + 1));
  ASSERT_EQ(rig.sheet.GetOperation(), OP_IDLE);
  rig.session.CancelOperation();
  rig.host.RunFor(200);
  // Nothing was sent in the middle of the poll, and it goes on.
  EXPECT_EQ(rig.adapter.Lines().back().command, "#C");
  const size_t polls = rig.CountOf("#C");
  rig.host.RunFor(10000);
  EXPECT_GE(rig.CountOf("#C"), polls + 3);
}

TEST(StrandedTest, APortChangeStartedDuringAPartnerChoiceGoesOnAfterTheNewDetection) {
  SessionRig rig;
  Connect(rig);
  rig.adapter.Script("#D0", Late(500));
  ASSERT_TRUE(rig.session.SelectPartner(kNoTarget, 0));
  ASSERT_TRUE(rig.RunUntilSent("#D0"));
  // The user picks another port while the choice is on the line.
  rig.sheet.SetOperation(OP_SWITCH_PORT);
  rig.session.LeaveConfiguration(rig.page.Id());
  ASSERT_TRUE(rig.host.RunUntil([&] { return !DoneOf(rig.page).empty(); }, 10000));
  EXPECT_EQ(DoneOf(rig.page)[0].wParam, 1u);
  // The adapter was read afresh for the new partner first.
  const std::vector<std::string> commands = rig.adapter.Commands();
  const auto prefix = std::find(commands.begin(), commands.end(), "^GETPRE");
  const auto leave = std::find(commands.begin(), commands.end(), "O");
  ASSERT_NE(leave, commands.end());
  EXPECT_LT(prefix, leave);
}

TEST(StrandedTest, CommandsDroppedWhenTheAdapterIsGivenUpAreReported) {
  SessionRig rig;
  Connect(rig);
  rig.adapter.Always("#C", Silent());
  ASSERT_TRUE(rig.RunUntilSent("#C", rig.CountOf("#C") + 1));
  rig.session.SetBitRate(rig.page.Id(), 7);
  ASSERT_TRUE(rig.host.RunUntil([&] { return rig.port.GetState() == LINK_NO_ANSWER; }, 20000));
  rig.host.RunPending();
  ASSERT_EQ(DoneOf(rig.page).size(), 1u);
  EXPECT_EQ(DoneOf(rig.page)[0].wParam, 0u);
  for (const auto& line : rig.adapter.Lines()) EXPECT_NE(line.command.substr(0, 2), "\\R");
}

// ---- late answers, extra words, the port given up -------------------------------------------------

TEST(LateAnswerTest, WhatIsLeftOfATimedOutCommandIsNotTakenForTheNext) {
  SessionRig rig;
  Connect(rig);
  const std::vector<std::string> names = rig.session.GetRegistrations(true);
  const int32_t radio = rig.session.GetRadioState();
  ASSERT_EQ(names, (std::vector<std::string>{"Basis Eins", ""}));
  // The echo comes at once; the poll's answer comes 3.5 s late, past its
  // time-out, while the list query behind it takes a legal 2.5 s.
  rig.adapter.SetEchoAtOnce(true);
  rig.adapter.Script("#C", Late(3500, "0"));
  rig.adapter.Script("#R0", Late(2500, "0=Basis Eins\r\n1="));
  const size_t before = rig.CountOf("#C");
  ASSERT_TRUE(rig.RunUntilSent("#C", before + 1));
  const uint64_t first = rig.TimesOf("#C").back();
  rig.host.RunFor(12000);

  // The late "0" answered nothing: the list stays as it is.
  EXPECT_EQ(rig.session.GetRegistrations(true), names);
  EXPECT_EQ(rig.session.GetRadioState(), radio);
  EXPECT_TRUE(rig.host.MessageBoxes().empty());
  EXPECT_EQ(rig.port.GetState(), LINK_CONFIG);
  // The resend waited until the late rest had come and the line had been
  // quiet for a second.
  const std::vector<uint64_t> polls = rig.TimesOf("#C");
  ASSERT_GE(polls.size(), before + 2);
  EXPECT_EQ(polls[before + 1] - first, 3500 + CAtChannel::kQuietMs);
}

TEST(ExtraWordTest, AWordBehindEveryAnswerCostsNoResendAndTheAdapterIsFound) {
  SessionRig plain;
  plain.OpenAndDetect();
  plain.Settle();
  SessionRig rig;
  rig.adapter.SetTrailer("\r\nFAILURE\r\n");
  rig.OpenAndDetect();
  rig.Settle();
  EXPECT_EQ(rig.port.GetState(), LINK_CONFIG);
  EXPECT_TRUE(rig.host.MessageBoxes().empty());
  EXPECT_EQ(rig.session.GetProductName(true), "Lumora K471 Data");
  EXPECT_EQ(rig.session.GetRegistrations(true), plain.session.GetRegistrations(true));
  // The same lines as without the extra word, each once.
  EXPECT_EQ(rig.adapter.Commands(), plain.adapter.Commands());
}

struct GivenUpCase {
  const char* name;
  Behaviour leave;              // how the adapter answers "O"
  uint32_t noAnswerAfterLeave;  // ms from "O" to LINK_NO_ANSWER
};

void PrintTo(const GivenUpCase& c, std::ostream* os) { *os << c.name; }

class GivenUpPortTest : public ::testing::TestWithParam<GivenUpCase> {};

TEST_P(GivenUpPortTest, GetsOneOBeforeItIsClosed) {
  const GivenUpCase& c = GetParam();
  SessionRig rig;
  Connect(rig);
  rig.adapter.Always("#C", Silent());
  rig.adapter.Always("O", c.leave);
  ASSERT_TRUE(rig.host.RunUntil([&] { return rig.CountOf("O") == 1; }, 20000));
  const uint64_t leave = rig.TimesOf("O")[0];
  // Until "O" is through, the port is still ours and the page keeps it.
  EXPECT_EQ(rig.port.GetState(), LINK_CONFIG);
  ASSERT_TRUE(rig.host.RunUntil([&] { return rig.port.GetState() == LINK_NO_ANSWER; }, 5000));
  EXPECT_EQ(rig.host.NowMs() - leave, c.noAnswerAfterLeave);
  rig.host.RunPending();
  EXPECT_EQ(rig.sheet.RefreshFlags().back(), REFRESH_PORT);
  // The connection-lost message came once, before "O" (the queue sends
  // nothing while a box is open).
  ASSERT_EQ(rig.host.MessageBoxes().size(), 1u);
  EXPECT_LE(rig.host.MessageBoxes()[0].openedAt, leave);
  rig.host.RunFor(20000);
  EXPECT_EQ(rig.CountOf("O"), 1u);
  EXPECT_EQ(rig.adapter.Commands().back(), "O");
  EXPECT_FALSE(rig.session.IsTimerRunning(TIMER_ALL));
}

Behaviour OkWithoutEcho() {
  Behaviour b;
  b.kind = Behaviour::NoEcho;
  return b;
}

INSTANTIATE_TEST_SUITE_P(
    Leave, GivenUpPortTest,
    ::testing::Values(GivenUpCase{"Answered", Behaviour::Word("OK"), 20},
                      // Not waited for long: the adapter has stopped answering.
                      GivenUpCase{"Silent", Silent(), kFarewellWaitMs},
                      // Not sent again for want of an echo.
                      GivenUpCase{"NoEcho", OkWithoutEcho(), kFarewellWaitMs}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GivenUpTest, TheCompatibilityAnsweredAndThenNothingStillGetsO) {
  SessionRig rig;
  rig.sheet.SetOperation(OP_START);
  // "C" is answered, so the adapter is in its configuration state; then it
  // falls silent.
  rig.adapter.AlwaysMatching("#", Silent());
  rig.adapter.AlwaysMatching("I", Silent());
  rig.adapter.AlwaysMatching("&", Silent());
  rig.port.Open("COM1");
  ASSERT_TRUE(rig.host.RunUntil([&] { return rig.port.GetState() == LINK_NO_ANSWER; }, 30000));
  EXPECT_EQ(rig.CountOf("C"), 1u);
  EXPECT_EQ(rig.CountOf("O"), 1u);
  EXPECT_EQ(rig.adapter.Commands().back(), "O");
}

TEST(GivenUpTest, ACloseThatAsksMeanwhileHearsOfTheSameO) {
  SessionRig rig;
  Connect(rig);
  rig.adapter.Always("#C", Silent());
  rig.adapter.Always("O", Late(500));
  ASSERT_TRUE(rig.host.RunUntil([&] { return rig.CountOf("O") == 1; }, 20000));
  rig.session.PrepareClose(false);
  rig.session.LeaveConfiguration(rig.sheet.Id());
  ASSERT_TRUE(rig.host.RunUntil([&] { return !DoneOf(rig.sheet).empty(); }, 5000));
  EXPECT_EQ(DoneOf(rig.sheet)[0].wParam, 1u);
  EXPECT_EQ(rig.CountOf("O"), 1u);
  EXPECT_EQ(rig.port.GetState(), LINK_NO_ANSWER);
}

// ---- the close -------------------------------------------------------------------------------------

TEST(PrepareCloseTest, KeepsTheLineInFlightAndWhatTheUserAppliedAndNothingElseGoesOut) {
  SessionRig rig;
  Connect(rig);
  rig.adapter.Script("#C", Late(400, "0"));
  ASSERT_TRUE(rig.RunUntilSent("#C", rig.CountOf("#C") + 1));
  // Queued behind the poll: the rest of the poll, a setting and a procedure.
  rig.session.SetOperatingMode(rig.page.Id(), 1);
  rig.session.Deregister(rig.page.Id(), 0);
  rig.adapter.ClearLines();
  rig.session.PrepareClose(true);
  rig.session.LeaveConfiguration(rig.sheet.Id());
  ASSERT_TRUE(rig.host.RunUntil([&] { return !DoneOf(rig.sheet).empty(); }, 5000));
  EXPECT_EQ(DoneOf(rig.sheet)[0].wParam, 1u);
  // The poll's answer came first; then the setting (its follow-up read of
  // the settings is no longer queued), then "O".
  std::vector<std::string> sent = rig.adapter.Commands();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].substr(0, 1), "B");
  EXPECT_EQ(sent[1], "O");
  rig.host.RunFor(10000);
  EXPECT_EQ(rig.adapter.Commands().size(), 2u);
}

TEST(PrepareCloseTest, ASilentAdapterIsAskedNothingTwiceAndOnlyOIsStillTried) {
  SessionRig rig;
  Connect(rig);
  rig.adapter.SetDelay(60000);
  rig.session.SetOperatingMode(rig.page.Id(), 1);
  rig.session.SetBitRate(rig.page.Id(), 7);
  ASSERT_TRUE(rig.session.IsAwaitingAnswer());
  rig.adapter.ClearLines();
  rig.session.PrepareClose(true);
  rig.session.LeaveConfiguration(rig.sheet.Id());
  const uint64_t closed = rig.host.NowMs();
  ASSERT_TRUE(rig.host.RunUntil([&] { return !DoneOf(rig.sheet).empty(); }, 20000));
  // One time-out for the setting on the line (the second setting is
  // dropped with it), one for "O".
  EXPECT_EQ(rig.adapter.Commands(), std::vector<std::string>{"O"});
  EXPECT_EQ(rig.host.NowMs(), closed + 2 * kResponsePeriodMs);
  EXPECT_EQ(DoneOf(rig.sheet)[0].wParam, 0u);
  EXPECT_EQ(DoneOf(rig.page).size(), 2u);
}

TEST(PrepareCloseTest, ARunningProcedureIsCancelledBeforeTheAdapterIsAskedToLeave) {
  SessionRig rig;
  Connect(rig);
  rig.adapter.Script("^KATC0", Silent());
  rig.session.Deregister(rig.page.Id(), 0);
  ASSERT_TRUE(rig.RunUntilSent("^KATC0"));
  // The adapter ends a procedure when a line comes in the middle of it.
  rig.adapter.Script("", Behaviour::Word("FAILURE"));
  rig.adapter.ClearLines();
  rig.session.PrepareClose(false);
  rig.session.LeaveConfiguration(rig.sheet.Id());
  ASSERT_TRUE(rig.host.RunUntil([&] { return !DoneOf(rig.sheet).empty(); }, 5000));
  EXPECT_EQ(rig.adapter.Commands(), (std::vector<std::string>{"", "O"}));
  EXPECT_EQ(DoneOf(rig.sheet)[0].wParam, 1u);
  ASSERT_EQ(DoneOf(rig.page).size(), 1u);
  EXPECT_EQ(DoneOf(rig.page)[0].wParam, 0u);
  EXPECT_TRUE(rig.host.MessageBoxes().empty());
}

TEST(PrepareCloseTest, ARestartOfTheAdapterAnswersTheRequestToLeave) {
  SessionRig rig;
  Connect(rig);
  rig.adapter.Script("&F", Late(300));
  rig.session.FactoryReset(rig.page.Id());
  ASSERT_TRUE(rig.RunUntilSent("&F"));
  // A delivery-state reset is never cut in half; it ends the close too.
  rig.session.PrepareClose(false);
  rig.session.LeaveConfiguration(rig.sheet.Id());
  ASSERT_TRUE(rig.host.RunUntil([&] { return !DoneOf(rig.sheet).empty(); }, 5000));
  EXPECT_EQ(DoneOf(rig.sheet)[0].wParam, 1u);
  EXPECT_EQ(rig.CountOf("O"), 0u);
}

}  // namespace
}  // namespace k470

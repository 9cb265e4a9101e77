// The session against the scripted adapter on the virtual clock: the
// detection, the learnt prefix, the polling cadence, the radio link, the
// resend and give-up rules, DSR, message boxes during a query, cancelling.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "configtool/res/string_ids.h"
#include "session_rig.h"

namespace k470 {
namespace {

using test::ScriptedAdapter;
using test::SessionRig;
using Behaviour = ScriptedAdapter::Behaviour;

// Wraps Behaviour::Word so case tables and Script calls can name a reply by its result word and
// optional info text. The info text defaults to empty, which the compatibility and invalid-reply
// tests rely on.
Behaviour Word(const std::string& word, const std::string& info = "") { return Behaviour::Word(word, info); }

// A reply kind that makes the adapter not answer at all, leaving every other Behaviour field at
// its default. The resend, give-up and cancel tests use it to drive the session into its
// time-outs.
Behaviour Silent() {
  Behaviour b;
  b.kind = Behaviour::Silent;
  return b;
}

// A reply kind without the echo, carrying a result word that defaults to "OK". The resend tests
// show the channel treats such an answer as invalid and writes the line again.
Behaviour NoEcho(const std::string& word = "OK") {
  Behaviour b;
  b.kind = Behaviour::NoEcho;
  b.word = word;
  return b;
}

// Every line the first detection writes, each ending in CR, in the order sent: the prefix query,
// then commands built on the default prefix "AT+KDV24". The first test compares the start of the
// written stream with their concatenation, so any added, dropped or reordered detection step must
// change this table too. "#R0" is listed twice because it is sent twice.
const char* const kDetectionLines[] = {
    "AT^GETPRE\r",   "AT+KDV24C\r",    "AT+KDV24#R0\r",   "AT+KDV24#T\r",   "AT+KDV24I2,0\r",
    "AT+KDV24I4,0\r", "AT+KDV24&V\r",   "AT+KDV24#P0\r",   "AT+KDV24I1,0\r", "AT+KDV24I6,0\r",
    "AT+KDV24#C\r",   "AT+KDV24#R0\r",  "AT+KDV24#W0\r",
};

TEST(DetectionTest, SendsTheSequenceAndReadsTheStation) {
  SessionRig rig;
  // The operation the sheet reports decides how a failing detection is handled; the compatibility
  // tests compare OP_START with the other operations.
  rig.sheet.SetOperation(OP_START);
  rig.OpenAndDetect();

  std::string expected;
  for (const char* line : kDetectionLines) expected += line;
  // Only the start of the written stream is compared, so poll lines sent after the detection
  // cannot break the match.
  EXPECT_EQ(rig.com.Written().substr(0, expected.size()), expected);

  const CStationSession& s = rig.session;
  EXPECT_EQ(rig.port.GetState(), LINK_CONFIG);
  EXPECT_EQ(s.GetPrefix(), "AT+KDV24");
  EXPECT_EQ(s.GetProductName(true), "Lumora K471 Data");
  EXPECT_EQ(s.GetStationName(true), "Mein Teilnehmer");
  EXPECT_EQ(s.GetStationType(true), STATION_HANDSET);
  EXPECT_EQ(s.GetFirmwareVersion(true), "1.23");
  EXPECT_EQ(s.GetHardwareVersion(true), "HW 2");
  // The registration list has one entry per slot; an unused slot reads as an empty name.
  EXPECT_EQ(s.GetRegistrations(true), (std::vector<std::string>{"Basis Eins", ""}));
  EXPECT_EQ(s.GetRadioState(), RADIO_NO_LINK);
  EXPECT_EQ(s.GetPartnerIndex(), 0);
  EXPECT_EQ(s.GetPartnerName(), "Basis Eins");
  EXPECT_EQ(s.GetMode(), 1);
  EXPECT_EQ(s.GetBitRate(), 7);
  EXPECT_EQ(s.GetDataBits(), 1);
  EXPECT_EQ(s.GetParity(), 0);
  EXPECT_EQ(s.GetStopBits(), 0);
  EXPECT_EQ(s.GetFlowControl(), 2);
  EXPECT_EQ(s.GetReleaseTime(true, 0), 60);
  EXPECT_EQ(s.GetReleaseTime(true, 1), -1);
  // The values checked here come from the scripted adapter's default answers, not from anything
  // set up in this test.
  EXPECT_EQ(s.GetSlotState(0, true), SLOT_REGISTERED);
  // The changed list of the detection's own refresh asks for no second
  // one: the rest of that refresh reads everything again anyway.
  EXPECT_EQ(rig.sheet.modeTab, (std::vector<bool>{true}));
  // The wait cursor of the port operation ends when the detection starts.
  EXPECT_EQ(rig.host.WaitCursorLog(), "E");
  EXPECT_TRUE(rig.host.MessageBoxes().empty());
  // The port's refresh, the reset, and the pages' refreshes.
  uint32_t all = rig.sheet.RefreshUnion();
  // Each area the detection touches must show up in at least one posted refresh; the union ignores
  // how the flags were split over the posts.
  EXPECT_EQ(all, REFRESH_PORT | REFRESH_CONNECTION | REFRESH_MODE | REFRESH_LOCAL | REFRESH_PARTNER);
  EXPECT_TRUE(s.GetQueue().empty());
  // After the detection the queue is drained and polling has started, so later tests can count
  // poll lines from this point.
  EXPECT_TRUE(s.IsTimerRunning(TIMER_POLL));
}

// The prefix query is always the first line, and each later command uses the prefix it returned.
// Here "+XY" becomes "AT+XY" both at the first open and after the port is reopened.
TEST(DetectionTest, LearntPrefixIsUsedAndSurvivesAReset) {
  SessionRig rig;
  rig.adapter.SetPrefix("+XY");
  rig.OpenAndDetect();
  EXPECT_EQ(rig.session.GetPrefix(), "AT+XY");
  ASSERT_GE(rig.adapter.Lines().size(), 2u);
  EXPECT_EQ(rig.adapter.Lines()[0].text, "AT^GETPRE");
  EXPECT_EQ(rig.adapter.Lines()[1].text, "AT+XYC");

  rig.port.Close(false);
  // Clearing the recorded lines makes indexes 0 and 1 refer to the new detection. RunFor(500) is
  // far longer than two 20 ms replies.
  rig.adapter.ClearLines();
  rig.port.Open("COM1");
  rig.host.RunFor(500);
  ASSERT_GE(rig.adapter.Lines().size(), 2u);
  EXPECT_EQ(rig.adapter.Lines()[0].text, "AT^GETPRE");
  EXPECT_EQ(rig.adapter.Lines()[1].text, "AT+XYC");
}

// The prefix reply contains CR LF, so the session rejects it and keeps the default "AT+KDV24" for
// the following "C".
TEST(DetectionTest, PrefixWithALineEndIsNotTaken) {
  SessionRig rig;
  rig.adapter.Script("^GETPRE", Word("OK", "+XY\r\n+Z"));
  rig.OpenAndDetect();
  EXPECT_EQ(rig.session.GetPrefix(), "AT+KDV24");
  EXPECT_EQ(rig.adapter.Lines()[1].text, "AT+KDV24C");
}

// An ERROR to the prefix query during OP_START is neither resent nor reported: the detection goes
// on with the default prefix and reaches LINK_CONFIG.
TEST(DetectionTest, PrefixFailureAtStartKeepsDetecting) {
  SessionRig rig;
  rig.sheet.SetOperation(OP_START);
  rig.adapter.Script("^GETPRE", Word("ERROR"));
  rig.OpenAndDetect();
  EXPECT_TRUE(rig.host.MessageBoxes().empty());
  EXPECT_EQ(rig.port.GetState(), LINK_CONFIG);
  EXPECT_EQ(rig.CountOf("^GETPRE"), 1u);
}

// Worked example: a "#C" written at t is answered at t+20, and the next one goes out 3000 ms after
// that reply, at t+3020. Four sends within 12 s give at least three intervals to check.
TEST(PollTest, StatusCycleStartsThreeSecondsAfterEachLinkStateReply) {
  SessionRig rig;
  rig.OpenAndDetect();
  rig.host.RunFor(12000);
  std::vector<uint64_t> times = rig.TimesOf("#C");
  ASSERT_GE(times.size(), 4u);
  // The adapter answers 20 ms after each line; the queue is idle by then.
  for (size_t i = 1; i < times.size(); ++i) EXPECT_EQ(times[i] - times[i - 1], 3020u) << i;
  // No quality polls without a link.
  EXPECT_EQ(rig.CountOf("#I0"), 0u);
}

// Every "#C" is answered "1", so the link stays up for the whole run. The partner is still
// identified only once, on the change to linked, and not on each poll.
TEST(PollTest, LinkUpReadsThePartnerOnceAndPollsQuality) {
  SessionRig rig;
  rig.OpenAndDetect();
  rig.adapter.SetInfo("#C", "1");
  rig.host.RunFor(20000);

  const CStationSession& s = rig.session;
  EXPECT_EQ(s.GetRadioState(), RADIO_LINKED);
  // "#C" answered "1" at every poll, but the partner was read once.
  EXPECT_GE(rig.CountOf("#C"), 5u);
  EXPECT_EQ(rig.CountOf("I2,1"), 1u);
  EXPECT_EQ(s.GetProductName(false), "Lumora K475 Data");
  EXPECT_EQ(s.GetStationName(false), "Basis Eins");
  EXPECT_EQ(s.GetStationType(false), STATION_BASE);
  EXPECT_EQ(s.GetHardwareVersion(false), "HW 3");
  EXPECT_EQ(s.GetFirmwareVersion(false), "2.00");
  EXPECT_EQ(s.GetRegistrations(false), (std::vector<std::string>{"Mein Teilnehmer", ""}));
  EXPECT_EQ(s.GetOwnIndex(), 0);
  EXPECT_EQ(s.GetReleaseTime(false, 0), 120);
  EXPECT_EQ(s.GetSlotState(0, false), SLOT_DATA_CONNECTION);
  // A handset learns the data connection from its base.
  EXPECT_EQ(s.FindDataHolder(), 0);
  EXPECT_EQ(s.GetFieldStrength(), 42);
  EXPECT_EQ(s.GetQuality(), 77);

  // The partner's lists join the status cycle while linked.
  std::vector<std::string> commands = rig.adapter.Commands();
  std::vector<size_t> polls;
  for (size_t i = 0; i < commands.size(); ++i) {
    if (commands[i] == "#C") polls.push_back(i);
  }
  ASSERT_GE(polls.size(), 3u);
  // The second-to-last poll is used because the last cycle may not have finished within the 20 s
  // window. The ASSERT_LE guards the six-element slice taken below.
  size_t lastPoll = polls[polls.size() - 2];
  ASSERT_LE(lastPoll + 6, commands.size());
  // While linked, each status cycle reads the local registrations first and then the partner's
  // lists, in exactly this order.
  EXPECT_EQ(std::vector<std::string>(commands.begin() + static_cast<long>(lastPoll),
                                     commands.begin() + static_cast<long>(lastPoll) + 6),
            (std::vector<std::string>{"#C", "#R0", "#W0", "#W1", "#R1", "#P1"}));

  // A quality cycle begins 5000 ms after each "#I1" reply (20 ms after its
  // line), or as soon after as the queue is free.
  std::vector<uint64_t> i1 = rig.TimesOf("#I1");
  std::vector<uint64_t> i0 = rig.TimesOf("#I0");
  ASSERT_GE(i1.size(), 3u);
  for (size_t k = 1; k < i0.size(); ++k) {
    // Worked example: if "#I1" went out at 10000, its reply comes at 10020 and the next "#I0" is
    // due at 15020. It may wait for a busy queue until 15220 at most. Each "#I0" is paired with
    // the "#I1" of the cycle before it.
    uint64_t due = i1[k - 1] + 20 + 5000;
    EXPECT_GE(i0[k], due) << k;
    EXPECT_LE(i0[k], due + 200) << k;
  }
}

// The link is brought up for one poll period and then reported down. Any partner reads still
// queued from the last linked cycle are made to fail.
TEST(PollTest, LinkDownForgetsThePartner) {
  SessionRig rig;
  rig.OpenAndDetect();
  rig.adapter.SetInfo("#C", "1");
  rig.host.RunFor(8000);
  ASSERT_EQ(rig.session.GetRadioState(), RADIO_LINKED);
  rig.adapter.SetInfo("#C", "0");
  // Without a link the adapter cannot ask the partner; the partner reads
  // the last status cycle queued are refused, and dropped without a word.
  for (const char* partnerQuery : {"#W1", "#R1", "#P1", "I2,1", "I4,1", "I6,1", "I1,1", "#S"}) {
    rig.adapter.Always(partnerQuery, Word("ERROR"));
  }
  // 3500 ms covers one 3020 ms poll cycle, so the next "#C" already sees the link down.
  rig.host.RunFor(3500);
  const CStationSession& s = rig.session;
  EXPECT_TRUE(rig.host.MessageBoxes().empty());
  EXPECT_EQ(s.GetRadioState(), RADIO_NO_LINK);
  // All partner data is cleared: the info, the registrations, the type, and both quality values.
  // The quality timer is stopped as well.
  EXPECT_EQ(s.GetStationInfo(false).product, "");
  EXPECT_TRUE(s.GetRegistrations(false).empty());
  EXPECT_EQ(s.GetStationType(false), STATION_UNKNOWN);
  EXPECT_EQ(s.GetQuality(), 0);
  EXPECT_EQ(s.GetFieldStrength(), 0);
  EXPECT_FALSE(s.IsTimerRunning(TIMER_QUALITY));
  // The "#I0" count taken now must stay the same over 12 s, which shows quality polling does not
  // restart without a link.
  size_t qualityPolls = rig.CountOf("#I0");
  rig.host.RunFor(12000);
  EXPECT_EQ(rig.CountOf("#I0"), qualityPolls);
}

// Both registration entries are empty, so the detection ends in RADIO_UNREGISTERED rather than
// RADIO_NO_LINK.
TEST(PollTest, LinkDownWithoutRegistrationsChangesNothing) {
  SessionRig rig;
  rig.adapter.SetInfo("#R0", "0=\r\n1=");
  rig.OpenAndDetect();
  EXPECT_EQ(rig.session.GetRadioState(), RADIO_UNREGISTERED);
  size_t polls = rig.CountOf("#R0");
  // Exactly one poll interval (3000 ms delay + 20 ms reply) passes, so exactly one more "#R0" is
  // expected.
  rig.host.RunFor(3020);
  // One regular cycle, no extra cycle from a link that went down.
  EXPECT_EQ(rig.CountOf("#R0"), polls + 1);
  EXPECT_EQ(rig.session.GetRadioState(), RADIO_UNREGISTERED);
}

TEST(ResendTest, AnswerWithoutEchoIsResentThenCountsAsNoAnswer) {
  SessionRig rig;
  // Three answers without echo: the channel writes "#T" three times and
  // then reports no valid answer; the session sends it once more.
  Behaviour noEcho = NoEcho();
  // The info payload does not matter here, because a reply without its echo is discarded.
  noEcho.info = "1";
  // Only the first three "#T" replies lack the echo; the fourth is answered normally. That is why
  // the station type is still read as handset.
  rig.adapter.Script("#T", noEcho, 3);
  rig.OpenAndDetect();
  std::vector<std::string> commands = rig.adapter.Commands();
  ASSERT_GE(commands.size(), 8u);
  EXPECT_EQ(std::vector<std::string>(commands.begin() + 2, commands.begin() + 8),
            (std::vector<std::string>{"#R0", "#T", "#T", "#T", "#T", "I2,0"}));
  EXPECT_EQ(rig.session.GetStationType(true), STATION_HANDSET);
  EXPECT_TRUE(rig.host.MessageBoxes().empty());
  EXPECT_EQ(rig.port.GetState(), LINK_CONFIG);
}

// A setting whose reply never comes is written three times, 3000 ms apart. Three seconds after the
// third write the session gives up with a box, LINK_NO_ANSWER, an empty queue and every timer
// stopped.
TEST(ResendTest, SettingWithoutAnswerIsSentThreeTimesThenGivenUp) {
  SessionRig rig;
  rig.OpenAndDetect();
  rig.adapter.Always("\\R5", Silent());
  ASSERT_TRUE(rig.session.SetBitRate(rig.page.Id(), 5));
  uint64_t start = rig.host.NowMs();
  rig.host.RunFor(10000);

  std::vector<uint64_t> sends = rig.TimesOf("\\R5");
  ASSERT_EQ(sends.size(), 3u);
  EXPECT_EQ(sends[1] - sends[0], 3000u);
  EXPECT_EQ(sends[2] - sends[1], 3000u);
  // The first write must go out at once, within 100 ms of the call, because the queue is idle
  // after the detection.
  EXPECT_LE(sends[0] - start, 100u);

  ASSERT_EQ(rig.host.MessageBoxes().size(), 1u);
  const auto& box = rig.host.MessageBoxes()[0];
  EXPECT_EQ(box.text,
            "Die Verbindung zur lokalen Station ist unterbrochen. Die Einstellungen für die Betriebsart konnten "
            "nicht vollständig übernommen werden.");
  EXPECT_EQ(box.flags, MB_OK | MB_ICONSTOP);
  // Worked example: writes at s, s+3000 and s+6000, and the box at s+9000, which still falls
  // inside the 10000 ms run.
  EXPECT_EQ(box.openedAt, sends[2] + 3000);
  EXPECT_EQ(box.caption, "Eigenschaften des Lumora Data");
  EXPECT_EQ(rig.port.GetState(), LINK_NO_ANSWER);
  EXPECT_TRUE(rig.session.GetQueue().empty());
  EXPECT_FALSE(rig.session.IsTimerRunning(TIMER_ALL));
  auto done = rig.page.Of(WM_OPERATION_DONE);
  ASSERT_EQ(done.size(), 1u);
  // wParam 0 marks the failed operation; the queue tests see 1 for a completed one.
  EXPECT_EQ(done[0].wParam, 0u);
  EXPECT_EQ(done[0].lParam, 0);
  // The last refresh posted covers only the port, which reflects its new no-answer state.
  EXPECT_EQ(rig.sheet.RefreshFlags().back(), REFRESH_PORT);
  EXPECT_GE(rig.sheet.endOperationCalls, 1);
  // Nothing more goes out.
  size_t lines = rig.adapter.Lines().size();
  rig.host.RunFor(20000);
  EXPECT_EQ(rig.adapter.Lines().size(), lines);
}

// When a poll keeps failing, the link ends with a single stop box. Its first sentence depends on
// the failure kind: ERROR gives one text, while silence or a missing echo gives the other. Every
// box then adds the same sentence naming the port COM1.
TEST(ResendTest, LocalQueryWithoutAnswerEndsInConnectionLost) {
  struct Case {
    Behaviour behaviour;
    std::string first;
  };
  const std::vector<Case> cases = {
      {Silent(), "Die Verbindung zur lokalen Station ist unterbrochen."},
      {Word("ERROR"), "Die lokale Station antwortet nicht."},
      {NoEcho(), "Die Verbindung zur lokalen Station ist unterbrochen."},
  };
  for (const auto& c : cases) {
    // A new rig for each case keeps boxes and lines from one case out of the next.
    SessionRig rig;
    rig.OpenAndDetect();
    rig.adapter.Always("#C", c.behaviour);
    rig.host.RunFor(15000);
    ASSERT_EQ(rig.host.MessageBoxes().size(), 1u) << c.first;
    EXPECT_EQ(rig.host.MessageBoxes()[0].text,
              c.first + " Überprüfen Sie den COM1-Anschluß, an dem das Lumora K471 Data an den PC angeschlossen ist.");
    EXPECT_EQ(rig.host.MessageBoxes()[0].flags, MB_OK | MB_ICONSTOP);
    EXPECT_EQ(rig.port.GetState(), LINK_NO_ANSWER);
  }
}

// With DSR low, the first 3000 ms time-out ends the link without any resend. Only the detection's
// "#C" and one poll "#C" are written.
TEST(ResendTest, DsrOffGivesUpAtTheFirstTimeout) {
  SessionRig rig;
  rig.OpenAndDetect();
  rig.adapter.Always("#C", Silent());
  rig.com.SetDsr(false);
  rig.host.RunFor(8000);
  EXPECT_EQ(rig.CountOf("#C"), 2u);  // the detection's, and one poll
  ASSERT_EQ(rig.host.MessageBoxes().size(), 1u);
  EXPECT_EQ(rig.host.MessageBoxes()[0].openedAt, rig.TimesOf("#C")[1] + 3000);
  EXPECT_EQ(rig.port.GetState(), LINK_NO_ANSWER);
}

TEST(ResendTest, UnwritableLineEndsLikeASilentAdapter) {
  SessionRig rig;
  rig.OpenAndDetect();
  // Every write now fails, and the outcome is the same box text as for an adapter that stays
  // silent.
  rig.com.FailWrites(WriteResult::Failed);
  rig.host.RunFor(15000);
  ASSERT_EQ(rig.host.MessageBoxes().size(), 1u);
  EXPECT_EQ(rig.host.MessageBoxes()[0].text,
            "Die Verbindung zur lokalen Station ist unterbrochen. Überprüfen Sie den COM1-Anschluß, an dem das "
            "Lumora K471 Data an den PC angeschlossen ist.");
  EXPECT_EQ(rig.port.GetState(), LINK_NO_ANSWER);
}

// With every write failing, a type change does not wait without limit. Its three tries, 3000 ms
// each, end in a retry/cancel box at start + 9000.
TEST(ResendTest, UnwritableProcedureDoesNotWaitForEver) {
  SessionRig rig;
  rig.OpenAndDetect();
  rig.com.FailWrites(WriteResult::Failed);
  uint64_t start = rig.host.NowMs();
  rig.session.ChangeStationType(rig.page.Id());
  rig.host.RunUntil([&] { return !rig.host.MessageBoxes().empty(); }, 30000);
  // A type change may take the adapter any time, but one whose line never
  // went out gets no answer: it is tried three times like any command.
  ASSERT_FALSE(rig.host.MessageBoxes().empty());
  EXPECT_EQ(rig.host.MessageBoxes()[0].text, "Der Typ der lokalen Station konnte nicht geändert werden. ");
  EXPECT_EQ(rig.host.MessageBoxes()[0].flags, MB_RETRYCANCEL | MB_ICONSTOP);
  EXPECT_EQ(rig.host.MessageBoxes()[0].openedAt, start + 9000);
  // The finishing message is posted rather than sent, so pending messages must be run before it
  // can be seen.
  rig.host.RunPending();
  auto done = rig.page.Of(WM_OPERATION_DONE);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].wParam, 0u);
}

// A silent "\P1" is written only once and is not resent. The operation ends without a box exactly
// 30000 ms after the write. RunFor(29000) and then RunFor(2000) fall on either side of that
// deadline.
TEST(ResendTest, LocalFlowControlWaitsButNotForEver) {
  SessionRig rig;
  rig.OpenAndDetect();
  rig.adapter.Always("\\P1", Silent());
  rig.session.SetLocalFlowControl(rig.page.Id(), true);
  rig.host.RunFor(29000);
  // Never repeated while the adapter may still be busy with it.
  EXPECT_EQ(rig.CountOf("\\P1"), 1u);
  EXPECT_TRUE(rig.page.Of(WM_OPERATION_DONE).empty());
  rig.host.RunFor(2000);
  auto done = rig.page.Of(WM_OPERATION_DONE);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].wParam, 0u);
  EXPECT_EQ(done[0].at, rig.TimesOf("\\P1")[0] + 30000);
  EXPECT_TRUE(rig.host.MessageBoxes().empty());
  // The queue goes on.
  size_t polls = rig.CountOf("#C");
  rig.host.RunFor(4000);
  EXPECT_GT(rig.CountOf("#C"), polls);
}

// With DSR low, the same silent flow-control command ends at the first 3000 ms time-out instead of
// after 30 s, so 3100 ms is enough.
TEST(ResendTest, LocalFlowControlIsGivenUpAtOnceWhenDsrIsOff) {
  SessionRig rig;
  rig.OpenAndDetect();
  rig.adapter.Always("\\P0", Silent());
  rig.session.SetLocalFlowControl(rig.page.Id(), false);
  rig.com.SetDsr(false);
  rig.host.RunFor(3100);
  ASSERT_EQ(rig.page.Of(WM_OPERATION_DONE).size(), 1u);
}

TEST(MessageBoxTest, AQueryInFlightIsAnsweredDuringTheBoxAndNotSentAgain) {
  SessionRig rig;
  rig.OpenAndDetect();
  Behaviour slow;
  slow.delayMs = 500;
  slow.info = "0";
  // The next "#C" reply arrives 500 ms late with info "0". RunUntilSent(...,2) stops once the
  // first poll after the detection is on the line.
  rig.adapter.Script("#C", slow);
  ASSERT_TRUE(rig.RunUntilSent("#C", 2));
  const size_t lines = rig.adapter.Lines().size();
  // A page opens a box while the answer is on its way; the box stays open
  // for 2 s of virtual time.
  rig.host.ScriptMessageBox(IDOK, 2000);
  uint64_t opened = rig.host.NowMs();
  rig.sheet.ShowMessage("Eine Frage der Seite.", MB_OK);
  EXPECT_EQ(rig.host.NowMs(), opened + 2000);
  // Nothing went out while the box was open, and the answer that came
  // meanwhile counted: the query is not sent again.
  for (size_t i = lines; i < rig.adapter.Lines().size(); ++i) EXPECT_EQ(rig.adapter.Lines()[i].at, opened + 2000);
  // The count stays at two even 200 ms later: the reply that arrived during the box was accepted,
  // so the poll was not resent.
  EXPECT_EQ(rig.CountOf("#C"), 2u);
  rig.host.RunFor(200);
  EXPECT_EQ(rig.CountOf("#C"), 2u);
  EXPECT_EQ(rig.port.GetState(), LINK_CONFIG);
  EXPECT_TRUE(rig.session.IsTimerRunning(TIMER_POLL));
}

// During a reopen the prefix query is never answered, while the page opens an outer box (4 s) that
// holds a nested box (1 s). The query's time-out starts only when the outer box closes.
TEST(MessageBoxTest, NestedBoxesKeepTheQueueHeldUntilTheLastCloses) {
  SessionRig rig;
  rig.OpenAndDetect();
  rig.sheet.SetOperation(OP_REOPEN);
  rig.adapter.Always("^GETPRE", Silent());
  rig.port.Close(false);
  rig.adapter.ClearLines();
  rig.port.Open("COM1");
  ASSERT_TRUE(rig.RunUntilSent("^GETPRE"));
  // The page's box opens while "^GETPRE" waits and stays open for 4 s; a
  // second box opens inside it for 1 s.
  rig.host.SetMessageBoxHandler([&](const VirtualHost::MessageBoxCall& call) {
    if (call.text == "Eine Frage der Seite.") {
      rig.host.RunFor(1000);
      rig.sheet.ShowMessage("Noch eine Frage.", MB_OK);
      rig.host.RunFor(2000);
    } else if (call.text == "Noch eine Frage.") {
      rig.host.RunFor(1000);
    }
    return IDOK;
  });
  uint64_t opened = rig.host.NowMs();
  rig.sheet.ShowMessage("Eine Frage der Seite.", MB_OK);
  EXPECT_EQ(rig.host.NowMs(), opened + 4000);
  EXPECT_EQ(rig.adapter.Commands(), std::vector<std::string>{"^GETPRE"});
  // Only once the outer box has closed does the time-out run its 3 s; the
  // failure then shows, and "C" follows it.
  rig.host.RunFor(3100);
  ASSERT_EQ(rig.host.MessageBoxes().size(), 3u);
  EXPECT_EQ(rig.host.MessageBoxes()[2].text,
            "Es konnte kein Lumora Data gefunden werden. Überprüfen Sie, ob das Lumora Data "
            "betriebsbereit und mit dem COM-Anschluß verbunden ist. ");
  // Worked example: the outer box closes at opened+4000 and the 3000 ms time-out ends at +7000.
  // The failure box opens then, and "C" is written at that same moment because the handler returns
  // at once for this text.
  EXPECT_EQ(rig.host.MessageBoxes()[2].openedAt, opened + 4000 + 3000);
  std::vector<uint64_t> c = rig.TimesOf("C");
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0], opened + 7000);
}

// One cancellable procedure: the operation the sheet reports during the cancel, the command text
// without prefix, and whether "#R0" and "&V" must follow its end.
struct CancelCase {
  OperationCode op;
  std::string command;  // as the adapter sees it
  bool rereads;         // "#R0" and "&V" follow
};

// Starts the procedure whose command text is given, addressed to the page. The checks are
// independent, and a text matching none of them starts nothing. "^KBASC0" serves both type-change
// operations.
void StartProcedure(SessionRig& rig, const std::string& command) {
  TargetId page = rig.page.Id();
  if (command == "^KOAC1234,1") rig.session.RegisterAtBase(page, 1, "1234");
  if (command == "^KENB") rig.session.OpenRegistration(page);
  if (command == "^KATC0") rig.session.Deregister(page, 0);
  if (command == "^CHGPIN1234,5678") rig.session.ChangePin(page, "1234", "5678");
  if (command == "^KBASC0") rig.session.ChangeStationType(page);
}

std::vector<CancelCase> CancelCases() {
  return {
      {OP_REGISTER, "^KOAC1234,1", true},     {OP_BASE_READY, "^KENB", true},
      {OP_DEREGISTER, "^KATC0", true},        {OP_CHANGE_PIN, "^CHGPIN1234,5678", false},
      {OP_CHANGE_TYPE, "^KBASC0", false},     {OP_REGISTER_TYPE, "^KBASC0", false},
  };
}

// A silent procedure is never resent and never timed out, even after 10 s. Once the sheet reports
// its operation, a cancel writes the empty line at once and the procedure ends 3000 ms later, with
// no box.
TEST(CancelTest, ProcedureWithoutAnswerEndsThreeSecondsAfterTheCr) {
  for (const auto& c : CancelCases()) {
    SessionRig rig;
    rig.OpenAndDetect();
    rig.adapter.Always(c.command, Silent());
    // The empty command, the CR the cancel writes, is scripted silent too, so the end comes from
    // its time-out.
    rig.adapter.Always("", Silent());
    StartProcedure(rig, c.command);
    ASSERT_TRUE(rig.RunUntilSent(c.command)) << c.command;
    // A procedure may take long: its time-out does nothing.
    rig.host.RunFor(10000);
    EXPECT_EQ(rig.CountOf(c.command), 1u) << c.command;
    EXPECT_TRUE(rig.page.Of(WM_OPERATION_DONE).empty()) << c.command;

    // The operation must be set before cancelling; the test without an operation shows that the
    // cancel then writes nothing.
    rig.sheet.SetOperation(c.op);
    uint64_t cancelledAt = rig.host.NowMs();
    rig.session.CancelOperation();
    EXPECT_EQ(rig.CountOf(""), 1u) << c.command;
    size_t before = rig.adapter.Lines().size();
    rig.host.RunFor(3100);
    auto done = rig.page.Of(WM_OPERATION_DONE);
    ASSERT_EQ(done.size(), 1u) << c.command;
    EXPECT_EQ(done[0].wParam, 0u);
    EXPECT_EQ(done[0].lParam, 0);
    // The end comes 3000 ms after the cancel: the time-out of the unanswered CR.
    EXPECT_EQ(done[0].at, cancelledAt + 3000) << c.command;
    std::vector<std::string> commands = rig.adapter.Commands();
    std::vector<std::string> after(commands.begin() + static_cast<long>(before), commands.end());
    ASSERT_FALSE(after.empty()) << c.command;
    // Registration, base-ready and deregistration re-read "#R0" and "&V" at the end of the queue.
    // The PIN and type changes end without "&V" as the last command.
    if (c.rereads) {
      ASSERT_GE(after.size(), 2u);
      // The re-read comes behind whatever was queued meanwhile.
      EXPECT_EQ(after[after.size() - 2], "#R0") << c.command;
      EXPECT_EQ(after.back(), "&V") << c.command;
    } else {
      EXPECT_NE(after.back(), "&V") << c.command;
    }
    EXPECT_TRUE(rig.host.MessageBoxes().empty()) << c.command;
  }
}

// An answer to the CR, even FAILURE, ends the procedure after the adapter's 20 ms latency. A
// cancelled procedure shows no failure box and reports lParam 0.
TEST(CancelTest, ProcedureAnsweringTheCrEndsAtOnce) {
  for (const auto& c : CancelCases()) {
    SessionRig rig;
    rig.OpenAndDetect();
    rig.adapter.Always(c.command, Silent());
    rig.adapter.Always("", Word("FAILURE"));
    StartProcedure(rig, c.command);
    ASSERT_TRUE(rig.RunUntilSent(c.command));
    rig.host.RunFor(1000);
    rig.sheet.SetOperation(c.op);
    uint64_t cancelledAt = rig.host.NowMs();
    rig.session.CancelOperation();
    rig.host.RunFor(100);
    auto done = rig.page.Of(WM_OPERATION_DONE);
    ASSERT_EQ(done.size(), 1u) << c.command;
    EXPECT_EQ(done[0].lParam, 0) << c.command;
    EXPECT_EQ(done[0].at, cancelledAt + 20) << c.command;
    // A cancelled procedure shows no failure message.
    EXPECT_TRUE(rig.host.MessageBoxes().empty()) << c.command;
  }
}

// A target-less bit-rate setting is on the line and silent, with the registration queued behind
// it. Cancelling drops the queued registration before it is sent and posts its end.
TEST(CancelTest, QueuedTargetIsDroppedBeforeItIsSent) {
  SessionRig rig;
  rig.OpenAndDetect();
  rig.adapter.Always("\\R5", Silent());
  rig.session.SetBitRate(kNoTarget, 5);
  rig.session.RegisterAtBase(rig.page.Id(), 1, "1234");
  rig.host.RunFor(100);
  rig.sheet.SetOperation(OP_REGISTER);
  rig.session.CancelOperation();
  rig.host.RunPending();
  auto done = rig.page.Of(WM_OPERATION_DONE);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].lParam, 0);
  // "\R" in flight is not interrupted and keeps its time-out.
  EXPECT_EQ(rig.CountOf(""), 0u);
  EXPECT_TRUE(rig.session.IsTimerRunning(TIMER_RESPONSE));
  rig.host.RunFor(10000);
  EXPECT_EQ(rig.CountOf("^KOAC1234,1"), 0u);
}

// A factory reset is not cancelled: no CR goes out and its own resend rule runs on. Three writes
// then give the retry/cancel box and a single end message. 1000 + 9000 ms covers the 9000 ms of
// three tries.
TEST(CancelTest, FactoryResetIsNotInterruptedAndKeepsItsTimeout) {
  SessionRig rig;
  rig.OpenAndDetect();
  rig.adapter.Always("&F", Silent());
  rig.sheet.SetOperation(OP_FACTORY_RESET);
  rig.session.FactoryReset(rig.page.Id());
  ASSERT_TRUE(rig.RunUntilSent("&F"));
  rig.host.RunFor(1000);
  rig.session.CancelOperation();
  EXPECT_EQ(rig.CountOf(""), 0u);
  EXPECT_TRUE(rig.session.IsTimerRunning(TIMER_RESPONSE));
  rig.host.RunFor(9000);
  // Three sends, then the failure with Retry (answered Cancel here).
  EXPECT_EQ(rig.CountOf("&F"), 3u);
  ASSERT_EQ(rig.host.MessageBoxes().size(), 1u);
  EXPECT_EQ(rig.host.MessageBoxes()[0].text,
            "Die lokale Station konnte nicht in den Auslieferungszustand zurückgesetzt werden. ");
  EXPECT_EQ(rig.host.MessageBoxes()[0].flags, MB_RETRYCANCEL | MB_ICONSTOP);
  ASSERT_EQ(rig.page.Of(WM_OPERATION_DONE).size(), 1u);
}

// No operation is set on the sheet here, so the cancel writes nothing. The silent setting is
// resent once within the 3100 ms that pass, and it has not ended yet.
TEST(CancelTest, CancelOutsideAnOperationHasNothingToCancel) {
  SessionRig rig;
  rig.OpenAndDetect();
  rig.adapter.Always("\\R5", Silent());
  rig.adapter.Always("", Silent());
  rig.session.SetBitRate(rig.page.Id(), 5);
  rig.host.RunFor(100);
  rig.session.CancelOperation();
  // No CR in the middle of the setting; it keeps its own rules.
  EXPECT_EQ(rig.CountOf(""), 0u);
  rig.host.RunFor(3000);
  EXPECT_EQ(rig.CountOf("\\R5"), 2u);
  EXPECT_TRUE(rig.page.Of(WM_OPERATION_DONE).empty());
}

// A single REMOTE_CONFIG reply to the next poll makes the session write "O" before it shows the
// box. After the box the sheet is hidden once and ended with 1.
TEST(RemoteConfigTest, AnyCommandAnsweredRemoteConfigLeavesAndEnds) {
  SessionRig rig;
  rig.OpenAndDetect();
  rig.adapter.Script("#C", Word("REMOTE_CONFIG"));
  uint64_t oSentAt = 0;
  rig.host.SetMessageBoxHandler([&](const VirtualHost::MessageBoxCall&) {
    // "O" is on the line before the message appears.
    auto times = rig.TimesOf("O");
    if (!times.empty()) oSentAt = times[0];
    return IDOK;
  });
  rig.host.RunFor(4000);
  ASSERT_EQ(rig.host.MessageBoxes().size(), 1u);
  const auto& box = rig.host.MessageBoxes()[0];
  EXPECT_EQ(box.text,
            "Das Lumora K471 Data wird bereits von der Gegenseite konfiguriert. Das Konfigurationsprogramm wird "
            "beendet.");
  EXPECT_EQ(box.flags, MB_OK);
  EXPECT_NE(oSentAt, 0u);
  EXPECT_EQ(rig.sheet.hidden, 1);
  EXPECT_EQ(rig.sheet.endSheet, (std::vector<int>{1}));
  EXPECT_GE(rig.sheet.endOperationCalls, 1);
}

// An "OK" to "C" with empty info ends the program in both operations, including OP_START. Nothing
// follows "C", not even a resend.
TEST(CompatibilityTest, IncompatibleAnswerEndsTheProgramInEveryOperation) {
  for (OperationCode op : {OP_START, OP_REOPEN}) {
    SessionRig rig;
    rig.sheet.SetOperation(op);
    rig.adapter.Script("C", Word("OK", ""));
    rig.OpenAndDetect();
    ASSERT_EQ(rig.host.MessageBoxes().size(), 1u);
    EXPECT_EQ(rig.host.MessageBoxes()[0].text,
              "Der von diesem Konfigurationsprogramm unterstützte AT-Befehlssatz ist nicht kompatibel zu dem "
              "AT-Befehlssatz, der vom angeschlossenen Endgerät verwendet wird. Das Konfigurationsprogramm wird "
              "aus diesem Grund jetzt beendet.");
    EXPECT_EQ(rig.host.MessageBoxes()[0].flags, MB_OK | MB_ICONSTOP);
    EXPECT_EQ(rig.sheet.hidden, 1);
    EXPECT_EQ(rig.sheet.endSheet, (std::vector<int>{1}));
    // Nothing more is sent.
    EXPECT_EQ(rig.adapter.Commands(), (std::vector<std::string>{"^GETPRE", "C"}));
  }
}

// During OP_START an unanswered "C" gives up the port without a box or ending the sheet. ERROR
// stops after one send and silence after three. "O" is written afterwards only if the prefix query
// was answered.
TEST(CompatibilityTest, UnansweredCheckDuringStartMovesOn) {
  struct Case {
    Behaviour behaviour;
    size_t sends;
    bool deaf;   // not even "^GETPRE" is answered
    bool leave;  // "O" before the port is given up
  };
  for (const auto& c : std::vector<Case>{{Word("ERROR"), 1, false, true},
                                         {Silent(), 3, false, true},
                                         {Silent(), 3, true, false}}) {
    SessionRig rig;
    rig.sheet.SetOperation(OP_START);
    rig.adapter.Always("C", c.behaviour);
    if (c.deaf) rig.adapter.Always("^GETPRE", Silent());
    rig.port.Open("COM1");
    // Runs until the port reports no answer, capped at 20 s. RunPending then delivers the messages
    // posted on the way.
    rig.host.RunUntil([&] { return rig.port.GetState() == LINK_NO_ANSWER; }, 20000);
    rig.host.RunPending();
    EXPECT_EQ(rig.port.GetState(), LINK_NO_ANSWER);
    EXPECT_EQ(rig.CountOf("C"), c.sends);
    EXPECT_TRUE(rig.host.MessageBoxes().empty());
    EXPECT_EQ(rig.sheet.RefreshFlags().back(), REFRESH_PORT);
    EXPECT_TRUE(rig.sheet.endSheet.empty());
    // The identification stops there, however late the search closes the
    // port: nothing else is asked - but "O" when something answered, which
    // may be an adapter in its configuration state - and the port is never
    // taken for the adapter.
    rig.host.RunFor(10000);
    EXPECT_EQ(rig.port.GetState(), LINK_NO_ANSWER);
    // One prefix query, the sends of "C", and the optional "O", with nothing else even 10 s later.
    // The last command is streamed to make a failure easier to read.
    EXPECT_EQ(rig.adapter.Commands().size(), 1 + c.sends + (c.leave ? 1 : 0)) << rig.adapter.Commands().back();
    EXPECT_EQ(rig.adapter.Commands().back() == "O", c.leave);
  }
}

// Outside OP_START an ERROR to "C" ends the program at once with a stop box, and nothing more is
// sent.
TEST(CompatibilityTest, FailedCheckOutsideStartEndsTheProgram) {
  SessionRig rig;
  rig.sheet.SetOperation(OP_SWITCH_PORT);
  rig.adapter.Always("C", Word("ERROR"));
  rig.OpenAndDetect();
  ASSERT_EQ(rig.host.MessageBoxes().size(), 1u);
  EXPECT_EQ(rig.host.MessageBoxes()[0].flags, MB_OK | MB_ICONSTOP);
  EXPECT_EQ(rig.sheet.endSheet, (std::vector<int>{1}));
  EXPECT_EQ(rig.adapter.Commands(), (std::vector<std::string>{"^GETPRE", "C"}));
}

// An empty "OK" to "#T" is resent once, and each answer is applied to its own command. The type,
// the product read by "I2,0" and the name all come out right.
TEST(InvalidReplyTest, UnreadableAnswerIsResentAndNeverTakenForTheNextCommand) {
  SessionRig rig;
  // "#T" first answers OK with nothing in it.
  rig.adapter.Script("#T", Word("OK", ""));
  rig.OpenAndDetect();
  std::vector<std::string> commands = rig.adapter.Commands();
  ASSERT_GE(commands.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(commands.begin() + 2, commands.begin() + 6),
            (std::vector<std::string>{"#R0", "#T", "#T", "I2,0"}));
  // Each answer went to its own command.
  EXPECT_EQ(rig.session.GetStationType(true), STATION_HANDSET);
  EXPECT_EQ(rig.session.GetStationInfo(true).product, "_V_2_4_");
  EXPECT_EQ(rig.session.GetStationName(true), "Mein Teilnehmer");
  EXPECT_TRUE(rig.host.MessageBoxes().empty());
}

TEST(InvalidReplyTest, RefreshIsPostedForTheUnreadableAnswer) {
  SessionRig rig;
  rig.OpenAndDetect();
  rig.adapter.Script("#C", Word("OK", ""));
  // Clearing the recorded refreshes makes flags[0] the first one posted after this point.
  rig.sheet.Clear();
  rig.host.RunFor(3100);
  // The empty answer still told the pages to look (connection and partner).
  std::vector<uint32_t> flags = rig.sheet.RefreshFlags();
  ASSERT_GE(flags.size(), 2u);
  // The empty poll reply still posts a connection-and-partner refresh. Its resend is the third
  // "#C": the detection's, the poll's, and the resend.
  EXPECT_EQ(flags[0], REFRESH_CONNECTION | REFRESH_PARTNER);
  EXPECT_EQ(rig.CountOf("#C"), 3u);
}

TEST(InvalidReplyTest, UnreadableSettingsThreeTimesIsAConnectionLoss) {
  SessionRig rig;
  // Every settings reply is too short, so after three "&V" writes the link is lost. No mode-page
  // list is recorded, because the settings were never read.
  rig.adapter.Always("&V", Word("OK", "too short"));
  rig.OpenAndDetect(4000);
  ASSERT_EQ(rig.host.MessageBoxes().size(), 1u);
  EXPECT_EQ(rig.host.MessageBoxes()[0].text,
            "Die Verbindung zur lokalen Station ist unterbrochen. Überprüfen Sie den COM1-Anschluß, an dem das "
            "Lumora K471 Data an den PC angeschlossen ist.");
  EXPECT_EQ(rig.CountOf("&V"), 3u);
  EXPECT_EQ(rig.port.GetState(), LINK_NO_ANSWER);
  EXPECT_TRUE(rig.sheet.modeTab.empty());
}

TEST(QueueTest, OperationsGoOutInCallOrderOneAtATime) {
  SessionRig rig;
  rig.OpenAndDetect();
  rig.adapter.ClearLines();
  // Calls are queued in order, and only "B3" is on the line until its reply arrives.
  rig.session.SetOperatingMode(rig.page.Id(), 3);
  rig.session.SetBitRate(rig.page.Id(), 10);
  // Only the first is on the line until it is answered.
  EXPECT_EQ(rig.adapter.Commands(), (std::vector<std::string>{"B3"}));
  rig.host.RunFor(200);
  std::vector<std::string> commands = rig.adapter.Commands();
  ASSERT_GE(commands.size(), 2u);
  EXPECT_EQ(commands[0], "B3");
  EXPECT_EQ(commands[1], "\\R10");
  // "B" is followed by a re-read of the settings.
  EXPECT_EQ(commands[2], "&V");
  auto done = rig.page.Of(WM_OPERATION_DONE);
  ASSERT_EQ(done.size(), 2u);
  EXPECT_EQ(done[0].wParam, 1u);
  EXPECT_EQ(done[1].wParam, 1u);
}

// Before any detection, a setting stays queued and nothing is written. The detection then clears
// the queue, so "\R1" is never sent.
TEST(QueueTest, CommandsWaitForTheFirstDetection) {
  SessionRig rig;
  rig.session.SetBitRate(rig.page.Id(), 1);
  rig.host.RunFor(1000);
  EXPECT_TRUE(rig.com.Written().empty());
  EXPECT_EQ(rig.session.GetQueue().size(), 1u);
  // The detection starts from scratch.
  rig.OpenAndDetect();
  EXPECT_EQ(rig.CountOf("\\R1"), 0u);
}

TEST(QueueTest, RejectedArgumentsQueueNothing) {
  SessionRig rig;
  rig.OpenAndDetect();
  TargetId page = rig.page.Id();
  CStationSession& s = rig.session;
  // Invalid arguments return false before anything is queued: modes 5 and -1, bit rate 11, flow
  // control 7, the character formats shown, both bad times, partner 2, slot -1 and slot 2.
  EXPECT_FALSE(s.SetOperatingMode(page, 5));
  EXPECT_FALSE(s.SetOperatingMode(page, -1));
  EXPECT_FALSE(s.SetBitRate(page, 11));
  EXPECT_FALSE(s.SetFlowControl(page, 7));
  EXPECT_FALSE(s.SetCharacterFormat(page, 0, 0, 0));  // 7-none-1 has no code
  EXPECT_FALSE(s.SetCharacterFormat(page, 1, 1, 1));  // 8-even-2
  EXPECT_FALSE(s.SetCharacterFormat(page, 2, 0, 0));
  EXPECT_FALSE(s.SetAutoReleaseTime(page, "10:56"));
  EXPECT_FALSE(s.SetAutoReleaseTime(page, "abc"));
  EXPECT_FALSE(s.SelectPartner(page, 2));
  EXPECT_FALSE(s.RegisterAtBase(page, -1, "1234"));
  EXPECT_FALSE(s.Deregister(page, 2));
  EXPECT_TRUE(s.GetQueue().empty());
  // Accepted values go out as coded: format (1,0,1) as "\F9" and the time "1,5" as "#Q90".
  EXPECT_TRUE(s.SetCharacterFormat(page, 1, 0, 1));
  EXPECT_TRUE(s.SetAutoReleaseTime(page, "1,5"));
  rig.host.RunFor(200);
  EXPECT_EQ(rig.CountOf("\\F9"), 1u);
  EXPECT_EQ(rig.CountOf("#Q90"), 1u);
}

// Closing the port resets all session state to its initial values and leaves the channel idle.
// Only the learnt prefix "AT+XY" is kept.
TEST(QueueTest, PortCloseForgetsEverythingButThePrefix) {
  SessionRig rig;
  rig.adapter.SetPrefix("+XY");
  rig.OpenAndDetect();
  rig.port.Close(false);
  const CStationSession& s = rig.session;
  EXPECT_FALSE(s.IsReady());
  EXPECT_TRUE(s.GetQueue().empty());
  EXPECT_FALSE(s.IsTimerRunning(TIMER_ALL));
  EXPECT_EQ(s.GetRadioState(), RADIO_INIT);
  EXPECT_EQ(s.GetMode(), -1);
  EXPECT_EQ(s.GetLocalFlowControl(), 0);
  EXPECT_TRUE(s.GetRegistrations(true).empty());
  EXPECT_EQ(s.GetOwnIndex(), OWN_INDEX_NONE);
  EXPECT_EQ(s.FindDataHolder(), -1);
  EXPECT_EQ(s.GetProductName(true), "Lumora Data");
  EXPECT_EQ(s.GetPrefix(), "AT+XY");
  EXPECT_TRUE(rig.channel.IsIdle());
}

}  // namespace
}  // namespace k470

// The adapter's side of the conversation: echo, reply framing, every
// command family and the answers to bad lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim_harness.h"

namespace k470::sim::testing {
namespace {

// Every test starts with the adapter attached to Lokal, with a foreign entry at Lokal's slot 2.
// That entry is why each #R0 answer below lists "2=Fremd".
class ConversationTest : public ::testing::Test {
 protected:
  // Runs before each test, so changes such as a new name, prefix or line-feed setting never carry
  // over between tests.
  void SetUp() override {
    h.AddLinkedPair();
    // The entry must exist before Open, so that even the first #R0 of the detection sequence
    // reports it.
    h.GetWorld().AddForeignEntry("Lokal", 2, "Fremd");
    h.Attach("Lokal");
    h.Open();
  }
  Harness h;
};

TEST_F(ConversationTest, EchoComesFirstThenInformationThenResultWord) {
  EXPECT_EQ(h.Talk("AT+KDV24#T\r"), "AT+KDV24#T\r\r\n1\r\n\r\nOK\r\n");
  // All of it at the time of the CR: no delay without faults or pacing.
  ASSERT_EQ(h.Pieces().size(), 1u);
  // A first timestamp of 0 together with a single piece shows that echo, information and OK
  // arrived in one burst at the time of the CR.
  EXPECT_EQ(h.Pieces()[0].first, 0u);
}

// Every CR LF collapses to a lone CR. The blank line before the result word therefore shows up as
// "\r\r", for example before OK.
TEST_F(ConversationTest, WithoutLineFeedsEveryLineEndsWithCrOnly) {
  h.Adapter().Engine().SetLineFeeds(false);
  EXPECT_EQ(h.Talk("AT+KDV24#R0\r"), "AT+KDV24#R0\r\r0=Basis\r1=\r2=Fremd\r3=\r4=\r5=\r\rOK\r");
  EXPECT_EQ(h.Talk("AT+KDV24O\r"), "AT+KDV24O\r\rOK\r");
}

// One request of the detection sequence with its expected information lines and result word. The
// echo is rebuilt from the line itself by Framed.
struct Exchange {
  const char* line;
  std::vector<std::string> info;
  const char* word;
};

// What the program asks while it detects the adapter, in its order, and
// what a handset registered at a base answers.
TEST_F(ConversationTest, DetectionSequenceIsAnsweredInFull) {
  // The sequence runs in this order on one connection. Earlier requests leave nothing here that a
  // later answer depends on, except that all of them share the fixture's world.
  const std::vector<Exchange> detection = {
      {"AT^GETPRE\r", {"+KDV24"}, "OK"},
      {"AT+KDV24C\r", {"1"}, "OK"},
      {"AT+KDV24#R0\r", {"0=Basis", "1=", "2=Fremd", "3=", "4=", "5="}, "OK"},
      {"AT+KDV24#T\r", {"1"}, "OK"},
      {"AT+KDV24I2,0\r", {"_V_2_4_"}, "OK"},
      {"AT+KDV24I4,0\r", {"Lokal"}, "OK"},
      {"AT+KDV24&V\r", {"B1 \\R7 \\F2 \\P0 \\Q2 #T1 #D0"}, "OK"},
      {"AT+KDV24#P0\r", {"0=0", "1=0", "2=0", "3=0", "4=0", "5=0"}, "OK"},
      {"AT+KDV24I1,0\r", {"FW 1"}, "OK"},
      {"AT+KDV24I6,0\r", {"HW 1"}, "OK"},
      {"AT+KDV24#C\r", {"0"}, "OK"},
      {"AT+KDV24#W0\r", {"0=0", "1=0", "2=0", "3=0", "4=0", "5=0"}, "OK"},
  };
  for (const auto& e : detection) {
    // The line is streamed with a failure, so a broken step names itself.
    EXPECT_EQ(h.Talk(e.line), Framed(e.line, e.info, e.word)) << e.line;
  }
}

TEST_F(ConversationTest, MalformedAndUnknownLinesAreAnsweredError) {
  // Each entry breaks one rule of a command family: a missing or extra argument (I2, #T0, O1), an
  // out-of-range value (\R11, \F5, B12), a bad PIN or target (^KOAC12ab,0, ^KOAC1234,9), a bad
  // partner (#D1), a release time over range (#Q656), or a name longer than twenty characters.
  const std::vector<std::string> bad = {
      "ATZ",          "AT+KDV24",        "AT+KDV24XYZ",    "HELLO",          "AT+OTHER#T",      "AT^GETPRE1",
      "AT+KDV24I2",   "AT+KDV24I2,2",    "AT+KDV24#R",     "AT+KDV24#R2",    "AT+KDV24#T0",     "AT+KDV24B5",
      "AT+KDV24B",    "AT+KDV24B12",     "AT+KDV24\\R11",  "AT+KDV24\\R-1",  "AT+KDV24\\F5",    "AT+KDV24\\F6",
      "AT+KDV24\\Q7", "AT+KDV24\\P2",    "AT+KDV24N,2",    "AT+KDV24NName",  "AT+KDV24NName,2", "AT+KDV24#D",
      "AT+KDV24#Dx",  "AT+KDV24#D1",     "AT+KDV24#Q656",  "AT+KDV24#Q",     "AT+KDV24#Q1a",    "AT+KDV24^KOAC",
      "AT+KDV24^KOAC12ab,0", "AT+KDV24^KOAC1234,9", "AT+KDV24^KOAC123456789,0", "AT+KDV24^KATC",
      "AT+KDV24^KATC1", "AT+KDV24^CHGPIN1234", "AT+KDV24^CHGPIN,1234", "AT+KDV24^KBASC2", "AT+KDV24^KBASC",
      "AT+KDV24^KENB", "AT+KDV24^LOAD",  "AT+KDV24O1",      "AT+KDV24&F0",
      "AT+KDV24NVierundzwanzig Zeichen lang,0",
  };
  for (const auto& line : bad) {
    // Ten ms of time is enough, and every refusal has the same shape: the echo, then ERROR, with
    // no information lines.
    EXPECT_EQ(h.Talk(line + "\r", 10), line + "\r\r\nERROR\r\n") << line;
  }
}

TEST_F(ConversationTest, BareAtIsOkAndEmptyLineIsOnlyEchoed) {
  EXPECT_EQ(h.Talk("AT\r"), "AT\r\r\nOK\r\n");
  // Even after 5000 ms a bare CR brings back only its echo, never a result word.
  EXPECT_EQ(h.Talk("\r", 5000), "\r");
}

TEST_F(ConversationTest, SettingsCommandsShowInTheSettingsReport) {
  struct Case {
    const char* command;
    const char* report;
  };
  // The cases build on each other, so each report keeps the earlier settings. After B3 and \R10,
  // for instance, \F9 yields "B3 \R10 \F9 ...", and the final \R0 shows that 0 is accepted and
  // replaces 10.
  const std::vector<Case> cases = {
      {"B3", "B3 \\R7 \\F2 \\P0 \\Q2 #T1 #D0"},  {"\\R10", "B3 \\R10 \\F2 \\P0 \\Q2 #T1 #D0"},
      {"\\F9", "B3 \\R10 \\F9 \\P0 \\Q2 #T1 #D0"}, {"\\P1", "B3 \\R10 \\F9 \\P1 \\Q2 #T1 #D0"},
      {"\\Q6", "B3 \\R10 \\F9 \\P1 \\Q6 #T1 #D0"}, {"\\R0", "B3 \\R0 \\F9 \\P1 \\Q6 #T1 #D0"},
  };
  for (const auto& c : cases) {
    std::string line = std::string("AT+KDV24") + c.command + "\r";
    EXPECT_EQ(h.Talk(line), Framed(line, {}, "OK"));
    EXPECT_EQ(h.Talk("AT+KDV24&V\r"), Framed("AT+KDV24&V\r", {c.report}, "OK")) << c.command;
  }
}

// The quotes are removed when the name is stored, and added again in the I4 report, so a name "OK"
// is never read as the result word.
TEST_F(ConversationTest, NamesThatEqualResultWordsTravelQuoted) {
  EXPECT_EQ(h.Talk("AT+KDV24N\"OK\",0\r"), Framed("AT+KDV24N\"OK\",0\r", {}, "OK"));
  EXPECT_EQ(h.GetWorld().Find("Lokal")->Name(), "OK");
  EXPECT_EQ(h.Talk("AT+KDV24I4,0\r"), Framed("AT+KDV24I4,0\r", {"\"OK\""}, "OK"));
  // A name with commas keeps them: the target is behind the last one.
  EXPECT_EQ(h.Talk("AT+KDV24NA,B,0\r"), Framed("AT+KDV24NA,B,0\r", {}, "OK"));
  // Only the text after the last comma is taken as the target. The commas before it are kept in
  // the name.
  EXPECT_EQ(h.GetWorld().Find("Lokal")->Name(), "A,B");
  // Twenty characters are the most a name may have.
  EXPECT_EQ(h.Talk("AT+KDV24N12345678901234567890,0\r"), Framed("AT+KDV24N12345678901234567890,0\r", {}, "OK"));
}

// The adapter stores the bytes as sent. NameUtf8 is a converted view for checks, while I4 returns
// the original single-byte form.
TEST_F(ConversationTest, WindowsCodePageNamesComeBackByteForByte) {
  // "Küche" in Windows-1252, as the program sends it.
  std::string line = "AT+KDV24NK\xFC" "che,0\r";
  EXPECT_EQ(h.Talk(line), Framed(line, {}, "OK"));
  EXPECT_EQ(h.GetWorld().Find("Lokal")->NameUtf8(), "Küche");
  EXPECT_EQ(h.Talk("AT+KDV24I4,0\r"), Framed("AT+KDV24I4,0\r", {"K\xFC" "che"}, "OK"));
}

TEST_F(ConversationTest, CustomPrefixIsReportedAndBothPrefixesAreAccepted) {
  // The default prefix stays valid next to the custom one. ^GETPRE reports the custom prefix
  // whichever of the two it was sent with.
  h.Adapter().Engine().SetPrefix("+QX7");
  EXPECT_EQ(h.Talk("AT^GETPRE\r"), Framed("AT^GETPRE\r", {"+QX7"}, "OK"));
  EXPECT_EQ(h.Talk("AT+QX7#T\r"), Framed("AT+QX7#T\r", {"1"}, "OK"));
  EXPECT_EQ(h.Talk("AT+KDV24#T\r"), Framed("AT+KDV24#T\r", {"1"}, "OK"));
  EXPECT_EQ(h.Talk("AT+QX7^GETPRE\r"), Framed("AT+QX7^GETPRE\r", {"+QX7"}, "OK"));
}

// Bytes sent one at a time are echoed one at a time, and nothing is answered before the CR. The
// backspace removes the X, and NUL and LF inside the line are ignored, so the line runs as
// AT+KDV24#C and answers 0. The echo still repeats every byte unchanged.
TEST_F(ConversationTest, ALineMayArriveInPiecesAndBeEditedWithBackspace) {
  h.Clear();
  for (char c : std::string("AT+KDV24#X\b")) h.Write(std::string(1, c));
  // One ms of harness time lets the single-byte writes be processed before Received is read.
  h.Clock().Advance(1);
  EXPECT_EQ(h.Received(), "AT+KDV24#X\b");
  EXPECT_EQ(h.Talk(std::string("C\0\n\r", 4)), std::string("C\0\n\r", 4) + "\r\n0\r\n\r\nOK\r\n");
}

TEST_F(ConversationTest, OverlongLineIsAnsweredErrorAndTheNextLineWorks) {
  std::string junk(5000, 'A');
  // A 5002-byte line is echoed whole and refused once. The following line shows the input buffer
  // was reset.
  std::string reply = h.Talk("AT" + junk + "\r");
  EXPECT_EQ(reply, "AT" + junk + "\r\r\nERROR\r\n");
  EXPECT_EQ(h.Talk("AT+KDV24C\r"), Framed("AT+KDV24C\r", {"1"}, "OK"));
}

TEST_F(ConversationTest, LinesInOneBurstAreAnsweredInTurn) {
  // Two lines in one write are answered one after the other, each with its own echo and result
  // word.
  EXPECT_EQ(h.Talk("AT+KDV24C\rAT+KDV24#T\r"),
            Framed("AT+KDV24C\r", {"1"}, "OK") + Framed("AT+KDV24#T\r", {"1"}, "OK"));
}

TEST_F(ConversationTest, OtherIdentificationTextsAreAnswered) {
  // Only the start of the I3 text ("S") and the final OK framing are fixed. The text in between is
  // not checked.
  std::string i3 = h.Talk("AT+KDV24I3\r");
  EXPECT_EQ(i3.substr(0, 14), "AT+KDV24I3\r\r\nS");
  EXPECT_NE(i3.find("\r\n\r\nOK\r\n"), std::string::npos);
  EXPECT_EQ(h.Talk("AT+KDV24I5\r"), Framed("AT+KDV24I5\r", {"DECT DATA"}, "OK"));
}

}  // namespace
}  // namespace k470::sim::testing

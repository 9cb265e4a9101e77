// Scenario statements: set-up of the world and the adapter, run-time
// control, and the refusal of bad lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "simulator/scenario.h"
#include "sim_harness.h"

namespace k470::sim::testing {
namespace {

// Fixture with one Harness plus the adapter options, local-station name and error text that the
// scenario calls write into; Setup and Run differ only in which context fields they pass.
class ScenarioTest : public ::testing::Test {
 protected:
  bool Setup(const std::string& text) {
    // Set-up context: world plus option and local-name outputs but no engine, so ApplyScenario
    // fills the fixture's options and local fields.
    ScenarioContext context{&h.GetWorld(), nullptr, &options, &local};
    return ApplyScenario(text, context, error);
  }
  bool Run(const std::string& line) {
    // Run-time context: the running adapter's engine but null options and local, which is why
    // set-up statements are refused here (see the end of
    // RunTimeStatementsActOnTheRunningAdapterAndWorld).
    ScenarioContext context{&h.GetWorld(), &h.Adapter().Engine(), nullptr, nullptr};
    return ApplyStatement(line, context, error);
  }
  Harness h;
  AdapterOptions options;
  std::string local, error;
};

TEST_F(ScenarioTest, BuildsStationsRegistrationsAndAdapterOptions) {
  // The script mixes whole-line and trailing comments, quoted values with spaces and umlauts, and
  // command texts that begin with '#' and must survive as words.
  ASSERT_TRUE(Setup(R"(
# two handsets and a base
seed 42
station Lokal type=handset name="Mein Gerät" model=usb hw="HW 9" fw=03.00 slots=3   # on the port
station Basis type=base pin=1234 mode=3 bitrate=10 format=9 flow=6 local-flow=on
station Mobil type=handset range=out
register Lokal at Basis slot=1 base-slot=2
register Mobil at Basis select=no
entry Lokal 0 "Alte Basis"
waiting Mobil 1234
local Lokal
prefix +ABC
line-feeds off
pace on
timing link-up 250
fault only #C
fault count 2
fault delay 700
fault answer ^KBASC FAILURE 2
fault answer I2,1 ERROR
fault info #W0 "0=7" ""
fault info &V
fault answer #T ERROR
fault normal #T
fault window-waits on
fault strict-name on
fault strict-release on
fault strict-prefix on
fault cancel silent
timing window-open 40
)")) << error;
  World& world = h.GetWorld();
  EXPECT_EQ(local, "Lokal");
  EXPECT_EQ(world.Seed(), 42u);
  EXPECT_EQ(options.seed, 42u);
  EXPECT_EQ(options.prefix, "+ABC");
  EXPECT_FALSE(options.lineFeeds);
  EXPECT_TRUE(options.pace);
  EXPECT_EQ(options.faults.onlyCommand, "#C");
  EXPECT_EQ(options.faults.count, 2);
  EXPECT_EQ(options.faults.replyDelayMs, 700u);
  const auto& answers = options.faults.answers;
  // Four, not five: the later "fault normal #T" removes the earlier "fault answer #T ERROR",
  // leaving ^KBASC, I2,1, #W0 and &V.
  ASSERT_EQ(answers.size(), 4u);
  EXPECT_EQ(answers.at("^KBASC").word, Result::Failure);
  EXPECT_EQ(answers.at("^KBASC").count, 2);
  EXPECT_EQ(answers.at("I2,1").word, Result::Error);
  // With no N given the answer's count is -1, whereas ^KBASC's trailing 2 became its count.
  EXPECT_EQ(answers.at("I2,1").count, -1);
  // "fault info" stores word Ok and keeps the quoted lines in order, including the empty "" as a
  // second, empty line.
  EXPECT_EQ(answers.at("#W0").word, Result::Ok);
  EXPECT_EQ(answers.at("#W0").info, (std::vector<std::string>{"0=7", ""}));
  EXPECT_TRUE(answers.at("&V").info.empty());
  EXPECT_TRUE(options.faults.windowWaits);
  EXPECT_TRUE(options.faults.strictName);
  EXPECT_TRUE(options.faults.strictRelease);
  EXPECT_TRUE(options.faults.strictPrefix);
  EXPECT_EQ(options.faults.cancel, CancelOutcome::Silent);
  EXPECT_EQ(world.Timing().windowOpenMs, 40u);
  EXPECT_EQ(world.Timing().linkUpMs, 250u);
  Station* lokal = world.Find("Lokal");
  EXPECT_EQ(lokal->NameUtf8(), "Mein Gerät");
  EXPECT_EQ(lokal->Product(), kProductUsb);
  EXPECT_EQ(lokal->Hardware(), "HW 9");
  EXPECT_EQ(lokal->SlotCount(), 3);
  // Lokal's slot 0 holds the fixed-name entry; "register ... slot=1 base-slot=2" put Basis into
  // Lokal's slot 1 and Lokal into Basis's slot 2, and each side's partner index follows that slot.
  EXPECT_EQ(lokal->Entry(0)->fixedName, "Alte Basis");
  EXPECT_EQ(lokal->Entry(1)->stationId, "Basis");
  EXPECT_EQ(lokal->PartnerIndex(), 1);
  Station* basis = world.Find("Basis");
  EXPECT_EQ(basis->Entry(2)->stationId, "Lokal");
  // Mobil gave no slots and lands in Basis's slot 0; select=no leaves Mobil without a partner,
  // hence -1 below.
  EXPECT_EQ(basis->Entry(0)->stationId, "Mobil");
  EXPECT_EQ(basis->PartnerIndex(), 2);
  // The report mirrors the base's keys: mode=3 as B3, bitrate=10 as \R10, format=9 as \F9, flow=6
  // as \Q6, and its partner slot 2 as #D2.
  EXPECT_EQ(SettingsReport(*basis), "B3 \\R10 \\F9 \\P1 \\Q6 #T0 #D2");
  EXPECT_EQ(world.Find("Mobil")->PartnerIndex(), -1);
  EXPECT_FALSE(world.Find("Mobil")->InRange());
}

TEST_F(ScenarioTest, BadLinesAreRefusedWithTheirLineNumber) {
  struct Case {
    const char* text;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"station", "line 1: station needs an id"},
      {"station A\nstation A", "line 2: station 'A' exists already"},
      {"station A pin=12a", "line 1: station 'A': the PIN must be 1 to 8 digits"},
      {"station A name=\"Einundzwanzig Zeichen\"", "line 1: station 'A': the name must have 1 to 20 characters"},
      {"station A slots=21", "line 1: bad value '21' for slots"},
      {"station A colour=red", "line 1: unknown station key 'colour'"},
      {"station A name=\"offen", "line 1: unterminated quote"},
      {"local B", "line 1: no station 'B'"},
      {"station A\nregister A at A", "line 2: a handset registers at a base"},
      {"station A\npartner A 0", "line 2: slot 0 of A is free"},
      {"timing warp 5", "line 1: usage: timing KEY MS"},
      {"fault bananas", "line 1: unknown fault 'bananas'"},
      {"fault delay soon", "line 1: bad value for fault delay"},
      {"fault answer #T MAYBE", "line 1: usage: fault answer COMMAND WORD [N]"},
      {"fault answer #T ERROR 0", "line 1: usage: fault answer COMMAND WORD [N]"},
      {"fault answer #T", "line 1: usage: fault answer COMMAND WORD [N]"},
      {"fault info", "line 1: usage: fault info COMMAND [LINE]..."},
      {"fault cancel later", "line 1: bad value for fault cancel"},
      {"fault strict-name maybe", "line 1: bad value for fault strict-name"},
      {"frobnicate", "line 1: unknown statement 'frobnicate'"},
  };
  for (const auto& c : cases) {
    // A fresh Harness, options and strings per case, so stations from one case cannot cause
    // "exists already" in the next.
    Harness fresh;
    AdapterOptions o;
    std::string l, e;
    ScenarioContext context{&fresh.GetWorld(), nullptr, &o, &l};
    EXPECT_FALSE(ApplyScenario(c.text, context, e)) << c.text;
    EXPECT_EQ(e, c.error) << c.text;
  }
}

TEST_F(ScenarioTest, ALoneHashStartsACommentButCommandTextsKeepTheirs) {
  std::vector<std::string> words;
  // A '#' standing alone as a word starts a comment, while "#C" stays one word.
  ASSERT_TRUE(SplitWords("fault only #C # the status poll", words, error));
  EXPECT_EQ(words, (std::vector<std::string>{"fault", "only", "#C"}));
  // Inside quotes \" yields a literal quote and '#' is ordinary text.
  ASSERT_TRUE(SplitWords("entry X 1 \"Name \\\"mit\\\" # drin\"", words, error));
  EXPECT_EQ(words, (std::vector<std::string>{"entry", "X", "1", "Name \"mit\" # drin"}));
}

TEST_F(ScenarioTest, RunTimeStatementsActOnTheRunningAdapterAndWorld) {
  h.AddLinkedPair();
  h.Attach("Lokal");
  h.Open();
  ASSERT_TRUE(Run("fault echo off")) << error;
  // With echo off the reply starts at the CR LF before the result; no command text is echoed.
  EXPECT_EQ(h.Ask("#T"), "\r\n1\r\n\r\nOK\r\n");
  // "fault clear" turns echo back on, so the next reply shows the echoed command with each line
  // ended by CR alone.
  ASSERT_TRUE(Run("fault clear"));
  ASSERT_TRUE(Run("line-feeds off"));
  EXPECT_EQ(h.Ask("#T"), "AT+KDV24#T\r\r1\r\rOK\r");
  ASSERT_TRUE(Run("range Basis out"));
  EXPECT_FALSE(h.GetWorld().Find("Basis")->InRange());
  ASSERT_TRUE(Run("fault dsr-drop on"));
  // dsr-drop lowers DSR on the port; after it is lifted, "attach nothing" still leaves DSR low
  // until the adapter is attached again.
  EXPECT_FALSE(h.Port().Dsr());
  ASSERT_TRUE(Run("fault dsr-drop off"));
  ASSERT_TRUE(Run("attach nothing"));
  EXPECT_FALSE(h.Port().Dsr());
  ASSERT_TRUE(Run("attach adapter"));
  ASSERT_TRUE(Run("button Basis"));
  // The button on the base opens its registration window.
  EXPECT_TRUE(h.GetWorld().WindowOpen("Basis"));
  // The set-up of the world is fixed once the adapter runs.
  EXPECT_FALSE(Run("station Neu"));
  EXPECT_EQ(error, "'station' only at start");
  // The same statement naming the handset Lokal is refused.
  EXPECT_FALSE(Run("button Lokal"));
}

TEST_F(ScenarioTest, DefaultScenarioIsAHandsetRegisteredAtABase) {
  // A station line counts only when not commented; leading spaces before it do not matter.
  EXPECT_FALSE(DeclaresStations("fault echo off\n# station X\n"));
  EXPECT_TRUE(DeclaresStations("seed 1\n  station X\n"));
  ASSERT_TRUE(Setup(kDefaultScenario)) << error;
  EXPECT_EQ(local, "Lokal");
  EXPECT_EQ(h.GetWorld().Find("Lokal")->Type(), StationType::Handset);
  EXPECT_EQ(h.GetWorld().Find("Basis")->Entry(0)->stationId, "Lokal");
}

}  // namespace
}  // namespace k470::sim::testing

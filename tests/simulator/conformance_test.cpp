// The adapter as the program meets it: for each pre-state (scenario
// statements and the lines sent before), one line and the exact bytes that
// come back within a given time. The answers the program relies on by
// default, and every deviation a test can switch on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "simulator/scenario.h"
#include "sim_harness.h"

namespace k470::sim::testing {
namespace {

// A command ("#T"), a whole line that starts with "AT" ("AT^GETPRE"), or the
// bare CR of a cancel (""); the CR is added.
std::string LineOf(const std::string& command) {
  // An empty command stands for a cancel, so only the CR goes out and no prefix is added.
  if (command.empty()) return "\r";
  // rfind with position 0 only looks at the start, so this is a prefix test: "AT^GETPRE" and
  // "AT+QX7#T" go out as written, while "#T" gets the default prefix and becomes "AT+KDV24#T\r".
  if (command.rfind("AT", 0) == 0) return command + "\r";
  return "AT+KDV24" + command + "\r";
}

// The expected reply for a command that succeeds: the echo of the full line, then the information
// lines, then OK. For example, Ok("#T", {"1"}) gives "AT+KDV24#T\r\r\n1\r\n\r\nOK\r\n".
std::string Ok(const std::string& command, const std::vector<std::string>& info = {}) {
  return Framed(LineOf(command), info, "OK");
}
// Same framing as Ok, with no information lines, for rows whose answer is only a result word such
// as ERROR, FAILURE or BASE_FULL.
std::string Word(const std::string& command, const std::string& word) { return Framed(LineOf(command), {}, word); }

// One line sent to the adapter, followed by ms of harness time. With the default of 0, a step
// names only its command, and rows with timed answers (windows, cancels) set the time explicitly.
struct Step {
  std::string command;
  uint64_t ms = 0;  // time run after the line went out
};

// One table entry. Its name becomes the test's parameter name through the lambda of
// INSTANTIATE_TEST_SUITE_P, so names must be unique and usable as gtest names.
struct Row {
  std::string name;
  std::string scenario;  // without a station: a handset Lokal registered at the base Basis
  std::vector<Step> before;
  // The expected string is compared exactly. A row that expects only "\r" therefore checks that
  // nothing but the echo of the cancel's CR came within the time.
  Step line;
  std::string expected;  // everything received while the line's time ran
};

// Two slots, so the two entry lines of FullBaseAnswersBaseFull fill the base and ^KENB answers
// BASE_FULL.
const char* const kLocalBase =
    "station Lokal type=base slots=2\n"
    "station Mobil type=handset\n";
// A handset with no base beside it, for answers given when the adapter has no partner.
const char* const kLonelyHandset = "station Lokal type=handset\n";
// A handset whose registration at an open window takes 2 s.
const char* const kRegistering =
    "station Lokal type=handset\n"
    "station Basis type=base\n"
    "timing register 2000\n"
    "timing cancel 150\n"
    "button Basis\n";

// Rows are grouped by the deviation they check. Cancel timing is worked out like this: the
// registration takes 2000 ms, and ^KOAC4693,0 runs 500 ms before the bare CR. With "fault cancel
// result", the own OK arrives after 500 + 1500 ms. At 500 + 1499 ms only the echo "\r" is there,
// which is exactly what OwnWordComesAtItsOwnTime asserts. Counted answers such as "REMOTE_CONFIG
// 1" hit only the first matching line. A longer key ("#R0") takes precedence over a shorter one
// ("#R") for the lines it matches.
std::vector<Row> Rows() {
  return {
      // ---- the base's registration window
      {"WindowOpensWithOk", kLocalBase, {}, {"^KENB", 300}, Word("^KENB", "OK")},
      {"WindowOkNeedsNoWaitingHandset", std::string(kLocalBase) + "timing window-open 20", {}, {"^KENB", 20},
       Word("^KENB", "OK")},
      {"FullBaseAnswersBaseFull", std::string(kLocalBase) + "entry Lokal 0 A\nentry Lokal 1 B", {}, {"^KENB", 300},
       Word("^KENB", "BASE_FULL")},
      {"WaitingWindowClosesEmptyWithFailure",
       std::string(kLocalBase) + "fault window-waits on\ntiming registration-window 1000", {}, {"^KENB", 1000},
       Word("^KENB", "FAILURE")},
      {"WaitingWindowAnswersOkWhenAHandsetRegisters",
       std::string(kLocalBase) + "fault window-waits on\nwaiting Mobil 4693\ntiming auto-register 500", {},
       {"^KENB", 500}, Word("^KENB", "OK")},
      {"WindowOnAHandsetIsAnError", kLonelyHandset, {}, {"^KENB", 300}, Word("^KENB", "ERROR")},

      // ---- no invented refusals
      {"ReleaseTimeWithoutPartnerIsOk", kLonelyHandset, {}, {"#Q60"}, Word("#Q60", "OK")},
      {"ReleaseTimeWithoutPartnerStrict", std::string(kLonelyHandset) + "fault strict-release on", {}, {"#Q60"},
       Word("#Q60", "FAILURE")},
      {"EmptyNameIsOk", "", {}, {"N,0"}, Word("N,0", "OK")},
      {"EmptyNameIsKept", "", {{"N,0"}}, {"I4,0"}, Ok("I4,0", {""})},
      {"EmptyNameStrict", "fault strict-name on", {}, {"N,0"}, Word("N,0", "ERROR")},
      {"StrictNameTakesOtherNames", "fault strict-name on", {}, {"NA,0"}, Word("NA,0", "OK")},

      // ---- the prefix
      {"DefaultPrefixBeforeGetpre", "prefix +QX7\nfault strict-prefix on", {}, {"#T"}, Ok("#T", {"1"})},
      {"StrictDefaultPrefixRefusedAfterGetpre", "prefix +QX7\nfault strict-prefix on", {{"AT^GETPRE"}}, {"#T"},
       Word("#T", "ERROR")},
      {"StrictLearntPrefixAnswered", "prefix +QX7\nfault strict-prefix on", {{"AT^GETPRE"}}, {"AT+QX7#T"},
       Ok("AT+QX7#T", {"1"})},
      {"LenientDefaultPrefixStaysAfterGetpre", "prefix +QX7", {{"AT^GETPRE"}}, {"#T"}, Ok("#T", {"1"})},
      {"StrictWithTheDefaultPrefixItself", "fault strict-prefix on", {{"AT^GETPRE"}}, {"#T"}, Ok("#T", {"1"})},

      // ---- any result word for any command
      {"AnotherAtDevice", "fault answer C ERROR", {}, {"C"}, Word("C", "ERROR")},
      {"NoPrefix", "fault answer ^GETPRE ERROR", {}, {"AT^GETPRE"}, Word("AT^GETPRE", "ERROR")},
      {"ModeRefused", "fault answer B FAILURE", {}, {"B3"}, Word("B3", "FAILURE")},
      {"RefusedModeIsNotSet", "fault answer B FAILURE", {{"B3"}}, {"&V"}, Ok("&V", {"B1 \\R7 \\F2 \\P0 \\Q2 #T1 #D0"})},
      {"BitRateRefused", "fault answer \\R ERROR", {}, {"\\R7"}, Word("\\R7", "ERROR")},
      {"FormatRefused", "fault answer \\F FAILURE", {}, {"\\F2"}, Word("\\F2", "FAILURE")},
      {"FlowControlRefused", "fault answer \\Q FAILURE", {}, {"\\Q2"}, Word("\\Q2", "FAILURE")},
      {"LocalFlowControlRefused", "fault answer \\P FAILURE", {}, {"\\P1"}, Word("\\P1", "FAILURE")},
      {"PartnerChoiceRefused", "fault answer #D FAILURE", {}, {"#D0"}, Word("#D0", "FAILURE")},
      {"DeliveryStateRefusedAtOnce", "fault answer &F FAILURE", {}, {"&F"}, Word("&F", "FAILURE")},
      {"TypeChangeRefusedAtOnce", "fault answer ^KBASC FAILURE", {}, {"^KBASC0"}, Word("^KBASC0", "FAILURE")},
      {"WindowRefused", std::string(kLocalBase) + "fault answer ^KENB ERROR", {}, {"^KENB"}, Word("^KENB", "ERROR")},
      {"PinChangeWithOtherWord", std::string(kLocalBase) + "fault answer ^CHGPIN BASE_FULL", {},
       {"^CHGPIN4693,1111"}, Word("^CHGPIN4693,1111", "BASE_FULL")},
      {"RefusedLeaveKeepsTheConfigurationState", "fault answer O ERROR", {{"O"}}, {"#T"}, Ok("#T", {"1"})},
      {"FarEndConfigurationForOneLine", "fault answer #R REMOTE_CONFIG 1", {{"#R0"}}, {"#R0"},
       Ok("#R0", {"0=Basis", "1=", "2=", "3=", "4=", "5="})},
      {"CountedAnswerHitsTheFirstLine", "fault answer #R REMOTE_CONFIG 1", {}, {"#R0"}, Word("#R0", "REMOTE_CONFIG")},
      {"AnswerForOneTarget", "fault answer I4,1 ERROR", {}, {"I4,0"}, Ok("I4,0", {"Lokal"})},
      {"AnswerForTheOtherTarget", "fault answer I4,0 ERROR", {}, {"I4,0"}, Word("I4,0", "ERROR")},
      {"LongerKeyWins", "fault answer #R FAILURE\nfault info #R0 0=X", {}, {"#R0"}, Ok("#R0", {"0=X"})},
      {"ShorterKeyForTheRest", "fault answer #R FAILURE\nfault info #R0 0=X", {}, {"#R1"}, Word("#R1", "FAILURE")},
      {"NormalAgain", "fault answer #T ERROR\nfault normal #T", {}, {"#T"}, Ok("#T", {"1"})},
      {"ClearEndsCannedAnswers", "fault answer #T ERROR\nfault clear", {}, {"#T"}, Ok("#T", {"1"})},
      {"BadLineStaysAnError", "fault answer #T FAILURE", {}, {"AT+OTHER#T"}, Word("AT+OTHER#T", "ERROR")},

      // ---- odd replies
      {"TypeNeitherBaseNorHandset", "fault info #T 7", {}, {"#T"}, Ok("#T", {"7"})},
      {"EmptyType", "fault info #T", {}, {"#T"}, Word("#T", "OK")},
      {"LinkStateUnknown", "fault info #C 2", {}, {"#C"}, Ok("#C", {"2"})},
      {"SlotStateUnknown", "fault info #W0 0=5 1=0", {}, {"#W0"}, Ok("#W0", {"0=5", "1=0"})},
      {"ReleaseTimeEmptyAndOutOfRange", "fault info #P0 0= 1=700", {}, {"#P0"}, Ok("#P0", {"0=", "1=700"})},
      {"SettingsWithoutMode", "fault info &V \"\\R7 \\F2 \\P0 \\Q2 #T1 #D0\"", {}, {"&V"},
       Ok("&V", {"\\R7 \\F2 \\P0 \\Q2 #T1 #D0"})},
      {"SettingsTooShort", "fault info &V B1", {}, {"&V"}, Ok("&V", {"B1"})},
      {"ListTooShort", "fault info #R0 0", {}, {"#R0"}, Ok("#R0", {"0"})},
      {"CompatibilityOtherValue", "fault info C 0", {}, {"C"}, Ok("C", {"0"})},
      {"NamesInWindowsCodePage", "fault info I4,0 Küche", {}, {"I4,0"}, Ok("I4,0", {"K\xFC" "che"})},
      {"MoreThanTenSlots", "station Lokal type=base slots=12\nentry Lokal 11 Fern", {}, {"#R0"},
       Ok("#R0", {"0=", "1=", "2=", "3=", "4=", "5=", "6=", "7=", "8=", "9=", "10=", "11=Fern"})},
      {"PartnerIndexBeyondADigitIsRefused", "station Lokal type=base slots=12\nentry Lokal 10 Fern", {},
       {"#D:"}, Word("#D:", "ERROR")},
      {"TwoDigitPartnerIndexIsRefused", "station Lokal type=base slots=12\nentry Lokal 10 Fern", {}, {"#D10"},
       Word("#D10", "ERROR")},

      // ---- cancel outcomes: a registration at an open window, cancelled after 500 ms of 2000
      {"CancelEndsWithFailure", kRegistering, {{"^KOAC4693,0", 500}}, {"", 150}, "\r\r\nFAILURE\r\n"},
      {"CancelIsIgnoredAndTheOwnWordFollows", std::string(kRegistering) + "fault cancel result",
       {{"^KOAC4693,0", 500}}, {"", 1500}, "\r\r\nOK\r\n"},
      {"OwnWordComesAtItsOwnTime", std::string(kRegistering) + "fault cancel result", {{"^KOAC4693,0", 500}},
       {"", 1499}, "\r"},
      {"CancelIsNeverAnswered", std::string(kRegistering) + "fault cancel silent", {{"^KOAC4693,0", 500}},
       {"", 10000}, "\r"},
      {"SilentCancelLeavesNothingHalfDone", std::string(kRegistering) + "fault cancel silent",
       {{"^KOAC4693,0", 500}, {"", 5000}}, {"#R0"}, Ok("#R0", {"0=", "1=", "2=", "3=", "4=", "5="})},
      {"IgnoredCancelCompletesTheRegistration", std::string(kRegistering) + "fault cancel result",
       {{"^KOAC4693,0", 500}, {"", 5000}}, {"#R0"}, Ok("#R0", {"0=Basis", "1=", "2=", "3=", "4=", "5="})},
  };
}

// Runs AnswersExactly once per Row from Rows(), each time with a fresh Harness.
class ConformanceTest : public ::testing::TestWithParam<Row> {};

TEST_P(ConformanceTest, AnswersExactly) {
  const Row& row = GetParam();
  Harness h;
  AdapterOptions options;
  std::string local, error;
  // A scenario that declares its own stations is used alone. Otherwise kDefaultScenario is placed
  // in front, so statements such as "fault answer ..." or "prefix ..." change the default world
  // rather than replace it.
  std::string text = DeclaresStations(row.scenario) ? row.scenario : kDefaultScenario + row.scenario;
  // ApplyScenario may fill in options and the name of the local station. A failure stops the row
  // and prints the parser's message.
  ScenarioContext setup{&h.GetWorld(), nullptr, &options, &local};
  ASSERT_TRUE(ApplyScenario(text, setup, error)) << error;
  // The adapter sits on the station the scenario named as local, or else on the first station of
  // the world.
  h.Attach(local.empty() ? h.GetWorld().Stations().front()->Id() : local, options);
  h.Open();
  // The replies to the earlier steps are discarded. Those steps only set up state, such as a
  // learnt prefix or a pending cancel, for the line under test.
  for (const Step& step : row.before) h.Talk(LineOf(step.command), step.ms);
  // Only what arrives within the final line's own time is compared.
  EXPECT_EQ(h.Talk(LineOf(row.line.command), row.line.ms), row.expected);
}

// The lambda names each instance after Row::name, so failures read like
// "Rows/ConformanceTest.AnswersExactly/CancelEndsWithFailure".
INSTANTIATE_TEST_SUITE_P(Rows, ConformanceTest, ::testing::ValuesIn(Rows()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace k470::sim::testing

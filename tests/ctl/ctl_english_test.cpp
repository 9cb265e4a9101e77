// k470ctl in English: what a person reads is English, what is an interface
// (JSON, the values scripts give) stays as it always was.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "configtool/res/translation.h"
#include "tests/ctl/ctl_rig.h"
#include "tests/settings/english_catalog.h"

namespace k470 {
namespace {

using json = nlohmann::json;
using testing_support::Contains;
using testing_support::CtlRig;

// Each test runs with the English catalog loaded and goes back to German afterwards, so the
// language set here does not carry into the tests that follow.
class CtlEnglishTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The assertion stops the test if the catalog cannot be loaded, and prints its path, so a
    // missing catalog is not mistaken for a wrong translation.
    ASSERT_TRUE(testing_support::UseEnglish()) << testing_support::EnglishCatalogPath();
  }
  void TearDown() override { UseLanguage(Language::German, nullptr); }

  CtlRig rig;
};

TEST_F(CtlEnglishTest, InfoTextIsEnglishAndItsJsonIsTheGermanOne) {
  // The text checks below expect these line values to appear as 9600 and 7E1. The station names
  // stored in the adapter ("Zentrale") stay German because they are data, not program text.
  rig.UsualWorld({.mode = 0, .bitRate = 5, .format = '0'});
  ASSERT_EQ(rig.Run({"info"}), kExitSuccess) << rig.err.str();
  const std::string text = rig.out.str();
  for (const char* part : {"Configuration state", "Link established", "0 (Direct connection)", "9600", "7E1",
                           "2 (Hardware ( RTS/CTS ))", "0  Zentrale  [partner]", "1  Free registration slot",
                           "type:                 Handset", "Data connection available."}) {
    EXPECT_TRUE(Contains(text, part)) << part << "\n" << text;
  }
  // The German heading must be gone from the text, not merely joined by the English one.
  EXPECT_FALSE(Contains(text, "Konfigurationszustand")) << text;

  // The same state asked for with --json: the interface keeps its German texts under English.
  ASSERT_EQ(rig.Run({"info", "--json"}), kExitSuccess) << rig.err.str();
  const json info = json::parse(rig.out.str());
  EXPECT_EQ(info["port"]["state_text"], "Konfigurationszustand");
  EXPECT_EQ(info["radio"]["state_text"], "Verbindung hergestellt");
  EXPECT_EQ(info["radio"]["data_connection"], "Datenverbindung verfügbar.");
  EXPECT_EQ(info["operating_mode"]["text"], "Direktverbindung");
  EXPECT_EQ(info["line"]["flow_control"]["text"], "Hardware ( RTS/CTS )");
}

// Option values given as text are accepted in both languages, and the matching ignores case and
// the spacing around brackets.
TEST_F(CtlEnglishTest, SetTakesGermanAndEnglishTextsAndSpeaksEnglishOutsideJson) {
  // The format '2' starts with parity N, which the second run's parity message below shows.
  sim::SimulatedAdapter& adapter = rig.UsualWorld({.mode = 0, .bitRate = 7, .format = '2', .flowControl = 2});
  // Scripts written with the German texts keep working; the English ones work too.
  ASSERT_EQ(rig.Run({"set", "mode=AT-Befehle (Modem-seitig)"}), kExitSuccess) << rig.err.str();
  // Row 2 is found from the German text even though it is typed "(Modem-seitig)" and not "(
  // Modem-seitig )".
  EXPECT_EQ(adapter.GetStation().Line().mode, 2);
  ASSERT_EQ(rig.Run({"set", "mode=Direct connection", "data-bits=7"}), kExitSuccess) << rig.err.str();
  EXPECT_EQ(adapter.GetStation().Line().mode, 0);
  // Run clears out, so this holds only the second run's report.
  const std::string out = rig.out.str();
  // Lowering data bits to 7 while parity is N would give 7N1, which is not one of the accepted
  // formats, so parity moves to E and the line gets 7E1.
  EXPECT_TRUE(Contains(out, "parity follows: N (none ( N )) -> E (even ( E )), for the format 7E1")) << out;
  EXPECT_TRUE(Contains(out, "operating mode 2 (AT commands ( modem side )) -> 0 (Direct connection)")) << out;

  ASSERT_EQ(rig.Run({"--json", "--dry-run", "set", "mode=AT commands (PC side)"}), kExitSuccess)
      << rig.err.str();
  // Parsed now, because the next Run empties out.
  const json result = json::parse(rig.out.str());
  ASSERT_FALSE(result["commands"].empty());
  // A refusal is for a person, also with --json.
  EXPECT_EQ(rig.Run({"--json", "set", "mode=1", "data-bits=7"}), kExitUsage);
  EXPECT_TRUE(Contains(rig.err.str(), "the mode is 1 (AT commands ( PC side ))")) << rig.err.str();
  // The dry run's JSON describes the change with the German texts, although the mode was given in
  // English.
  EXPECT_EQ(result["commands"][0].value("change", ""),
            "operating mode 0 (Direktverbindung) -> 1 (AT-Befehle ( PC-seitig ))");
}

// Standard error is for a person: English with --json too, whose standard
// output alone is the interface (German texts in it, as always).
TEST_F(CtlEnglishTest, TheSessionsMessagesAreEnglish) {
  // Each case is one run that is refused, together with the English message it must print and a
  // German word that must not appear.
  struct Case {
    std::vector<std::string> arguments;
    const char* fault;    // simulator statement; null: the far end configures the adapter
    const char* english;  // on standard error
    const char* german;   // the same message's German, nowhere on standard error
  };
  const Case cases[] = {
      {{"info"}, nullptr, "is already being configured from the far end", "Gegenseite"},
      {{"--json", "info"}, nullptr, "is already being configured from the far end", "Gegenseite"},
      {{"--json", "snapshot"}, nullptr, "is already being configured from the far end", "Gegenseite"},
      {{"--json", "--yes", "reset"}, "fault answer &F ERROR",
       "The local station could not be reset to its delivery state.", "Auslieferungszustand"},
  };
  // A fresh rig for each case keeps one case's fault from carrying into the next.
  for (const Case& c : cases) {
    const std::string what = testing::PrintToString(c.arguments);
    CtlRig one;
    sim::SimulatedAdapter& adapter = one.UsualWorld();
    if (c.fault == nullptr) {
      adapter.GetFaults().remoteConfig = true;
    } else {
      // Apply must accept the fault statement, or the case would test nothing.
      ASSERT_TRUE(adapter.Apply(c.fault)) << what;
    }
    EXPECT_EQ(one.Run(c.arguments), kExitRefused) << what;
    EXPECT_TRUE(Contains(one.err.str(), c.english)) << what << "\n" << one.err.str();
    EXPECT_FALSE(Contains(one.err.str(), c.german)) << what << "\n" << one.err.str();
    // The message belongs on standard error only: standard output never carries it.
    EXPECT_FALSE(Contains(one.out.str(), c.english)) << what << "\n" << one.out.str();
    // Whatever a --json run leaves on standard output must still parse as JSON. Parsing without
    // exceptions returns a discarded value instead of throwing, and empty output is allowed.
    if (c.arguments.front() == "--json" && !one.out.str().empty()) {
      EXPECT_FALSE(json::parse(one.out.str(), nullptr, false).is_discarded()) << what << "\n" << one.out.str();
    }
    // Even a refused run ends by sending the adapter "O".
    EXPECT_EQ(CtlRig::LinesTakenIn(adapter).back(), "AT+KDV24O") << what;
  }
}

TEST_F(CtlEnglishTest, HelpNamesTheWindowsButtonsAsTheEnglishWindowShowsThem) {
  ASSERT_EQ(rig.Run({"--help"}), kExitSuccess);
  EXPECT_TRUE(Contains(rig.out.str(), "printed once to standard error, in English, as K470prop shows"))
      << rig.out.str();
  EXPECT_TRUE(Contains(rig.out.str(), "where the GUI offers \"Retry\"")) << rig.out.str();
  ASSERT_EQ(rig.Run({"register", "--help"}), kExitSuccess);
  EXPECT_TRUE(Contains(rig.out.str(), "As the button \"Register\" on \"Local Station\"")) << rig.out.str();
  ASSERT_EQ(rig.Run({"type", "--help"}), kExitSuccess);
  EXPECT_TRUE(Contains(rig.out.str(), "As \"Change type\":")) << rig.out.str();

  // After a switch to German, the help sentence stays English but names the buttons with their
  // German labels.
  UseLanguage(Language::German, nullptr);
  ASSERT_EQ(rig.Run({"register", "--help"}), kExitSuccess);
  EXPECT_TRUE(Contains(rig.out.str(), "As the button \"Anmelden\" on \"Lokale Station\"")) << rig.out.str();
}

}  // namespace
}  // namespace k470

// k470ctl's station operations in-process, against simulated adapters on
// the headless host's loop and a virtual clock: the operation lines each
// subcommand puts on the line, what it prints (text and JSON), the courses
// it shares with the adapter page (the question a person answers with
// --yes, the registration through a type change, the reconnect after a
// restart), the adapter's refusals and every exit status - and that the
// adapter is back in its operating state after each run.
#include <gtest/gtest.h>
#include <signal.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/ctl/ctl_rig.h"

namespace k470 {
namespace {

using json = nlohmann::json;
using testing_support::Contains;
using testing_support::CtlRig;
using Lines = std::vector<std::string>;

constexpr const char* kQuestionType =
    "Die aktuellen Einstellungen sind nach dem Wechsel des Stationstyps nicht mehr aktiv. Ein erneuter Wechsel des "
    "Stationstyps stellt den aktuellen Zustand wieder her. Wollen Sie den Stationstyp wechseln?";
constexpr const char* kQuestionDeregister =
    "Die Partnerstation, bei der Sie sich abmelden wollen, ist als Verbindungspartner ausgewählt. Wollen Sie diese "
    "Anmeldung wirklich löschen?";
constexpr const char* kQuestionReset =
    "Rücksetzen der lokalen Station in den Auslieferungszustand. Hierbei werden die gespeicherten Anmeldungen der "
    "lokalen Station gelöscht.";
constexpr const char* kQuestionRegisterType = "Bei der lokalen Station ist ein Teilnehmer angemeldet.";

// The lines of the station operations and "O" (a bare CR, which cancels a
// radio procedure, as ""), without the adapter's prefix: what the
// identification and the polls send is left out.
Lines Operations(const sim::SimulatedAdapter& adapter) {
  Lines operations;
  for (const std::string& line : CtlRig::LinesTakenIn(adapter)) {
    const std::string command = line.rfind("AT+KDV24", 0) == 0 ? line.substr(8) : line;
    for (const char* word : {"^KOAC", "^KENB", "^KATC", "^KBASC", "^CHGPIN", "#D", "&F", "O"}) {
      if (command.rfind(word, 0) == 0 || command.empty()) {
        operations.push_back(command);
        break;
      }
    }
  }
  return operations;
}

// The worlds of these tests. The local station is on COM1.
enum class World {
  Handset,  // "Lokal", a handset registered at "Basis" (Zentrale, its partner) and at "Zweit"
            // (Zweitbasis) in slot 1; "Neu" (Neubasis, PIN 1234) has its registration window open
  Base,     // "Basis", a base of the V.24 model with "Lokal" registered in slot 0 (its partner);
            // "Neu" as above
  UsbBase,  // "Usb", a base of the USB model
};

class CtlStationsTest : public ::testing::Test {
 protected:
  sim::SimulatedAdapter& Make(CtlRig& rig, World world) {
    sim::World& w = rig.World();
    w.AddStation({.id = "Lokal", .type = sim::StationType::Handset, .name = "Messplatz"});
    w.AddStation({.id = "Basis", .type = sim::StationType::Base, .name = "Zentrale"});
    w.AddStation({.id = "Zweit", .type = sim::StationType::Base, .name = "Zweitbasis"});
    w.AddStation({.id = "Neu", .type = sim::StationType::Base, .name = "Neubasis", .pin = "1234"});
    w.AddStation({.id = "Usb", .type = sim::StationType::Base, .name = "Usb", .product = sim::kProductUsb});
    w.Register("Lokal", "Basis");
    w.Register("Lokal", "Zweit", -1, -1, false);
    w.PressRegistrationButton("Neu");
    switch (world) {
      case World::Handset:
        return rig.Attach("COM1", "Lokal");
      case World::Base:
        return rig.Attach("COM1", "Basis");
      case World::UsbBase:
        return rig.Attach("COM1", "Usb");
    }
    return rig.Attach("COM1", "Lokal");
  }
  static bool Operating(sim::SimulatedAdapter& adapter) {
    return adapter.Engine().GetPhase() == sim::AdapterEngine::Phase::Operating;
  }
};

// One row per subcommand and course: the lines it sends, its document, and
// what the simulated world shows afterwards.
TEST_F(CtlStationsTest, EachOperationSendsThePagesLinesAndReportsTheStationAfterIt) {
  struct Case {
    const char* name;
    World world;
    Lines arguments;
    Lines sent;
    std::function<void(const json& document, sim::World& world, sim::SimulatedAdapter& adapter)> check;
  };
  const Case cases[] = {
      {"HandsetRegistersInTheFirstFreeSlot",
       World::Handset,
       {"register", "--pin", "1234"},
       {"^KOAC1234,2", "O"},
       [](const json& d, sim::World&, sim::SimulatedAdapter&) {
         EXPECT_EQ(d["local"]["registrations"][2]["name"], "Neubasis");
       }},
      {"HandsetRegistersInTheFreeSlotGiven",
       World::Handset,
       {"register", "--pin", "1234", "--slot", "4"},
       {"^KOAC1234,4", "O"},
       [](const json& d, sim::World&, sim::SimulatedAdapter&) {
         EXPECT_EQ(d["local"]["registrations"][4]["name"], "Neubasis");
         EXPECT_EQ(d["local"]["registrations"][2]["name"], nullptr);
       }},
      {"UsbBaseOpensItsWindow",
       World::UsbBase,
       {"open-registration"},
       {"^KENB", "O"},
       [](const json&, sim::World& w, sim::SimulatedAdapter&) { EXPECT_TRUE(w.WindowOpen("Usb")); }},
      {"RegisterOnAUsbBaseOpensItsWindowToo",
       World::UsbBase,
       {"register"},
       {"^KENB", "O"},
       [](const json&, sim::World& w, sim::SimulatedAdapter&) { EXPECT_TRUE(w.WindowOpen("Usb")); }},
      // The page's course: the type change, the restart, the reconnect, the
      // type check and the registration in the first free slot.
      {"BaseRegistersThroughATypeChange",
       World::Base,
       {"--yes", "register", "--pin", "1234"},
       {"^KBASC1", "^KOAC1234,0", "O"},
       [](const json& d, sim::World&, sim::SimulatedAdapter& a) {
         EXPECT_EQ(d["local"]["type"], "handset");
         EXPECT_EQ(d["local"]["registrations"][0]["name"], "Neubasis");
         EXPECT_EQ(a.GetStation().Type(), sim::StationType::Handset);
       }},
      {"DeregisterFromThePartner",
       World::Handset,
       {"--yes", "deregister", "0"},
       {"^KATC0", "O"},
       [](const json& d, sim::World& w, sim::SimulatedAdapter&) {
         EXPECT_EQ(d["local"]["registrations"][0]["name"], nullptr);
         EXPECT_FALSE(w.Find("Basis")->Entry(0).has_value());
       }},
      {"ChooseAnotherPartner",
       World::Handset,
       {"partner", "1"},
       {"#D1", "O"},
       [](const json& d, sim::World&, sim::SimulatedAdapter&) {
         EXPECT_EQ(d["radio"]["partner_slot"], 1);
         EXPECT_EQ(d["radio"]["partner_name"], "Zweitbasis");
       }},
      {"BaseChangesItsPin",
       World::Base,
       {"pin", "4693", "2468"},
       {"^CHGPIN4693,2468", "O"},
       [](const json&, sim::World& w, sim::SimulatedAdapter&) { EXPECT_EQ(w.Find("Basis")->Pin(), "2468"); }},
      {"HandsetChangesItsBasesPin",
       World::Handset,
       {"pin", "--partner", "4693", "5555"},
       {"^CHGPIN4693,5555", "O"},
       [](const json&, sim::World& w, sim::SimulatedAdapter&) { EXPECT_EQ(w.Find("Basis")->Pin(), "5555"); }},
      {"TypeChangeRestartsAndIsFoundAgain",
       World::Handset,
       {"--yes", "type"},
       {"^KBASC0", "O"},
       [](const json& d, sim::World&, sim::SimulatedAdapter& a) {
         EXPECT_EQ(d["local"]["type"], "base");
         EXPECT_EQ(a.GetStation().Type(), sim::StationType::Base);
       }},
      {"ResetRestartsAndIsFoundAgain",
       World::Handset,
       {"--yes", "reset"},
       {"&F", "O"},
       [](const json& d, sim::World&, sim::SimulatedAdapter&) {
         EXPECT_EQ(d["local"]["type"], "base");
         for (const json& slot : d["local"]["registrations"]) EXPECT_EQ(slot["name"], nullptr);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CtlRig rig;
    sim::SimulatedAdapter& adapter = Make(rig, c.world);
    Lines arguments = c.arguments;
    arguments.insert(arguments.begin(), "--json");
    ASSERT_EQ(rig.Run(arguments), kExitSuccess) << rig.err.str();
    EXPECT_EQ(Operations(adapter), c.sent);
    const json document = json::parse(rig.out.str());
    EXPECT_EQ(document["format"], "k470ctl." + c.arguments[c.arguments[0] == "--yes" ? 1 : 0]);
    EXPECT_EQ(document["version"], 1);
    EXPECT_EQ(document["result"], "ok");
    // The lines the operation sent, as the adapter took them.
    ASSERT_GE(document["commands"].size(), 1u);
    for (const json& command : document["commands"]) EXPECT_EQ(command["result"], "ok");
    EXPECT_EQ(document["commands"][0]["line"], "AT+KDV24" + c.sent.front());
    c.check(document, rig.World(), adapter);
    EXPECT_TRUE(Operating(adapter));
    EXPECT_FALSE(adapter.Port().IsOpen());
  }
}

TEST_F(CtlStationsTest, TheTextSaysWhatWasSentAndShowsTheListsAfterIt) {
  CtlRig rig;
  Make(rig, World::Handset);
  ASSERT_EQ(rig.Run({"register", "--pin", "1234"}), kExitSuccess) << rig.err.str();
  const std::string out = rig.out.str();
  // The new base is the partner now.
  for (const char* part : {"AT+KDV24^KOAC1234,2           ok\n", "result: ok\n", "Local station\n",
                           "0  Zentrale  release", "2  Neubasis  [partner]", "  partner:              Neubasis"}) {
    EXPECT_TRUE(Contains(out, part)) << part << "\n" << out;
  }
  // The wait dialog's text tells the user what to make sure of.
  EXPECT_TRUE(Contains(rig.err.str(), "k470ctl: Der Teilnehmer meldet sich bei der gewünschten Basis an"))
      << rig.err.str();
}

TEST_F(CtlStationsTest, TheUsbBaseSaysItIsReadyAndLeavesTheAdapterAsTheProgramEnds) {
  CtlRig rig;
  sim::SimulatedAdapter& adapter = Make(rig, World::UsbBase);
  ASSERT_EQ(rig.Run({"open-registration"}), kExitSuccess) << rig.err.str();
  EXPECT_TRUE(Contains(rig.err.str(), "Die Basis ist anmeldebereit. Das Konfigurationsprogramm wird beendet."));
  EXPECT_TRUE(Operating(adapter));
}

// A question is the GUI's box: printed once, answered No without --yes, and
// then nothing of the operation goes out (the adapter is still left with
// "O"); the status is the one of a question answered No.
TEST_F(CtlStationsTest, AQuestionWithoutYesIsRefusedAndNothingIsSent) {
  struct Case {
    World world;
    Lines arguments;
    const char* question;
  };
  const Case cases[] = {
      {World::Handset, {"type"}, kQuestionType},
      {World::Handset, {"reset"}, kQuestionReset},
      {World::Handset, {"deregister", "0"}, kQuestionDeregister},
      // The base asks about the partner's line, as the page selects it.
      {World::Base, {"register", "--pin", "1234"}, kQuestionRegisterType},
      {World::Base, {"register", "--pin", "1234", "--slot", "0"}, kQuestionRegisterType},
  };
  for (const Case& c : cases) {
    const std::string what = testing::PrintToString(c.arguments);
    CtlRig rig;
    sim::SimulatedAdapter& adapter = Make(rig, c.world);
    EXPECT_EQ(rig.Run(c.arguments), kExitDeclined) << what;
    EXPECT_TRUE(Contains(rig.err.str(), std::string("k470ctl: ") + c.question)) << what << rig.err.str();
    EXPECT_TRUE(Contains(rig.err.str(), "--yes; nothing was sent")) << what << rig.err.str();
    EXPECT_EQ(rig.out.str(), "") << what;
    EXPECT_EQ(Operations(adapter), Lines{"O"}) << what;
    EXPECT_TRUE(Operating(adapter)) << what;
  }
  // A base whose partner's slot is free is not asked.
  CtlRig rig;
  sim::SimulatedAdapter& adapter = Make(rig, World::Base);
  EXPECT_EQ(rig.Run({"register", "--pin", "1234", "--slot", "3"}), kExitSuccess) << rig.err.str();
  EXPECT_EQ(Operations(adapter), (Lines{"^KBASC1", "^KOAC1234,0", "O"}));
}

// What the page's greyed buttons and its dialogs do not let through is
// refused with the reason: arguments before the port is opened, what
// depends on the adapter after it has been read (then only "O" goes out).
TEST_F(CtlStationsTest, WhatThePageDoesNotAllowIsRefusedWithTheReason) {
  struct Case {
    World world;
    Lines arguments;
    bool portOpened;
    const char* says;
    int status = kExitNotAllowed;  // once the adapter has been read
  };
  const Case cases[] = {
      {World::Handset, {"register", "--pin", "12a4"}, false, "1 to 8 digits"},
      {World::Handset, {"register", "--pin", "123456789"}, false, "1 to 8 digits"},
      {World::Handset, {"register", "--slot", "x", "--pin", "1"}, false, "not a slot number"},
      {World::Handset, {"deregister", "first"}, false, "not a slot number"},
      {World::Handset, {"pin", "4693"}, false, "takes OLD NEW"},
      {World::Handset, {"pin", "4693", "12-34"}, false, "not a PIN of 1 to 8 digits"},
      {World::Handset, {"type", "--pin", "1234"}, false, "not one of type's"},
      {World::Handset, {"register"}, true, "needs its PIN: --pin PIN", kExitUsage},
      {World::Base, {"register"}, true, "4693 for one in its delivery state", kExitUsage},
      {World::Handset, {"register", "--pin", "1234", "--slot", "0"}, true, "holds the registration at \"Zentrale\""},
      {World::Handset,
       {"register", "--pin", "1234", "--slot", "6"},
       true,
       "does not exist: the adapter has the slots 0 to 5"},
      {World::Handset, {"open-registration"}, true, "only a base of the USB model"},
      {World::Base, {"open-registration"}, true, "V.24 model"},
      {World::Handset, {"--yes", "deregister", "3"}, true, "slot 3 is free"},
      {World::Handset, {"--yes", "deregister", "1"}, true, "not the radio partner"},
      {World::Handset, {"partner", "4"}, true, "slot 4 is free"},
      {World::Handset, {"pin", "4693", "1234"}, true, "--partner"},
      {World::Base, {"pin", "--partner", "4693", "1234"}, true, "the partner station is no base"},
  };
  for (const Case& c : cases) {
    const std::string what = testing::PrintToString(c.arguments);
    CtlRig rig;
    sim::SimulatedAdapter& adapter = Make(rig, c.world);
    // A wrong argument is a usage error; what the adapter's state does not
    // allow has its own status, for scripts that tell the two apart.
    EXPECT_EQ(rig.Run(c.arguments), c.portOpened ? c.status : kExitUsage) << what;
    EXPECT_TRUE(Contains(rig.err.str(), c.says)) << what << "\n" << rig.err.str();
    EXPECT_EQ(adapter.Port().OpenCount() > 0, c.portOpened) << what;
    EXPECT_EQ(Operations(adapter), c.portOpened ? Lines{"O"} : Lines{}) << what;
    EXPECT_TRUE(!c.portOpened || Operating(adapter)) << what;
  }
  // Choosing the partner there is already is nothing to do.
  CtlRig rig;
  sim::SimulatedAdapter& adapter = Make(rig, World::Handset);
  EXPECT_EQ(rig.Run({"partner", "0"}), kExitSuccess);
  EXPECT_EQ(rig.out.str(), "nothing to change: that station is the partner already\n");
  EXPECT_EQ(Operations(adapter), Lines{"O"});
}

// "#D" names the partner by one character that "&V" reads back as a digit:
// a station registered in slot 10 or later cannot be chosen, and nothing
// but "O" goes out.
TEST_F(CtlStationsTest, APartnerBeyondSlotNineIsRefusedWithTheReason) {
  CtlRig rig;
  sim::World& w = rig.World();
  w.AddStation({.id = "Lokal", .type = sim::StationType::Handset, .name = "Messplatz", .slots = 12});
  w.AddStation({.id = "Basis", .type = sim::StationType::Base, .name = "Zentrale"});
  w.Register("Lokal", "Basis");
  ASSERT_TRUE(w.AddForeignEntry("Lokal", 11, "Fernbasis"));
  sim::SimulatedAdapter& adapter = rig.Attach("COM1", "Lokal");
  EXPECT_EQ(rig.Run({"partner", "11"}), kExitNotAllowed);
  EXPECT_TRUE(Contains(rig.err.str(), "slot 11 cannot be chosen")) << rig.err.str();
  EXPECT_EQ(Operations(adapter), Lines{"O"});
  EXPECT_TRUE(Operating(adapter));
}

// The adapter's refusals, made by the simulator's fault statements: the
// GUI's message once on standard error, the answer in the output, status 1,
// and the adapter still left in its operating state.
TEST_F(CtlStationsTest, TheAdaptersRefusalIsTheGuisMessageAndStatusOne) {
  struct Case {
    World world;
    const char* fault;
    Lines arguments;
    Lines sent;
    const char* message;
    const char* result;
  };
  const Case cases[] = {
      {World::Handset,
       "fault answer ^KOAC INVALID_PIN",
       {"register", "--pin", "1111"},
       {"^KOAC1111,2", "O"},
       "Die Anmeldung bei der Basis war nicht möglich. Die eingegebene PIN ist falsch.",
       "failed: INVALID_PIN"},
      {World::Handset,
       "fault answer ^KOAC BASE_FULL",
       {"register", "--pin", "1234"},
       {"^KOAC1234,2", "O"},
       "In der Basis ist kein Anmeldeplatz frei.",
       "failed: BASE_FULL"},
      {World::UsbBase,
       "fault answer ^KENB FAILURE",
       {"open-registration"},
       {"^KENB", "O"},
       "Die Anmeldebereitschaft der Basis wurde beendet, ohne daß sich ein Teilnehmer angemeldet hat.",
       "failed: FAILURE"},
      {World::Handset,
       "fault answer ^KATC FAILURE",
       {"--yes", "deregister", "0"},
       {"^KATC0", "O"},
       "Die Abmeldung ist nur lokal erfolgt. Bitte überprüfen Sie die Abmeldung auch in der Partnerstation "
       "\"Zentrale\"!",
       "failed: FAILURE"},
      {World::Handset,
       "fault answer #D FAILURE",
       {"partner", "1"},
       {"#D1", "O"},
       "Der Verbindungspartner konnte nicht ausgewählt werden.",
       "failed: FAILURE"},
      {World::Base,
       "fault answer ^CHGPIN INVALID_PIN",
       {"pin", "1111", "2222"},
       {"^CHGPIN1111,2222", "O"},
       "Die PIN der Basis konnte nicht geändert werden. Die eingegebene PIN ist falsch.",
       "failed: INVALID_PIN"},
      {World::Handset,
       "fault answer ^KBASC FAILURE",
       {"--yes", "type"},
       {"^KBASC0", "O"},
       "Der Typ der lokalen Station konnte nicht geändert werden.",
       "failed: FAILURE"},
      {World::Handset,
       "fault answer &F ERROR",
       {"--yes", "reset"},
       {"&F", "O"},
       "Die lokale Station konnte nicht in den Auslieferungszustand zurückgesetzt werden.",
       "failed: ERROR"},
      // The type change of the registration is refused: no registration.
      {World::Base,
       "fault answer ^KBASC FAILURE",
       {"--yes", "register", "--pin", "1234"},
       {"^KBASC1", "O"},
       "Der Typ der lokalen Station konnte nicht geändert werden.",
       "failed: FAILURE"},
  };
  for (const Case& c : cases) {
    const std::string what = testing::PrintToString(c.arguments) + " " + c.fault;
    CtlRig rig;
    sim::SimulatedAdapter& adapter = Make(rig, c.world);
    ASSERT_TRUE(adapter.Apply(c.fault)) << what;
    EXPECT_EQ(rig.Run(c.arguments), kExitRefused) << what << rig.err.str();
    EXPECT_EQ(testing_support::CountOf(rig.err.str(), c.message), 1u) << what << "\n" << rig.err.str();
    EXPECT_TRUE(Contains(rig.out.str(), "  " + std::string(c.result) + "\n")) << what << "\n" << rig.out.str();
    EXPECT_TRUE(Contains(rig.out.str(), "result: failed\n")) << what;
    EXPECT_EQ(Operations(adapter), c.sent) << what;
    EXPECT_TRUE(Operating(adapter)) << what;
  }
}

// Retry is answered as --retry says: the refused type change goes out again
// and then restarts the adapter as usual.
TEST_F(CtlStationsTest, RetryRepeatsARefusedOperation) {
  CtlRig rig;
  sim::SimulatedAdapter& adapter = Make(rig, World::Handset);
  ASSERT_TRUE(adapter.Apply("fault answer ^KBASC FAILURE 1"));
  ASSERT_EQ(rig.Run({"--json", "--yes", "--retry", "1", "type"}), kExitSuccess) << rig.err.str();
  EXPECT_EQ(Operations(adapter), (Lines{"^KBASC0", "^KBASC0", "O"}));
  EXPECT_EQ(json::parse(rig.out.str())["local"]["type"], "base");
  EXPECT_TRUE(Operating(adapter));
}

// Still a base after the type change: the page's message, no registration.
TEST_F(CtlStationsTest, AStationThatStaysABaseEndsTheRegistrationWithThePagesMessage) {
  CtlRig rig;
  sim::SimulatedAdapter& adapter = Make(rig, World::Base);
  // The type change is answered OK, but the adapter comes back a base.
  ASSERT_TRUE(adapter.Apply("fault answer ^KBASC OK"));
  EXPECT_EQ(rig.Run({"--yes", "register", "--pin", "1234", "--slot", "3"}), kExitRefused) << rig.err.str();
  EXPECT_TRUE(Contains(rig.err.str(),
                       "Der Typ der lokalen Station konnte nicht geändert werden. Die Anmeldung bei "
                       "der Basis war nicht möglich."))
      << rig.err.str();
  const Lines sent = Operations(adapter);
  EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const std::string& l) { return l.rfind("^KOAC", 0) == 0; }), 0);
  EXPECT_TRUE(Operating(adapter));
}

// Ctrl+C or SIGTERM while a radio procedure runs: the procedure is
// cancelled with a bare CR, its answer awaited, and "O" answered before the
// port closes - the adapter is back in its operating state.
TEST_F(CtlStationsTest, ASignalInTheMiddleOfARegistrationStillLeavesTheAdapterOperating) {
  for (const int signal : {SIGINT, SIGTERM}) {
    CtlRig rig;
    sim::SimulatedAdapter& adapter = Make(rig, World::Handset);
    // The base takes long to answer; the identification is long over when
    // the signal comes.
    rig.World().Timing().registerMs = 120000;
    rig.SignalAfter(30000, signal);
    EXPECT_EQ(rig.Run({"register", "--pin", "1234"}), kExitSignal + signal) << rig.err.str();
    EXPECT_EQ(Operations(adapter), (Lines{"^KOAC1234,2", "", "O"})) << signal;
    EXPECT_TRUE(Contains(rig.out.str(), "result: interrupted\n")) << rig.out.str();
    EXPECT_TRUE(Operating(adapter)) << signal;
    EXPECT_FALSE(adapter.Port().IsOpen());
    EXPECT_FALSE(rig.World().Find("Neu")->Entry(0).has_value() &&
                 rig.World().Find("Neu")->Entry(0)->stationId == "Lokal");
  }
}

// A signal while the adapter restarts: it comes back in its operating state
// by itself, and the run does not open the port again.
TEST_F(CtlStationsTest, ASignalDuringTheRestartDoesNotReconnect) {
  CtlRig rig;
  sim::SimulatedAdapter& adapter = Make(rig, World::Handset);
  rig.SignalAfter(4000, SIGTERM);
  EXPECT_EQ(rig.Run({"--yes", "type"}), kExitSignal + SIGTERM) << rig.err.str();
  EXPECT_EQ(Operations(adapter), Lines{"^KBASC0"});
  EXPECT_EQ(adapter.Port().OpenCount(), 1);
  rig.host.RunFor(5000);
  EXPECT_TRUE(Operating(adapter));
}

}  // namespace
}  // namespace k470

// k470ctl's subcommands in-process, against simulated adapters on virtual
// ports, on the headless host's loop and a virtual clock: the bytes each
// one puts on the line, what it prints, its refusals and exit statuses, and
// that every run that reached the adapter leaves it with "O".
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "configtool/platform/settings_store.h"
#include "ctl/ctl_provision.h"
#include "configtool/serial/posix_lock_file.h"
#include "tests/ctl/ctl_rig.h"
#include "tests/serial/fake_tree.h"

namespace k470 {
namespace {

using json = nlohmann::json;
using testing_support::Contains;
using testing_support::CtlRig;
using Lines = std::vector<std::string>;

// Each test gets one fresh rig, and successive Run calls on it share the simulated world. An
// adapter's stations, settings and the lines it has taken therefore carry from one Run to the next
// within a test. Tests that loop over cases build their own CtlRig per case, so that no case
// inherits what an earlier one sent.
class CtlCommandsTest : public ::testing::Test {
 protected:
  // The world, virtual ports, virtual clock and captured out/err that every Run of a test goes
  // through; tests read the adapter's state from here after a run.
  CtlRig rig;
};

TEST_F(CtlCommandsTest, InfoFindsTheAdapterPrintsBothStationsAsJsonAndLeavesIt) {
  // UsualWorld attaches and returns the local adapter. The expectations below show it as handset
  // "Messplatz" on COM1, registered at and linked to base "Zentrale"; the other tests build on
  // this same picture.
  sim::SimulatedAdapter& adapter = rig.UsualWorld({.mode = 2});
  // The error stream is streamed into the failure message, so a refused run shows its reason
  // instead of just the status.
  ASSERT_EQ(rig.Run({"info", "--json"}), kExitSuccess) << rig.err.str();

  // json::parse throws on anything that is not one JSON document, so --json must put nothing else
  // on out.
  const json info = json::parse(rig.out.str());
  EXPECT_EQ(info["format"], "k470ctl.info");
  EXPECT_EQ(info["version"], 1);
  EXPECT_EQ(info["port"]["name"], "COM1");
  EXPECT_EQ(info["port"]["state"], "config");
  EXPECT_EQ(info["local"]["name"], "Messplatz");
  EXPECT_EQ(info["local"]["type"], "handset");
  EXPECT_EQ(info["local"]["model"], "v24");
  EXPECT_EQ(info["local"]["product"], "Lumora K471 Data");
  EXPECT_EQ(info["local"]["registrations"][0]["name"], "Zentrale");
  // Slot 1 is a free registration slot, so its name is JSON null, not an empty string.
  EXPECT_EQ(info["local"]["registrations"][1]["name"], nullptr);
  // The occupied slot holding the partner reports the data connection as registered.
  EXPECT_EQ(info["local"]["registrations"][0]["data_connection"], "registered");
  // A free slot holds no station, so it has no data connection either.
  EXPECT_EQ(info["local"]["registrations"][1]["data_connection"], "none");
  EXPECT_EQ(info["partner"]["name"], "Zentrale");
  EXPECT_EQ(info["partner"]["type"], "base");
  EXPECT_EQ(info["radio"]["state"], "linked");
  EXPECT_EQ(info["radio"]["partner_name"], "Zentrale");
  // The exact field strength comes from the simulation, so only a positive value is required.
  EXPECT_GT(info["radio"]["field_strength"].get<int>(), 0);
  // The radio state carries the GUI's own German text, while the keys stay English.
  EXPECT_EQ(info["radio"]["data_connection"], "Datenverbindung verfügbar.");
  EXPECT_EQ(info["operating_mode"]["value"], 2);
  EXPECT_EQ(info["operating_mode"]["text"], "AT-Befehle ( Modem-seitig )");
  EXPECT_EQ(info["line"]["character_format"], "8N1");
  // The world's defaults read back as 8N1 at 19200 bit/s.
  EXPECT_EQ(info["line"]["bit_rate"], 19200);
  // A successful info writes nothing to standard error, not even a note.
  EXPECT_EQ(rig.err.str(), "");

  // The detection sequence of the GUI, and "O" last, once.
  const Lines lines = CtlRig::LinesTakenIn(adapter);
  // At least the probe, "C" and "O" must be there before indexing them.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "AT^GETPRE");
  EXPECT_EQ(lines[1], "AT+KDV24C");
  EXPECT_EQ(lines.back(), "AT+KDV24O");
  // Counting "O" shows the configuration state is left exactly once, not also from a second
  // cleanup path.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "AT+KDV24O"), 1);
  // The port is closed again by the end of the run.
  EXPECT_FALSE(adapter.Port().IsOpen());
}

TEST_F(CtlCommandsTest, InfoAsTextShowsTheGuisOwnTexts) {
  // The codes read back as text: bitRate 5 is shown as 9600, format '0' as 7E1, mode 0 as
  // "Direktverbindung".
  rig.UsualWorld({.mode = 0, .bitRate = 5, .format = '0'});
  ASSERT_EQ(rig.Run({"info"}), kExitSuccess) << rig.err.str();
  const std::string text = rig.out.str();
  // Each part is a substring check, so the table's exact column widths matter only inside a part,
  // such as the two spaces in "0  Zentrale  [partner]".
  for (const char* part : {"Konfigurationszustand", "Verbindung hergestellt", "0 (Direktverbindung)", "9600", "7E1",
                           "2 (Hardware ( RTS/CTS ))", "0  Zentrale  [partner]", "1  Freier Anmeldeplatz", "type:                 Teilnehmer", "Partner station"}) {
    EXPECT_TRUE(Contains(text, part)) << part << "\n" << text;
  }
}

TEST_F(CtlCommandsTest, SetSendsWhatThePageAppliesInItsOrderAndReportsTheCorrection) {
  // The start: mode 0, bitRate 7 (shown below as 19200), format '2' (8N1) and flow control 2.
  sim::SimulatedAdapter& adapter = rig.UsualWorld({.mode = 0, .bitRate = 7, .format = '2', .flowControl = 2});
  // Asking for 7 data bits while parity stays N would give 7N1, which the adapter does not take.
  // The tool corrects the parity to E and reports it, so the run still succeeds.
  ASSERT_EQ(rig.Run({"set", "data-bits=7"}), kExitSuccess) << rig.err.str();

  // The page applies its whole selection once anything changed.
  EXPECT_EQ(CtlRig::SettingLines(adapter),
            (Lines{"AT+KDV24B0", "AT+KDV24\\R7", "AT+KDV24\\F0", "AT+KDV24\\Q2", "AT+KDV24\\P0", "AT+KDV24O"}));
  // Format code '0' is 7E1, the value sent as \F0.
  EXPECT_EQ(adapter.GetStation().Line().format, '0');
  const std::string out = rig.out.str();
  // The parity correction is reported with both GUI texts and the format it leads to.
  EXPECT_TRUE(Contains(out, "parity follows: N (ohne ( N )) -> E (gerade ( E )), for the format 7E1")) << out;
  // What changed, in words; what the page sends with it is said to be unchanged.
  for (const char* part : {"character format 8N1 -> 7E1", "operating mode 0 (Direktverbindung) (unchanged)",
                           "bit rate 19200 (unchanged)", "flow control 2 (Hardware ( RTS/CTS )) (unchanged)",
                           "local flow control off (unchanged)"}) {
    // The trailing space makes each part end at a word boundary, so "bit rate 19200" cannot match
    // a longer "bit rate 19200 -> ..." text.
    EXPECT_TRUE(Contains(out, std::string(part) + " ")) << part << "\n" << out;
  }
  // Five "ok" results match the five setting lines; the final "O" is not reported as a command.
  EXPECT_EQ(testing_support::CountOf(out, "  ok\n"), 5u) << out;
  // The command lines only for whoever follows the line.
  EXPECT_FALSE(Contains(out, "AT+KDV24")) << out;
  // The adapter still holds 7E1 from the first run. Eight data bits keep parity E, giving 8E1 and
  // the format code 3 shown in the traced line.
  ASSERT_EQ(rig.Run({"set", "--trace", "data-bits=8"}), kExitSuccess) << rig.err.str();
  EXPECT_TRUE(Contains(rig.out.str(), "character format 7E1 -> 8E1")) << rig.out.str();
  // With --trace each result is followed, after padding, by the command line it answered.
  EXPECT_TRUE(Contains(rig.out.str(), "  ok            AT+KDV24\\F3\n")) << rig.out.str();
}

TEST_F(CtlCommandsTest, SetTakesNumbersAndTextsAndSendsNothingWhenNothingChanges) {
  sim::SimulatedAdapter& adapter = rig.UsualWorld({.mode = 2});
  // The mode is given as text with other spacing than the GUI's "AT-Befehle ( Modem-seitig )" and
  // still matches mode 2. With local flow control also already off, nothing differs.
  ASSERT_EQ(rig.Run({"set", "mode=AT-Befehle (Modem-seitig)", "local-flow-control=off"}), kExitSuccess);
  // Nothing is sent but the closing "O".
  EXPECT_EQ(CtlRig::SettingLines(adapter), Lines{"AT+KDV24O"});
  EXPECT_TRUE(Contains(rig.out.str(), "nothing to change"));

  // Global options such as --json may come before the command name.
  ASSERT_EQ(rig.Run({"--json", "set", "mode=1", "local-flow-control=on", "name=Lager 3"}), kExitSuccess)
      << rig.err.str();
  // In an automatic mode only the mode and local flow control go out.
  const Lines expected{"AT+KDV24O", "AT+KDV24B1", "AT+KDV24\\P1", "AT+KDV24NLager 3,0", "AT+KDV24O"};
  EXPECT_EQ(CtlRig::SettingLines(adapter), expected);
  EXPECT_EQ(adapter.GetStation().Line().mode, 1);
  EXPECT_TRUE(adapter.GetStation().Line().localFlow);
  EXPECT_EQ(adapter.GetStation().Name(), "Lager 3");
  const json result = json::parse(rig.out.str());
  EXPECT_EQ(result["format"], "k470ctl.set");
  // Three commands are reported: the final "O" is not one of them.
  ASSERT_EQ(result["commands"].size(), 3u);
  EXPECT_EQ(result["commands"][2]["line"], "AT+KDV24NLager 3,0");
  EXPECT_EQ(result["commands"][2]["result"], "ok");
  // value() with a default turns a missing key into a failed comparison instead of an exception.
  EXPECT_EQ(result["commands"][2].value("setting", ""), "name");
  EXPECT_EQ(result["commands"][2].value("change", ""), "name \"Messplatz\" -> \"Lager 3\"");
  EXPECT_EQ(result["commands"][1].value("setting", ""), "local-flow-control");
  EXPECT_EQ(result["commands"][1].value("change", ""), "local flow control off -> on");
  EXPECT_EQ(result["commands"][0].value("setting", ""), "mode");
}

// Every refusal ends with status 2, says what is allowed, and sends no
// setting: values are checked before the port is opened, combinations
// against what the adapter reports (and then only "O" follows).
TEST_F(CtlCommandsTest, RefusalsSendNothingAndSayWhatIsAllowed) {
  // Case: portOpened says whether the refusal comes only after the adapter was reached. says is a
  // part of the error text, or null for an allowed control case.
  struct Case {
    Lines arguments;
    bool portOpened;
    const char* says;
    // The handset's partner: "linked", "not chosen" (registered at it only),
    // "unregistered", "out of range", or "mode 5" (linked, the adapter in mode 5).
    const char* world = "linked";
  };
  // The release time's allowed range, as shown in every refusal of a malformed time; 10:55 is the
  // upper end.
  const char* const kTime =
      "a time from 00:00 (released by hand only) to 10:55, as minutes (1.5) or minutes:seconds (1:30)";
  // The cases whose portOpened is false fail on syntax or range before any port is opened. Those
  // with portOpened true need the adapter's state (mode, registration, range) to decide.
  const Case cases[] = {
      {{"set", "mode=9"}, false, "\n  0   Direktverbindung\n"},
      {{"set", "mode=Direktverbindung", "bogus=1"}, false, "\"bogus\" is not a setting"},
      {{"set", "name=Müller"}, false, "plain ASCII"},
      {{"set", "name=a,b"}, false, "plain ASCII"},
      {{"set", "name=ABCDEFGHIJKLMNOPQRSTU"}, false, "at most 20"},
      {{"set", "release-time=10:56"}, false, "to 10:55"},
      {{"set", "format=7N1"}, false, "7E1, 7O1, 7E2, 7O2, 8N1, 8N2, 8E1, 8O1"},
      {{"set", "parity=X"}, false, "ungerade ( O )"},
      {{"set", "mode=1", "mode=2"}, false, "given twice"},
      {{"set"}, false, "takes KEY=VALUE"},
      {{"info", "extra"}, false, "takes no arguments"},
      {{"watch", "--dry-run"}, false, "not one of watch's"},
      {{"--count", "0", "watch"}, false, "above 0"},
      {{"watch", "--csv", "--interval", "0"}, false, "seconds from 1 to 60"},
      {{"watch", "--csv", "--interval", "61"}, false, "seconds from 1 to 60"},
      {{"watch", "--csv", "--interval", "1.5"}, false, "seconds from 1 to 60"},
      {{"watch", "--interval", "5"}, false, "goes with watch --csv or --plot"},
      {{"watch", "--marker-fifo", "m"}, false, "goes with watch --csv"},
      {{"watch", "--plot", "p.svg", "--marker-fifo", "m"}, false, "--marker-fifo goes with watch --csv"},
      {{"watch", "--plot", "/nonexistent/p.svg"}, false, "--plot /nonexistent/p.svg: cannot be written"},
      {{"watch", "--csv", "--plot", "/"}, false, "--plot /: not a file name"},
      {{"watch", "--csv", "--marker-fifo", "/nonexistent/m"}, false, "--marker-fifo /nonexistent/m: cannot be made"},
      {{"--port", "COM1", "--port", "COM2", "watch", "--csv"}, false, "watch --csv and --plot work on one port at a time"},
      {{"--port", "COM1", "--port", "COM2", "watch", "--plot", "p.svg"}, false, "one port at a time"},
      {{"frobnicate"}, false, "is not a command"},
      {{"--frobnicate", "info"}, false, "unknown option"},
      {{"set", "bit-rate=9600"}, true, "only in the mode 0 (Direktverbindung)"},
      {{"set", "mode=0", "data-bits=7", "parity=N"}, true, "7N1 is not a character format"},
      {{"set", "mode=0", "flow-control=0", "local-flow-control=on"}, true, "goes only with the flow control 2, 3 or 6"},
      {{"set", "mode=0", "flow-control=ohne"}, true, nullptr},  // allowed: the control case
      // The partner's settings: its release time and its name.
      {{"set", "release-time=61:00"}, false, kTime},
      {{"set", "release-time=abc"}, false, kTime},
      {{"set", "release-time=-1:00"}, false, kTime},
      {{"set", "partner-name=Gerätehaus"}, false, "plain ASCII"},
      {{"set", "partner-name=ABCDEFGHIJKLMNOPQRSTU"}, false, "at most 20"},
      {{"set", "release-time=1:00"},
       true,
       "release-time=1:00: the automatic release is set for the chosen partner, and none is chosen",
       "not chosen"},
      {{"set", "release-time=00:00"}, true, "none is chosen", "unregistered"},
      {{"set", "release-time=1:00"},
       true,
       "release-time=1:00: there is no automatic release in the operating mode 5",
       "mode 5"},
      {{"set", "partner-name=Neu"},
       true,
       "partner-name=Neu: there is no radio link to a partner station",
       "out of range"},
      {{"set", "partner-name=Neu"}, true, "there is no radio link", "unregistered"},
      // The time alone would go out; the refused name keeps it back too.
      {{"set", "release-time=1:00", "partner-name=Neu"}, true, "there is no radio link", "out of range"},
      {{"set", "release-time=1:00"}, true, nullptr, "out of range"},  // allowed: the partner is chosen
  };
  // A fresh rig per case, so neither a sent setting nor an opened port carries over to the next
  // case.
  for (const Case& c : cases) {
    CtlRig local;
    const std::string world = c.world;
    // Only the "mode 5" world runs the handset in mode 5; all others use mode 2, which the final
    // check compares against.
    const int mode = world == "mode 5" ? 5 : 2;
    local.World().AddStation(
        {.id = "Lokal", .type = sim::StationType::Handset, .name = "Messplatz", .line = {.mode = mode}});
    local.World().AddStation({.id = "Basis", .type = sim::StationType::Base, .name = "Zentrale"});
    // The last argument decides whether the base is the chosen partner; "not chosen" leaves the
    // handset registered at it without choosing it.
    if (world != "unregistered") local.World().Register("Lokal", "Basis", -1, -1, world != "not chosen");
    // The registration stays while the base is made unreachable, so there is no radio link.
    if (world == "out of range") local.World().SetInRange("Basis", false);
    sim::SimulatedAdapter& adapter = local.Attach("COM1", "Lokal");

    // Run returns the exit status, and err/out hold what this case printed.
    const int status = local.Run(c.arguments);
    const std::string what = world + " " + testing::PrintToString(c.arguments);
    // A null says marks an allowed control case: it must succeed and still end with "O".
    if (c.says == nullptr) {
      EXPECT_EQ(status, kExitSuccess) << what << local.err.str();
      EXPECT_EQ(CtlRig::LinesTakenIn(adapter).back(), "AT+KDV24O") << what;
      continue;
    }
    // kExitUsage is the status 2 of every refusal.
    EXPECT_EQ(status, kExitUsage) << what;
    EXPECT_TRUE(Contains(local.err.str(), c.says)) << what << "\n" << local.err.str();
    // OpenCount shows whether the refusal came before or after the port was opened.
    EXPECT_EQ(adapter.Port().OpenCount() > 0, c.portOpened) << what;
    // A refusal sends no setting at all; if the port was opened, only the closing "O" reaches it.
    EXPECT_EQ(CtlRig::SettingLines(adapter), c.portOpened ? Lines{"AT+KDV24O"} : Lines{}) << what;
    // Neither the local mode nor the partner's name changed; this includes the cases where part of
    // the request was valid.
    EXPECT_EQ(adapter.GetStation().Line().mode, mode) << what;
    EXPECT_EQ(local.World().Find("Basis")->Name(), "Zentrale") << what;
  }
}

// What a dry run says the settings will be is what the adapter reports
// once the same request was carried out: the Ansible module's check mode
// shows it as "after" without sending a thing.
TEST_F(CtlCommandsTest, ADryRunsSettingsAreThoseTheRunLeaves) {
  // Parsing with exceptions off turns non-JSON output into a discarded value. A non-object then
  // yields null, which the ASSERT below reports with the request.
  auto SettingsIn = [](const std::string& text) {
    const json document = json::parse(text, nullptr, false);
    return document.is_object() ? document.value("settings", json()) : json();
  };
  // Each request runs against the same starting world; the last one repeats the current name, so
  // it changes nothing.
  const Lines requests[] = {
      {"mode=0", "bit-rate=38400"},
      {"mode=0", "data-bits=7"},
      {"mode=1", "local-flow-control=on", "name=Lager 3"},
      {"release-time=2:30"},
      {"mode=0", "flow-control=0", "release-time=0:00"},
      {"name=Messplatz"},  // as it is: nothing to send
  };
  // A fresh world per request, so the before snapshot is always the starting state.
  for (const Lines& request : requests) {
    CtlRig local;
    local.World().AddStation({.id = "Lokal", .type = sim::StationType::Handset, .name = "Messplatz",
                              .line = {.mode = 2}});
    local.World().AddStation({.id = "Basis", .type = sim::StationType::Base, .name = "Zentrale"});
    local.World().Register("Lokal", "Basis");
    local.Attach("COM1", "Lokal");
    const std::string what = testing::PrintToString(request);
    // arguments is taken by value so the request can be appended to a copy for each kind of run.
    auto settingsOf = [&](Lines arguments) {
      arguments.insert(arguments.end(), request.begin(), request.end());
      EXPECT_EQ(local.Run(arguments), kExitSuccess) << what << local.err.str();
      return SettingsIn(local.out.str());
    };
    auto snapshot = [&] {
      EXPECT_EQ(local.Run({"--json", "snapshot"}), kExitSuccess) << what << local.err.str();
      return SettingsIn(local.out.str());
    };
    // The order matters: the state before, the dry run (which must send nothing), the real run,
    // then a snapshot that reads the result back.
    const json before = snapshot();
    const json planned = settingsOf({"--json", "set", "--dry-run"});
    const json reported = settingsOf({"--json", "set"});
    ASSERT_TRUE(planned.is_object()) << what;
    EXPECT_EQ(planned, reported) << what;
    EXPECT_EQ(snapshot(), reported) << what;
    // The planned settings differ from the start for every request but the name that is already
    // "Messplatz".
    EXPECT_EQ(planned == before, request == Lines{"name=Messplatz"}) << what;
  }

  // A restore sends only what differs: line settings without the mode,
  // whose answer alone would have them read again.
  const json restores[] = {
      {{"bit_rate", 57600}},
      {{"character_format", "7E1"}, {"flow_control", 0}},
      {{"name", "Lager"}, {"bit_rate", 9600}},
  };
  // A fresh rig per change, so each restore starts from the same settings.
  for (const json& changes : restores) {
    CtlRig local;
    local.UsualWorld({.mode = 0});
    const std::string what = changes.dump();
    const std::string file = local.dir / "snapshot.json";
    // Without --json the snapshot goes to the named file, which is then edited.
    ASSERT_EQ(local.Run({"snapshot", file}), kExitSuccess) << local.err.str();
    json document = json::parse(testing_support::ReadFile(file));
    // update() overwrites just the given keys in the snapshot's settings and keeps the rest.
    document["settings"].update(changes);
    testing_support::WriteFile(file, document.dump());
    ASSERT_EQ(local.Run({"--json", "restore", "--dry-run", file}), kExitSuccess) << what << local.err.str();
    const json planned = SettingsIn(local.out.str());
    // The dry run reports the settings the edited file asks for.
    EXPECT_EQ(planned, document["settings"]) << what;
    ASSERT_EQ(local.Run({"--json", "restore", file}), kExitSuccess) << what << local.err.str() << local.out.str();
    // The real restore reports those same settings, and the snapshot after it reads them back from
    // the adapter.
    EXPECT_EQ(SettingsIn(local.out.str()), planned) << what;
    ASSERT_EQ(local.Run({"--json", "snapshot"}), kExitSuccess) << what;
    EXPECT_EQ(SettingsIn(local.out.str()), planned) << what;
  }
}

// The release time and the partner's name belong to the radio partner: the
// time goes with "#Q" (the page writes it before a name), the name with "N"
// and the target 1; afterwards both sides' entries hold the time and the
// partner answers with its new name.
TEST_F(CtlCommandsTest, ReleaseTimeAndPartnerNameGoToTheLinkedPartner) {
  // Case: the request, the setting lines it must send, and the partner name and release time in
  // seconds both sides must then hold.
  struct Case {
    Lines arguments;
    Lines sent;  // the setting lines, the last "O" left out
    const char* partnerName;
    int releaseSeconds;
  };
  // Times become seconds: 10:55 is 10*60+55 = 655, "2,5" is 2.5 minutes = 150, 0:45 is 45. A case
  // that sets no time keeps the 90 s set up below.
  const Case cases[] = {
      {{"release-time=10:55"}, {"AT+KDV24#Q655"}, "Zentrale", 655},
      {{"release-time=00:00"}, {"AT+KDV24#Q0"}, "Zentrale", 0},  // released by hand only
      {{"release-time=2,5"}, {"AT+KDV24#Q150"}, "Zentrale", 150},
      {{"partner-name=Lager 3"}, {"AT+KDV24NLager 3,1"}, "Lager 3", 90},
      {{"partner-name=ABCDEFGHIJKLMNOPQRST"}, {"AT+KDV24NABCDEFGHIJKLMNOPQRST,1"}, "ABCDEFGHIJKLMNOPQRST", 90},
      {{"partner-name=Tor-2 (Ost)", "release-time=0:45"},
       {"AT+KDV24#Q45", "AT+KDV24NTor-2 (Ost),1"},
       "Tor-2 (Ost)",
       45},
      {{"partner-name=Zentrale", "release-time=1:30"}, {}, "Zentrale", 90},  // as they are: nothing sent
  };
  for (const Case& c : cases) {
    CtlRig local;
    // Each case starts from the usual world in mode 2, where the handset is linked to "Basis".
    sim::SimulatedAdapter& adapter = local.UsualWorld({.mode = 2});
    // Both entries of the link start at 01:30.
    sim::Station& handset = adapter.GetStation();
    sim::Station& base = *local.World().Find("Basis");
    // Finds the registration entry for id in a station's table. If none exists it records a
    // failure and returns a static dummy, so the reference stays valid and the test continues.
    auto entryFor = [](sim::Station& in, const std::string& id) -> sim::Registration& {
      for (auto& entry : in.MutableTable()) {
        if (entry && entry->stationId == id) return *entry;
      }
      ADD_FAILURE() << id << " is not registered at " << in.Id();
      static sim::Registration none;
      return none;
    };
    // Both sides' entries are edited directly to 90 s (1:30), so the case "1:30" finds nothing to
    // send.
    entryFor(handset, "Basis").releaseSeconds = 90;
    entryFor(base, "Lokal").releaseSeconds = 90;
    local.World().Update();

    const std::string what = testing::PrintToString(c.arguments);
    Lines arguments{"--json", "set"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    ASSERT_EQ(local.Run(arguments), kExitSuccess) << what << local.err.str();
    // The expected setting lines, with the closing "O" the case table leaves out.
    Lines sent = c.sent;
    sent.push_back("AT+KDV24O");
    EXPECT_EQ(CtlRig::SettingLines(adapter), sent) << what;
    EXPECT_EQ(CtlRig::LinesTakenIn(adapter).back(), "AT+KDV24O") << what;
    EXPECT_FALSE(adapter.Port().IsOpen()) << what;
    const json result = json::parse(local.out.str());
    // The JSON lists only the setting commands, one per sent line in order.
    ASSERT_EQ(result["commands"].size(), c.sent.size()) << what;
    for (size_t i = 0; i < c.sent.size(); ++i) {
      EXPECT_EQ(result["commands"][i]["line"], c.sent[i]) << what;
      EXPECT_EQ(result["commands"][i]["result"], "ok") << what;
    }

    // The partner's name changes on the base, while the local handset keeps its own.
    EXPECT_EQ(base.Name(), c.partnerName) << what;
    EXPECT_EQ(handset.Name(), "Messplatz") << what;
    // The time must be in both the handset's entry for the base and the base's entry for the
    // handset.
    EXPECT_EQ(entryFor(handset, "Basis").releaseSeconds, c.releaseSeconds) << what;
    EXPECT_EQ(entryFor(base, "Lokal").releaseSeconds, c.releaseSeconds) << what;

    // What a following run reads back from both stations.
    ASSERT_EQ(local.Run({"--json", "info"}), kExitSuccess) << what << local.err.str();
    const json info = json::parse(local.out.str());
    EXPECT_EQ(info["partner"]["name"], c.partnerName) << what;
    EXPECT_EQ(info["radio"]["partner_name"], c.partnerName) << what;
    EXPECT_EQ(info["local"]["registrations"][0]["name"], c.partnerName) << what;
    EXPECT_EQ(info["release_time"], c.releaseSeconds) << what;
    EXPECT_EQ(info["local"]["registrations"][0]["release_time"], c.releaseSeconds) << what;
    // own_index is the handset's slot in the partner's table; the partner's entry for the handset
    // is read from there.
    const int ownIndex = info["radio"]["own_index"].get<int>();
    EXPECT_EQ(info["partner"]["registrations"][ownIndex]["release_time"], c.releaseSeconds) << what;
    EXPECT_EQ(info["local"]["name"], "Messplatz") << what;
  }
}

TEST_F(CtlCommandsTest, AFailedSettingIsTheAdaptersRefusalAndRetriesAsTheGuiWould) {
  sim::SimulatedAdapter& adapter = rig.UsualWorld();
  // The adapter refuses the name (ERROR): the GUI offers Retry.
  ASSERT_TRUE(adapter.Apply("fault answer N ERROR"));
  // A refusal by the adapter has its own status, distinct from a usage error.
  EXPECT_EQ(rig.Run({"set", "name=Neu"}), kExitRefused);
  // The GUI's message is exactly one line on err.
  EXPECT_EQ(testing_support::CountOf(rig.err.str(), "\n"), 1u) << rig.err.str();
  EXPECT_TRUE(Contains(rig.err.str(), "Der Name der lokalen Station konnte nicht geändert werden.")) << rig.err.str();
  // The report on out names the adapter's answer.
  EXPECT_TRUE(Contains(rig.out.str(), "failed: ERROR")) << rig.out.str();

  // Each Retry sends it again; the message is printed once all the same.
  EXPECT_EQ(rig.Run({"--retry", "2", "set", "name=Neu"}), kExitRefused);
  EXPECT_EQ(testing_support::CountOf(rig.err.str(), "\n"), 1u) << rig.err.str();
  const Lines lines = CtlRig::LinesTakenIn(adapter);
  // One try from the first run plus three from the second (the first try and two retries) gives 1
  // + 3. The final "O" still goes out.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "AT+KDV24NNeu,0"), 1 + 3);
  EXPECT_EQ(lines.back(), "AT+KDV24O");
  // No try succeeded, so the name is unchanged.
  EXPECT_EQ(adapter.GetStation().Name(), "Messplatz");
}

TEST_F(CtlCommandsTest, FarEndConfigurationEndsTheRunWithTheGuisMessageAndO) {
  sim::SimulatedAdapter& adapter = rig.UsualWorld();
  // The adapter reports that the far end is configuring it.
  adapter.GetFaults().remoteConfig = true;
  EXPECT_EQ(rig.Run({"info"}), kExitRefused);
  EXPECT_TRUE(Contains(rig.err.str(), "wird bereits von der Gegenseite konfiguriert")) << rig.err.str();
  // The run stops before it prints any info.
  EXPECT_EQ(rig.out.str(), "");
  // Even a refused run leaves the adapter with "O".
  EXPECT_EQ(CtlRig::LinesTakenIn(adapter).back(), "AT+KDV24O");
  EXPECT_FALSE(adapter.Port().IsOpen());
}

TEST_F(CtlCommandsTest, PortsThatCannotBeUsedGiveTheirOwnStatusAndTheGuisMessage) {
  // Case: how the single port COM1 is set up, the arguments, and the status and GUI message
  // expected.
  struct Case {
    const char* setup;
    Lines arguments;
    int status;
    const char* says;
  };
  // The same busy port gives different messages for the automatic search and for an explicit
  // --port. "missing" names COM7, which does not exist, and "nothing attached" has a port with no
  // far end.
  const Case cases[] = {
      {"no ports", {"info"}, kExitNoAdapter, "Es ist kein COM-Anschluß verfügbar."},
      {"busy", {"info"}, kExitPortRefused, "Es ist kein COM-Anschluß verfügbar."},
      {"busy", {"--port", "COM1", "info"}, kExitPortRefused, "Der COM-Anschluß ist nicht verfügbar."},
      {"denied", {"-p", "COM1", "snapshot"}, kExitPortRefused, "Der COM-Anschluß ist nicht verfügbar."},
      {"missing", {"--port", "COM7", "info"}, kExitNoAdapter, "Der COM-Anschluß ist nicht verfügbar."},
      {"nothing attached", {"info"}, kExitNoAdapter, "Es konnte kein Lumora Data gefunden werden."},
      {"silent", {"--port", "COM1", "info"}, kExitNoAdapter, "Es konnte kein Lumora Data gefunden werden."},
  };
  for (const Case& c : cases) {
    CtlRig local;
    const std::string setup = c.setup;
    // The deaf far end must outlive the run, so it is held here until the end of the iteration.
    std::unique_ptr<ProbeAnsweringFarEnd> deaf;
    if (setup != "no ports") {
      // Every setup but "no ports" has COM1.
      VirtualPort& port = local.ports.AddPort("COM1");
      if (setup == "busy") port.FailOpen(OpenError::InUse);
      if (setup == "denied") port.FailOpen(OpenError::AccessDenied);
      // Answers the line signals, never a command.
      if (setup == "silent") deaf = std::make_unique<ProbeAnsweringFarEnd>(port);
    }
    // The setup name is streamed so a failure shows which case it was.
    EXPECT_EQ(local.Run(c.arguments), c.status) << setup;
    EXPECT_TRUE(Contains(local.err.str(), c.says)) << setup << "\n" << local.err.str();
    // A failure to reach an adapter prints nothing on out.
    EXPECT_EQ(local.out.str(), "") << setup;
  }
}

TEST_F(CtlCommandsTest, TheSearchPassesAPortWhoseStationDoesNotAnswerAndFindsTheNext) {
  // COM1 answers the line signals but no command, so the search must give up on it and go on to
  // COM2.
  VirtualPort& silent = rig.ports.AddPort("COM1");
  ProbeAnsweringFarEnd deaf(silent);
  rig.World().AddStation({.id = "Lokal", .type = sim::StationType::Handset, .name = "Messplatz"});
  sim::SimulatedAdapter& adapter = rig.Attach("COM2", "Lokal");
  ASSERT_EQ(rig.Run({"--json", "info"}), kExitSuccess) << rig.err.str();
  // The adapter is found on COM2. With no registration its radio state is "unregistered".
  EXPECT_EQ(json::parse(rig.out.str())["port"]["name"], "COM2");
  EXPECT_EQ(json::parse(rig.out.str())["radio"]["state"], "unregistered");
  // The silent port was opened once and closed again.
  EXPECT_EQ(silent.OpenCount(), 1);
  EXPECT_FALSE(silent.IsOpen());
  EXPECT_EQ(CtlRig::LinesTakenIn(adapter).back(), "AT+KDV24O");
  // The silent port got its three tries of "C" and no "O": it never
  // answered, so it was never in its configuration state.
  EXPECT_EQ(silent.Written().find("O\r"), std::string::npos);
}

TEST_F(CtlCommandsTest, ASnapshotRestoredOnAnotherAdapterGivesTheSameSettings) {
  // The source uses non-default line settings: mode 0, bitRate 5 (9600), format '1' (7O1), flow
  // control 3 and local flow control on.
  rig.World().AddStation({.id = "Quelle",
                          .type = sim::StationType::Base,
                          .name = "Quelle",
                          .line = {.mode = 0, .bitRate = 5, .format = '1', .flowControl = 3, .localFlow = true}});
  rig.World().AddStation({.id = "Ziel", .type = sim::StationType::Base, .name = "Ziel"});
  // The target keeps the defaults, so every line setting and the name differ.
  sim::SimulatedAdapter& source = rig.Attach("COM1", "Quelle");
  sim::SimulatedAdapter& target = rig.Attach("COM2", "Ziel");
  const std::string file = rig.dir / "quelle.json";

  // Only the source is read; a snapshot sends nothing but the closing "O".
  ASSERT_EQ(rig.Run({"--port", "COM1", "snapshot", file}), kExitSuccess) << rig.err.str();
  const json snapshot = json::parse(testing_support::ReadFile(file));
  EXPECT_EQ(snapshot["format"], "k470ctl.snapshot");
  // Format code '1' is stored as the text 7O1 and bitRate 5 as 9600 bit/s.
  EXPECT_EQ(snapshot["settings"]["character_format"], "7O1");
  EXPECT_EQ(snapshot["settings"]["bit_rate"], 9600);
  EXPECT_EQ(CtlRig::SettingLines(source), Lines{"AT+KDV24O"});

  // A dry run prints the lines and sends none of them.
  ASSERT_EQ(rig.Run({"-p", "COM2", "restore", "--dry-run", file}), kExitSuccess) << rig.err.str();
  // The planned lines are the page's full selection in its order, then the name with target 0.
  const Lines planned{"AT+KDV24B0",   "AT+KDV24\\R5", "AT+KDV24\\F1",
                      "AT+KDV24\\Q3", "AT+KDV24\\P1", "AT+KDV24NQuelle,0"};
  // A dry run shows the lines it would send, beside what each changes.
  for (const std::string& line : planned) EXPECT_TRUE(Contains(rig.out.str(), line + "\n")) << rig.out.str();
  // Each change is shown as old -> new.
  for (const char* part : {"bit rate 19200 -> 9600 ", "character format 8N1 -> 7O1 ", "name \"Ziel\" -> \"Quelle\" "}) {
    EXPECT_TRUE(Contains(rig.out.str(), part)) << part << "\n" << rig.out.str();
  }
  // Only the "O" of the dry run reached the target.
  EXPECT_EQ(CtlRig::SettingLines(target), Lines{"AT+KDV24O"});

  ASSERT_EQ(rig.Run({"-p", "COM2", "restore", file}), kExitSuccess) << rig.err.str();
  Lines sent = planned;
  // The target's lines are the dry run's "O", the planned lines, then this run's "O".
  sent.insert(sent.begin(), "AT+KDV24O");
  sent.push_back("AT+KDV24O");
  EXPECT_EQ(CtlRig::SettingLines(target), sent);
  const sim::LineConfig& want = source.GetStation().Line();
  const sim::LineConfig& got = target.GetStation().Line();
  EXPECT_EQ(got.mode, want.mode);
  EXPECT_EQ(got.bitRate, want.bitRate);
  EXPECT_EQ(got.format, want.format);
  EXPECT_EQ(got.flowControl, want.flowControl);
  EXPECT_EQ(got.localFlow, want.localFlow);
  EXPECT_EQ(target.GetStation().Name(), "Quelle");

  // Restored once, there is nothing left that differs.
  ASSERT_EQ(rig.Run({"-p", "COM2", "restore", file}), kExitSuccess);
  EXPECT_TRUE(Contains(rig.out.str(), "nothing to change"));
  // The third run finds nothing to change, so it adds just its own "O": sent.size() + 1.
  EXPECT_EQ(CtlRig::SettingLines(target).size(), sent.size() + 1);
}

TEST_F(CtlCommandsTest, ASnapshotOfAnotherModelIsRestoredOnlyWhenForced) {
  // The source is a different product model than the target.
  rig.World().AddStation({.id = "Usb", .type = sim::StationType::Base, .name = "Usb", .product = sim::kProductUsb});
  rig.World().AddStation({.id = "V24", .type = sim::StationType::Base, .name = "V24"});
  rig.Attach("COM1", "Usb");
  sim::SimulatedAdapter& v24 = rig.Attach("COM2", "V24");
  const std::string file = rig.dir / "usb.json";
  // A snapshot records the adapter's identification, and restore checks it against the target.
  ASSERT_EQ(rig.Run({"-p", "COM1", "snapshot", file}), kExitSuccess);

  // A snapshot of another model is refused with its own status, and both models are named.
  EXPECT_EQ(rig.Run({"-p", "COM2", "restore", file}), kExitNotAllowed);
  EXPECT_TRUE(Contains(rig.err.str(), "\"usb\" (Lumora K475 Data); this adapter is \"v24\"")) << rig.err.str();
  // The model check comes after reading the target, so only "O" reached it.
  EXPECT_EQ(CtlRig::SettingLines(v24), Lines{"AT+KDV24O"});

  // --force skips the model check; the name being restored shows the restore went through.
  EXPECT_EQ(rig.Run({"-p", "COM2", "restore", "--force", file}), kExitSuccess) << rig.err.str();
  EXPECT_EQ(v24.GetStation().Name(), "Usb");
}

// A snapshot of the direct mode whose settings are given as JSON text.
std::string SnapshotWith(const std::string& settings) {
  // Builds a snapshot document with an empty identification; settings is spliced in as raw JSON
  // text, so a case can place malformed or huge values.
  return "{\"format\":\"k470ctl.snapshot\",\"version\":1,\"identification\":{},\"settings\":{" + settings + "}}";
}

TEST_F(CtlCommandsTest, ARestoreReadsItsFileBeforeItTouchesAPort) {
  sim::SimulatedAdapter& adapter = rig.UsualWorld();
  const std::string file = rig.dir / "snapshot.json";
  // The settings of the direct mode that the bit-rate and flow-control cases complete.
  const std::string direct = "\"mode\":0,\"local_flow_control\":false,\"character_format\":\"8N1\",";
  struct Case {
    std::optional<std::string> content;
    std::string says;
  };
  // Each content is refused with a usage status and a reason that names the key or the limit. Nine
  // nested arrays already exceed the limit of eight levels, and 70000 characters exceed 65536
  // bytes.
  const Case cases[] = {
      {std::nullopt, file + ": cannot be read: No such file or directory"},
      {"{\"format\": \"k470ctl.info\", \"version\": 1}", "not a snapshot"},
      {"{\"format\": \"k470ctl.snapshot\", \"version\": 2}", "another format version"},
      {"not json", "not a JSON document"},
      {SnapshotWith(direct + "\"bit_rate\":12345,\"flow_control\":2"), "not a value the adapter takes"},
      // Nested far deeper than any snapshot: refused before it is parsed,
      // the parser would follow it down.
      {SnapshotWith("\"mode\":5,\"x\":" + std::string(30000, '[') + std::string(30000, ']')),
       "not a snapshot: nested more than 8 levels deep"},
      {"{\"a\":" + std::string(9, '[') + std::string(9, ']') + "}", "nested more than 8 levels deep"},
      {SnapshotWith("\"mode\":5,\"name\":\"" + std::string(70000, 'x') + "\""),
       "not a snapshot: larger than 65536 bytes"},
      // Integers outside an int are refused with their key, never wrapped:
      // 2^32 + 1 would be version 1, 2^32 mode 0, 2^32 + 100 a release time of 100 s.
      {"{\"format\":\"k470ctl.snapshot\",\"version\":4294967297,\"identification\":{},\"settings\":{}}",
       "version: 4294967297 is out of range"},
      {SnapshotWith("\"mode\":4294967296,\"local_flow_control\":false"), "settings.mode: 4294967296 is out of range"},
      {SnapshotWith("\"mode\":-4294967296,\"local_flow_control\":false"),
       "settings.mode: -4294967296 is out of range"},
      {SnapshotWith("\"mode\":5,\"release_time\":4294967396"), "settings.release_time: 4294967396 is out of range"},
      {SnapshotWith(direct + "\"bit_rate\":4294986496,\"flow_control\":2"),
       "settings.bit_rate: 4294986496 is out of range"},
      {SnapshotWith(direct + "\"bit_rate\":19200,\"flow_control\":18446744073709551615"),
       "settings.flow_control: 18446744073709551615 is out of range"},
      {SnapshotWith("\"mode\":5,\"release_time\":1.5"), "settings.release_time is not a whole number"},
  };
  // The file is removed first, so the nullopt case finds no file at all.
  for (const Case& c : cases) {
    std::filesystem::remove(file);
    if (c.content) {
      ASSERT_TRUE(WriteFileAtomically(file, *c.content));
    }
    // Every malformed file is a usage error.
    EXPECT_EQ(rig.Run({"restore", file}), kExitUsage) << c.says;
    // The error is cut to 300 characters in the failure message, since some contents run to tens
    // of thousands of bytes.
    EXPECT_TRUE(Contains(rig.err.str(), c.says)) << c.says << "\n" << rig.err.str().substr(0, 300);
  }
  // Neither is a snapshot file; the FIFO is not waited on.
  ::mkfifo((rig.dir / "fifo").c_str(), 0600);
  // A FIFO and the directory itself are refused by file type. The FIFO is never opened for
  // reading, so the run does not block on it.
  for (const std::string& other : {rig.dir / "fifo", rig.dir.path()}) {
    EXPECT_EQ(rig.Run({"restore", other}), kExitUsage) << other;
    EXPECT_TRUE(Contains(rig.err.str(), other + ": not a snapshot file: it is a ")) << rig.err.str();
  }
  // No case opened the port, since each file is checked before any port is touched.
  EXPECT_EQ(adapter.Port().OpenCount(), 0);
}

// The adapter's name may hold what its name edit does not let be typed: a
// snapshot restores onto the same adapter, and only a name that is to be
// sent is checked, with its key, before anything is sent.
TEST_F(CtlCommandsTest, ANameWithAnUmlautRestoresWhereItNeedNotBeSent) {
  // The name holds an umlaut, which a name given to set would be refused for.
  rig.World().AddStation({.id = "Buero", .type = sim::StationType::Base, .name = "Büro"});
  // The second adapter differs in its name and also in its mode.
  rig.World().AddStation({.id = "Lager", .type = sim::StationType::Base, .name = "Lager", .line = {.mode = 1}});
  sim::SimulatedAdapter& buero = rig.Attach("COM1", "Buero");
  sim::SimulatedAdapter& lager = rig.Attach("COM2", "Lager");
  const std::string file = rig.dir / "buero.json";
  // The snapshot keeps the name as the adapter reports it, umlaut included.
  ASSERT_EQ(rig.Run({"-p", "COM1", "snapshot", file}), kExitSuccess) << rig.err.str();
  EXPECT_EQ(json::parse(testing_support::ReadFile(file))["settings"]["name"], "Büro");

  // Restored onto the same adapter the name is equal, so it is not sent and not checked.
  ASSERT_EQ(rig.Run({"-p", "COM1", "restore", file}), kExitSuccess) << rig.err.str();
  EXPECT_TRUE(Contains(rig.out.str(), "nothing to change")) << rig.out.str();
  // One "O" from the snapshot run and one from the restore.
  EXPECT_EQ(CtlRig::SettingLines(buero), (Lines{"AT+KDV24O", "AT+KDV24O"}));

  // Elsewhere the name would be sent, and cannot be: nothing of the
  // snapshot is, not even the mode that differs too.
  EXPECT_EQ(rig.Run({"-p", "COM2", "restore", file}), kExitUsage);
  // The refusal names the snapshot's key and the rule the name breaks.
  EXPECT_TRUE(Contains(rig.err.str(), "settings.name differs from the adapter's name and cannot be sent: a station "
                                      "name holds plain ASCII characters only"))
      << rig.err.str();
  // Nothing of the snapshot is sent, so the differing mode stays 1.
  EXPECT_EQ(CtlRig::SettingLines(lager), Lines{"AT+KDV24O"});
  EXPECT_EQ(lager.GetStation().Line().mode, 1);
}

TEST_F(CtlCommandsTest, WatchPrintsOneLinePerPollCycle) {
  rig.UsualWorld();
  // The rig's clock is virtual, so elapsed time is read from it rather than from the wall.
  const uint64_t start = rig.clock.Now();
  // --count 3 ends the watch after three poll cycles.
  ASSERT_EQ(rig.Run({"watch", "--json", "--count", "3"}), kExitSuccess) << rig.err.str();
  std::istringstream lines(rig.out.str());
  std::vector<json> got;
  // One JSON document per line.
  for (std::string line; std::getline(lines, line);) got.push_back(json::parse(line));
  ASSERT_EQ(got.size(), 3u);
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i]["format"], "k470ctl.watch");
    EXPECT_EQ(got[i]["radio_state"], "linked");
    EXPECT_GT(got[i]["quality"].get<int>(), 0);
    // A poll cycle every 3000 ms after each "#C" answer.
    EXPECT_NEAR(got[i]["elapsed_ms"].get<double>(), 3000.0 * static_cast<double>(i), 100.0) << i;
  }
  // Three cycles, at about 0, 3000 and 6000 ms after the first, plus the detection before them,
  // stay under 12 s of virtual time.
  EXPECT_LT(rig.clock.Now() - start, 12000u);

  // -c is the short form of --count; the plain text shows the German state and the field strength.
  ASSERT_EQ(rig.Run({"watch", "-c", "1"}), kExitSuccess);
  EXPECT_TRUE(Contains(rig.out.str(), "Verbindung hergestellt   field strength")) << rig.out.str();
}

TEST_F(CtlCommandsTest, ATerminationSignalLeavesTheAdapterWithOAndSaysWhichSignal) {
  struct Case {
    Lines arguments;
    uint64_t afterMs;  // the probe ends at 2200 ms, the identification follows
    int signal;
    int status;
  };
  // A signal ends a run with kExitSignal plus the signal number. SIGINT alone ends a watch with
  // success, since Ctrl+C is how a watch ends; SIGTERM does not.
  const Case cases[] = {
      {{"info"}, 2210, SIGINT, kExitSignal + SIGINT}, {{"set", "mode=0"}, 2210, SIGTERM, kExitSignal + SIGTERM},
      {{"watch"}, 20000, SIGINT, kExitSuccess},  // Ctrl+C is how a watch ends
      {{"watch"}, 2210, SIGINT, kExitSuccess},        {{"watch"}, 20000, SIGTERM, kExitSignal + SIGTERM},
      {{"watch", "--csv", "--interval", "1"}, 20000, SIGINT, kExitSuccess},
      {{"watch", "--csv"}, 20000, SIGTERM, kExitSignal + SIGTERM},
  };
  for (const Case& c : cases) {
    CtlRig local;
    sim::SimulatedAdapter& adapter = local.UsualWorld();
    // Slow answers keep the identification going when the signal comes.
    adapter.GetFaults().replyDelayMs = 200;
    // The signal is delivered at the given time on the virtual clock.
    local.SignalAfter(c.afterMs, c.signal);
    const std::string what = testing::PrintToString(c.arguments) + " signal " + std::to_string(c.signal);
    EXPECT_EQ(local.Run(c.arguments), c.status) << what << local.err.str();
    const Lines lines = CtlRig::LinesTakenIn(adapter);
    ASSERT_FALSE(lines.empty()) << what;
    EXPECT_EQ(lines.back(), "AT+KDV24O") << what;
    // No setting went out, not even for "set mode=0", only the closing "O".
    EXPECT_EQ(CtlRig::SettingLines(adapter), Lines{"AT+KDV24O"}) << what;
    EXPECT_FALSE(adapter.Port().IsOpen()) << what;
  }
}

// Two signals close together (TERM, then HUP at once): the first one is
// the status, and the second never keeps "O" from going out, also when
// both come while the probe sleeps.
TEST_F(CtlCommandsTest, TwoSignalsCloseTogetherStillLeaveTheAdapterWithO) {
  struct Case {
    Lines arguments;
    uint64_t afterMs;  // the probe ends at 2200 ms
  };
  // 1000 ms falls in the probe, 2300 just after it; 20000 is inside a running watch.
  const Case cases[] = {
      {{"info"}, 1000},  {{"info"}, 2300},  {{"set", "mode=0"}, 1000},
      {{"watch"}, 1000}, {{"watch"}, 20000}, {{"set", "mode=0"}, 2300},
      {{"watch", "--csv", "--interval", "1"}, 20000},
  };
  for (const Case& c : cases) {
    CtlRig local;
    sim::SimulatedAdapter& adapter = local.UsualWorld();
    adapter.GetFaults().replyDelayMs = 200;
    // TERM, then HUP 1 ms later on the virtual clock, so the second arrives while the first is
    // being handled.
    local.SignalAfter(c.afterMs, SIGTERM);
    local.SignalAfter(c.afterMs + 1, SIGHUP);
    const std::string what = testing::PrintToString(c.arguments) + " at " + std::to_string(c.afterMs);
    // The status comes from the first signal, SIGTERM, for every command, watch included.
    EXPECT_EQ(local.Run(c.arguments), kExitSignal + SIGTERM) << what << local.err.str();
    EXPECT_EQ(CtlRig::SettingLines(adapter), Lines{"AT+KDV24O"}) << what;
    // The adapter is back in its operating phase, having left the configuration state.
    EXPECT_EQ(adapter.Engine().GetPhase(), sim::AdapterEngine::Phase::Operating) << what;
    EXPECT_FALSE(adapter.Port().IsOpen()) << what;
    // The tool names the signal that ended it.
    EXPECT_TRUE(Contains(local.err.str(), "k470ctl: ended by SIGTERM")) << what << local.err.str();
  }
}

// A slow adapter that answers is waited for: no overall limit cuts the
// reading short where every command has its own time-out.
TEST_F(CtlCommandsTest, ASlowAdapterThatAnswersIsReadToTheEnd) {
  sim::SimulatedAdapter& adapter = rig.UsualWorld();
  // 1200 ms per answer; every command still finishes within its own time-out.
  adapter.GetFaults().replyDelayMs = 1200;
  ASSERT_EQ(rig.Run({"--json", "info"}), kExitSuccess) << rig.err.str();
  EXPECT_EQ(json::parse(rig.out.str())["partner"]["name"], "Zentrale");
  // A setting goes through at the same pace.
  EXPECT_EQ(rig.Run({"set", "name=Langsam"}), kExitSuccess) << rig.err.str();
  EXPECT_EQ(adapter.GetStation().Name(), "Langsam");
}

// Every exit but success says why in a line, also where the GUI only shows
// the connection page's state: an adapter that goes away while it is read
// or watched, one that stops answering.
TEST_F(CtlCommandsTest, AnAdapterLostOnTheWaySaysSo) {
  // Case: when on the virtual clock the adapter is lost, and whether it is unplugged or just stops
  // answering.
  struct Case {
    Lines arguments;
    uint64_t afterMs;
    bool unplug;  // else it stops answering
    const char* says;
  };
  // An unplug gives the tool's own line; silence during a watch gives the GUI's message.
  const Case cases[] = {
      {{"info"}, 2600, true, "k470ctl: the adapter on COM1 went away"},
      {{"watch"}, 15000, true, "k470ctl: the adapter on COM1 went away"},
      {{"watch"}, 15000, false, "Die Verbindung zur lokalen Station ist unterbrochen."},
  };
  for (const Case& c : cases) {
    CtlRig local;
    sim::SimulatedAdapter& adapter = local.UsualWorld();
    adapter.GetFaults().replyDelayMs = 100;
    // The callback holds adapter and c by reference; both outlive the Run of this iteration, in
    // which it fires.
    local.clock.Schedule(c.afterMs, [&adapter, &c] {
      if (c.unplug) {
        adapter.Port().Unplug();
      } else {
        // With neither answer nor echo, the adapter stays silent to every line.
        adapter.GetFaults().reply = false;
        adapter.GetFaults().echo = false;
      }
    });
    const std::string what = testing::PrintToString(c.arguments) + (c.unplug ? " unplugged" : " silent");
    // A lost adapter ends every case with the no-adapter status.
    EXPECT_EQ(local.Run(c.arguments), kExitNoAdapter) << what;
    EXPECT_TRUE(Contains(local.err.str(), c.says)) << what << "\n" << local.err.str();
  }
}

// A port name that cannot be an address is a usage error before any port
// is tried; a port that is not there says so, not that another program
// holds it; a file names its path and the system's reason.
TEST_F(CtlCommandsTest, PortAndFileErrorsNameTheRealReasonAndStatus) {
  sim::SimulatedAdapter& adapter = rig.UsualWorld();
  const std::string profile = rig.dir / "profile.json";
  // A valid snapshot used as the provision profile, so only its log path can fail.
  testing_support::WriteFile(profile,
                             R"({"format":"k470ctl.snapshot","version":1,"identification":{"product":"Lumora K471 )"
                             R"(Data","product_code":"_V_2_4_","model":"v24","type":"base","name":"Eins",)"
                             R"("hardware_version":"HW 2.1","firmware_version":"02.14"},"settings":{"mode":0,)"
                             R"("bit_rate":9600,"character_format":"8N1","flow_control":2,"local_flow_control":false,)"
                             R"("name":"Station","release_time":null}})");
  struct Case {
    Lines arguments;
    int status;
    std::string says;
  };
  // Malformed network port names fail as usage errors before any port is tried. COM7 does not
  // exist, and each file error names its path and the system's reason. --log is an option of
  // provision only.
  const Case cases[] = {
      {{"--port", "rfc2217://", "info"}, kExitUsage, "--port rfc2217://: "},
      {{"--port", "rfc2217://host:99999", "info"}, kExitUsage, "--port rfc2217://host:99999: "},
      {{"--port", "COM7", "info"}, kExitNoAdapter, "k470ctl: COM7: no such port"},
      {{"restore", rig.dir / "nofile.json"}, kExitUsage, "nofile.json: cannot be read: No such file"},
      {{"snapshot", rig.dir / "no/dir.json"}, kExitUsage, "dir.json: cannot be written: No such file"},
      // The station checks its profile and its log before it looks at a port.
      {{"provision", rig.dir / "nofile.json"}, kExitUsage, "nofile.json: cannot be read: No such file"},
      {{"provision", profile, "--log", rig.dir / "no/log"}, kExitUsage,
       "--log " + rig.dir / "no/log: cannot be written: No such file"},
      {{"provision", profile, "--log", rig.dir / ""}, kExitUsage, "cannot be written: Is a directory"},
      {{"info", "--log", rig.dir / "log"}, kExitUsage, "an option given is not one of info's"},
  };
  // The snapshot case reads the adapter before failing to write its file; this is the one open
  // counted below.
  for (const Case& c : cases) {
    const std::string what = testing::PrintToString(c.arguments);
    EXPECT_EQ(rig.Run(c.arguments), c.status) << what << rig.err.str();
    EXPECT_TRUE(Contains(rig.err.str(), c.says)) << what << "\n" << rig.err.str();
    // No case blames another program that holds the port.
    EXPECT_FALSE(Contains(rig.err.str(), "anderes Programm")) << what << "\n" << rig.err.str();
  }
  // Only the snapshot reached the adapter.
  EXPECT_EQ(adapter.Port().OpenCount(), 1);
}

TEST_F(CtlCommandsTest, TraceWritesTheConversationWithTimesAndDirection) {
  rig.UsualWorld();
  // The trace goes to standard error, so out still holds the info text.
  ASSERT_EQ(rig.Run({"info", "--trace"}), kExitSuccess);
  const std::string trace = rig.err.str();
  // Times are seconds since opening with three decimals. The probe goes out at 2.200, and each
  // line shows its direction and control characters spelled out.
  for (const char* part :
       {"      0.000 * open COM1\n", "* DTR on\n", "      2.200 > AT^GETPRE<CR>\n",
        " < AT^GETPRE<CR><CR><LF>+KDV24<CR><LF><CR><LF>OK<CR><LF>\n", "> AT+KDV24O<CR>\n", "* close COM1\n"}) {
    EXPECT_TRUE(Contains(trace, part)) << part << "\n" << trace;
  }
  EXPECT_TRUE(Contains(rig.out.str(), "Konfigurationszustand"));
}

TEST_F(CtlCommandsTest, PortsListsEveryCandidateWithItsStateAndOpensNone) {
  testing_support::FakeTree tree;
  // Three serial devices; ttyS0 is made the kernel console.
  tree.AddTty("ttyS0", true, 4, true);
  tree.AddTty("ttyS1", true, 4, true);
  tree.AddTty("ttyUSB0", true, std::nullopt, true);
  tree.SetConsole("ttyS0");
  // A lock file naming the parent process, which is alive, marks ttyUSB0 as in use.
  testing_support::WriteFile(tree.locks() + "/LCK..ttyUSB0", UucpLock::Content(::getppid()));
  // The network address adds a fourth port, listed last.
  PosixSerialOptions options = tree.Options("rfc2217://127.0.0.1:7000");
  PosixSerialSystem system(options);
  // The environment is built directly so the ports come from the fake tree, not from the rig's
  // virtual ports.
  CtlEnvironment environment{rig.host, system, &system, rig.out, rig.err, -1, {}};

  ASSERT_EQ(RunK470Ctl({"ports", "--json"}, environment), kExitSuccess) << rig.err.str();
  const json ports = json::parse(rig.out.str());
  EXPECT_EQ(ports["format"], "k470ctl.ports");
  // Three serial ports and one network port; none of them is opened.
  ASSERT_EQ(ports["ports"].size(), 4u);
  EXPECT_EQ(ports["ports"][3]["state"], "network");
  EXPECT_EQ(ports["ports"][3]["network"]["port"], 7000);
  EXPECT_EQ(ports["ports"][0]["name"], "COM1");
  EXPECT_EQ(ports["ports"][0]["state"], "console");
  EXPECT_EQ(ports["ports"][1]["name"], "COM2");
  EXPECT_EQ(ports["ports"][1]["state"], "free");
  EXPECT_EQ(ports["ports"][1]["holder"], nullptr);
  EXPECT_EQ(ports["ports"][2]["state"], "in_use");
  EXPECT_EQ(ports["ports"][2]["holder"]["pid"], ::getppid());
  EXPECT_EQ(ports["ports"][2]["holder"]["how"], "lock file");

  // RunK470Ctl writes into rig.out without clearing it, so it is cleared by hand before the text
  // run.
  rig.out.str("");
  ASSERT_EQ(RunK470Ctl({"ports"}, environment), kExitSuccess);
  const std::string text = rig.out.str();
  // The text names the device path beside the COM name.
  EXPECT_TRUE(Contains(text, "COM1  (" + tree.dev() + "/ttyS0)\n  state:                kernel console")) << text;
  EXPECT_TRUE(Contains(text, "in use by process " + std::to_string(::getppid()))) << text;
  // The network port is listed without contacting it.
  EXPECT_TRUE(Contains(text, "network port at 127.0.0.1:7000, not contacted")) << text;
}

TEST_F(CtlCommandsTest, HelpAndVersionNeedNoAdapter) {
  // Help and version exit with success and need no adapter.
  EXPECT_EQ(rig.Run({"--help"}), kExitSuccess);
  for (const char* part : {"Usage: k470ctl", "ports", "info", "set KEY=VALUE", "snapshot [FILE]", "restore FILE",
                           "watch", "--trace", "Exit status:"}) {
    EXPECT_TRUE(Contains(rig.out.str(), part)) << part;
  }
  // Each command has its own help with its options.
  EXPECT_EQ(rig.Run({"restore", "--help"}), kExitSuccess);
  EXPECT_TRUE(Contains(rig.out.str(), "--force")) << rig.out.str();
  EXPECT_EQ(rig.Run({"-V"}), kExitSuccess);
  EXPECT_TRUE(Contains(rig.out.str(), "k470ctl, Version ")) << rig.out.str();
  // No arguments at all is a usage error, and the usage goes to err.
  EXPECT_EQ(rig.Run({}), kExitUsage);
  EXPECT_TRUE(Contains(rig.err.str(), "Usage: k470ctl"));
}

// troff writes every hyphen of a name as "\-".
std::string Troff(const std::string& name) {
  // Escapes each hyphen, e.g. "marker-fifo" becomes "marker\-fifo".
  std::string troff;
  for (char c : name) troff += c == '-' ? std::string("\\-") : std::string(1, c);
  return troff;
}

// The manual page is written by hand; it must not fall behind the table
// the program's own help comes from.
TEST_F(CtlCommandsTest, TheManualPageNamesEveryCommandAndOptionOfTheHelp) {
  ASSERT_EQ(rig.Run({"--help"}), kExitSuccess);
  const std::string help = rig.out.str();
  const std::string manual = testing_support::ReadFile(K470CTL_MANUAL_PAGE);
  ASSERT_FALSE(manual.empty());
  std::istringstream lines(help);
  // Command names are taken only between the "Commands:" line and the next blank line.
  bool commands = false;
  size_t checked = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line == "Commands:") commands = true;
    if (line.empty()) commands = false;
    // A command's line, not the summary that follows a long synopsis.
    if (commands && line.rfind("  ", 0) == 0 && line[2] != ' ') {
      // The name runs from the indentation to the first space, e.g. "  set KEY=VALUE" gives "set".
      // A line with no space gives npos - 2, and substr then takes the rest of the line.
      const std::string name = Troff(line.substr(2, line.find(' ', 2) - 2));
      EXPECT_TRUE(Contains(manual, ".B " + name + "\n") || Contains(manual, ".BI " + name)) << name;
      ++checked;
    }
    // An option line is indented, starts with "-", and holds a long option.
    const size_t first = line.find_first_not_of(' ');
    const size_t option = line.find("--");
    if (first != std::string::npos && first > 0 && line[first] == '-' && option != std::string::npos) {
      // The name after the first "--", up to a space or comma, e.g. "  -p, --port PORT" gives
      // "port".
      const std::string name = line.substr(option + 2, line.find_first_of(" ,", option) - option - 2);
      EXPECT_TRUE(Contains(manual, "\\-\\-" + Troff(name))) << name;
      ++checked;
    }
  }
  // 14 commands and 19 options; the count catches help lines that the parsing silently passes
  // over.
  EXPECT_EQ(checked, 14u + 19u);
}

// Every key of an object, at any depth.
void CollectKeys(const json& value, std::set<std::string>& keys) {
  // Collects object keys and descends into arrays; scalars add nothing.
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      keys.insert(it.key());
      CollectKeys(it.value(), keys);
    }
  } else if (value.is_array()) {
    for (const json& element : value) CollectKeys(element, keys);
  }
}

// An installed user reads the schema in the manual page and in the file it
// names; neither may fall behind what the program writes.
TEST_F(CtlCommandsTest, TheSchemaAndTheManualPageNameEveryKeyOfEveryDocument) {
  rig.UsualWorld({.mode = 0});
  const std::string file = rig.dir / "snapshot.json";
  std::set<std::string> keys;
  // Runs whose JSON documents cover every command's output. The restore needs a snapshot file
  // written first.
  for (const Lines& arguments : {Lines{"--json", "info"}, Lines{"--json", "set", "bit-rate=9600"},
                                 Lines{"--json", "restore", "--dry-run", file}, Lines{"--json", "watch", "-c", "1"},
                                 Lines{"--json", "partner", "0"}}) {
    if (arguments[1] == "restore") {
      ASSERT_EQ(rig.Run({"snapshot", file}), kExitSuccess) << rig.err.str();
    }
    ASSERT_EQ(rig.Run(arguments), kExitSuccess) << testing::PrintToString(arguments) << rig.err.str();
    CollectKeys(json::parse(rig.out.str()), keys);
  }
  // The snapshot file's own keys count too.
  CollectKeys(json::parse(testing_support::ReadFile(file)), keys);
  testing_support::FakeTree tree;
  tree.AddTty("ttyS1", true, 4, true);
  // The ports document comes from a fake tree, as in the ports test.
  PosixSerialSystem system(tree.Options());
  CtlEnvironment environment{rig.host, system, &system, rig.out, rig.err, -1, {}};
  rig.out.str("");
  ASSERT_EQ(RunK470Ctl({"ports", "--json"}, environment), kExitSuccess);
  CollectKeys(json::parse(rig.out.str()), keys);
  // provision's log line, as it is made of an adapter's restore.
  ProvisionRecord record;
  record.attempt.identity = nlohmann::ordered_json::parse(testing_support::ReadFile(file))["identification"];
  record.attempt.commands = nlohmann::ordered_json::parse(R"([{"line":"AT","result":"ok","setting":"name","change":"x"}])");
  CollectKeys(json::parse(ProvisionLogLine(record)), keys);
  // Keys that appear only in certain branches must have been reached, or the checks below would
  // miss them.
  for (const char* key : {"kind", "usb_serial", "outcome", "setting", "change", "holder", "data_connection", "release_time"}) {
    EXPECT_EQ(keys.count(key), 1u) << key;
  }

  const std::string schema = testing_support::ReadFile(K470CTL_SCHEMA);
  const std::string manual = testing_support::ReadFile(K470CTL_MANUAL_PAGE);
  // The JSON section runs to the exit status heading; if that is missing, npos - from takes the
  // rest of the page.
  const size_t from = manual.find(".SH JSON OUTPUT");
  ASSERT_NE(from, std::string::npos);
  const std::string section = manual.substr(from, manual.find(".SH EXIT STATUS") - from);
  EXPECT_TRUE(Contains(section, "/usr/share/doc/k470\\-tools/k470ctl\\-json.md")) << section;
  for (const std::string& key : keys) {
    // The schema writes a key in backticks, either alone or as the last part of a dotted path.
    EXPECT_TRUE(Contains(schema, "`" + key) || Contains(schema, "." + key + "`")) << key;
    // In the manual a key must stand as a whole word, between a space, parenthesis, newline or
    // punctuation.
    EXPECT_TRUE(std::regex_search(section, std::regex("[ (\\n]" + key + "[ ,.)\\n]"))) << key;
  }
}

}  // namespace
}  // namespace k470

// A user at the real K470prop, against k470sim on a pseudo-terminal in real
// time: the user's hands (user_hands_plugin.cpp) work through the window -
// a new name for the local station, another radio partner, a registration
// at a base with its factory PIN, a reset to the delivery state, a far end
// that configures the adapter, and a close in the middle of a
// registration. Each case checks the bytes on the line in the simulator's
// log and what the pages show afterwards (a snapshot the hands ask the
// program for), and that the adapter is left in its operating state.
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace k470::e2e {
namespace {

// A handset at the PC, registered at a base and linked to it.
const std::vector<std::string> kLinkedHandset = {"station Lokal type=handset name=Messplatz",
                                                 "station Basis type=base name=Zentrale", "register Lokal at Basis"};

// A handset at the PC with no registration, and a base in its delivery
// state (PIN 4693) whose registration window is open for the whole test.
std::vector<std::string> BaseOpenForRegistration(std::vector<std::string> more = {}) {
  std::vector<std::string> statements = {"station Lokal type=handset name=Messplatz",
                                         "station Basis type=base name=Zentrale",
                                         "timing registration-window 600000", "button Basis"};
  statements.insert(statements.end(), more.begin(), more.end());
  return statements;
}

// The user registers the local handset in its first free slot with the
// base's factory PIN; the hands are done once the PIN dialog is closed.
const std::string kRegisterWithFactoryPin =
    "wait 1009=Konfigurationszustand;tab Lokale Station;select 1068=Freier Anmeldeplatz;"
    "press Anmelden;type 1080=4693;press OK;";

class PagesEndToEndTest : public EndToEndTest {
 protected:
  // Where the hands' snapshot goes, and what it says once it is there.
  std::string After() const { return dir + "/after.png"; }
  std::string Shown() const { return ReadFile(After() + ".txt"); }
  // The step that asks for it.
  std::string TakeSnapshot() const { return "snapshot " + After(); }

  static bool Shows(const std::string& shown, const std::string& line) {
    return shown.find(line + "\n") != std::string::npos;
  }
};

// Where text is in log from `from` on (npos: not there).
size_t Find(const std::string& log, const std::string& text, size_t from) {
  return from == std::string::npos ? std::string::npos : log.find(text, from);
}

TEST_F(PagesEndToEndTest, ANewNameOnTheLocalPageReachesTheAdapterAndThePartnersList) {
  StartSimulator(kLinkedHandset);
  ASSERT_TRUE(StartProgram("wait 1009=Konfigurationszustand;tab Lokale Station;wait 1070=Messplatz;"
                           "type 1070=Werkstatt 2;press Übernehmen;"
                           // The base's list, read again, holds the new name.
                           "tab Partnerstation;wait 1105=Werkstatt 2;" +
                           TakeSnapshot()));
  ASSERT_TRUE(HandsDone()) << Logs();

  const std::string log = ReadFile(SimLog());
  const size_t sent = log.find("> AT+KDV24NWerkstatt 2,0<CR>");
  ASSERT_NE(sent, std::string::npos) << log;
  EXPECT_NE(Find(log, "< AT+KDV24NWerkstatt 2,0<CR><CR><LF>OK<CR><LF>", sent), std::string::npos) << log;
  EXPECT_NE(Find(log, "< AT+KDV24I4,0<CR><CR><LF>Werkstatt 2<CR><LF>", sent), std::string::npos) << log;

  const std::string shown = Shown();
  EXPECT_TRUE(Shows(shown, "station_name=Werkstatt 2")) << shown;
  EXPECT_TRUE(Shows(shown, "local_name=Werkstatt 2")) << shown;
  EXPECT_TRUE(Shows(shown, "partner_name=Zentrale")) << shown;
  EXPECT_NE(shown.find("=Werkstatt 2 [own]"), std::string::npos) << shown;

  ASSERT_NO_FATAL_FAILURE(EndAndExpectTheAdapterLeftOperating("> AT+KDV24NWerkstatt 2,0<CR>"));
}

TEST_F(PagesEndToEndTest, ChoosingAnotherPartnerBringsUpItsLinkAndFillsThePartnerPage) {
  StartSimulator({"station Lokal type=handset name=Messplatz", "station Nord type=base name=Nord",
                  "station Sued type=base name=Sued", "register Lokal at Nord slot=0",
                  "register Lokal at Sued slot=1 base-slot=2 select=no", "entry Sued 4 Lager"});
  ASSERT_TRUE(StartProgram("wait 1013=Verbindung hergestellt;wait 1067=Nord;choose 1067=Sued;"
                           "tab Partnerstation;wait 1070=Sued;wait 1105=Lager;" +
                           TakeSnapshot()));
  ASSERT_TRUE(HandsDone()) << Logs();

  // The choice, the link, then the new partner read over it.
  const std::string log = ReadFile(SimLog());
  const size_t chosen = log.find("> AT+KDV24#D1<CR>");
  ASSERT_NE(chosen, std::string::npos) << log;
  EXPECT_NE(Find(log, "< AT+KDV24#D1<CR><CR><LF>OK<CR><LF>", chosen), std::string::npos) << log;
  const size_t up = Find(log, "Sued up", chosen);
  ASSERT_NE(up, std::string::npos) << log;
  EXPECT_NE(Find(log, "< AT+KDV24#C<CR><CR><LF>1<CR><LF>", up), std::string::npos) << log;
  EXPECT_NE(Find(log, "< AT+KDV24I4,1<CR><CR><LF>Sued<CR><LF>", up), std::string::npos) << log;

  const std::string shown = Shown();
  EXPECT_TRUE(Shows(shown, "partner=Sued")) << shown;
  EXPECT_TRUE(Shows(shown, "radio_state=Verbindung hergestellt")) << shown;
  EXPECT_TRUE(Shows(shown, "partner_name=Sued")) << shown;
  EXPECT_TRUE(Shows(shown, "partner_type=Basis")) << shown;
  EXPECT_TRUE(Shows(shown, "partner_slot2=Messplatz [own] [manuell]")) << shown;
  EXPECT_TRUE(Shows(shown, "partner_slot4=Lager [manuell]")) << shown;
  EXPECT_TRUE(Shows(shown, "local_slot1=Sued [partner]")) << shown;

  ASSERT_NO_FATAL_FAILURE(EndAndExpectTheAdapterLeftOperating("> AT+KDV24#D1<CR>"));
}

TEST_F(PagesEndToEndTest, AHandsetRegistersAtABaseWithTheFactoryPin) {
  StartSimulator(BaseOpenForRegistration());
  ASSERT_TRUE(StartProgram(kRegisterWithFactoryPin + "tab Partnerstation;wait 1070=Zentrale;" + TakeSnapshot()));
  ASSERT_TRUE(HandsDone()) << Logs();

  const std::string log = ReadFile(SimLog());
  const size_t sent = log.find("> AT+KDV24^KOAC4693,0<CR>");
  ASSERT_NE(sent, std::string::npos) << log;
  const size_t registered = Find(log, "registered Lokal (slot 0) at Basis", sent);
  ASSERT_NE(registered, std::string::npos) << log;
  EXPECT_NE(Find(log, "< <CR><LF>OK<CR><LF>", registered), std::string::npos) << log;
  EXPECT_NE(Find(log, "Basis - Lokal up", registered) , std::string::npos) << log;

  const std::string shown = Shown();
  EXPECT_TRUE(Shows(shown, "local_slot0=Zentrale [partner]")) << shown;
  EXPECT_TRUE(Shows(shown, "radio_state=Verbindung hergestellt")) << shown;
  EXPECT_TRUE(Shows(shown, "partner_name=Zentrale")) << shown;
  EXPECT_NE(shown.find("=Messplatz [own]"), std::string::npos) << shown;

  ASSERT_NO_FATAL_FAILURE(EndAndExpectTheAdapterLeftOperating("registered Lokal"));
}

TEST_F(PagesEndToEndTest, AResetToTheDeliveryStateRestartsTheAdapterAndTheProgramReconnects) {
  // In its delivery state this adapter is a base.
  StartSimulator({"station Lokal type=handset name=Messplatz factory-type=base", "station Basis type=base name=Zentrale",
                  "register Lokal at Basis"});
  ASSERT_TRUE(StartProgram("wait 1013=Verbindung hergestellt;tab Lokale Station;press Zurücksetzen;"
                           "message Auslieferungszustand;press OK;"
                           // Read again after the restart: a base without registrations.
                           "wait 1046=Basis;wait 1068=Freier Anmeldeplatz;tab Verbindung;"
                           "wait 1009=Konfigurationszustand;" +
                           TakeSnapshot()));
  ASSERT_TRUE(HandsDone()) << Logs();

  const std::string log = ReadFile(SimLog());
  // The OK follows the echo once the reset is done.
  const size_t reset = Find(log, "< <CR><LF>OK<CR><LF>", log.find("< AT+KDV24&F<CR>\n"));
  ASSERT_NE(reset, std::string::npos) << log;
  const size_t ready = Find(log, "station Lokal ready", reset);
  ASSERT_NE(ready, std::string::npos) << log;
  // The program opened the port again and identified the adapter anew.
  EXPECT_NE(Find(log, "> AT^GETPRE<CR>", ready), std::string::npos) << log;
  EXPECT_NE(Find(log, "< AT+KDV24#T<CR><CR><LF>0<CR><LF>", ready), std::string::npos) << log;

  const std::string shown = Shown();
  EXPECT_TRUE(Shows(shown, "port_state=Konfigurationszustand")) << shown;
  EXPECT_TRUE(Shows(shown, "local_type=Basis")) << shown;
  EXPECT_TRUE(Shows(shown, "radio_state=Keine Anmeldung")) << shown;
  EXPECT_TRUE(Shows(shown, "local_slot0=Freier Anmeldeplatz")) << shown;

  ASSERT_NO_FATAL_FAILURE(EndAndExpectTheAdapterLeftOperating("station Lokal ready"));
}

TEST_F(PagesEndToEndTest, AnAdapterConfiguredFromTheFarEndEndsTheProgramAfterItsOperatingStateIsBack) {
  // The new name meets a far end that configures the adapter itself.
  std::vector<std::string> world = kLinkedHandset;
  world.push_back("fault answer N REMOTE_CONFIG 1");
  StartSimulator(world);
  ASSERT_TRUE(StartProgram("wait 1009=Konfigurationszustand;tab Lokale Station;wait 1070=Messplatz;"
                           "type 1070=Werkstatt;press Übernehmen;"
                           "message wird bereits von der Gegenseite konfiguriert. Das Konfigurationsprogramm wird "
                           "beendet.;press OK"));
  ASSERT_TRUE(HandsDone()) << Logs();

  // The program ends by itself once the message is read.
  ASSERT_TRUE(program.WaitFor(std::chrono::seconds(20))) << Logs();
  EXPECT_TRUE(WIFEXITED(program.Status())) << program.Status();
  EXPECT_EQ(WEXITSTATUS(program.Status()), 0);
  ASSERT_NO_FATAL_FAILURE(EndAndExpectTheAdapterLeftOperating("< AT+KDV24NWerkstatt,0<CR><CR><LF>REMOTE_CONFIG<CR><LF>"));
}

TEST_F(PagesEndToEndTest, AUsbBaseReadyForRegistrationEndsTheProgramOnlyOnceItIsOperatingAgain) {
  // The window takes long to open: a status poll falls due meanwhile and
  // waits behind "^KENB".
  StartSimulator({"station Zentrale type=base name=Zentrale model=usb", "station Lokal type=handset name=Messplatz",
                  "timing window-open 3500"});
  ASSERT_TRUE(StartProgram("wait 1009=Konfigurationszustand;tab Lokale Station;wait 1046=Basis;press Anmelden;"
                           "message Die Basis ist anmeldebereit.;press OK"));
  ASSERT_TRUE(HandsDone()) << Logs();
  ASSERT_TRUE(program.WaitFor(std::chrono::seconds(20))) << Logs();
  EXPECT_TRUE(WIFEXITED(program.Status())) << program.Status();
  EXPECT_EQ(WEXITSTATUS(program.Status()), 0);
  ASSERT_NO_FATAL_FAILURE(EndAndExpectTheAdapterLeftOperating("> AT+KDV24^KENB<CR>"));
}

TEST_F(PagesEndToEndTest, OkWithARefusedModeWaitsForTheUsersAnswerAndLeavesTheAdapterOperating) {
  StartSimulator({"station Lokal type=handset name=Messplatz mode=2", "station Basis type=base name=Zentrale",
                  "register Lokal at Basis", "fault answer B FAILURE"});
  const std::string now = dir + "/answer-now";
  ASSERT_TRUE(StartProgram("wait 1009=Konfigurationszustand;tab Betriebsart;choose 1014=Direktverbindung;press OK;"
                           "message Betriebsart konnten nicht vollständig;await " +
                           now + ";press Abbrechen"));
  ASSERT_TRUE(WaitForText(SimLog(), "< AT+KDV24B0<CR><CR><LF>FAILURE<CR><LF>", std::chrono::seconds(60))) << Logs();
  // The user reads the question for longer than the close's watchdog
  // would wait for the adapter.
  std::this_thread::sleep_for(std::chrono::seconds(7));
  EXPECT_TRUE(program.Running()) << Logs();
  std::ofstream(now).flush();
  ASSERT_TRUE(HandsDone()) << Logs();
  ASSERT_TRUE(program.WaitFor(std::chrono::seconds(20))) << Logs();
  EXPECT_TRUE(WIFEXITED(program.Status())) << program.Status();
  EXPECT_EQ(WEXITSTATUS(program.Status()), 0);
  ASSERT_NO_FATAL_FAILURE(EndAndExpectTheAdapterLeftOperating("< AT+KDV24B0<CR><CR><LF>FAILURE<CR><LF>"));
}

TEST_F(PagesEndToEndTest, ClosingTheWindowDuringARegistrationCancelsItAndLeavesTheAdapterOperating) {
  // The registration takes long enough to be under way at the close.
  StartSimulator(BaseOpenForRegistration({"timing register 60000"}));
  const std::string now = dir + "/close-now";
  ASSERT_TRUE(StartProgram(kRegisterWithFactoryPin + "await " + now + ";close"));
  ASSERT_TRUE(WaitForText(SimLog(), "> AT+KDV24^KOAC4693,0<CR>", std::chrono::seconds(60))) << Logs();
  std::ofstream(now).flush();
  ASSERT_TRUE(HandsDone()) << Logs();
  ASSERT_TRUE(program.WaitFor(std::chrono::seconds(20))) << Logs();
  EXPECT_TRUE(WIFEXITED(program.Status())) << program.Status();
  EXPECT_EQ(WEXITSTATUS(program.Status()), 0);

  // The procedure was cancelled at the adapter (a bare CR) before "O".
  const std::string log = ReadFile(SimLog());
  const size_t sent = log.find("> AT+KDV24^KOAC4693,0<CR>");
  const size_t cancel = Find(log, "> <CR>", sent);
  ASSERT_NE(cancel, std::string::npos) << log;
  const size_t failed = Find(log, "FAILURE<CR><LF>", cancel);
  ASSERT_NE(failed, std::string::npos) << log;
  EXPECT_LT(failed, Find(log, "> AT+KDV24O<CR>", cancel)) << log;
  EXPECT_EQ(log.find("registered Lokal"), std::string::npos) << log;
  ASSERT_NO_FATAL_FAILURE(EndAndExpectTheAdapterLeftOperating("> AT+KDV24^KOAC4693,0<CR>"));
}

}  // namespace
}  // namespace k470::e2e

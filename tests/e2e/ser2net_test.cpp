// The adapter on another machine, as far as one test can reach it: Debian's
// ser2net on 127.0.0.1 serves k470sim's pseudo-terminal over Telnet with
// the COM-PORT-OPTION, and K470prop, given only rfc2217://127.0.0.1:PORT,
// finds the adapter through it, shows it and applies a new operating mode
// through its window; the simulator's log shows the bytes arrive and the
// adapter answer, and a termination signal still returns it to its
// operating state. When ser2net goes away the program waits for it as for
// an unplugged adapter, and takes the adapter up again once it is back.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "tests/e2e/e2e_support.h"

namespace k470::e2e {
namespace {

namespace fs = std::filesystem;

class Ser2netTest : public EndToEndTest {
 protected:
  void TearDown() override {
    server.Kill();
    EndToEndTest::TearDown();
  }

  bool StartSer2net(const std::string& terminal, uint16_t port) {
    return e2e::StartSer2net(server, dir, terminal, port);
  }

  Child server;
};

TEST_F(Ser2netTest, TheProgramConfiguresAnAdapterBehindSer2net) {
  ASSERT_TRUE(fs::exists(kSer2net)) << "ser2net is installed by scripts/install-deps.sh";
  const std::string terminal = StartSimulator({"station Lokal type=handset name=Fernstelle mode=2",
                                               "station Basis type=base name=Zentrale", "register Lokal at Basis"});
  ASSERT_EQ(terminal.rfind("/dev/pts/", 0), 0u) << terminal << ReadFile(dir + "/sim.out.err");
  const uint16_t port = FreePort();
  ASSERT_TRUE(StartSer2net(terminal, port)) << ReadFile(dir + "/ser2net.out.err");

  // ser2net reports every modem line off in front of a pseudo-terminal.
  const std::string name = "rfc2217://127.0.0.1:" + std::to_string(port) + "?lines=ignore";
  // The hands change the mode once the snapshot has shown the one found.
  ASSERT_TRUE(StartProgram("await " + Snapshot() + ".txt;tab Betriebsart;choose 1014=Direktverbindung;press Übernehmen",
                           name));
  ASSERT_TRUE(Connected()) << Logs();
  const std::string shown = ReadFile(Snapshot() + ".txt");
  EXPECT_NE(shown.find("port=" + name + "\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("port_state=Konfigurationszustand\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("station_name=Fernstelle\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("mode=AT-Befehle ( Modem-seitig )\n"), std::string::npos) << shown;

  // The new mode goes out over the network and the adapter takes it.
  ASSERT_TRUE(HandsDone()) << ProgramErrors();
  EXPECT_TRUE(WaitForText(SimLog(), "> AT+KDV24B0<CR>\n", std::chrono::seconds(10))) << Logs();
  EXPECT_TRUE(WaitForText(SimLog(), "< AT+KDV24B0<CR><CR><LF>OK<CR><LF>", std::chrono::seconds(10))) << Logs();

  ASSERT_NO_FATAL_FAILURE(EndAndExpectTheAdapterLeftOperating("> AT+KDV24B0<CR>"));
}

TEST_F(Ser2netTest, AConnectionThatDropsIsWaitedForAndMadeAgainWhenTheServerIsBack) {
  ASSERT_TRUE(fs::exists(kSer2net)) << "ser2net is installed by scripts/install-deps.sh";
  const std::string terminal = StartSimulator({"station Lokal type=handset name=Fernstelle",
                                               "station Basis type=base name=Zentrale", "register Lokal at Basis"});
  ASSERT_EQ(terminal.rfind("/dev/pts/", 0), 0u) << terminal << ReadFile(dir + "/sim.out.err");
  const uint16_t port = FreePort();
  ASSERT_TRUE(StartSer2net(terminal, port)) << ReadFile(dir + "/ser2net.out.err");
  const std::string name = "rfc2217://127.0.0.1:" + std::to_string(port) + "?lines=ignore";
  const std::string lost = dir + "/lost";
  const std::string back = dir + "/back";
  ASSERT_TRUE(StartProgram("await " + Snapshot() + ".txt;wait 1009=Warte auf Wiederanschluß;snapshot " + lost +
                               ";wait 1009=Konfigurationszustand;snapshot " + back,
                           name));
  ASSERT_TRUE(Connected()) << Logs();

  // The server goes, and the connection with it.
  server.Signal(SIGTERM);
  ASSERT_TRUE(server.WaitFor(std::chrono::seconds(10)));
  ASSERT_TRUE(WaitForFile(lost + ".txt", std::chrono::seconds(20))) << Logs();
  const std::string waiting = ReadFile(lost + ".txt");
  EXPECT_NE(waiting.find("port=" + name + "\n"), std::string::npos) << waiting;
  EXPECT_NE(waiting.find("port_state=Warte auf Wiederanschluß\n"), std::string::npos) << waiting;

  // Back on the same address: the program connects again by itself.
  Child again;
  ASSERT_TRUE(e2e::StartSer2net(again, dir, terminal, port)) << ReadFile(dir + "/ser2net.out.err");
  ASSERT_TRUE(HandsDone(std::chrono::seconds(40))) << ProgramErrors();
  const std::string shown = ReadFile(back + ".txt");
  EXPECT_NE(shown.find("port=" + name + "\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("port_state=Konfigurationszustand\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("station_name=Fernstelle\n"), std::string::npos) << shown;

  ASSERT_NO_FATAL_FAILURE(EndAndExpectTheAdapterLeftOperating());
}

}  // namespace
}  // namespace k470::e2e

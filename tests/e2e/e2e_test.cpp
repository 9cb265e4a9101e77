// The real program against the simulator on a pseudo-terminal: K470prop
// finds the adapter by itself, reads it and shows its operating mode (its
// snapshot says so), and a termination signal ends it cleanly - the adapter
// is returned to its operating state and the exit code is 0.
#include <filesystem>
#include <string>

#include "tests/e2e/e2e_support.h"

namespace k470::e2e {
namespace {

namespace fs = std::filesystem;

TEST_F(EndToEndTest, TheProgramFindsTheSimulatedAdapterShowsItsModeAndLeavesCleanly) {
  const std::string terminal = StartSimulator({"station Lokal type=handset name=Messplatz mode=2",
                                               "station Basis type=base name=Zentrale", "register Lokal at Basis"});
  ASSERT_EQ(terminal.rfind("/dev/pts/", 0), 0u) << terminal << ReadFile(dir + "/sim.out.err");
  ASSERT_TRUE(fs::is_symlink(dir + "/k470"));

  const std::string png = dir + "/sheet.png";
  ASSERT_TRUE(program.Spawn({K470PROP_PATH},
                            Environment({{"QT_QPA_PLATFORM", "offscreen"},
                                         {"K470_PORTS", dir + "/k470"},
                                         {"K470_SETTINGS", dir + "/Lumora.reg"},
                                         {"K470_SCREENSHOT", png},
                                         {"XDG_RUNTIME_DIR", dir}}),
                            -1, dir + "/prop.out"));
  ASSERT_TRUE(WaitForFile(png + ".txt", std::chrono::seconds(40)))
      << ReadFile(dir + "/prop.out.err") << ReadFile(dir + "/sim.log");

  const std::string shown = ReadFile(png + ".txt");
  EXPECT_NE(shown.find("port=" + dir + "/k470\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("port_state=Konfigurationszustand\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("mode=AT-Befehle ( Modem-seitig )\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("station_name=Messplatz\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("partner=Zentrale\n"), std::string::npos) << shown;
  EXPECT_GT(fs::file_size(png), 1000u);

  // The adapter was taken back to its operating state on the way out, and
  // stays there once the program has closed the port.
  ASSERT_NO_FATAL_FAILURE(EndAndExpectTheAdapterLeftOperating());
  // No lock file of ours is left behind.
  const std::string lock = "/run/lock/LCK.." + terminal.substr(5).replace(3, 1, "_");
  EXPECT_FALSE(fs::exists(lock)) << lock;
}

}  // namespace
}  // namespace k470::e2e

// The real program against the simulator on a pseudo-terminal: K470prop
// finds the adapter by itself, reads it and shows its operating mode (its
// snapshot says so), and a termination signal ends it cleanly - the adapter
// is returned to its operating state and the exit code is 0.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/settings/temp_dir.h"
#include "tests/support/child_process.h"

namespace k470 {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using testing_support::ReadFile;

using testing_support::Child;
using testing_support::Environment;

class EndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/k470-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override {
    program.Kill();
    simulator.Kill();
    std::error_code error;
    fs::remove_all(dir, error);
  }

  // Starts k470sim with the statements; returns the terminal's path.
  std::string StartSimulator(const std::vector<std::string>& statements) {
    return testing_support::StartSimulator(simulator, K470SIM_PATH, dir + "/k470", dir + "/sim.log", statements);
  }

  bool WaitForFile(const std::string& path, std::chrono::seconds timeout) {
    const auto until = Clock::now() + timeout;
    while (!fs::exists(path)) {
      if (Clock::now() > until || !program.Running()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }

  std::string dir;
  Child simulator;
  Child program;
};

TEST_F(EndToEndTest, TheProgramFindsTheSimulatedAdapterShowsItsModeAndLeavesCleanly) {
  const std::string terminal = StartSimulator({"station Lokal type=handset name=Messplatz mode=2",
                                               "station Basis type=base name=Zentrale", "register Lokal at Basis"});
  ASSERT_EQ(terminal.rfind("/dev/pts/", 0), 0u) << terminal << ReadFile(dir + "/sim.log.out.err");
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

  program.Signal(SIGTERM);
  ASSERT_TRUE(program.WaitFor(std::chrono::seconds(10)));
  EXPECT_TRUE(WIFEXITED(program.Status())) << program.Status();
  EXPECT_EQ(WEXITSTATUS(program.Status()), 0);

  // Long enough for the simulator to take a purge while the terminal stays
  // open for a probe.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  simulator.Signal(SIGTERM);
  ASSERT_TRUE(simulator.WaitFor(std::chrono::seconds(10)));
  const std::string log = ReadFile(dir + "/sim.log");
  // The adapter was taken back to its operating state on the way out, and
  // stays there once the program has closed the port.
  const size_t leave = log.find("> AT+KDV24O<CR>");
  ASSERT_NE(leave, std::string::npos) << log;
  EXPECT_NE(log.find("< AT+KDV24O<CR><CR><LF>OK<CR><LF>", leave), std::string::npos) << log;
  const size_t operating = log.find("* adapter: operating state", leave);
  ASSERT_NE(operating, std::string::npos) << log;
  EXPECT_EQ(log.find("* adapter: ", operating + 1), std::string::npos) << log;
  // No lock file of ours is left behind.
  const std::string lock = "/run/lock/LCK.." + terminal.substr(5).replace(3, 1, "_");
  EXPECT_FALSE(fs::exists(lock)) << lock;
}

}  // namespace
}  // namespace k470

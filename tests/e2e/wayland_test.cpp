// K470prop and choice on a Wayland desktop: Debian's Weston with its
// headless backend as the compositor (a socket of the test's own in the
// test's runtime directory), Qt's wayland platform plugin in the programs.
// K470prop finds the adapter, goes through its tabs and a message box and
// ends through its close box with the adapter in its operating state; when
// the compositor dies under it, the adapter is still taken out of its
// configuration state before the process ends. choice starts and ends
// through Cancel.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/simulator/sim_log.h"

namespace k470::e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* kWeston = "/usr/bin/weston";
constexpr const char* kWaylandPlugin = "/usr/lib/x86_64-linux-gnu/qt6/plugins/platforms/libqwayland-generic.so";

class WaylandEndToEndTest : public EndToEndTest {
 protected:
  void SetUp() override {
    EndToEndTest::SetUp();
    if (!fs::exists(kWeston) || !fs::exists(kWaylandPlugin)) GTEST_SKIP() << "no weston or qt6-wayland";
    // The test's directory (mode 0700, as a runtime directory must be) is
    // the compositor's XDG_RUNTIME_DIR; the socket's name is unique.
    socket_ = "k470-" + fs::path(dir).filename().string();
    ASSERT_TRUE(compositor.Spawn({kWeston, "--backend=headless-backend.so", "--socket=" + socket_, "--no-config",
                                  "--idle-time=0"},
                                 Environment({{"XDG_RUNTIME_DIR", dir}, {"WAYLAND_DISPLAY", ""}, {"DISPLAY", ""}}),
                                 -1, dir + "/weston.out"));
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (!fs::exists(dir + "/" + socket_) && Clock::now() < until && compositor.Running()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(fs::exists(dir + "/" + socket_)) << ReadFile(dir + "/weston.out.err");
    programEnvironment = {{"QT_QPA_PLATFORM", "wayland"}, {"WAYLAND_DISPLAY", socket_}, {"XDG_RUNTIME_DIR", dir}};
  }

  void TearDown() override {
    program.Kill();
    compositor.Kill();
    EndToEndTest::TearDown();
  }

  // The running program drew through the Wayland plugin, not another one.
  bool OnWayland(const Child& child) const {
    return ReadFile("/proc/" + std::to_string(child.Pid()) + "/maps").find("libqwayland") != std::string::npos;
  }

  std::vector<std::string> WaylandEnvironment(const std::vector<std::pair<std::string, std::string>>& more) const {
    std::vector<std::pair<std::string, std::string>> env = programEnvironment;
    env.insert(env.end(), more.begin(), more.end());
    return Environment(env);
  }

  std::string socket_;
  Child compositor;
};

TEST_F(WaylandEndToEndTest, TheProgramRunsItsTabsAndAMessageBoxAndClosesWithTheAdapterOperating) {
  StartSimulator({"station Lokal type=handset name=Messplatz", "station Basis type=base name=Zentrale",
                  "register Lokal at Basis"});
  // The factory reset's question, answered Abbrechen, is the message box.
  ASSERT_TRUE(StartProgram("wait 1009=Konfigurationszustand;tab Betriebsart;tab Lokale Station;"
                           "wait 1070=Messplatz;press Zurücksetzen;message Auslieferungszustand;press Abbrechen;"
                           "tab Partnerstation;tab Verbindung;close"));
  ASSERT_TRUE(Connected()) << Logs();
  EXPECT_TRUE(OnWayland(program));
  ASSERT_TRUE(HandsDone()) << Logs();
  ASSERT_TRUE(program.WaitFor(std::chrono::seconds(20))) << Logs();
  EXPECT_TRUE(WIFEXITED(program.Status())) << program.Status();
  EXPECT_EQ(WEXITSTATUS(program.Status()), 0) << Logs();
  // Cancelled: the adapter was not reset.
  EXPECT_EQ(ReadFile(SimLog()).find("> AT+KDV24&F<CR>"), std::string::npos) << Logs();
  ASSERT_NO_FATAL_FAILURE(EndAndExpectTheAdapterLeftOperating());
  EXPECT_TRUE(compositor.Running());
}

TEST_F(WaylandEndToEndTest, WhenTheCompositorDiesTheAdapterIsStillTakenOutOfItsConfigurationState) {
  const std::string terminal = StartSimulator({});
  ASSERT_TRUE(StartProgram());
  ASSERT_TRUE(Connected()) << Logs();
  ASSERT_TRUE(OnWayland(program));
  compositor.Signal(SIGKILL);
  ASSERT_TRUE(compositor.WaitFor(std::chrono::seconds(10)));
  // Qt's plugin ends the program (status 1) - but only once the adapter has
  // left its configuration state and the port's locks are gone.
  ASSERT_TRUE(program.WaitFor(std::chrono::seconds(10))) << Logs();
  EXPECT_TRUE(WIFEXITED(program.Status())) << program.Status();
  EXPECT_EQ(WEXITSTATUS(program.Status()), 1);
  StopSimulator();
  const std::string log = ReadFile(SimLog());
  EXPECT_TRUE(LeftConfiguration(log)) << Logs();
  EXPECT_EQ(sim::testing::LastAdapterState(log), "operating state") << log;
  EXPECT_FALSE(LockLeftBehind(terminal));
}

TEST_F(WaylandEndToEndTest, ChoiceStartsAndEndsThroughCancel) {
  Child choice;
  ASSERT_TRUE(choice.Spawn({CHOICE_PATH},
                           WaylandEnvironment({{"K470_SETTINGS", dir + "/none.reg"},
                                               {"K470_INSTALLER", "/bin/false"},
                                               {"QT_PLUGIN_PATH", K470_PLUGIN_DIR},
                                               {"QT_QPA_GENERIC_PLUGINS", "k470userhands"},
                                               {"K470_E2E_HANDS", "press Cancel"}}),
                           -1, dir + "/choice.out"));
  ASSERT_TRUE(choice.WaitFor(std::chrono::seconds(20))) << ReadFile(dir + "/choice.out.err");
  EXPECT_TRUE(WIFEXITED(choice.Status())) << choice.Status();
  EXPECT_EQ(WEXITSTATUS(choice.Status()), 0) << ReadFile(dir + "/choice.out.err");
  EXPECT_NE(ReadFile(dir + "/choice.out.err").find("k470 hands: done"), std::string::npos)
      << ReadFile(dir + "/choice.out.err");
}

}  // namespace
}  // namespace k470::e2e

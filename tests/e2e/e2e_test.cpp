// The real program against the simulator on a pseudo-terminal: K470prop
// finds the adapter by itself, reads it and shows its operating mode (its
// snapshot says so), and a termination signal ends it cleanly - the adapter
// is returned to its operating state and the exit code is 0. Then the ways
// things go wrong at run time: a signal in the middle of the
// identification, a terminal that goes away in the middle of a command and
// comes back, another program on the port, and the faults the simulator
// switches on while the program runs. None of them leaves the program hung,
// the adapter in its configuration state or a lock file behind.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace k470::e2e {
namespace {

namespace fs = std::filesystem;

TEST_F(EndToEndTest, TheProgramFindsTheSimulatedAdapterShowsItsModeAndLeavesCleanly) {
  const std::string terminal = StartSimulator({"station Lokal type=handset name=Messplatz mode=2",
                                               "station Basis type=base name=Zentrale", "register Lokal at Basis"});
  ASSERT_EQ(terminal.rfind("/dev/pts/", 0), 0u) << terminal << ReadFile(dir + "/sim.out.err");
  ASSERT_TRUE(fs::is_symlink(Link()));

  ASSERT_TRUE(StartProgram());
  ASSERT_TRUE(Connected()) << Logs();

  const std::string shown = ReadFile(Snapshot() + ".txt");
  EXPECT_NE(shown.find("port=" + Link() + "\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("port_state=Konfigurationszustand\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("mode=AT-Befehle ( Modem-seitig )\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("station_name=Messplatz\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("partner=Zentrale\n"), std::string::npos) << shown;
  EXPECT_GT(fs::file_size(Snapshot()), 1000u);

  // The adapter was taken back to its operating state on the way out, and
  // stays there once the program has closed the port.
  ASSERT_NO_FATAL_FAILURE(EndAndExpectTheAdapterLeftOperating());
  EXPECT_FALSE(fs::exists(LockFile(terminal))) << LockFile(terminal);
}

// SIGINT and SIGHUP end the program as SIGTERM does (the first test).
class TerminationSignalTest : public EndToEndTest, public ::testing::WithParamInterface<int> {};

TEST_P(TerminationSignalTest, LeavesTheAdapterInItsOperatingStateAndExitsCleanly) {
  const std::string terminal = StartSimulator({});
  ASSERT_TRUE(StartProgram());
  ASSERT_TRUE(Connected()) << Logs();
  program.Signal(GetParam());
  ASSERT_TRUE(program.WaitFor(std::chrono::seconds(10)));
  EXPECT_TRUE(WIFEXITED(program.Status())) << program.Status();
  EXPECT_EQ(WEXITSTATUS(program.Status()), 0);
  StopSimulator();
  EXPECT_TRUE(LeftConfiguration(ReadFile(SimLog()))) << ReadFile(SimLog());
  EXPECT_FALSE(fs::exists(LockFile(terminal)));
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminationSignalTest, ::testing::Values(SIGINT, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

TEST_F(EndToEndTest, ASignalDuringTheIdentificationStillLeavesTheConfigurationState) {
  // Every answer takes 800 ms: at 4.5 s the identification is under way.
  const std::string terminal = StartSimulator({"fault delay 800"});
  ASSERT_TRUE(StartProgram());
  std::this_thread::sleep_for(std::chrono::milliseconds(4500));
  ASSERT_TRUE(program.Running()) << Logs();
  EXPECT_TRUE(Terminate()) << program.Status();
  StopSimulator();
  EXPECT_TRUE(LeftConfiguration(ReadFile(SimLog()))) << ReadFile(SimLog());
  EXPECT_FALSE(fs::exists(LockFile(terminal)));
}

TEST_F(EndToEndTest, ATerminalThatClosesInTheMiddleOfACommandIsOpenedAgainWhenItIsBack) {
  const std::string first = StartSimulator({});
  ASSERT_TRUE(StartProgram());
  ASSERT_TRUE(Connected()) << Logs();
  // Answers now take a second: the terminal goes while a command waits.
  Command("fault delay 1000");
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  StopSimulator();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_TRUE(program.Running()) << Logs();
  EXPECT_FALSE(fs::exists(LockFile(first)));

  // The same link again, with a new terminal behind it.
  const std::string second = StartSimulator({});
  ASSERT_FALSE(second.empty());
  EXPECT_TRUE(WaitUntil([&] { return ReadFile(SimLog()).find("< AT+KDV24I2,0<CR>") != std::string::npos; },
                        std::chrono::seconds(15)))
      << Logs();
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  EXPECT_TRUE(Terminate()) << program.Status();
  StopSimulator();
  EXPECT_TRUE(LeftConfiguration(ReadFile(SimLog()))) << ReadFile(SimLog());
  EXPECT_FALSE(fs::exists(LockFile(second)));
}

TEST_F(EndToEndTest, AnotherProgramOnThePortKeepsUsOutAndWeKeepItOut) {
  const std::string terminal = StartSimulator({});
  ASSERT_EQ(terminal.rfind("/dev/pts/", 0), 0u);
  // A terminal program's way of holding the port: flock, no lock file.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    const int fd = open(terminal.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    const char ok = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? 1 : 0;
    [[maybe_unused]] ssize_t n = write(ready[1], &ok, 1);
    for (;;) pause();
  }
  close(ready[1]);
  char locked = 0;
  ASSERT_EQ(read(ready[0], &locked, 1), 1);
  close(ready[0]);
  ASSERT_EQ(locked, 1);
  ASSERT_TRUE(StartProgram());
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));
  // Not a byte reached the adapter; the program says why and waits.
  EXPECT_EQ(ReadFile(SimLog()).find("> "), std::string::npos) << ReadFile(SimLog());
  EXPECT_TRUE(Terminate()) << program.Status();
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);

  // Now we hold it: the other program is kept out.
  ASSERT_TRUE(StartProgram());
  ASSERT_TRUE(Connected()) << Logs();
  Child other;
  ASSERT_TRUE(other.Spawn({"/usr/bin/flock", "--nonblock", terminal, "/bin/true"}, Environment({}), -1,
                          dir + "/flock2.out"));
  ASSERT_TRUE(other.WaitFor(std::chrono::seconds(5)));
  EXPECT_TRUE(WIFEXITED(other.Status()));
  EXPECT_NE(WEXITSTATUS(other.Status()), 0);
  EXPECT_TRUE(Terminate()) << program.Status();
  StopSimulator();
  EXPECT_TRUE(LeftConfiguration(ReadFile(SimLog())));
  EXPECT_FALSE(fs::exists(LockFile(terminal)));
}

TEST_F(EndToEndTest, WhenTheDisplayGoesAwayTheAdapterIsStillTakenOutOfItsConfigurationState) {
  if (!fs::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "no Xvfb";
  // An X server of our own on a free display; it tells us which.
  int displayPipe[2];
  ASSERT_EQ(pipe(displayPipe), 0);
  Child server;
  ASSERT_TRUE(server.Spawn({"/usr/bin/Xvfb", "-displayfd", std::to_string(displayPipe[1]), "-nolisten", "tcp",
                            "-screen", "0", "800x600x24"},
                           Environment({}), -1, dir + "/xvfb.out"));
  close(displayPipe[1]);
  std::string display;
  char c;
  while (read(displayPipe[0], &c, 1) == 1 && c != '\n') display += c;
  close(displayPipe[0]);
  ASSERT_FALSE(display.empty()) << ReadFile(dir + "/xvfb.out.err");

  const std::string terminal = StartSimulator({});
  ASSERT_TRUE(program.Spawn({K470PROP_PATH},
                            Environment({{"QT_QPA_PLATFORM", "xcb"},
                                         {"DISPLAY", ":" + display},
                                         {"K470_PORTS", Link()},
                                         {"K470_SETTINGS", dir + "/Lumora.reg"},
                                         {"K470_SCREENSHOT", Snapshot()},
                                         {"XDG_RUNTIME_DIR", dir}}),
                            -1, dir + "/prop.out"));
  ASSERT_TRUE(Connected()) << Logs();
  server.Signal(SIGTERM);
  ASSERT_TRUE(server.WaitFor(std::chrono::seconds(10)));
  // Qt ends the program (status 1) - but only once the adapter has left its
  // configuration state and the port's locks are gone.
  ASSERT_TRUE(program.WaitFor(std::chrono::seconds(10)));
  EXPECT_TRUE(WIFEXITED(program.Status())) << program.Status();
  StopSimulator();
  EXPECT_TRUE(LeftConfiguration(ReadFile(SimLog()))) << ReadFile(SimLog());
  EXPECT_FALSE(fs::exists(LockFile(terminal)));
}

struct FaultCase {
  const char* name;
  std::vector<std::string> statements;  // carried out one after the other
  int phaseMs;                          // how long the fault lasts before the signal
  bool leaves;                          // the adapter is still there to be taken out of its state
};

class RunTimeFaultTest : public EndToEndTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(RunTimeFaultTest, TheProgramStaysInHandAndEndsCleanly) {
  const FaultCase& c = GetParam();
  const std::string terminal = StartSimulator({});
  ASSERT_TRUE(StartProgram());
  ASSERT_TRUE(Connected()) << Logs();
  const size_t before = ReadFile(SimLog()).size();
  for (const std::string& statement : c.statements) {
    if (statement.rfind("sleep ", 0) == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(statement.substr(6))));
    } else {
      Command(statement);
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(c.phaseMs));
  ASSERT_TRUE(program.Running()) << Logs();
  const auto signalled = Clock::now();
  EXPECT_TRUE(Terminate()) << program.Status();
  EXPECT_LT(Clock::now() - signalled, std::chrono::seconds(9));
  StopSimulator();
  const std::string log = ReadFile(SimLog());
  if (c.leaves) {
    EXPECT_TRUE(LeftConfiguration(log.substr(before))) << log.substr(before);
  }
  EXPECT_FALSE(fs::exists(LockFile(terminal)));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, RunTimeFaultTest,
    ::testing::Values(
        // Ten minutes of line noise at 19200 bit/s (1.15 MB), fed unpaced.
        FaultCase{"LineNoise", {"fault noise 1 4096", "sleep 500", "fault clear"}, 4000, true},
        FaultCase{"NoEcho", {"fault echo off"}, 4000, false},
        // Late, but within the 3 s the program waits for an answer.
        FaultCase{"LateAnswers", {"fault delay 2500"}, 3000, true},
        FaultCase{"RemoteConfiguration", {"fault remote-config on"}, 2000, false},
        FaultCase{"DsrDrop", {"fault dsr-drop on"}, 3000, false},
        // The adapter restarts between two polls: it comes back in its
        // operating state, which the close then finds.
        FaultCase{"AdapterRestart", {"power Lokal off", "sleep 300", "power Lokal on"}, 3000, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace k470::e2e

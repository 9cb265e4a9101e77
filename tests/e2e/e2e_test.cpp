// The real program against the simulator on pseudo-terminals: K470prop
// finds the adapter by itself on the second of two ports, reads it and
// shows its operating mode (its snapshot says so), and a termination signal
// ends it cleanly - the adapter is returned to its operating state and the
// exit code is 0. Then the ways
// things go wrong at run time: a signal in the middle of the
// identification, a terminal that goes away in the middle of a command and
// comes back, another program on the port, and the faults the simulator
// switches on while the program runs. None of them leaves the program hung
// or a lock file behind, and every adapter that still answers is returned
// to its operating state.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/simulator/sim_log.h"

namespace k470::e2e {
namespace {

namespace fs = std::filesystem;

TEST_F(EndToEndTest, TheProgramFindsTheAdapterOnTheSecondPortShowsItsModeAndLeavesCleanly) {
  // The first candidate holds another AT device: it echoes, but refuses
  // the adapter's compatibility query.
  Child other;
  const std::string first = StartSimulator(other, "other", "other", {"fault answer C ERROR"});
  ASSERT_EQ(first.rfind("/dev/pts/", 0), 0u) << first << ReadFile(dir + "/other.out.err");
  const std::string terminal = StartSimulator({"station Lokal type=handset name=Messplatz mode=2",
                                               "station Basis type=base name=Zentrale", "register Lokal at Basis"});
  ASSERT_EQ(terminal.rfind("/dev/pts/", 0), 0u) << terminal << ReadFile(dir + "/sim.out.err");
  ASSERT_TRUE(fs::is_symlink(Link()));

  ASSERT_TRUE(StartProgram("", dir + "/other," + Link()));
  ASSERT_TRUE(Connected()) << Logs() << ReadFile(dir + "/other.log");
  // The port's lock file is in the lock directory the test gave, not in the
  // system's.
  EXPECT_TRUE(LockLeftBehind(terminal)) << LockFile(terminal);
  EXPECT_FALSE(fs::exists("/run/lock/LCK.." + terminal.substr(5).replace(3, 1, "_")));

  const std::string shown = ReadFile(Snapshot() + ".txt");
  EXPECT_NE(shown.find("port=" + Link() + "\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("port_state=Konfigurationszustand\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("mode=AT-Befehle ( Modem-seitig )\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("station_name=Messplatz\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("partner=Zentrale\n"), std::string::npos) << shown;
  EXPECT_GT(fs::file_size(Snapshot()), 1000u);

  // The first port was tried, refused and left: nothing is asked after the
  // refusal but "O" (past the probe an adapter would be in its
  // configuration state), and its lock is gone.
  other.Signal(SIGTERM);
  ASSERT_TRUE(other.WaitFor(std::chrono::seconds(10)));
  const std::string tried = ReadFile(dir + "/other.log");
  const size_t refused = tried.find("< AT+KDV24C<CR><CR><LF>ERROR<CR><LF>");
  ASSERT_NE(refused, std::string::npos) << tried;
  const size_t leave = tried.find("> AT+KDV24O<CR>", refused);
  EXPECT_NE(leave, std::string::npos) << tried;
  EXPECT_EQ(tried.find("> ", leave + 1), std::string::npos) << tried;
  EXPECT_NE(tried.find("* terminal closed", refused), std::string::npos) << tried;
  EXPECT_FALSE(LockLeftBehind(first)) << LockFile(first);
  EXPECT_NE(ReadFile(SimLog()).find("> AT+KDV24C<CR>"), std::string::npos) << ReadFile(SimLog());

  // The adapter was taken back to its operating state on the way out, and
  // stays there once the program has closed the port.
  ASSERT_NO_FATAL_FAILURE(EndAndExpectTheAdapterLeftOperating());
  EXPECT_FALSE(LockLeftBehind(terminal)) << LockFile(terminal);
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
  EXPECT_FALSE(LockLeftBehind(terminal));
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
  EXPECT_FALSE(LockLeftBehind(terminal));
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
  EXPECT_FALSE(LockLeftBehind(first));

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
  EXPECT_FALSE(LockLeftBehind(second));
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
  EXPECT_FALSE(LockLeftBehind(terminal));
}

TEST_F(EndToEndTest, OkEndsTheProgramWhileAnotherProcessHoldsALockOnTheSettingsFolder) {
  const std::string terminal = StartSimulator({});
  ASSERT_EQ(terminal.rfind("/dev/pts/", 0), 0u);
  // Anyone who can read the folder of the settings file can lock it.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    const char ok = fd >= 0 && flock(fd, LOCK_EX) == 0 ? 1 : 0;
    [[maybe_unused]] ssize_t n = write(ready[1], &ok, 1);
    for (;;) pause();
  }
  close(ready[1]);
  char locked = 0;
  ASSERT_EQ(read(ready[0], &locked, 1), 1);
  close(ready[0]);
  ASSERT_EQ(locked, 1);

  // The box makes OK save; the save must not hold up the close.
  ASSERT_TRUE(StartProgram("wait 1009=Konfigurationszustand;press Keine automatische Erkennung beim Programmstart;"
                           "press OK"));
  const bool ended = program.WaitFor(std::chrono::seconds(40));
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  ASSERT_TRUE(ended) << Logs();
  EXPECT_TRUE(WIFEXITED(program.Status())) << program.Status();
  EXPECT_EQ(WEXITSTATUS(program.Status()), 0);
  const std::string said = ProgramErrors();
  EXPECT_NE(said.find("k470 hands: done"), std::string::npos) << said;
  EXPECT_NE(said.find("K470prop: settings not saved: " + dir + " is locked by another process"), std::string::npos)
      << said;
  EXPECT_FALSE(fs::exists(dir + "/Lumora.reg"));
  StopSimulator();
  EXPECT_TRUE(LeftConfiguration(ReadFile(SimLog()))) << ReadFile(SimLog());
  EXPECT_FALSE(LockLeftBehind(terminal));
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
                                         {"K470_LOCK_DIR", Locks()},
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
  EXPECT_FALSE(LockLeftBehind(terminal));
}

// Where a fault leaves the adapter once the program has gone. The close
// always tries "O" while the port is open; what the adapter answers, and the
// state it is left in, is the fault's.
struct FaultCase {
  const char* name;
  std::vector<std::string> statements;  // carried out one after the other
  int phaseMs;                          // how long the fault lasts before the signal
  // The answer to "O": a result word, "" when none comes.
  const char* leaveAnswer;
  const char* endState;  // as the simulator's log names it
  // The adapter was given up before the signal came.
  bool givenUp = false;
};

// The lines the program wrote, as the log shows them ("> " after the time).
std::vector<std::string> Written(const std::string& log) {
  std::vector<std::string> lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    const size_t time = line.find_first_not_of(' ');
    const size_t mark = line.find(' ', time);
    if (mark != std::string::npos && line.compare(mark, 3, " > ") == 0) lines.push_back(line.substr(mark + 3));
  }
  return lines;
}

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
  const std::string during = log.substr(before);
  const std::vector<std::string> written = Written(during);
  const std::string leave = "AT+KDV24O<CR>";
  const auto left = std::find(written.begin(), written.end(), leave);
  ASSERT_NE(left, written.end()) << during;
  if (c.givenUp) {
    // The poll or quality query that ran into the fault, whichever it was,
    // three sends of three writes each; then the port was given up, with
    // "O" once.
    EXPECT_EQ(std::vector<std::string>(written.begin(), left), std::vector<std::string>(9, written.front()))
        << during;
  }
  // Nothing but "O" once the close has begun, and no endless repeats.
  EXPECT_EQ(std::count(left, written.end(), leave), written.end() - left) << during;
  EXPECT_LE(written.end() - left, c.givenUp ? 1 : 2) << during;
  const std::string closing = during.substr(during.find("> " + leave));
  if (*c.leaveAnswer == '\0') {
    EXPECT_EQ(closing.find(" < "), std::string::npos) << during;
  } else {
    EXPECT_NE(closing.find(std::string("<CR><LF>") + c.leaveAnswer + "<CR><LF>"), std::string::npos) << during;
  }
  EXPECT_EQ(sim::testing::LastAdapterState(log), c.endState) << log;
  EXPECT_FALSE(LockLeftBehind(terminal));
}

TEST_F(EndToEndTest, AnswersPastTheTimeOutAreNotTakenForTheNextCommandAndTheAdapterGetsOneO) {
  const std::string terminal = StartSimulator({});
  ASSERT_TRUE(StartProgram());
  ASSERT_TRUE(Connected()) << Logs();
  const size_t before = ReadFile(SimLog()).size();
  // Every answer 3.5 s after its line, past the 3 s the program waits.
  Command("fault late");
  // The query that runs into it (within 5 s) is sent three times, each time
  // after the late rest of the one before has come and the line has been
  // quiet for a second (4.5 s apart), and given up 3 s after the third.
  std::this_thread::sleep_for(std::chrono::seconds(19));
  ASSERT_TRUE(program.Running()) << Logs();
  EXPECT_TRUE(Terminate()) << program.Status();
  StopSimulator();
  const std::string during = ReadFile(SimLog()).substr(before);
  const std::vector<std::string> written = Written(during);
  // No resend piled up behind a late answer, no late answer completed the
  // next command (which would have sent the reads that follow it), and
  // "O" once.
  ASSERT_EQ(written.size(), 4u) << during;
  EXPECT_EQ(written[1], written[0]) << during;
  EXPECT_EQ(written[2], written[0]) << during;
  EXPECT_EQ(written[3], "AT+KDV24O<CR>") << during;
  // Each line went out only after the late answer to the one before.
  size_t at = during.find("> " + written[0]);
  for (int send = 1; send < 4; ++send) {
    const size_t answer = during.find("<CR><LF>OK<CR><LF>", at);
    const size_t next = during.find("> ", at + 2);
    ASSERT_NE(next, std::string::npos) << during;
    EXPECT_LT(answer, next) << send << "\n" << during;
    at = next;
  }
  EXPECT_FALSE(LockLeftBehind(terminal));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, RunTimeFaultTest,
    ::testing::Values(
        // Ten minutes of line noise at 19200 bit/s (1.15 MB), fed unpaced.
        FaultCase{"LineNoise", {"fault noise 1 4096", "sleep 500", "fault clear"}, 4000, "OK", "operating state"},
        // An adapter that stops echoing is given up; the port is still ours
        // and gets "O" once before it is closed, its answer not waited for
        // long.
        FaultCase{"NoEcho", {"fault echo off"}, 4000, "OK", "operating state", true},
        // Late, but within the 3 s the program waits for an answer.
        FaultCase{"LateAnswers", {"fault delay 2500"}, 3000, "OK", "operating state"},
        // The far end is configuring the adapter; it stays theirs.
        FaultCase{"RemoteConfiguration", {"fault remote-config on"}, 2000, "REMOTE_CONFIG", "configuration state"},
        FaultCase{"DsrDrop", {"fault dsr-drop on"}, 3000, "", "configuration state"},
        // The adapter restarts between two polls: it comes back in its
        // operating state, and nothing the program sends takes it out again.
        FaultCase{"AdapterRestart", {"power Lokal off", "sleep 300", "power Lokal on"}, 3000, "", "operating state"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace k470::e2e

// k470sim as a program: started as a child process, talked to over its
// pseudo-terminal in real time. Few and focused; the behaviour itself is
// tested in-process on the virtual clock.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/simulator/sim_log.h"

// Declared here for posix_spawn, so the simulator inherits the test's environment.
extern char** environ;

namespace {

using k470::sim::testing::LastAdapterState;

#ifdef K470SIM_PATH
// When the build defines K470SIM_PATH, that binary is used. Otherwise posix_spawn, which does not
// search PATH, looks for "k470sim" relative to the working directory.
const char* kSimulator = K470SIM_PATH;
#else
const char* kSimulator = "k470sim";
#endif

using Clock = std::chrono::steady_clock;

// The process id in the name keeps concurrent test runs apart. An unset or empty TMPDIR falls back
// to /tmp.
std::string TempPath(const std::string& name) {
  const char* dir = getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/k470sim_test_" + std::to_string(getpid()) + "_" + name;
}

// Owns one child simulator whose standard output is read through a pipe. Destruction kills a child
// that is still running, so a failed assertion leaves no process behind.
class Simulator {
 public:
  explicit Simulator(std::vector<std::string> args) {
    int out[2];
    // If the pipe cannot be made, pid_ and stdout_ stay -1. Stop and Wait then act on pid -1, and
    // FirstLine has no descriptor to read.
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, the write end becomes fd 1 and the read end is closed.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> argv;
    // argv[0] is the program path itself, followed by the test's arguments.
    args.insert(args.begin(), kSimulator);
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // On a spawn failure pid_ is reset, and FirstLine then returns "" after its time limit.
    if (posix_spawn(&pid_, kSimulator, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end, so a read on stdout_ reaches end of file once the child
    // exits. FirstLine stops at that point instead of polling until its limit.
    close(out[1]);
    stdout_ = out[0];
  }
  ~Simulator() {
    // SIGKILL followed by a blocking waitpid, so no zombie is left behind even when Stop or Wait
    // was never called.
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (stdout_ >= 0) close(stdout_);
  }

  // The first line of the standard output, or empty after limitMs.
  std::string FirstLine(int limitMs = 5000) {
    // Reads one byte at a time so nothing after the newline is consumed. End of file, a read error
    // or a line with no newline yields "".
    std::string line;
    auto end = Clock::now() + std::chrono::milliseconds(limitMs);
    while (Clock::now() < end) {
      pollfd p{stdout_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char c;
      if (read(stdout_, &c, 1) != 1) break;
      if (c == '\n') return line;
      line += c;
    }
    return "";
  }

  // Sends the signal and waits for the exit; the exit status, or -1.
  int Stop(int signal = SIGTERM) {
    // Polls every 10 ms for up to 5 s. Death by a signal and a timeout both give -1, and after a
    // timeout pid_ is kept so the destructor kills the child.
    kill(pid_, signal);
    int status = 0;
    auto end = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < end) {
      pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      usleep(10000);
    }
    return -1;
  }
  // Waits for the exit of a program that ends by itself.
  int Wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int stdout_ = -1;
};

// The program's end of the terminal: raw, as the configuration program sets it.
class Terminal {
 public:
  // purge: as the program does after opening and before closing.
  explicit Terminal(const std::string& path, bool purge = false) : purge_(purge) {
    // O_NOCTTY keeps the terminal from becoming the test's controlling terminal. O_NONBLOCK makes
    // both open and read return at once, so reads only happen after poll.
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0) return;
    termios tio{};
    tcgetattr(fd_, &tio);
    // Raw mode turns off local echo and CR/LF translation on this side, so the bytes compared are
    // exactly what the simulator sent.
    cfmakeraw(&tio);
    tcsetattr(fd_, TCSANOW, &tio);
    if (purge_) tcflush(fd_, TCIOFLUSH);
  }
  ~Terminal() {
    if (fd_ < 0) return;
    if (purge_) tcflush(fd_, TCIOFLUSH);
    close(fd_);
  }
  bool IsOpen() const { return fd_ >= 0; }
  // ASSERT_EQ inside a void member only returns from Write. The calling test goes on, with a fatal
  // failure recorded.
  void Write(const std::string& bytes) { ASSERT_EQ(write(fd_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  // Collects bytes until done(bytes so far) or limitMs have passed.
  template <typename Done>
  std::string ReadWhile(Done done, int limitMs) {
    std::string got;
    auto end = Clock::now() + std::chrono::milliseconds(limitMs);
    // done is checked before each 20 ms poll. When the limit passes, whatever arrived so far is
    // returned and the caller's comparison reports the shortfall.
    while (Clock::now() < end && !done(got)) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      char buffer[256];
      ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n > 0) got.append(buffer, static_cast<size_t>(n));
    }
    return got;
  }
  // Everything that arrives within limitMs.
  std::string ReadFor(int limitMs) {
    return ReadWhile([](const std::string&) { return false; }, limitMs);
  }
  // Writes the line and reads until the echo and, behind it, until.
  std::string Ask(const std::string& line, const std::string& until, int limitMs = 3000) {
    Write(line);
    return ReadWhile(
        [&](const std::string& got) {
          // Until must appear after the end of the echo. An "OK\r\n" inside the echoed line, or
          // read before it, does not end the wait early.
          size_t echo = got.find(line);
          return echo != std::string::npos && got.find(until, echo + line.size()) != std::string::npos;
        },
        limitMs);
  }

 private:
  int fd_ = -1;
  bool purge_ = false;
};

// lstat counts a symbolic link whose target is gone as existing, so the checks really show that
// the link itself was removed.
bool Exists(const std::string& path) {
  struct stat st{};
  return lstat(path.c_str(), &st) == 0;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(K470simTest, ServesATerminalLinksItAndEndsCleanly) {
  std::string link = TempPath("link");
  Simulator sim({"--link", link});
  // The first line of standard output is the terminal's path, and the link must point to exactly
  // that path.
  std::string path = sim.FirstLine();
  ASSERT_FALSE(path.empty());
  char target[256] = {};
  ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ(path, target);
  {
    Terminal terminal(link);
    ASSERT_TRUE(terminal.IsOpen());
    EXPECT_EQ(terminal.Ask("AT^GETPRE\r", "OK\r\n"), "AT^GETPRE\r\r\n+KDV24\r\n\r\nOK\r\n");
    EXPECT_EQ(terminal.Ask("AT+KDV24#T\r", "OK\r\n"), "AT+KDV24#T\r\r\n1\r\n\r\nOK\r\n");
    EXPECT_EQ(terminal.Ask("AT+KDV24I4,0\r", "OK\r\n"), "AT+KDV24I4,0\r\r\nLokal\r\n\r\nOK\r\n");
  }
  EXPECT_EQ(sim.Stop(SIGTERM), 0);
  // Exit status 0 after SIGTERM, with the link removed on the way out.
  EXPECT_FALSE(Exists(link));
}

TEST(K470simTest, ALinkTakenOverBySecondSimulatorIsLeftToIt) {
  std::string link = TempPath("shared_link");
  Simulator first({"--link", link});
  ASSERT_FALSE(first.FirstLine().empty());
  Simulator second({"--link", link});
  std::string secondPath = second.FirstLine();
  ASSERT_FALSE(secondPath.empty());
  char target[256] = {};
  ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
  // The second simulator has repointed the shared link to its own terminal.
  ASSERT_EQ(secondPath, target);

  // The first one ends: the link is no longer its own.
  EXPECT_EQ(first.Stop(), 0);
  char after[256] = {};
  EXPECT_GT(readlink(link.c_str(), after, sizeof after - 1), 0);
  // On exit the first simulator leaves the link alone, because it no longer points to that
  // simulator's terminal.
  EXPECT_EQ(secondPath, after);
  EXPECT_EQ(second.Stop(), 0);
  EXPECT_FALSE(Exists(link));
}

TEST(K470simTest, DefaultWorldHasAPartnerThatLinksUp) {
  // The partner link comes up after 100 ms. The loop below allows up to 50 asks at least 20 ms
  // apart.
  Simulator sim({"--set", "timing link-up 100"});
  std::string path = sim.FirstLine();
  ASSERT_FALSE(path.empty());
  Terminal terminal(path);
  // Until the link is up "#C" answers 0; keep asking like the status poll.
  std::string answer;
  // Stops as soon as an answer carries the information line "1". Otherwise answer keeps the last
  // "0" reply and the expectation below fails with it.
  for (int i = 0; i < 50 && answer.find("\r\n1\r\n") == std::string::npos; ++i) {
    answer = terminal.Ask("AT+KDV24#C\r", "OK\r\n");
    usleep(20000);
  }
  EXPECT_EQ(answer, "AT+KDV24#C\r\r\n1\r\n\r\nOK\r\n");
  EXPECT_EQ(terminal.Ask("AT+KDV24I4,1\r", "OK\r\n"), "AT+KDV24I4,1\r\r\nBasis\r\n\r\nOK\r\n");
  EXPECT_EQ(sim.Stop(SIGINT), 0);
}

TEST(K470simTest, AfterLeavingTheConfigurationStateOnlyAReopenedTerminalIsAnswered) {
  Simulator sim({});
  std::string path = sim.FirstLine();
  ASSERT_FALSE(path.empty());
  {
    Terminal terminal(path);
    EXPECT_EQ(terminal.Ask("AT+KDV24O\r", "OK\r\n"), "AT+KDV24O\r\r\nOK\r\n");
    terminal.Write("AT+KDV24#T\r");
    // After O the same open terminal gets no reply within 300 ms, not even an echo.
    EXPECT_EQ(terminal.ReadFor(300), "");
  }
  // Closed and opened again, as the program does: the probe.
  usleep(50000);
  Terminal again(path);
  EXPECT_EQ(again.Ask("AT+KDV24#T\r", "OK\r\n"), "AT+KDV24#T\r\r\n1\r\n\r\nOK\r\n");
  EXPECT_EQ(sim.Stop(), 0);
}

TEST(K470simTest, AQuickCloseAndReopenIsStillAProbeWhenThePortIsPurged) {
  std::string logPath = TempPath("quick_log");
  Simulator sim({"--log", logPath});
  std::string path = sim.FirstLine();
  ASSERT_FALSE(path.empty());
  // Five close-and-reopen cycles with no pause. Each must be answered as a fresh probe and then
  // left with O. A failure prints the simulator's log.
  for (int round = 0; round < 5; ++round) {
    // No pause between closing and opening: the hang-up may pass unseen,
    // the purge of the freshly opened port is not.
    Terminal terminal(path, /*purge=*/true);
    EXPECT_EQ(terminal.Ask("AT+KDV24#T\r", "OK\r\n"), "AT+KDV24#T\r\r\n1\r\n\r\nOK\r\n") << round << ReadAll(logPath);
    EXPECT_EQ(terminal.Ask("AT+KDV24O\r", "OK\r\n"), "AT+KDV24O\r\r\nOK\r\n") << round;
  }
  EXPECT_EQ(sim.Stop(), 0);
}

TEST(K470simTest, AfterOTheAdapterStaysInItsOperatingStateWhenTheProgramPurgesAndCloses) {
  std::string logPath = TempPath("phase_log");
  Simulator sim({"--log", logPath});
  std::string path = sim.FirstLine();
  ASSERT_FALSE(path.empty());
  {
    Terminal terminal(path, /*purge=*/true);
    EXPECT_EQ(terminal.Ask("AT+KDV24#T\r", "OK\r\n"), "AT+KDV24#T\r\r\n1\r\n\r\nOK\r\n");
    EXPECT_EQ(terminal.Ask("AT+KDV24O\r", "OK\r\n"), "AT+KDV24O\r\r\nOK\r\n");
  }
  // Longer than a purge needs to count as a probe while the terminal stays open.
  usleep(600000);
  EXPECT_EQ(sim.Stop(), 0);
  std::string log = ReadAll(logPath);
  // The log must show that the configuration state was entered, and that the last recorded state
  // is still the operating one.
  EXPECT_NE(log.find("* adapter: configuration state"), std::string::npos) << log;
  EXPECT_EQ(LastAdapterState(log), "operating state") << log;
  unlink(logPath.c_str());
}

TEST(K470simTest, ControlFifoSwitchesFaultsWhileRunningAndTheLogRecordsTheConversation) {
  std::string control = TempPath("control");
  std::string logPath = TempPath("log");
  std::string scenario = TempPath("scenario");
  // The text after # is a comment. With "fault only #C" in the scenario, the "fault reply off"
  // sent later silences #C, while #T is still answered.
  std::ofstream(scenario) << "station Nah type=base name=\"Zentrale\"  # the adapter on the port\n"
                             "fault only #C\n";
  Simulator sim({"--scenario", scenario, "--control", control, "--log", logPath});
  std::string path = sim.FirstLine();
  ASSERT_FALSE(path.empty());
  Terminal terminal(path);
  EXPECT_EQ(terminal.Ask("AT+KDV24I4,0\r", "OK\r\n"), "AT+KDV24I4,0\r\r\nZentrale\r\n\r\nOK\r\n");
  {
    // Each control statement is written through its own open and close of the FIFO, followed by
    // 100 ms for the simulator to read it.
    std::ofstream fifo(control);
    fifo << "fault reply off\n";
  }
  usleep(100000);
  terminal.Write("AT+KDV24#C\r");
  // Under "fault reply off" #C gets only its echo within 300 ms.
  EXPECT_EQ(terminal.ReadFor(300), "AT+KDV24#C\r");
  // #T answers 0 for this base station, while the handset of the default world answered 1.
  EXPECT_EQ(terminal.Ask("AT+KDV24#T\r", "OK\r\n"), "AT+KDV24#T\r\r\n0\r\n\r\nOK\r\n");
  {
    std::ofstream fifo(control);
    fifo << "fault answer #T FAILURE 1\n";
  }
  usleep(100000);
  // The trailing 1 limits FAILURE to a single #T. The next #T is answered normally again.
  EXPECT_EQ(terminal.Ask("AT+KDV24#T\r", "FAILURE\r\n"), "AT+KDV24#T\r\r\nFAILURE\r\n");
  EXPECT_EQ(terminal.Ask("AT+KDV24#T\r", "OK\r\n"), "AT+KDV24#T\r\r\n0\r\n\r\nOK\r\n");
  EXPECT_EQ(sim.Stop(), 0);
  // The simulator removes its control FIFO on exit.
  EXPECT_FALSE(Exists(control));
  std::string log = ReadAll(logPath);
  // The log marks sent lines with ">", replies with "<" and control statements with "!", with CR
  // and LF written out as <CR> and <LF>.
  EXPECT_NE(log.find("> AT+KDV24I4,0<CR>"), std::string::npos) << log;
  EXPECT_NE(log.find("< AT+KDV24I4,0<CR><CR><LF>Zentrale<CR><LF><CR><LF>OK<CR><LF>"), std::string::npos) << log;
  EXPECT_NE(log.find("! fault reply off"), std::string::npos) << log;
  unlink(scenario.c_str());
  unlink(logPath.c_str());
}

TEST(K470simTest, HelpAndBadInvocations) {
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  // Help exits with 0. An unknown option, a missing argument, an unreadable scenario file or an
  // invalid --set statement each exit with 2.
  const std::vector<Case> cases = {
      {{"--help"}, 0},
      {{"--bogus"}, 2},
      {{"--scenario"}, 2},
      {{"--scenario", "/nonexistent/scenario"}, 2},
      {{"--set", "station X slots=99"}, 2},
  };
  for (const auto& c : cases) {
    Simulator sim(c.args);
    // Wait is used because each of these invocations ends without a signal. The first argument
    // labels a failure.
    EXPECT_EQ(sim.Wait(), c.status) << c.args[0];
  }
}

}  // namespace

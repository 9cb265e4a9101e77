// The real program against the simulator on a pseudo-terminal: K470prop
// finds the adapter by itself, reads it and shows its operating mode (its
// snapshot says so), and a termination signal ends it cleanly - the adapter
// is returned to its operating state and the exit code is 0. Then the ways
// things go wrong at run time: a signal in the middle of the
// identification, a terminal that goes away in the middle of a command and
// comes back, another program on the port, and the faults the simulator
// switches on while the program runs. None of them leaves the program hung,
// the adapter in its configuration state or a lock file behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A child process, ended by its own id when the test is over.
class Child {
 public:
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() { Kill(); }

  // stdoutFd: where the child's standard output goes (-1: a file).
  bool Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, int stdoutFd,
             const std::string& logPath) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutFd >= 0) {
      posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    } else {
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (logPath + ".err").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0;
  }

  pid_t Pid() const { return pid_; }
  // Still running; collects the status once it has ended.
  bool Running() {
    if (pid_ <= 0) return false;
    if (waitpid(pid_, &status_, WNOHANG) == pid_) pid_ = 0;
    return pid_ > 0;
  }
  // Waits up to timeout for the end; true when it ended.
  bool WaitFor(std::chrono::milliseconds timeout) {
    const auto until = Clock::now() + timeout;
    while (Running()) {
      if (Clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }
  int Status() const { return status_; }
  void Signal(int signal) {
    if (pid_ > 0) kill(pid_, signal);
  }
  void Kill() {
    if (!Running()) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, &status_, 0);
    pid_ = 0;
  }

 private:
  pid_t pid_ = 0;
  int status_ = 0;
};

// The environment of this process with some variables replaced.
std::vector<std::string> Environment(const std::vector<std::pair<std::string, std::string>>& overrides) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& [key, value] : overrides) replaced |= key == name;
    if (!replaced) env.push_back(entry);
  }
  for (const auto& [key, value] : overrides) env.push_back(key + "=" + value);
  return env;
}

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

  // Starts k470sim with the statements, its control FIFO at Control() and
  // its log in sim<n>.log; returns the terminal's path (the first line of
  // its output).
  std::string StartSimulator(const std::vector<std::string>& statements) {
    ++simulators;
    int out[2];
    if (pipe(out) != 0) return {};
    std::vector<std::string> args{K470SIM_PATH, "--link", Link(), "--log", SimLog(), "--control", Control()};
    for (const auto& s : statements) {
      args.push_back("--set");
      args.push_back(s);
    }
    const bool spawned = simulator.Spawn(args, Environment({}), out[1], dir + "/sim.out");
    close(out[1]);
    std::string line;
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (spawned && line.find('\n') == std::string::npos && Clock::now() < until) {
      pollfd p{out[0], POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buffer[256];
      const ssize_t n = read(out[0], buffer, sizeof buffer);
      if (n <= 0) break;
      line.append(buffer, static_cast<size_t>(n));
    }
    close(out[0]);
    return line.substr(0, line.find('\n'));
  }
  // K470prop with the simulator's link as its only port and a snapshot once
  // the adapter has been read.
  bool StartProgram() {
    return program.Spawn({K470PROP_PATH},
                         Environment({{"QT_QPA_PLATFORM", "offscreen"},
                                      {"K470_PORTS", Link()},
                                      {"K470_SETTINGS", dir + "/Lumora.reg"},
                                      {"K470_SCREENSHOT", Snapshot()},
                                      {"XDG_RUNTIME_DIR", dir}}),
                         -1, dir + "/prop.out");
  }
  // Carries a statement out in the running simulator.
  void Command(const std::string& statement) {
    const int fd = open(Control().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    const std::string line = statement + "\n";
    [[maybe_unused]] ssize_t n = write(fd, line.data(), line.size());
    close(fd);
  }
  // Ends the program with SIGTERM; true when it ended by itself with 0.
  bool Terminate(std::chrono::seconds timeout = std::chrono::seconds(10)) {
    program.Signal(SIGTERM);
    return program.WaitFor(timeout) && WIFEXITED(program.Status()) && WEXITSTATUS(program.Status()) == 0;
  }
  void StopSimulator() {
    simulator.Signal(SIGTERM);
    simulator.WaitFor(std::chrono::seconds(10));
  }

  bool WaitForFile(const std::string& path, std::chrono::seconds timeout) {
    return WaitUntil([&] { return fs::exists(path); }, timeout);
  }
  bool WaitUntil(const std::function<bool()>& pred, std::chrono::seconds timeout) {
    const auto until = Clock::now() + timeout;
    while (!pred()) {
      if (Clock::now() > until || !program.Running()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }
  bool Connected(std::chrono::seconds timeout = std::chrono::seconds(40)) {
    return WaitForFile(Snapshot() + ".txt", timeout);
  }

  std::string Link() const { return dir + "/k470"; }
  std::string Control() const { return dir + "/k470.ctl"; }
  std::string Snapshot() const { return dir + "/sheet.png"; }
  std::string SimLog() const { return dir + "/sim" + std::to_string(simulators) + ".log"; }
  // The adapter was asked to leave its configuration state and said OK.
  static bool LeftConfiguration(const std::string& log) {
    const size_t leave = log.find("> AT+KDV24O<CR>");
    return leave != std::string::npos && log.find("<CR><LF>OK<CR><LF>", leave) != std::string::npos;
  }
  // No lock file of ours is left for the terminal.
  static std::string LockFile(const std::string& terminal) {
    return "/run/lock/LCK.." + terminal.substr(5).replace(3, 1, "_");
  }
  std::string Logs() const { return ReadFile(dir + "/prop.out.err") + ReadFile(SimLog()); }

  std::string dir;
  int simulators = 0;
  Child simulator;
  Child program;
};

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

  EXPECT_TRUE(Terminate()) << program.Status();
  // Long enough for the simulator to take a purge while the terminal stays
  // open for a probe.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  StopSimulator();
  const std::string log = ReadFile(SimLog());
  // The adapter was taken back to its operating state on the way out, and
  // stays there once the program has closed the port.
  EXPECT_TRUE(LeftConfiguration(log)) << log;
  const size_t operating = log.find("* adapter: operating state", log.find("> AT+KDV24O<CR>"));
  ASSERT_NE(operating, std::string::npos) << log;
  EXPECT_EQ(log.find("* adapter: ", operating + 1), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(LockFile(terminal))) << LockFile(terminal);
}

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

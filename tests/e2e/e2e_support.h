// Shared pieces of the end-to-end tests: child processes ended by their own
// ids, the environment with some variables replaced, and a fixture with a
// temporary directory, k470sim on a pseudo-terminal and K470prop.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace k470::e2e {

using Clock = std::chrono::steady_clock;

std::string ReadFile(const std::string& path);

// A child process, ended by its own id when the test is over.
class Child {
 public:
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() { Kill(); }

  // stdoutFd: where the child's standard output goes (-1: the file
  // logPath); its standard error goes to logPath + ".err".
  bool Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, int stdoutFd,
             const std::string& logPath);
  pid_t Pid() const { return pid_; }
  // The id it had, also once it has ended.
  pid_t Started() const { return started_; }
  // Still running; collects the status once it has ended.
  bool Running();
  // Waits up to timeout for the end; true when it ended.
  bool WaitFor(std::chrono::milliseconds timeout);
  int Status() const { return status_; }
  void Signal(int signal);
  void Kill();

 private:
  pid_t pid_ = 0;
  pid_t started_ = 0;
  int status_ = 0;
};

// Debian's ser2net, as the tests start it.
inline constexpr const char* kSer2net = "/usr/sbin/ser2net";
// A TCP port on 127.0.0.1 that nothing listens on just now.
uint16_t FreePort();
// ser2net with a configuration of its own in dir, serving terminal over
// Telnet with the COM-PORT-OPTION on 127.0.0.1:port; true once it listens.
bool StartSer2net(Child& server, const std::string& dir, const std::string& terminal, uint16_t port);

// The environment of this process with some variables replaced; the
// language variables ask for German unless the overrides name them.
std::vector<std::string> Environment(const std::vector<std::pair<std::string, std::string>>& overrides);

class EndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts k470sim with the statements into `simulator`, its terminal
  // linked as Link(), its control FIFO at Control() and its log at SimLog()
  // (sim.log, then sim2.log, ... for each simulator started again on the
  // same link); returns the terminal's path (the first line of its output).
  std::string StartSimulator(const std::vector<std::string>& statements);
  // The same into another child: the terminal linked as dir/<link>, the log
  // in dir/<name>.log, the control FIFO dir/<name>.ctl, its output in
  // dir/<name>.out.
  std::string StartSimulator(Child& child, const std::string& link, const std::string& name,
                             const std::vector<std::string>& statements);
  // K470prop offscreen with Link() as its only port (or the ports given),
  // its own settings file and a snapshot at Snapshot() once the adapter has
  // been read; with hands, the user's hands work through those steps in its
  // window (user_hands_plugin.cpp).
  bool StartProgram(const std::string& hands = "", const std::string& ports = "");
  // Waits until the hands have done every step; false at once when they
  // gave up.
  bool HandsDone(std::chrono::seconds timeout = std::chrono::seconds(90));
  // Carries a statement out in the running simulator.
  void Command(const std::string& statement);
  // Ends the program with SIGTERM; true when it ended by itself with 0.
  bool Terminate(std::chrono::seconds timeout = std::chrono::seconds(10));
  void StopSimulator();
  // Waits for the file while the program runs.
  bool WaitForFile(const std::string& path, std::chrono::seconds timeout);
  // Waits until the file holds text, while the program runs.
  bool WaitForText(const std::string& path, const std::string& text, std::chrono::seconds timeout);
  // Waits until pred holds, while the program runs.
  bool WaitUntil(const std::function<bool()>& pred, std::chrono::seconds timeout);
  // The program has read the adapter (its snapshot is written).
  bool Connected(std::chrono::seconds timeout = std::chrono::seconds(40)) {
    return WaitForFile(Snapshot() + ".txt", timeout);
  }
  // Ends the program with SIGTERM, expects a clean exit, then ends the
  // simulator and expects its log, after the first line that holds
  // `after`, to show "O" answered and the adapter left in its operating
  // state for good.
  void EndAndExpectTheAdapterLeftOperating(const std::string& after = "");

  std::string Link() const { return dir + "/k470"; }
  // The programs' lock directory (K470_LOCK_DIR): the test's own, so none
  // of its lock files reaches the system's, even from a program killed hard.
  std::string Locks() const { return dir + "/locks"; }
  std::string Control() const { return dir + "/" + SimName() + ".ctl"; }
  std::string Snapshot() const { return dir + "/sheet.png"; }
  std::string SimLog() const { return dir + "/" + SimName() + ".log"; }
  // The program's standard error.
  std::string ProgramErrors() const { return ReadFile(dir + "/prop.out.err"); }
  // The program's standard error and the simulator's log, for failure messages.
  std::string Logs() const;
  // The adapter was asked to leave its configuration state and said OK.
  static bool LeftConfiguration(const std::string& log);
  // The UUCP lock file that would hold the terminal.
  std::string LockFile(const std::string& terminal) const;
  // The terminal's lock file names the program this test started. Only
  // such a lock is ours to check: once a simulator has gone, its terminal's
  // number goes to the next program on the machine that asks for one, and
  // another K470prop there may lock it at once.
  bool LockLeftBehind(const std::string& terminal) const;

  std::string dir;
  Child simulator;
  Child program;
  // Replaces variables of StartProgram's environment (its display, above
  // all: offscreen by default).
  std::vector<std::pair<std::string, std::string>> programEnvironment;

 private:
  std::string SimName() const { return simulators_ <= 1 ? "sim" : "sim" + std::to_string(simulators_); }
  int simulators_ = 0;
};

}  // namespace k470::e2e

// Shared pieces of the end-to-end tests: child processes ended by their own
// ids, the environment with some variables replaced, and a fixture with a
// temporary directory, k470sim on a pseudo-terminal and K470prop.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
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
  // Still running; collects the status once it has ended.
  bool Running();
  // Waits up to timeout for the end; true when it ended.
  bool WaitFor(std::chrono::milliseconds timeout);
  int Status() const { return status_; }
  void Signal(int signal);
  void Kill();

 private:
  pid_t pid_ = 0;
  int status_ = 0;
};

// The environment of this process with some variables replaced.
std::vector<std::string> Environment(const std::vector<std::pair<std::string, std::string>>& overrides);

class EndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts k470sim with the statements, its terminal linked as dir/k470 and
  // its log in dir/sim.log; returns the terminal's path (the first line of
  // its output).
  std::string StartSimulator(const std::vector<std::string>& statements) {
    return StartSimulator(simulator, "k470", "sim", statements);
  }
  // The same into another child: the terminal linked as dir/<link>, the log
  // in dir/<name>.log, its output in dir/<name>.out.
  std::string StartSimulator(Child& child, const std::string& link, const std::string& name,
                             const std::vector<std::string>& statements);
  // Waits for the file while the program runs.
  bool WaitForFile(const std::string& path, std::chrono::seconds timeout);
  // Waits until the file holds text, while the program runs.
  bool WaitForText(const std::string& path, const std::string& text, std::chrono::seconds timeout);
  // Ends the program with SIGTERM, expects a clean exit, then ends the
  // simulator and expects its log, after the first line that holds
  // `after`, to show "O" answered and the adapter left in its operating
  // state for good.
  void EndAndExpectTheAdapterLeftOperating(const std::string& after = "");

  std::string dir;
  Child simulator;
  Child program;
};

}  // namespace k470::e2e

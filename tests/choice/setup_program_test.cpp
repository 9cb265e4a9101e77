// The setup program as a process, for its exit codes: it runs in a medium
// folder with a recording installer named in the environment and no
// display, so a failure goes to standard error only.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/medium/medium_fixture.h"

namespace k470 {
namespace {

using test::MediumTree;
using testing_support::ReadFile;

// Runs setup in dir with args and the environment env; its exit code.
int RunSetupIn(const std::string& dir, const std::vector<std::string>& args, const std::vector<std::string>& env) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (dir + "/setup.err").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> argv{SETUP_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv, cenv;
  for (const std::string& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  for (const std::string& e : env) cenv.push_back(const_cast<char*>(e.c_str()));
  cenv.push_back(nullptr);
  pid_t pid = 0;
  const int error = posix_spawn(&pid, SETUP_PATH, &actions, nullptr, cargv.data(), cenv.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct ProgramCase {
  const char* name;
  std::vector<std::string> scripts;
  bool installer;
  int exitCode;
  const char* started;  // the script the installer got; null: none
  const char* error;    // standard error
};

TEST(SetupProgramTest, ExitCodesFollowTheUnixConvention) {
  const ProgramCase cases[] = {
      {"started", {"zeta.inf", "Lumora.INF"}, true, 0, "Lumora.INF", ""},
      {"no script", {"readme.txt"}, true, 1, nullptr,
       "setup: Installation failed: No install.inf scriptfile found\n"},
      {"no installer", {"k470.inf"}, false, 2, nullptr, "setup: Installation failed: usage: setup [install.inf]\n"},
  };
  for (const ProgramCase& c : cases) {
    SCOPED_TRACE(c.name);
    MediumTree medium;
    for (const std::string& script : c.scripts) medium.Add(script);
    const std::string record = medium / "installer.args";
    medium.Add("bin/install", "#!/bin/sh\nprintf '%s' \"$*\" > \"" + record + ".tmp\" && mv \"" + record + ".tmp\" \"" +
                                  record + "\"\n",
               true);
    std::vector<std::string> env{"PATH=/usr/bin:/bin", "HOME=" + medium.path(),
                                 "K470_SETTINGS=" + medium / "none.reg"};
    if (c.installer) env.push_back("K470_INSTALLER=" + medium / "bin/install");
    // The argument names another script: the search decides all the same.
    EXPECT_EQ(RunSetupIn(medium.path(), {"other.inf"}, env), c.exitCode);
    EXPECT_EQ(ReadFile(medium / "setup.err"), c.error);
    if (c.started == nullptr) continue;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(record) && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(ReadFile(record), c.started);
  }
}

TEST(SetupProgramTest, ADisplayThatIsNotThereGivesTheLineAndTheExitCode) {
  // The box cannot be shown; the report on standard error and the exit
  // code are all the same.
  const std::vector<std::vector<std::string>> displays = {
      {"DISPLAY=:4711"},
      {"QT_QPA_PLATFORM=xcb", "DISPLAY=/nonexistent/k470:0"},
  };
  for (const std::vector<std::string>& display : displays) {
    SCOPED_TRACE(display.back());
    MediumTree medium;
    medium.Add("readme.txt");
    std::vector<std::string> env{"PATH=/usr/bin:/bin", "HOME=" + medium.path(),
                                 "XDG_RUNTIME_DIR=" + medium.path(), "K470_SETTINGS=" + medium / "none.reg"};
    env.insert(env.end(), display.begin(), display.end());
    EXPECT_EQ(RunSetupIn(medium.path(), {}, env), 1);
    EXPECT_EQ(ReadFile(medium / "setup.err"), "setup: Installation failed: No install.inf scriptfile found\n");
  }
}

}  // namespace
}  // namespace k470

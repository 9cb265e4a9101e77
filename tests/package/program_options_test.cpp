// --help and --version on every program, run as a user runs it: answered
// before anything else and without a display, and only when given as whole
// arguments, so that each program's own command line keeps its rules.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "configtool/platform/standard_options.h"
#include "tests/e2e/e2e_support.h"

namespace k470 {
namespace {

using e2e::Child;

enum class Answer { kHelp, kVersion, kOwn };

struct ProgramCase {
  const char* path;
  std::vector<std::string> arguments;
  Answer answer;
  // kHelp: how standard output begins; kOwn: the exit status, with nothing
  // on standard output.
  const char* usage = "";
  int status = 0;
};

class ProgramOptionsTest : public ::testing::Test {
 protected:
  // setup searches the current directory for its script: an empty one.
  void SetUp() override {
    char pattern[] = "/tmp/k470-options-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(dir_);
  }

  std::string dir_;
  std::filesystem::path previous_;
};

TEST_F(ProgramOptionsTest, HelpAndVersionAreWholeArgumentsCheckedFirst) {
  const ProgramCase cases[] = {
      {K470PROP_PATH, {"--help"}, Answer::kHelp, "Usage: K470prop "},
      {K470PROP_PATH, {"--version"}, Answer::kVersion},
      {K470PROP_PATH, {"noconfig", "--version", "com3"}, Answer::kVersion},
      {K470PROP_PATH, {"--version", "--help"}, Answer::kVersion},
      // Substrings are the switches' business: the trace switch, and a
      // window that shows and ends (K470_EXIT_WHEN_SHOWN).
      {K470PROP_PATH, {"v24trace--help", "--versions", "--HELP"}, Answer::kOwn, "", 0},
      {CHOICE_PATH, {"--help"}, Answer::kHelp, "Usage: choice\n"},
      {CHOICE_PATH, {"k470.inf", "--version"}, Answer::kVersion},
      {SETUP_PATH, {"--help"}, Answer::kHelp, "Usage: setup\n"},
      {SETUP_PATH, {"--version"}, Answer::kVersion},
      // Its argument is not read: no script here.
      {SETUP_PATH, {"--help=all"}, Answer::kOwn, "", 1},
      {K470SIM_PATH, {"--help"}, Answer::kHelp, "Usage: k470sim "},
      {K470SIM_PATH, {"--version"}, Answer::kVersion},
      // Not taken for the value of --link.
      {K470SIM_PATH, {"--link", "--help"}, Answer::kHelp, "Usage: k470sim "},
      {K470SIM_PATH, {"-h"}, Answer::kHelp, "Usage: k470sim "},
      {K470SIM_PATH, {"--helpme"}, Answer::kOwn, "", 2},
      {K470CTL_PATH, {"--help"}, Answer::kHelp, "Usage: k470ctl [OPTIONS] COMMAND"},
      {K470CTL_PATH, {"info", "--help"}, Answer::kHelp, "Usage: k470ctl [OPTIONS] info\n"},
      {K470CTL_PATH, {"--version"}, Answer::kVersion},
      // Before the option that has no valid value.
      {K470CTL_PATH, {"--retry", "x", "--version"}, Answer::kVersion},
      {K470CTL_PATH, {"-V"}, Answer::kVersion},
      // getopt would take an abbreviation; the rule does not.
      {K470CTL_PATH, {"--vers"}, Answer::kOwn, "", 2},
      {K470CTL_PATH, {"snapshot", "--", "--help"}, Answer::kOwn, "", 3},
  };
  int n = 0;
  for (const ProgramCase& c : cases) {
    const std::string name = std::filesystem::path(c.path).filename();
    std::string line = name;
    for (const std::string& a : c.arguments) line += " " + a;
    SCOPED_TRACE(line);
    // Help and version need no display; the program's own way shows its
    // window offscreen, on no port and with settings of its own.
    const bool answers = c.answer != Answer::kOwn;
    const std::vector<std::string> env = e2e::Environment({{"QT_QPA_PLATFORM", answers ? "" : "offscreen"},
                                                           {"DISPLAY", ""},
                                                           {"WAYLAND_DISPLAY", ""},
                                                           {"K470_PORTS", ""},
                                                           {"K470_SETTINGS", dir_ + "/none.reg"},
                                                           {"K470_INSTALLER", ""},
                                                           {"K470_EXIT_WHEN_SHOWN", "1"}});
    const std::string out = dir_ + "/" + std::to_string(++n) + ".out";
    std::vector<std::string> argv{c.path};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    Child child;
    ASSERT_TRUE(child.Spawn(argv, env, -1, out));
    ASSERT_TRUE(child.WaitFor(std::chrono::seconds(30)));
    ASSERT_TRUE(WIFEXITED(child.Status())) << e2e::ReadFile(out + ".err");
    const std::string text = e2e::ReadFile(out);
    switch (c.answer) {
      case Answer::kHelp:
        EXPECT_EQ(WEXITSTATUS(child.Status()), 0);
        EXPECT_EQ(text.rfind(c.usage, 0), 0u) << text;
        break;
      case Answer::kVersion:
        EXPECT_EQ(WEXITSTATUS(child.Status()), 0);
        EXPECT_EQ(text, VersionBanner(name));
        break;
      case Answer::kOwn:
        EXPECT_EQ(WEXITSTATUS(child.Status()), c.status) << e2e::ReadFile(out + ".err");
        EXPECT_EQ(text, "");
        break;
    }
  }
}

}  // namespace
}  // namespace k470

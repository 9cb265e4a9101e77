/*
 * Tests RunSetup, which looks for a script ending in .inf in the medium's root. It hands that
 * script to the launcher with the install verb, and every failure is reported through a callback
 * as a caption and a text.
 */
#include "setup/setup_launcher.h"

#include <gtest/gtest.h>

#include "tests/medium/medium_fixture.h"

namespace k470 {
namespace {

using test::MediumTree;
using test::RecordingLauncher;

class SetupTest : public ::testing::Test {
 protected:
  int Run() {
    // Each report is stored as "caption|text", so a test compares both parts in one string.
    return RunSetup(medium.path(), launcher, [this](const std::string& caption, const std::string& text) {
      reports.push_back(caption + "|" + text);
    });
  }
  MediumTree medium;
  RecordingLauncher launcher;
  std::vector<std::string> reports;
};

TEST_F(SetupTest, HandsTheFirstScriptToTheInstaller) {
  // The extension matches without regard to case, and K470.INF is chosen over zeta.inf.
  medium.Add("zeta.inf");
  medium.Add("K470.INF");
  medium.Add("readme.txt");
  EXPECT_EQ(Run(), SETUP_STARTED);
  ASSERT_EQ(launcher.calls.size(), 1u);
  EXPECT_EQ(launcher.calls[0], (RecordingLauncher::Call{"install", medium / "K470.INF", {}}));
  EXPECT_TRUE(reports.empty());
}

TEST_F(SetupTest, WithoutAScriptNothingIsStarted) {
  // A name that only contains ".inf" does not count, and neither does a folder ending in it.
  medium.Add("setup.inf.bak");
  medium.AddFolder("folder.inf");
  EXPECT_EQ(Run(), SETUP_NO_SCRIPT);
  EXPECT_TRUE(launcher.calls.empty());
  EXPECT_EQ(reports, (std::vector<std::string>{"Setup.exe|Installation failed\nNo install.inf scriptfile found"}));
}

TEST_F(SetupTest, AnInstallerThatCannotStartGivesTheUsageText) {
  medium.Add("k470.inf");
  // The failing launcher is asked once, with no retry, and the usage text is reported.
  launcher.answer = [](const RecordingLauncher::Call&) { return SE_ERR_NOASSOC; };
  EXPECT_EQ(Run(), SETUP_NOT_STARTED);
  EXPECT_EQ(launcher.calls.size(), 1u);
  EXPECT_EQ(reports, (std::vector<std::string>{"Setup.exe|Installation failed\nusage: setup [install.inf]"}));
}

}  // namespace
}  // namespace k470

/*
 * Checks how the standard --help and --version switches are found among the arguments, and how the
 * version banner is built from a program name and a four-part file version.
 */
#include "configtool/platform/standard_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace k470 {
namespace {

// One argument list and the option FindStandardOption must report for it.
struct OptionCase {
  std::vector<std::string> arguments;
  StandardOption expected;
};

// Whole arguments only, the first one wins, "--" ends the search; whatever
// merely contains the words is left to the program's own switches.
TEST(StandardOptionsTest, OnlyWholeArgumentsCountAndTheFirstWins) {
  const OptionCase cases[] = {
      {{}, StandardOption::kNone},
      {{"--help"}, StandardOption::kHelp},
      {{"--version"}, StandardOption::kVersion},
      {{"v24trace", "com3", "--help"}, StandardOption::kHelp},
      {{"--version", "--help"}, StandardOption::kVersion},
      {{"--help", "--version"}, StandardOption::kHelp},
      {{"--link", "--help"}, StandardOption::kHelp},
      {{"v24trace--help"}, StandardOption::kNone},
      {{"--help=all"}, StandardOption::kNone},
      {{"--vers"}, StandardOption::kNone},
      {{"--HELP"}, StandardOption::kNone},
      {{"-help"}, StandardOption::kNone},
      {{" --help"}, StandardOption::kNone},
      {{"-h", "-V"}, StandardOption::kNone},
      {{"--", "--help"}, StandardOption::kNone},
      {{"snapshot", "--", "--version"}, StandardOption::kNone},
  };
  for (const OptionCase& c : cases) {
    std::string line;
    // Each argument is bracketed in the failure message, so empty arguments and leading blanks
    // stay visible.
    for (const std::string& a : c.arguments) line += "[" + a + "]";
    EXPECT_EQ(FindStandardOption(c.arguments), c.expected) << line;
  }
}

TEST(StandardOptionsTest, TheVersionBannerIsTheAboutBoxLineAndTheRelease) {
  // The second field is padded to three digits (23 shows as 023), and a fourth field of 2 adds the
  // letter b after it.
  EXPECT_EQ(VersionBanner("K470prop", FileVersion{1, 23, 0, 2}), "K470prop, Version 1.023b (1.23.0.2)\n");
  // No letter: no blank before the parenthesis.
  EXPECT_EQ(VersionBanner("k470sim", FileVersion{2, 5, 7, 0}), "k470sim, Version 2.005 (2.5.7.0)\n");
}

}  // namespace
}  // namespace k470

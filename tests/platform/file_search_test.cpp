/*
 * Checks the case-insensitive wildcard matcher and the lookups built on it, which list matching
 * regular files, take the first of them, or resolve a relative folder path letter case aside, all
 * against a temporary directory.
 */
#include "configtool/platform/file_search.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/settings/temp_dir.h"

namespace k470 {
namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

struct PatternCase {
  const char* name;
  const char* pattern;
  bool matches;
};

class PatternTest : public ::testing::TestWithParam<PatternCase> {};

TEST_P(PatternTest, Matches) {
  const PatternCase& c = GetParam();
  EXPECT_EQ(MatchesPattern(c.name, c.pattern), c.matches) << c.name << " ~ " << c.pattern;
}

// Case is ignored, a star may match nothing (".inf" against "*.inf"), a question mark needs
// exactly one character, and the long run of a's must still fail since the pattern ends in c.
INSTANTIATE_TEST_SUITE_P(
    Wildcards, PatternTest,
    ::testing::Values(PatternCase{"handbuch.pdf", "*.pdf", true}, PatternCase{"HANDBUCH.PDF", "*.pdf", true},
                      PatternCase{"handbuch.pdf", "*.hlp", false}, PatternCase{"a475b.pdf", "*475*.pdf", true},
                      PatternCase{"a471b.pdf", "*475*.pdf", false}, PatternCase{"d1.pdf", "*d*1*.pdf", true},
                      PatternCase{"Xd-k471.PDF", "*d*1*.pdf", true}, PatternCase{"setup.inf", "*.inf", true},
                      PatternCase{"setup.inf.bak", "*.inf", false}, PatternCase{".inf", "*.inf", true},
                      PatternCase{"abc", "a?c", true}, PatternCase{"ac", "a?c", false}, PatternCase{"", "*", true},
                      PatternCase{"", "?", false}, PatternCase{"x.pdf", "*.", false},
                      PatternCase{"aaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*a*a*c", false}));

TEST(FileSearchTest, FirstMatchIsInByteOrderAndOnlyRegularFiles) {
  TempDir dir;
  WriteFile(dir / "b.inf", "");
  WriteFile(dir / "A.INF", "");
  ASSERT_EQ(::mkdir((dir / "0.inf").c_str(), 0700), 0);  // a directory never matches
  // Upper-case A sorts before lower-case b by byte value, so A.INF comes first.
  EXPECT_EQ(FindMatches(dir.path(), "*.inf"), (std::vector<std::string>{"A.INF", "b.inf"}));
  EXPECT_EQ(FindFirstMatch(dir.path(), "*.inf"), "A.INF");
  EXPECT_EQ(FindFirstMatch(dir.path(), "*.exe"), std::nullopt);
  // A directory that does not exist gives no match, not an error.
  EXPECT_EQ(FindFirstMatch(dir / "missing", "*"), std::nullopt);
}

TEST(FileSearchTest, ResolvesFoldersIgnoringCaseAndPrefersTheExactName) {
  TempDir dir;
  ASSERT_EQ(::mkdir((dir / "CONFIG").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((dir / "CONFIG/German").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((dir / "CONFIG/german").c_str(), 0700), 0);
  // The exact spelling german wins over German, CONFIG is found from config, and the trailing
  // slash is dropped.
  EXPECT_EQ(ResolveIgnoringCase(dir.path(), "config/german/"), dir / "CONFIG/german");
  // Doubled slashes are skipped; GERMAN matches neither spelling exactly, and German is expected.
  EXPECT_EQ(ResolveIgnoringCase(dir.path(), "Config//GERMAN"), dir / "CONFIG/German");
  EXPECT_EQ(ResolveIgnoringCase(dir.path(), "config/english"), std::nullopt);
  // An empty path resolves to the base directory itself.
  EXPECT_EQ(ResolveIgnoringCase(dir.path(), ""), dir.path());
}

}  // namespace
}  // namespace k470

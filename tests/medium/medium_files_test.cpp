/*
 * Tests the two scanners that read installation-medium files piece by piece. The brand scanner
 * decides whether a setup script carries the partner mark, and the firmware marker scanner pulls a
 * version text out of a program file. Each table case is run through FeedInPieces three times,
 * whole, byte by byte and in 7-byte pieces, and all three must give the same answer. Separate
 * tests go through the file-reading wrappers with a mark placed across offset 65536, and with
 * missing or unreadable paths.
 */
#include "choice/medium_files.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/medium/medium_fixture.h"

namespace k470 {
namespace {

using test::MediumTree;

// Bytes fed whole, one at a time and in pieces of 7 must give one answer:
// a file is read in pieces of whatever size the system returns.
const size_t kPieceSizes[] = {0, 1, 7};

template <typename Scanner>
Scanner FeedInPieces(std::string_view bytes, size_t piece) {
  Scanner scanner;
  // Piece 0 means "all at once": size + 1 makes the loop run exactly once, and substr clips at the
  // end. Empty bytes never call Feed at all. With 10 bytes and piece 7, Feed gets bytes 0..6 and
  // then the last 3.
  if (piece == 0) piece = bytes.size() + 1;
  for (size_t at = 0; at < bytes.size(); at += piece) scanner.Feed(bytes.substr(at, piece));
  return scanner;
}

std::string Lines(size_t count, const std::string& line = "[Version]") {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += line + "\r\n";
  return text;
}

struct BrandCase {
  const char* name;
  std::string script;
  bool partner;
};

void PrintTo(const BrandCase& c, std::ostream* out) { *out << c.name; }

class BrandScanTest : public ::testing::TestWithParam<BrandCase> {};

// The 1024/1025 cases bound the search to the first 1024 lines. "split by a line end" shows the
// mark must lie within one line. "end of a long line" shows that a line's length is no bound, and
// a bare "ernova" tail is enough.
TEST_P(BrandScanTest, LooksForTheMarkWithinALineOfTheFirst1024) {
  const BrandCase& c = GetParam();
  for (size_t piece : kPieceSizes) {
    EXPECT_EQ(FeedInPieces<CBrandScanner>(c.script, piece).IsPartnerBrand(), c.partner) << c.name << ", pieces of "
                                                                                          << piece;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, BrandScanTest,
    ::testing::Values(BrandCase{"empty", "", false}, BrandCase{"own brand", Lines(40) + "Provider=CORVANE AG\n", false},
                      BrandCase{"first line", "Provider=Fernova AG\n", true},
                      BrandCase{"no line end at all", "Fernova", true},
                      BrandCase{"line 1024", Lines(1023) + "Provider=\"Fernova AG\"\r\n", true},
                      BrandCase{"line 1025", Lines(1024) + "Provider=\"Fernova AG\"\r\n", false},
                      BrandCase{"case counts", "Provider=FERNOVA AG\nERNOVA\n", false},
                      BrandCase{"split by a line end", "Provider=Fern\nova AG\n", false},
                      BrandCase{"end of a long line", std::string(200000, 'x') + "ernova\n", true}),
    test::CaseName<::testing::TestParamInfo<BrandCase>>);

TEST(BrandScanTest, ReadsTheScriptFileAndTakesAnUnreadableOneForTheOwnBrand) {
  MediumTree medium;
  // The mark straddles the end of the first piece the reader asks for.
  EXPECT_TRUE(ScriptMarksPartnerBrand(medium.Add("a.inf", std::string(65536 - 3, 'x') + "ernova AG\n")));
  EXPECT_FALSE(ScriptMarksPartnerBrand(medium.Add("b.inf", Lines(2000))));
  EXPECT_FALSE(ScriptMarksPartnerBrand(medium / "missing.inf"));
  // A missing file and a folder both read as the own brand, so the answer is false rather than an
  // error.
  EXPECT_FALSE(ScriptMarksPartnerBrand(medium.path()));  // a folder
}

struct MarkerCase {
  const char* name;
  std::string program;
  std::string text;  // as shown
};

void PrintTo(const MarkerCase& c, std::ostream* out) { *out << c.name; }

class FirmwareMarkerTest : public ::testing::TestWithParam<MarkerCase> {};

// The marker "LV24_B" is followed by 4 skipped bytes and then 6 version bytes, prefixed with V.
// For example, "LV24_B" + "abcd" + "2.05.3" gives "V2.05.3". With only 5 bytes left the result is
// empty, and a NUL cuts the version short. "LV24_LV24_B" checks that a failed partial match
// restarts correctly.
TEST_P(FirmwareMarkerTest, TakesVAndTheSixBytesTenAfterTheFirstMarker) {
  const MarkerCase& c = GetParam();
  for (size_t piece : kPieceSizes) {
    EXPECT_EQ(OldFirmwareDisplayText(FeedInPieces<CFirmwareMarkerScanner>(c.program, piece)), c.text)
        << c.name << ", pieces of " << piece;
  }
}

// The length is given explicitly because the literal holds NUL bytes, and a plain char*
// constructor would stop at the first one.
const std::string kMz = std::string("MZ\x90\0\x03\0\0\0", 8);

INSTANTIATE_TEST_SUITE_P(
    Programs, FirmwareMarkerTest,
    ::testing::Values(MarkerCase{"no marker", kMz + "LV24_ LV24-B lv24_b", ""},
                      MarkerCase{"marker", kMz + "LV24_B" + "abcd" + "2.05.3" + "tail", "V2.05.3"},
                      MarkerCase{"the version ends the file", "LV24_Babcd123456", "V123456"},
                      MarkerCase{"one version byte missing", "LV24_Babcd12345", ""},
                      MarkerCase{"marker in the last bytes", kMz + "LV24_B", ""},
                      MarkerCase{"the first marker counts", "LV24_B....1.00.0LV24_B....2.00.0", "V1.00.0"},
                      MarkerCase{"a broken marker before the real one", "LV24_LV24_Babcd3.10.0", "V3.10.0"},
                      MarkerCase{"a NUL ends the version", std::string("LV24_Babcd1.2\0xx", 16), "V1.2"},
                      MarkerCase{"single-byte text", "LV24_Babcd1.0\xe4\xdf!", "V1.0\xc3\xa4\xc3\x9f!"}),
    test::CaseName<::testing::TestParamInfo<MarkerCase>>);

TEST(FirmwareMarkerTest, ReadsTheProgramFileAcrossItsPieces) {
  MediumTree medium;
  // 65528 NULs put the marker at 65528..65533 and the version at 65538..65543, which lies past the
  // first 65536 bytes.
  const std::string before(65536 - 8, '\0');
  EXPECT_EQ(ReadOldFirmwareText(medium.Add("fw.exe", before + "LV24_B" + "abcd" + "4.01.2")), "V4.01.2");
  EXPECT_EQ(ReadOldFirmwareText(medium.Add("none.exe", std::string(200000, 'L'))), "");
  EXPECT_EQ(ReadOldFirmwareText(medium / "missing.exe"), "");
}

}  // namespace
}  // namespace k470

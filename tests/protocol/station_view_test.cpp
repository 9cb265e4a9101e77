// The adapter pages' rules as plain functions: what is shown of a station,
// which buttons a selection enables, where a registration goes, and what
// the edits' filters keep.
#include "configtool/protocol/station_view.h"

#include <gtest/gtest.h>

#include "configtool/protocol/station_data.h"

namespace k470::test {
namespace {

TEST(StationViewTest, CaptionsAndTypeTexts) {
  struct Case {
    int32_t type, mode;
    const char* caption;
  };
  const Case cases[] = {
      {STATION_BASE, 1, "Angemeldete Teilnehmer"},   {STATION_HANDSET, 1, "Angemeldete Basen"},
      {STATION_UNKNOWN, 1, "Angemeldete Partner"},   {STATION_BASE, 5, "Angemeldete Datenendgeräte"},
      {STATION_HANDSET, 5, "Angemeldete Basen"},     {STATION_UNKNOWN, 5, "Angemeldete Datenendgeräte"},
      {7, -1, "Angemeldete Partner"},
  };
  // Base with mode 5 and unknown type with mode 5 read "Datenendgeräte", a handset reads "Basen"
  // in both modes, and any other type falls back to "Partner". Type and mode are streamed without
  // a separator.
  for (const Case& c : cases) EXPECT_EQ(RegistrationGroupCaption(c.type, c.mode), c.caption) << c.type << c.mode;
  EXPECT_EQ(StationTypeText(STATION_BASE), "Basis");
  EXPECT_EQ(StationTypeText(STATION_HANDSET), "Teilnehmer");
  EXPECT_EQ(StationTypeText(STATION_UNKNOWN), "unbekannt");
  // A type value with no text of its own reads "unbekannt", like STATION_UNKNOWN.
  EXPECT_EQ(StationTypeText(3), "unbekannt");
}

TEST(StationViewTest, ReleaseTextsOfThePartnerList) {
  EXPECT_EQ(PartnerReleaseText(0, false), "manuell");
  // Seconds are shown as mm:ss, so 90 becomes 01:30 and 655 becomes 10:55. Zero reads "manuell"
  // and -1 reads nothing.
  EXPECT_EQ(PartnerReleaseText(90, false), "nach 01:30 min");
  EXPECT_EQ(PartnerReleaseText(655, false), "nach 10:55 min");
  EXPECT_EQ(PartnerReleaseText(1, false), "nach 00:01 min");
  EXPECT_EQ(PartnerReleaseText(-1, false), "");
  // A free slot shows nothing, whatever time it carries.
  EXPECT_EQ(PartnerReleaseText(90, true), "");
  EXPECT_EQ(PartnerReleaseText(0, true), "");
}

TEST(StationViewTest, RegistrationSlots) {
  const std::vector<std::string> someFree = {"Basis", "", "Zweit", ""};
  const std::vector<std::string> full = {"Basis", "Zweit"};
  struct Case {
    const std::vector<std::string>* names;
    int sel, slot;
  };
  const Case cases[] = {
      {&someFree, 3, 3},   // the selected free slot
      {&someFree, 1, 1},
      {&someFree, 0, 1},   // a named slot: the first free one
      {&someFree, -1, 1},  // nothing selected: the first free one
      {&full, 1, 1},       // none free: the selected one
      {&full, -1, -1},     // none free, nothing selected: nowhere
      {&full, 5, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(HandsetRegistrationSlot(*c.names, c.sel), c.slot) << c.sel;
  EXPECT_EQ(FirstFreeSlot(someFree), 1);
  EXPECT_EQ(FirstFreeSlot(full), -1);
  // The first free slot if there is one, otherwise slot 0, which an empty list also gives.
  EXPECT_EQ(SlotAfterTypeChange(someFree), 1);
  EXPECT_EQ(SlotAfterTypeChange(full), 0);
  EXPECT_EQ(SlotAfterTypeChange({}), 0);
}

struct RulesCase {
  const char* name;
  int32_t type;
  std::vector<std::string> names;
  int sel;
  int32_t release;
  int32_t mode;
  bool active;
  // Expected enabled state of the register, deregister and connect buttons.
  bool reg, dereg, connect;
  // Expected check state of the auto-release box: 1 when the release time is above 0.
  int autoRelease;
  // Expected release-time text in mm:ss, "00:00" when the time is 0 or unknown.
  const char* time;
  bool checkBox, timeEnabled;
};

class SelectionRulesTest : public ::testing::TestWithParam<RulesCase> {};

TEST_P(SelectionRulesTest, ButtonsAndReleaseControlsFollowTheSelection) {
  const RulesCase& c = GetParam();
  // The partner is slot 0 throughout.
  const SelectionRules rules = ComputeSelectionRules(c.type, c.names, c.sel, 0, c.release, c.mode, c.active);
  EXPECT_EQ(rules.registerEnabled, c.reg);
  EXPECT_EQ(rules.deregisterEnabled, c.dereg);
  EXPECT_EQ(rules.connectEnabled, c.connect);
  EXPECT_EQ(rules.autoRelease, c.autoRelease);
  EXPECT_EQ(rules.autoReleaseTime, c.time);
  EXPECT_EQ(rules.checkBoxEnabled, c.checkBox);
  EXPECT_EQ(rules.timeEnabled, c.timeEnabled);
}

const std::vector<std::string> kWithFree = {"Basis", "Zweit", ""};
const std::vector<std::string> kFull = {"Basis", "Zweit"};
// Eleven named slots: "#D" can name slot 9, not slot 10.
const std::vector<std::string> kEleven = {"B0", "B1", "B2", "B3", "B4", "B5", "B6", "B7", "B8", "B9", "B10"};

// For example, a handset's partner with release 90 gives autoRelease 1, "01:30" and both release
// controls on; release 0 leaves the time edit off; release -1 turns the box off too. Mode 5 turns
// both release controls off. Register is on for a handset only on a free slot or with no slot
// free, and on for a base's partner. Connect is on only for a non-partner slot that "#D" can name.
INSTANTIATE_TEST_SUITE_P(
    Cases, SelectionRulesTest,
    ::testing::Values(
        RulesCase{"HandsetNothingSelected", STATION_HANDSET, kWithFree, -1, -1, 1, true, true, false, false, 0,
                  "00:00", false, false},
        RulesCase{"HandsetFreeSlot", STATION_HANDSET, kWithFree, 2, -1, 1, true, true, false, false, 0, "00:00",
                  false, false},
        RulesCase{"HandsetPartnerWithTime", STATION_HANDSET, kWithFree, 0, 90, 1, true, false, true, false, 1,
                  "01:30", true, true},
        RulesCase{"HandsetPartnerByHand", STATION_HANDSET, kWithFree, 0, 0, 1, true, false, true, false, 0, "00:00",
                  true, false},
        RulesCase{"HandsetPartnerTimeUnknown", STATION_HANDSET, kWithFree, 0, -1, 1, true, false, true, false, 0,
                  "00:00", false, false},
        RulesCase{"HandsetOtherStation", STATION_HANDSET, kWithFree, 1, 120, 1, true, false, false, true, 1, "02:00",
                  false, false},
        RulesCase{"HandsetPartnerNoFreeSlot", STATION_HANDSET, kFull, 0, 0, 1, true, true, true, false, 0, "00:00",
                  true, false},
        RulesCase{"BasePartner", STATION_BASE, kWithFree, 0, 30, 1, true, true, true, false, 1, "00:30", true, true},
        RulesCase{"UnknownTypeOtherStation", STATION_UNKNOWN, kWithFree, 1, 0, 1, true, false, false, true, 0,
                  "00:00", false, false},
        RulesCase{"DataTerminalMode", STATION_BASE, kWithFree, 0, 90, 5, true, true, true, false, 1, "01:30", false,
                  false},
        RulesCase{"NoAdapter", STATION_UNKNOWN, {}, -1, -1, -1, false, false, false, false, 0, "00:00", false,
                  false},
        RulesCase{"TheLastSlotAPartnerChoiceNames", STATION_HANDSET, kEleven, 9, 0, 1, true, true, false, true, 0,
                  "00:00", false, false},
        RulesCase{"ASlotBeyondWhatAPartnerChoiceNames", STATION_HANDSET, kEleven, 10, 0, 1, true, true, false,
                  false, 0, "00:00", false, false}),
    [](const ::testing::TestParamInfo<RulesCase>& info) { return std::string(info.param.name); });

struct FilterCase {
  // The text after the keystroke and its selection; the kept fields are what the filter must
  // leave.
  const char16_t* typed;
  int start, end;
  const char16_t* kept;
  int keptStart, keptEnd;
  // The filter's return value: true when it removed any character.
  bool dropped;
};

// The filter changes input in place, so text and selection are checked after the call.
void CheckFilter(bool (*filter)(EditInput&), const FilterCase& c) {
  EditInput input{c.typed, c.start, c.end};
  EXPECT_EQ(filter(input), c.dropped);
  EXPECT_TRUE(input.text == c.kept);
  EXPECT_EQ(input.start, c.keptStart);
  EXPECT_EQ(input.end, c.keptEnd);
}

TEST(EditFilterTest, TheReleaseTimeKeepsDigitsAndOneSeparator) {
  const FilterCase cases[] = {
      {u"10:55", 5, 5, u"10:55", 5, 5, false},
      {u"1a", 2, 2, u"1", 1, 1, true},        // a letter typed at the end: the caret stays behind the 1
      {u"1:2:", 4, 4, u"1:2", 3, 3, true},   // a second separator
      {u"1,5", 3, 3, u"1,5", 3, 3, false},
      {u"1.5.", 4, 4, u"1.5", 3, 3, true},
      {u":3,0", 4, 4, u":30", 3, 3, true},   // the first separator wins, whichever it is
      {u"x12", 1, 1, u"12", 0, 0, true},     // typed in front
      {u"1 2", 0, 3, u"12", 0, 2, true},     // a selection over the dropped blank
      {u"äb", 2, 2, u"", 0, 0, true},
  };
  // Digits and the first of ':', ',' or '.' are kept; every selection end moves left by the
  // characters dropped before it. For example, ":3,0" with the caret at 4 drops the ',' and leaves
  // ":30" with the caret at 3.
  for (const FilterCase& c : cases) CheckFilter(FilterReleaseTimeInput, c);
}

TEST(EditFilterTest, TheStationNameDropsNonAsciiAndCommas) {
  const FilterCase cases[] = {
      {u"Büro", 2, 2, u"Bro", 1, 1, true},
      {u"Lager, Halle", 6, 6, u"Lager Halle", 5, 5, true},
      {u"Lager", 5, 5, u"Lager", 5, 5, false},
      {u"a€b", 1, 3, u"ab", 0, 2, true},  // a dropped character at an end moves that end too
      {u"~!\"", 3, 3, u"~!\"", 3, 3, false},
  };
  // Characters outside ASCII and commas are dropped, while blanks and other printable ASCII are
  // kept. "Lager, Halle" loses only the comma.
  for (const FilterCase& c : cases) CheckFilter(FilterStationNameInput, c);
}

TEST(StationViewTest, PinsTheDialogsAccept) {
  EXPECT_FALSE(IsPinAcceptable(""));
  EXPECT_TRUE(IsPinAcceptable("1"));
  EXPECT_TRUE(IsPinAcceptable("12345678"));
  // A PIN is accepted with 1 to 8 characters; an empty one or one with 9 is refused.
  EXPECT_FALSE(IsPinAcceptable("123456789"));
}

}  // namespace
}  // namespace k470::test

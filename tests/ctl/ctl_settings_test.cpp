// The settings of k470ctl as they are typed: KEY=VALUE, values of the
// option tables by number or by text, checked before anything is sent.
#include "ctl/ctl_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace k470 {
namespace {

// FindOptionRow gives the row index for a value given by number or by text, or -1 if nothing
// matches. Text matching ignores case and the spacing around brackets.
TEST(CtlSettingsTest, OptionValuesAreFoundByTheirNumberOrTheirText) {
  struct Case {
    const OptionTable* table;
    const char* value;
    int row;
  };
  // "38400" is both the text of row 8 and a possible number; the text match is taken. "5" and "-0"
  // find no row in the operating mode table.
  const Case cases[] = {
      {&OperatingModeTable, "0", 0},
      {&OperatingModeTable, "Direktverbindung", 0},
      {&OperatingModeTable, "direktverbindung", 0},
      {&OperatingModeTable, "AT-Befehle ( PC-seitig )", 1},
      {&OperatingModeTable, "at befehle (pc-seitig)", 1},
      {&OperatingModeTable, "AVM-kompatibel ( Geräte-seitig )", 4},
      {&OperatingModeTable, "5", -1},  // the adapter's own mode: no row
      {&OperatingModeTable, "", -1},
      {&OperatingModeTable, "-0", -1},
      {&BitRateTable, "38400", 8},  // the text wins over the value
      {&BitRateTable, "8", 8},
      {&BitRateTable, "115200", 10},
      {&BitRateTable, "11", -1},
      {&DataBitsTable, "7", 0},
      {&DataBitsTable, "0", -1},  // rows are not values
      {&ParityTable, "N", 0},
      {&ParityTable, "e", 1},
      {&ParityTable, "ungerade ( O )", 2},
      {&ParityTable, "78", -1},
      {&StopBitsTable, "2", 1},
      {&FlowControlTable, "Hardware ( RTS/CTS )", 2},
      {&FlowControlTable, "XON/XOFF und RTS/CTS", 6},
      {&FlowControlTable, "ohne", 0},
      {&FlowControlTable, "7", -1},
  };
  // The value is printed with a failure because the table pointer alone would not identify the
  // case.
  for (const Case& c : cases) EXPECT_EQ(FindOptionRow(*c.table, c.value), c.row) << c.value;
}

// Only the eight combinations the adapter takes are accepted, in either case.
TEST(CtlSettingsTest, CharacterFormatsAreTheEightTheAdapterTakes) {
  for (const char* valid : {"7E1", "7O1", "7E2", "7O2", "8N1", "8N2", "8E1", "8O1", "8n1", "7e2"}) {
    CharacterFormat format;
    EXPECT_TRUE(ParseCharacterFormat(valid, format)) << valid;
    EXPECT_TRUE(IsValidCharacterFormat(format)) << valid;
  }
  CharacterFormat format;
  ASSERT_TRUE(ParseCharacterFormat("7o2", format));
  // "7o2" parses to 7 data bits, parity 2 (the row "ungerade ( O )" of ParityTable) and 2 stop
  // bits. It is written back in upper case as "7O2".
  EXPECT_EQ(format, (CharacterFormat{kDataBits7, 2, kStopBits2}));
  EXPECT_EQ(CharacterFormatText(format), "7O2");
  // Invalid input mixes well-formed but refused formats (7N1, 8E2) with malformed ones (a missing
  // or extra stop digit, the wrong order, empty input).
  for (const char* invalid : {"7N1", "7N2", "8E2", "8O2", "9N1", "8N", "8N11", "", "N81"}) {
    EXPECT_FALSE(ParseCharacterFormat(invalid, format)) << invalid;
  }
}

// ParseSetting checks each KEY=VALUE against the kind of value its key takes. A refusal's text
// names the accepted forms.
TEST(CtlSettingsTest, EachKeyTakesItsKindOfValue) {
  struct Case {
    const char* argument;
    bool ok;
    const char* problem;  // part of the refusal
  };
  const Case cases[] = {
      {"mode=2", true, ""},
      {"mode", false, "KEY=VALUE"},
      {"Mode=2", false, "is not a setting"},
      {"local-flow-control=on", true, ""},
      {"local-flow-control=aus", true, ""},
      {"local-flow-control=maybe", false, "on, off"},
      {"release-time=10:55", true, ""},
      {"release-time=1,5", true, ""},
      {"release-time=", true, ""},
      {"release-time=11", false, "10:55"},
      {"release-time=1:2:3", false, "minutes:seconds"},
      {"name=Lager 3", true, ""},
      {"name=OK", true, ""},
      {"partner-name=Straße", false, "plain ASCII"},
      {"name=a\tb", false, "control characters"},
      {"format=8E2", false, "7E1, 7O1"},
      {"flow-control=9", false, "6   XON/XOFF und RTS/CTS"},
  };
  // For accepted cases the expected problem is "", which find always locates at 0, so their
  // problem text is not checked.
  for (const Case& c : cases) {
    SettingRequest request;
    std::string problem;
    EXPECT_EQ(ParseSetting(c.argument, request, problem), c.ok) << c.argument;
    EXPECT_NE(problem.find(c.problem), std::string::npos) << c.argument << ": " << problem;
  }
  SettingRequest time;
  std::string problem;
  // "1,5" is read as 1.5 minutes, which gives 90 seconds, while the text keeps the value as it was
  // typed.
  ASSERT_TRUE(ParseSetting("release-time=1,5", time, problem));
  EXPECT_EQ(time.seconds, 90);
  EXPECT_EQ(time.text, "1,5");
}

TEST(CtlSettingsTest, AKeyGivenTwiceOrNoneAtAllIsRefused) {
  std::vector<SettingRequest> requests;
  std::string problem;
  // A key given twice is refused by name, even when another key comes between the two.
  EXPECT_FALSE(ParseSettings({"name=a", "parity=E", "name=b"}, requests, problem));
  EXPECT_EQ(problem, "name is given twice");
  // An empty list is refused as well; there is nothing to set.
  EXPECT_FALSE(ParseSettings({}, requests, problem));
  EXPECT_TRUE(ParseSettings({"name=a", "parity=E"}, requests, problem));
  ASSERT_EQ(requests.size(), 2u);
  // Requests keep the order they were given in; "parity=E" finds row 1 of the parity table.
  EXPECT_EQ(requests[1].key, SettingKey::Parity);
  EXPECT_EQ(requests[1].row, 1);
}

}  // namespace
}  // namespace k470

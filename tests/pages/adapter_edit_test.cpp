// The adapter pages' edits: the release-time filter and the time check with
// its range message, the name filter, the automatic-release check box, and
// apply - the time before the name, exactly the bytes of what was set, a
// failed write leaving the page to be applied again, and a write's outcome
// never taken for the outcome of a station operation started meanwhile.
#include <gtest/gtest.h>

#include <QTest>

#include "adapter_fixture.h"

namespace k470::test {
namespace {

constexpr const char* kRangeMessage = "Fehlerhafte Eingabe! Die Eingabe muß im Bereich von 00:01 bis 10:55 liegen.";

// The local handset, its partner's data connection released after 90 s:
// the release controls are enabled with "01:30".
class EditTest : public AdapterTest {
 public:
  void ConnectWithReleaseTime(int seconds = 90) {
    World();
    (*World().Find("Lokal")->MutableTable()[0]).releaseSeconds = static_cast<uint16_t>(seconds);
    Connect();
    adapter->ClearTrace();
  }
  // Empties the time edit and types text into it, as the user does.
  void TypeTime(const std::string& text) {
    QLineEdit* edit = Edit(Local(), IDC_ADP_RELEASE_TIME);
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    Type(Local(), IDC_ADP_RELEASE_TIME, text);
  }
  std::string TimeText() { return Local().GetDlgItemText(IDC_ADP_RELEASE_TIME); }
};

struct TimeCase {
  const char* name;
  const char* typed;
  const char* shown;  // what the filter leaves in the edit
  size_t beeps;
  int seconds;  // -1: the range message, and no "#Q"
};

class TimeEditTest : public EditTest, public ::testing::WithParamInterface<TimeCase> {};

TEST_P(TimeEditTest, TheFilterKeepsATimeAndTheCheckRefusesOneBeyond655Seconds) {
  const TimeCase& c = GetParam();
  ConnectWithReleaseTime();
  const size_t beepsBefore = host.Beeps().size();
  TypeTime(c.typed);
  EXPECT_EQ(TimeText(), c.shown);
  EXPECT_EQ(host.Beeps().size() - beepsBefore, c.beeps);
  EXPECT_EQ(Local().IsModified(), 1);

  LeaveEdit(Local(), IDC_ADP_RELEASE_TIME);
  if (c.seconds < 0) {
    ASSERT_EQ(BoxTexts(), std::vector<std::string>{kRangeMessage});
    EXPECT_EQ(host.MessageBoxes()[0].flags, MB_OK);
    // The text stays, selected, for the user to correct.
    EXPECT_EQ(TimeText(), c.shown);
    EXPECT_EQ(Edit(Local(), IDC_ADP_RELEASE_TIME)->selectedText().toStdString(), c.shown);
  } else {
    EXPECT_TRUE(BoxTexts().empty());
  }

  sheet->PressApply();
  host.RunFor(3000);
  std::vector<std::string> expected;
  if (c.seconds >= 0) expected.push_back("#Q" + std::to_string(c.seconds));
  expected.push_back("NWerkstatt,0");
  EXPECT_EQ(Operations(*adapter), expected);
  EXPECT_EQ(Local().IsModified(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TimeEditTest,
    ::testing::Values(TimeCase{"OneSecond", "00:01", "00:01", 0, 1}, TimeCase{"TheLongest", "10:55", "10:55", 0, 655},
                      TimeCase{"OneSecondTooLong", "10:56", "10:56", 0, -1},
                      TimeCase{"DecimalComma", "1,5", "1,5", 0, 90}, TimeCase{"DecimalPoint", "1.5", "1.5", 0, 90},
                      TimeCase{"BareMinutes", "5", "5", 0, 300}, TimeCase{"ElevenMinutes", "11", "11", 0, -1},
                      TimeCase{"ShortSeconds", "1:5", "1:5", 0, 65}, TimeCase{"NoSeconds", "2:", "2:", 0, 120},
                      TimeCase{"NoMinutes", ":30", ":30", 0, 30},
                      TimeCase{"SecondsBeyond59", "0:655", "0:655", 0, 655},
                      TimeCase{"Empty", "", "", 0, 0}, TimeCase{"Zero", "00:00", "00:00", 0, 0},
                      TimeCase{"SecondSeparator", "1:2:3", "1:23", 1, 83},
                      TimeCase{"Letters", "1a2b", "12", 2, -1}),  // twelve minutes: too long
    [](const ::testing::TestParamInfo<TimeCase>& info) { return std::string(info.param.name); });

TEST_F(EditTest, ADroppedCharacterLeavesTheCaretWhereItWas) {
  ConnectWithReleaseTime();
  QLineEdit* edit = Edit(Local(), IDC_ADP_RELEASE_TIME);
  TypeTime("1030");
  edit->setCursorPosition(2);
  Type(Local(), IDC_ADP_RELEASE_TIME, "a");
  EXPECT_EQ(TimeText(), "1030");
  EXPECT_EQ(edit->cursorPosition(), 2);
  Type(Local(), IDC_ADP_RELEASE_TIME, ":");
  EXPECT_EQ(TimeText(), "10:30");
  EXPECT_EQ(edit->cursorPosition(), 3);
}

TEST_F(EditTest, TheNameDropsNonAsciiAndCommasAndHoldsTwentyCharacters) {
  ConnectWithReleaseTime(0);
  QLineEdit* edit = Edit(Local(), IDC_ADP_NAME);
  edit->selectAll();
  const size_t beepsBefore = host.Beeps().size();
  Type(Local(), IDC_ADP_NAME, "Lagerä,1");
  EXPECT_EQ(edit->text().toStdString(), "Lager1");
  EXPECT_EQ(edit->cursorPosition(), 6);
  EXPECT_EQ(host.Beeps().size() - beepsBefore, 2u);
  Type(Local(), IDC_ADP_NAME, "abcdefghijklmnopqrstuvwxyz");
  EXPECT_EQ(edit->text().toStdString(), "Lager1abcdefghijklmn");
  EXPECT_EQ(Local().IsModified(), 1);

  // Only the name was edited: only the name goes.
  sheet->PressApply();
  host.RunFor(3000);
  EXPECT_EQ(Operations(*adapter), (std::vector<std::string>{"NLager1abcdefghijklmn,0"}));
  EXPECT_EQ(Local().GetDlgItemText(IDC_ADP_NAME), "Lager1abcdefghijklmn");
  EXPECT_EQ(World().Find("Lokal")->NameUtf8(), "Lager1abcdefghijklmn");
}

// A rename leaves the automatic release alone, whatever line is selected:
// "#Q" sets the partner's time, and the controls show the selected line's.
TEST_F(EditTest, ARenameWritesOnlyTheName) {
  World().AddStation({.id = "Zweit", .type = sim::StationType::Base, .name = "Zweitbasis"});
  World().Register("Lokal", "Zweit", -1, -1, false);
  ConnectWithReleaseTime(90);
  for (int line : {2, 1, 0}) {
    SelectLine(line);
    Edit(Local(), IDC_ADP_NAME)->selectAll();
    Type(Local(), IDC_ADP_NAME, "Halle " + std::to_string(line));
    adapter->ClearTrace();
    sheet->PressApply();
    host.RunFor(3000);
    EXPECT_EQ(Operations(*adapter), std::vector<std::string>{"NHalle " + std::to_string(line) + ",0"}) << line;
    EXPECT_EQ((*World().Find("Lokal")->MutableTable()[0]).releaseSeconds, 90) << line;
  }
}

// A refused time stays to be applied again, as the name would.
TEST_F(EditTest, ARefusedTimeIsSentAgainByTheNextApply) {
  ConnectWithReleaseTime(0);
  ASSERT_TRUE(adapter->Apply("fault answer #Q FAILURE 1"));
  Click(Local(), IDC_ADP_AUTO_RELEASE);
  TypeTime("5");
  host.ScriptMessageBox(IDCANCEL);
  sheet->PressApply();
  host.RunFor(3000);
  ASSERT_EQ(BoxTexts(), std::vector<std::string>{"Die Zeit für die automatische Freigabe konnte nicht gesetzt werden. "});
  EXPECT_EQ(Local().IsModified(), 1);
  sheet->PressApply();
  host.RunFor(3000);
  EXPECT_EQ(Operations(*adapter), (std::vector<std::string>{"#Q300", "NWerkstatt,0", "#Q300", "NWerkstatt,0"}));
  EXPECT_EQ((*World().Find("Lokal")->MutableTable()[0]).releaseSeconds, 300);
}

TEST_F(EditTest, ThePartnerPageWritesOnlyThePartnersName) {
  ConnectWithReleaseTime();
  Edit(Partner(), IDC_ADP_NAME)->selectAll();
  Type(Partner(), IDC_ADP_NAME, "Zentrale");
  EXPECT_EQ(Partner().IsModified(), 1);
  EXPECT_EQ(Local().IsModified(), 0);
  sheet->PressApply();
  host.RunFor(3000);
  EXPECT_EQ(Operations(*adapter), std::vector<std::string>{"NZentrale,1"});
  EXPECT_EQ(World().Find("Basis")->NameUtf8(), "Zentrale");
  EXPECT_EQ(Partner().GetDlgItemText(IDC_ADP_NAME), "Zentrale");
}

TEST_F(EditTest, TheCheckBoxSwitchesTheTimeOnAndOff) {
  ConnectWithReleaseTime(0);
  CAdapterPage& page = Local();
  ASSERT_TRUE(Enabled(page, IDC_ADP_AUTO_RELEASE));
  ASSERT_FALSE(page.IsDlgButtonChecked(IDC_ADP_AUTO_RELEASE));
  ASSERT_FALSE(Enabled(page, IDC_ADP_RELEASE_TIME));

  Click(page, IDC_ADP_AUTO_RELEASE);
  EXPECT_TRUE(page.IsDlgButtonChecked(IDC_ADP_AUTO_RELEASE));
  EXPECT_EQ(TimeText(), "00:00");
  for (uint32_t id : {IDC_ADP_RELEASE_LABEL, IDC_ADP_RELEASE_TIME, IDC_ADP_MINUTES_LABEL}) {
    EXPECT_TRUE(Enabled(page, id)) << id;
  }
  EXPECT_EQ(page.IsModified(), 1);
  TypeTime("2");
  // The user's tick and time survive the polls.
  host.RunFor(10000);
  EXPECT_TRUE(page.IsDlgButtonChecked(IDC_ADP_AUTO_RELEASE));
  EXPECT_EQ(TimeText(), "2");
  EXPECT_TRUE(Enabled(page, IDC_ADP_RELEASE_TIME));

  Click(page, IDC_ADP_AUTO_RELEASE);
  EXPECT_EQ(TimeText(), "00:00");
  EXPECT_FALSE(Enabled(page, IDC_ADP_RELEASE_TIME));
  Click(page, IDC_ADP_AUTO_RELEASE);
  sheet->PressApply();
  host.RunFor(3000);
  EXPECT_EQ(Operations(*adapter), (std::vector<std::string>{"#Q0", "NWerkstatt,0"}));
}

// A time being typed (the focus still in the edit) is the user's, like the
// name: a refresh that comes meanwhile - the partner going out of range and
// back - leaves it on screen, and apply sends it.
TEST_F(EditTest, ATimeBeingTypedSurvivesARefreshAndIsWhatApplySends) {
  ConnectWithReleaseTime(0);
  Click(Local(), IDC_ADP_AUTO_RELEASE);
  TypeTime("5");
  ASSERT_EQ(TimeText(), "5");
  World().SetInRange("Basis", false);
  host.RunFor(8000);
  ASSERT_EQ(Partner().GetDlgItemText(IDC_ADP_NAME), "");
  World().SetInRange("Basis", true);
  host.RunFor(12000);
  ASSERT_EQ(Partner().GetDlgItemText(IDC_ADP_NAME), "Büro");
  EXPECT_TRUE(Local().IsDlgButtonChecked(IDC_ADP_AUTO_RELEASE));
  EXPECT_EQ(TimeText(), "5");
  EXPECT_EQ(Local().IsModified(), 1);
  adapter->ClearTrace();
  sheet->PressApply();
  host.RunFor(3000);
  EXPECT_EQ(Operations(*adapter), (std::vector<std::string>{"#Q300", "NWerkstatt,0"}));
}

TEST_F(EditTest, AFailedWriteLeavesThePageToBeAppliedAgain) {
  ConnectScripted([](ScriptedAdapter& a) {
    a.SetInfo("#T", "1");
    a.SetInfo("#R0", "0=Alpha\r\n1=");
    a.SetInfo("&V", "B1 \\R7 \\F2 \\P0 \\Q2 #T1 #D0");
    a.SetInfo("I4,0", "Alt");
    a.Always("NNeu,0", ScriptedAdapter::Behaviour::Word("ERROR"));
  });
  Edit(Local(), IDC_ADP_NAME)->selectAll();
  Type(Local(), IDC_ADP_NAME, "Neu");
  host.ScriptMessageBox(IDCANCEL);
  sheet->PressApply();
  EXPECT_EQ(Local().IsModified(), 0);
  host.RunFor(3000);
  ASSERT_EQ(BoxTexts(), std::vector<std::string>{"Der Name der lokalen Station konnte nicht geändert werden. "});
  EXPECT_EQ(host.MessageBoxes()[0].flags, MB_RETRYCANCEL | MB_ICONSTOP);
  EXPECT_EQ(Local().IsModified(), 1);
  EXPECT_TRUE(sheet->IsApplyEnabled());
  EXPECT_EQ(Local().GetDlgItemText(IDC_ADP_NAME), "Neu");
}

// The name's answer arrives while the type change it was applied before is
// running: it is the name's outcome, not the type change's, and must
// neither end that operation nor close the port before "^KBASC" has gone.
TEST_F(EditTest, AWritesOutcomeIsNotTakenForAStationOperationsOutcome) {
  ConnectWithReleaseTime();
  Edit(Local(), IDC_ADP_NAME)->selectAll();
  Type(Local(), IDC_ADP_NAME, "Halle");
  sheet->PressApply();
  // The user reads the question for a moment; the name is answered after it.
  host.ScriptMessageBox(IDYES, 1000);
  Click(Local(), IDC_ADP_CHANGE_TYPE);
  ASSERT_EQ(sheet->GetOperation(), OP_CHANGE_TYPE);
  EXPECT_TRUE(RunUntilIdle());
  ASSERT_TRUE(RunUntilConnected());
  // The name was on the line when the question opened; its answer is
  // taken while the box is open, so it is sent once.
  EXPECT_EQ(Operations(*adapter), (std::vector<std::string>{"NHalle,0", "^KBASC0"}));
  EXPECT_EQ(sheet->GetSession().GetStationType(true), STATION_BASE);
  EXPECT_EQ(Local().IsModified(), 0);
}

}  // namespace
}  // namespace k470::test

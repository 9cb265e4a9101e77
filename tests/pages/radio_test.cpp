// The connection page's radio part: the partner list, the data-connection
// text and button for each slot state and holder, the message about a data
// connection held by another station, and the field-strength and quality
// bars. A scripted adapter reports exactly the states of each case.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QComboBox>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>

#include "configtool/pages/adapter_page.h"
#include "configtool/res/dialogs.h"
#include "pages_fixture.h"

namespace k470::test {
namespace {

// The one box text the cases expect when another station holds the data connection; BoxTexts is
// compared with it in full, so the page's wording must match character for character.
constexpr const char* kOccupied =
    "Die Datenverbindung konnte nicht hergestellt werden, da diese bereits von einer anderen Station belegt ist.";

// A local station with two registrations, Alpha (the partner) and Beta.
class RadioTest : public PagesTest {
 public:
  // Attaches the linked station (the base when base is true) and returns its scripted adapter;
  // SetInfo answers given before Start override the fixture's defaults from the first poll on.
  ScriptedAdapter& Adapter(bool base = false) { return AttachLinkedStation(base); }
  QPushButton* Button() { return General().GetDlgItemAs<QPushButton>(IDC_GEN_DATA_BUTTON); }
};

// One row of the data-connection table: the adapter answers that differ, and the state text,
// button caption, enabled flag and box expected after ten seconds of polling.
struct DataCase {
  const char* name;
  bool base;
  std::map<std::string, std::string> infos;  // what differs from the fixture's adapter
  const char* text;
  const char* caption;
  bool enabled;
  // True means exactly one box, kOccupied with MB_OK | MB_ICONINFORMATION; false means no box at
  // all.
  bool occupiedMessage;
};

class DataConnectionTest : public RadioTest, public ::testing::WithParamInterface<DataCase> {};

TEST_P(DataConnectionTest, TextAndButtonFollowTheSlotStateAndTheHolder) {
  const DataCase& c = GetParam();
  ScriptedAdapter& adapter = Adapter(c.base);
  // Set before Start so the first poll after connecting already reads the case's answers rather
  // than the fixture's.
  for (const auto& [command, info] : c.infos) adapter.SetInfo(command, info);
  Start();
  ASSERT_TRUE(RunUntilConnected());
  // Ten seconds of host time gives the three-second polls several passes, so the slot state and
  // holder have been read and shown.
  host.RunFor(10000);

  EXPECT_EQ(General().GetDlgItemText(IDC_GEN_DATA_STATE), c.text);
  EXPECT_EQ(Button()->text().toStdString(), c.caption);
  EXPECT_EQ(Button()->isEnabled(), c.enabled);
  const std::vector<std::string> expectedBoxes =
      c.occupiedMessage ? std::vector<std::string>{kOccupied} : std::vector<std::string>{};
  // Comparing the whole list also catches a second or unrelated box, not only a missing one.
  EXPECT_EQ(BoxTexts(), expectedBoxes);
  if (c.occupiedMessage) {
    EXPECT_EQ(host.MessageBoxes()[0].flags, MB_OK | MB_ICONINFORMATION);
  }
}

// Captions keep their ampersand mnemonic markers because the button text is compared literally.
const char* kOccupy = "Datenverbindung &belegen";
const char* kRelease = "Datenverbindung &freigeben";

// Example: PartnerEntryHoldsIt answers #W0 with "0=1\r\n1=0", so entry 0 holds it and the button
// reads kRelease and is enabled; adding an &V answer starting B5 keeps that text but expects the
// button disabled. The last lambda turns each name into the test's suffix, so names must be unique
// identifiers.
INSTANTIATE_TEST_SUITE_P(
    Cases, DataConnectionTest,
    ::testing::Values(
        DataCase{"NoRadioLink", false, {{"#C", "0"}}, "unbekannt", kOccupy, false, false},
        DataCase{"UnknownRadioState", false, {{"#C", "7"}}, "unbekannt", kOccupy, false, false},
        DataCase{"NoPartnerChosen", false, {{"&V", "B1 \\R7 \\F2 \\P0 \\Q2 #T1"}}, "Initialisierung", kOccupy,
                 false, false},
        DataCase{"PartnerEntryFree", false, {{"#W0", "0=7\r\n1=0"}}, "unbekannt", kOccupy, false, false},
        DataCase{"PartnerEntryHoldsIt", false, {{"#W0", "0=1\r\n1=0"}}, "Verbindung hergestellt", kRelease, true,
                 false},
        DataCase{"PartnerEntryHoldsItInMode5",
                 false,
                 {{"#W0", "0=1\r\n1=0"}, {"&V", "B5 \\R7 \\F2 \\P0 \\Q2 #T1 #D0"}},
                 "Verbindung hergestellt",
                 kRelease,
                 false,
                 false},
        DataCase{"HolderNotKnown", false, {{"#W1", "x"}}, "unbekannt", kOccupy, false, false},
        DataCase{"FreeAtTheBase", false, {}, "Datenverbindung verfügbar.", kOccupy, true, false},
        DataCase{"FreeAtTheBaseInMode5",
                 false,
                 {{"&V", "B5 \\R7 \\F2 \\P0 \\Q2 #T1 #D0"}},
                 "Datenverbindung verfügbar.",
                 kOccupy,
                 false,
                 false},
        DataCase{"HeldByUs", false, {{"#W1", "0=0\r\n1=1"}}, "Verbindung hergestellt", kRelease, true, false},
        DataCase{"HeldByAnother", false, {{"#W1", "0=1\r\n1=0"}}, "Verbindung ist von \"Fremd\" belegt.", kOccupy,
                 false, true},
        DataCase{"HeldByAnEntryBeyondTheList",
                 false,
                 {{"#W1", "0=0\r\n1=0\r\n2=1"}},
                 "unbekannt",
                 kOccupy,
                 false,
                 true},
        // A base keeps its handsets' states itself and names them from its
        // own list.
        DataCase{"BaseWhoseOtherHandsetHoldsIt", true, {{"#W0", "0=0\r\n1=1"}, {"#S", "0"}},
                 "Verbindung ist von \"Beta\" belegt.", kOccupy, false, true},
        DataCase{"BaseWithTheDataConnectionFree", true, {}, "Datenverbindung verfügbar.", kOccupy, true, false}),
    [](const ::testing::TestParamInfo<DataCase>& info) { return std::string(info.param.name); });

TEST_F(RadioTest, TheButtonOccupiesAndReleasesAndTheWaitCursorEndsWithTheAnswer) {
  ScriptedAdapter& adapter = Adapter();
  Start();
  ASSERT_TRUE(RunUntilConnected());
  host.RunFor(5000);
  ASSERT_TRUE(Button()->isEnabled());

  // Empties the recorded commands so the finds below see only what the click sent.
  adapter.ClearLines();
  // Changed before the click so the poll after #V1 reports this station as holder and the caption
  // flips to kRelease.
  adapter.SetInfo("#W1", "0=0\r\n1=1");
  Button()->click();
  // The wait cursor is raised at the click itself and must be gone once the adapter's answer has
  // come within five seconds.
  EXPECT_EQ(host.WaitCursorCount(), 1);
  host.RunFor(5000);
  EXPECT_EQ(host.WaitCursorCount(), 0);
  auto commands = adapter.Commands();
  EXPECT_NE(std::find(commands.begin(), commands.end(), "#V1"), commands.end());
  EXPECT_EQ(std::find(commands.begin(), commands.end(), "#V0"), commands.end());
  ASSERT_EQ(Button()->text().toStdString(), kRelease);

  adapter.ClearLines();
  // #W1 still names this station, so this click releases: #V0 must be sent and #V1 must not.
  Button()->click();
  host.RunFor(5000);
  commands = adapter.Commands();
  EXPECT_NE(std::find(commands.begin(), commands.end(), "#V0"), commands.end());
  EXPECT_EQ(std::find(commands.begin(), commands.end(), "#V1"), commands.end());
  EXPECT_EQ(host.WaitCursorCount(), 0);
}

TEST_F(RadioTest, TheOccupiedMessageComesOnceAfterStartOncePerPartnerChoiceAndOnceOnRequest) {
  ScriptedAdapter& adapter = Adapter();
  adapter.SetInfo("#W1", "0=1\r\n1=0");
  // While the box is open, refreshes that were already on their way arrive
  // (the box runs the message loop).
  host.SetMessageBoxHandler([&](const VirtualHost::MessageBoxCall&) {
    // Posting both refresh kinds and running them while the box is open checks that refreshes
    // arriving during the box do not raise a second one for the same report.
    host.Post(sheet->GetSafeHwnd(), WM_REFRESH_VIEWS, REFRESH_CONNECTION);
    host.Post(sheet->GetSafeHwnd(), WM_REFRESH_VIEWS, REFRESH_PORT);
    host.RunPending();
    return IDOK;
  });
  Start();
  ASSERT_TRUE(RunUntilConnected());
  // Thirty seconds is about ten polls, all finding another holder, yet only one box is expected.
  host.RunFor(30000);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{kOccupied});

  // The adapter page's "Verbinden", or a refused occupy, asks for it again.
  sheet->SetReportOccupied(1);
  // With the report set again, the next poll that finds another holder raises the second box.
  host.RunFor(10000);
  EXPECT_EQ(BoxTexts().size(), 2u);

  // A partner choice asks again, and the new partner's connection is held.
  Choose(General(), IDC_GEN_PARTNER_LIST, 1);
  // Choosing Beta asks once more; the adapter still reports entry 0 holding it, so the third box
  // is again kOccupied.
  host.RunFor(20000);
  EXPECT_EQ(BoxTexts().size(), 3u);
  EXPECT_EQ(BoxTexts().back(), kOccupied);
}

TEST_F(RadioTest, AFreeOrOwnDataConnectionEndsTheReportWithoutAMessage) {
  ScriptedAdapter& adapter = Adapter();
  Start();
  ASSERT_TRUE(RunUntilConnected());
  host.RunFor(5000);
  // A free connection uses up the report, setting it to 0 without a box, so the later change to
  // another holder stays silent.
  EXPECT_EQ(General().GetReportOccupied(), 0);
  // Held by another station later on: the report was used up by the free
  // connection, so nothing is said.
  adapter.SetInfo("#W1", "0=1\r\n1=0");
  host.RunFor(10000);
  EXPECT_EQ(General().GetDlgItemText(IDC_GEN_DATA_STATE), "Verbindung ist von \"Fremd\" belegt.");
  EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(RadioTest, ThePartnerListOffersTheNamedEntriesAndMapsTheChoiceBackToItsSlot) {
  ScriptedAdapter& adapter = Adapter();
  // Entry 1 is blank and left out, so the list has three items; list index 2 is Gamma, whose slot
  // is 3.
  adapter.SetInfo("#R0", "0=Alpha\r\n1=\r\n2=_U_S_B_\r\n3=Gamma");
  Start();
  ASSERT_TRUE(RunUntilConnected());
  EXPECT_EQ(ListTexts(General(), IDC_GEN_PARTNER_LIST),
            (std::vector<std::string>{"Alpha", "Lumora K475 Data", "Gamma"}));
  EXPECT_EQ(SelectedText(General(), IDC_GEN_PARTNER_LIST), "Alpha");

  adapter.ClearLines();
  Choose(General(), IDC_GEN_PARTNER_LIST, 2);
  host.RunFor(200);
  const auto commands = adapter.Commands();
  // The choice is sent as #D followed by the slot number, not the list index.
  EXPECT_NE(std::find(commands.begin(), commands.end(), "#D3"), commands.end());

  // The partner already chosen is not chosen again.
  adapter.ClearLines();
  // The polls are allowed to settle the new partner before Alpha is chosen.
  host.RunFor(10000);
  adapter.ClearLines();
  Choose(General(), IDC_GEN_PARTNER_LIST, 0);
  host.RunFor(100);
  // rfind with position 0 tests for the prefix: no #D command of any kind may go out.
  for (const std::string& command : adapter.Commands()) EXPECT_NE(command.rfind("#D", 0), 0u) << command;
}

TEST_F(RadioTest, APartnerChoiceWithUnappliedPartnerEditsCanBeDeclined) {
  ScriptedAdapter& adapter = Adapter();
  Start();
  ASSERT_TRUE(RunUntilConnected());
  // Marks unapplied partner edits, so a partner choice must ask before switching.
  sheet->GetPartnerPage().SetModifiedFlag(1);
  adapter.ClearLines();
  host.ScriptMessageBox(IDNO);
  Choose(General(), IDC_GEN_PARTNER_LIST, 1);
  ASSERT_EQ(BoxTexts(), std::vector<std::string>{"Sie haben noch nicht alle geänderten Einstellungen übernommen. "
                                                 "Diese Änderungen gehen verloren. Wollen Sie den Verbindungspartner "
                                                 "trotzdem wechseln?"});
  // Declining puts the selection back on Alpha, and the partner page stays modified.
  EXPECT_EQ(SelectedText(General(), IDC_GEN_PARTNER_LIST), "Alpha");
  host.RunFor(100);
  for (const std::string& command : adapter.Commands()) EXPECT_NE(command.rfind("#D", 0), 0u) << command;
  EXPECT_EQ(sheet->GetPartnerPage().IsModified(), 1);
}

TEST_F(RadioTest, TheBarsShowFieldStrengthAndQualityWithinTheirRange) {
  ScriptedAdapter& adapter = Adapter();
  adapter.SetInfo("#I0", "42");
  // 250 is above the quality bar's range; the expected 100 means the page limits the reading to
  // the bar's top.
  adapter.SetInfo("#I1", "250");
  Start();
  ASSERT_TRUE(RunUntilConnected());
  host.RunFor(10000);
  auto* field = General().GetDlgItemAs<QProgressBar>(IDC_GEN_FIELD_BAR);
  auto* quality = General().GetDlgItemAs<QProgressBar>(IDC_GEN_QUALITY_BAR);
  EXPECT_EQ(field->value(), 42);
  EXPECT_EQ(quality->value(), 100);
  EXPECT_EQ(General().GetDlgItemText(IDC_GEN_RADIO_STATE), "Verbindung hergestellt");

  // The link goes: both bars drop to 0.
  adapter.SetInfo("#C", "0");
  // With the link gone (#C 0), both bars and the radio state text follow within the polls.
  host.RunFor(10000);
  EXPECT_EQ(field->value(), 0);
  EXPECT_EQ(quality->value(), 0);
  EXPECT_EQ(General().GetDlgItemText(IDC_GEN_RADIO_STATE), "Keine Verbindung");
}

TEST_F(RadioTest, WithoutRegistrationsTheDataConnectionLinesAreGreyedOut) {
  ScriptedAdapter& adapter = Adapter();
  // Both registrations empty and no link: the partner list must be empty and the data lines
  // disabled.
  adapter.SetInfo("#R0", "0=\r\n1=");
  adapter.SetInfo("#C", "0");
  Start();
  ASSERT_TRUE(RunUntilConnected());
  host.RunFor(5000);
  EXPECT_EQ(General().GetDlgItemText(IDC_GEN_RADIO_STATE), "Keine Anmeldung");
  EXPECT_FALSE(General().IsDlgItemEnabled(IDC_GEN_DATA_LABEL));
  EXPECT_FALSE(General().IsDlgItemEnabled(IDC_GEN_DATA_STATE));
  EXPECT_TRUE(ListTexts(General(), IDC_GEN_PARTNER_LIST).empty());
}

// The polls read the lists every three seconds and mostly find them as they
// were: the page's lists are then left alone (no rebuild, no repaint, the
// user's place in them kept); a list that did change is shown changed.
TEST_F(RadioTest, PollsThatFindTheListsUnchangedLeaveThemAlone) {
  ScriptedAdapter& adapter = Adapter();
  Start();
  ASSERT_TRUE(RunUntilConnected());
  host.RunFor(10000);
  // The models behind the partner combo, the local station's registrations and the partner page's
  // list.
  QAbstractItemModel* models[] = {
      General().GetDlgItemAs<QComboBox>(IDC_GEN_PARTNER_LIST)->model(),
      Local().GetDlgItemAs<QListWidget>(IDC_ADP_REGISTRATIONS)->model(),
      Partner().GetDlgItemAs<QTreeWidget>(IDC_ADP_PARTNER_LIST)->model()};
  int rebuilt = 0;
  for (QAbstractItemModel* model : models) {
    // Any removed row or changed item counts as a rebuild or repaint; unchanged polls must cause
    // none.
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, [&rebuilt] { ++rebuilt; });
    QObject::connect(model, &QAbstractItemModel::dataChanged, [&rebuilt] { ++rebuilt; });
  }

  // Ten seconds is at least three polls with the same answers.
  host.RunFor(10000);
  EXPECT_EQ(rebuilt, 0);

  adapter.SetInfo("#R0", "0=Alpha\r\n1=Gamma");
  adapter.SetInfo("#R1", "0=Fremd\r\n1=Halle");
  // Four seconds covers at least one three-second poll, so both changed lists are read and shown.
  host.RunFor(4000);
  EXPECT_EQ(ListTexts(General(), IDC_GEN_PARTNER_LIST), (std::vector<std::string>{"Alpha", "Gamma"}));
  auto* registrations = Local().GetDlgItemAs<QListWidget>(IDC_ADP_REGISTRATIONS);
  ASSERT_EQ(registrations->count(), 2);
  EXPECT_EQ(registrations->item(1)->text().toStdString(), "Gamma");
  auto* partners = Partner().GetDlgItemAs<QTreeWidget>(IDC_ADP_PARTNER_LIST);
  ASSERT_EQ(partners->topLevelItemCount(), 2);
  // The partner page names its second row from the changed #R1 answer.
  EXPECT_EQ(partners->topLevelItem(1)->text(0).toStdString(), "Halle");
}

}  // namespace
}  // namespace k470::test

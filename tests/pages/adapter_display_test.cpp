// What the adapter pages show: identity, registration lists with the free
// slots, the partner's release and data-connection columns, the group
// caption, the buttons a selection enables, the data-terminal mode's
// columns, the selection kept across refreshes, and an inactive page.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <algorithm>

#include "adapter_fixture.h"

namespace k470::test {
namespace {

constexpr const char* kFree = "Freier Anmeldeplatz";

std::vector<std::string> Row(CStationListCtrl& list, int item) {
  std::vector<std::string> cells;
  for (int column = 0; column < list.GetColumnCount(); ++column) cells.push_back(list.GetItemText(item, column));
  return cells;
}

std::vector<std::string> Headers(CStationListCtrl& list) {
  std::vector<std::string> headers;
  for (int column = 0; column < list.GetColumnCount(); ++column) headers.push_back(list.GetColumnText(column));
  return headers;
}

TEST_F(AdapterTest, ALocalHandsetAndItsBaseAsTheyAreShown) {
  World().AddStation({.id = "Mobil", .type = sim::StationType::Handset, .name = "Lager"});
  World().Register("Mobil", "Basis");
  (*World().Find("Basis")->MutableTable()[1]).releaseSeconds = 655;
  Connect();
  ASSERT_EQ(World().OccupyData("Mobil"), sim::Result::Ok);
  host.RunFor(4000);

  CAdapterPage& local = Local();
  EXPECT_EQ(local.GetDlgItemText(IDC_ADP_NAME), "Werkstatt");
  EXPECT_EQ(local.GetDlgItemText(IDC_ADP_TYPE), "Teilnehmer");
  EXPECT_EQ(local.GetDlgItemText(IDC_ADP_HARDWARE), "HW 2.1");
  EXPECT_EQ(local.GetDlgItemText(IDC_ADP_FIRMWARE), "02.14");
  EXPECT_EQ(local.GetDlgItemText(IDC_ADP_LIST_GROUP), "Angemeldete Basen");
  EXPECT_EQ(ListLines(), (std::vector<std::string>{"Büro", kFree, kFree, kFree, kFree, kFree}));
  EXPECT_EQ(Selected(), 0);  // the partner
  EXPECT_EQ(local.GetDlgItemText(IDC_ADP_REGISTER), "A&nmelden");
  EXPECT_FALSE(Enabled(local, IDC_ADP_CHANGE_PIN));  // a handset has no PIN of its own
  EXPECT_TRUE(Enabled(local, IDC_ADP_CHANGE_TYPE));
  EXPECT_TRUE(Enabled(local, IDC_ADP_RESET));
  EXPECT_FALSE(local.IsDlgItemVisible(IDC_ADP_PARTNER_LIST));
  EXPECT_EQ(local.IsModified(), 0);

  CAdapterPage& partner = Partner();
  EXPECT_EQ(partner.GetDlgItemText(IDC_ADP_NAME), "Büro");
  EXPECT_EQ(partner.GetDlgItemText(IDC_ADP_TYPE), "Basis");
  EXPECT_EQ(partner.GetDlgItemText(IDC_ADP_LIST_GROUP), "Angemeldete Teilnehmer");
  EXPECT_TRUE(Enabled(partner, IDC_ADP_CHANGE_PIN));  // the partner is a base
  for (uint32_t id : {IDC_ADP_REGISTER, IDC_ADP_DEREGISTER, IDC_ADP_CONNECT, IDC_ADP_CHANGE_TYPE, IDC_ADP_RESET,
                      IDC_ADP_AUTO_RELEASE, IDC_ADP_RELEASE_LABEL, IDC_ADP_RELEASE_TIME, IDC_ADP_MINUTES_LABEL,
                      IDC_ADP_REGISTRATIONS}) {
    EXPECT_FALSE(partner.IsDlgItemVisible(id)) << id;
  }
  EXPECT_TRUE(partner.IsDlgItemVisible(IDC_ADP_CHANGE_PIN));
  CStationListCtrl& list = *partner.PartnerList();
  EXPECT_TRUE(list.isEnabled());
  EXPECT_EQ(Headers(list), (std::vector<std::string>{"Name", "Freigabe", "Datenverbindung"}));
  ASSERT_EQ(list.GetItemCount(), 6);
  EXPECT_EQ(Row(list, 0), (std::vector<std::string>{"Werkstatt", "manuell", ""}));
  EXPECT_EQ(Row(list, 1), (std::vector<std::string>{"Lager", "nach 10:55 min", "X"}));
  // A free slot shows no release time, whatever it holds.
  EXPECT_EQ(Row(list, 2), (std::vector<std::string>{kFree, "", ""}));
  EXPECT_EQ(sheet->GetSession().GetOwnIndex(), 0);
}

TEST_F(AdapterTest, ThePartnerColumnsTakeTheirWidthsFromTheListsOwnMeasure) {
  Connect();
  CStationListCtrl& list = *Partner().PartnerList();
  const int release = 15 + std::max({list.GetStringWidth("Freigabe"), list.GetStringWidth("nach 99:99 min"),
                                     list.GetStringWidth("manuell")});
  const int data = 15 + list.GetStringWidth("Datenverbindung");
  EXPECT_EQ(list.GetColumnWidth(1), release);
  EXPECT_EQ(list.GetColumnWidth(2), data);
  EXPECT_EQ(list.GetColumnWidth(0), list.width() - release - data - 4);
  EXPECT_EQ(list.headerItem()->textAlignment(1) & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
  EXPECT_EQ(list.headerItem()->textAlignment(2) & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
  EXPECT_EQ(list.FindColumn("Datenverbindung"), 2);
  EXPECT_EQ(list.FindColumn("Daten"), -1);
}

struct CaptionCase {
  const char* name;
  const char* station;  // the local station
  int mode;
  const char* localCaption;
  const char* partnerCaption;
  bool localPin, partnerPin;
};

class CaptionTest : public AdapterTest, public ::testing::WithParamInterface<CaptionCase> {};

TEST_P(CaptionTest, TheGroupCaptionNamesWhatIsRegisteredAndThePinButtonIsABasesOnly) {
  const CaptionCase& c = GetParam();
  World().Find(c.station)->MutableLine().mode = c.mode;
  Connect(c.station);
  EXPECT_EQ(Local().GetDlgItemText(IDC_ADP_LIST_GROUP), c.localCaption);
  EXPECT_EQ(Partner().GetDlgItemText(IDC_ADP_LIST_GROUP), c.partnerCaption);
  EXPECT_EQ(Enabled(Local(), IDC_ADP_CHANGE_PIN), c.localPin);
  EXPECT_EQ(Enabled(Partner(), IDC_ADP_CHANGE_PIN), c.partnerPin);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CaptionTest,
    ::testing::Values(CaptionCase{"Handset", "Lokal", 1, "Angemeldete Basen", "Angemeldete Teilnehmer", false, true},
                      CaptionCase{"Base", "Basis", 1, "Angemeldete Teilnehmer", "Angemeldete Basen", true, false},
                      CaptionCase{"BaseOfDataTerminals", "Basis", 5, "Angemeldete Datenendgeräte",
                                  "Angemeldete Basen", false, false},
                      CaptionCase{"HandsetOfDataTerminals", "Lokal", 5, "Angemeldete Basen",
                                  "Angemeldete Datenendgeräte", false, false}),
    [](const ::testing::TestParamInfo<CaptionCase>& info) { return std::string(info.param.name); });

TEST_F(AdapterTest, WithoutAnAdapterBothPagesShowNothingAndTheirButtonsStayGrey) {
  AddPort("COM1");
  Start();
  host.RunFor(20000);
  for (bool local : {true, false}) {
    CAdapterPage& page = Page(local);
    for (uint32_t id : {IDC_ADP_NAME, IDC_ADP_TYPE_LABEL, IDC_ADP_LIST_GROUP, IDC_ADP_CHANGE_PIN}) {
      EXPECT_FALSE(page.IsDlgItemEnabled(id)) << id;
    }
    EXPECT_EQ(page.GetDlgItemText(IDC_ADP_NAME), "");
    EXPECT_EQ(page.GetDlgItemText(IDC_ADP_TYPE), "unbekannt");
    EXPECT_EQ(page.GetDlgItemText(IDC_ADP_LIST_GROUP), "Angemeldete Partner");
  }
  EXPECT_EQ(List()->count(), 0);
  EXPECT_FALSE(List()->isEnabled());
  EXPECT_EQ(Partner().PartnerList()->GetItemCount(), 0);
  // No station operation can reach an adapter that is not there.
  for (uint32_t id : {IDC_ADP_REGISTER, IDC_ADP_DEREGISTER, IDC_ADP_CONNECT, IDC_ADP_CHANGE_TYPE, IDC_ADP_RESET,
                      IDC_ADP_AUTO_RELEASE, IDC_ADP_RELEASE_TIME}) {
    EXPECT_FALSE(Enabled(Local(), id)) << id;
  }
}

TEST_F(AdapterTest, TheSelectionDecidesTheButtonsAndTheReleaseControls) {
  World().AddStation({.id = "Zweit", .type = sim::StationType::Base, .name = "Zweitbasis"});
  World().Register("Lokal", "Zweit", -1, -1, false);
  (*World().Find("Lokal")->MutableTable()[0]).releaseSeconds = 90;
  Connect();
  CAdapterPage& page = Local();
  ASSERT_EQ(ListLines(), (std::vector<std::string>{"Büro", "Zweitbasis", kFree, kFree, kFree, kFree}));

  struct Case {
    int line;
    bool reg, dereg, connect, box, boxChecked, time;
    const char* timeText;
  };
  const Case cases[] = {
      {0, false, true, false, true, true, true, "01:30"},     // the partner, released after 90 s
      {1, false, false, true, false, false, false, "00:00"},  // another base: choose it as partner
      {2, true, false, false, false, false, false, "00:00"},  // a free slot: register into it
      {-1, true, false, false, false, false, false, "00:00"},
  };
  for (const Case& c : cases) {
    SelectLine(c.line);
    EXPECT_EQ(Enabled(page, IDC_ADP_REGISTER), c.reg) << c.line;
    EXPECT_EQ(Enabled(page, IDC_ADP_DEREGISTER), c.dereg) << c.line;
    EXPECT_EQ(Enabled(page, IDC_ADP_CONNECT), c.connect) << c.line;
    EXPECT_EQ(Enabled(page, IDC_ADP_AUTO_RELEASE), c.box) << c.line;
    EXPECT_EQ(page.IsDlgButtonChecked(IDC_ADP_AUTO_RELEASE), c.boxChecked) << c.line;
    for (uint32_t id : {IDC_ADP_RELEASE_LABEL, IDC_ADP_RELEASE_TIME, IDC_ADP_MINUTES_LABEL}) {
      EXPECT_EQ(Enabled(page, id), c.time) << c.line << "/" << id;
    }
    EXPECT_EQ(page.GetDlgItemText(IDC_ADP_RELEASE_TIME), c.timeText) << c.line;
  }
  EXPECT_EQ(page.IsModified(), 0);
}

// A click on the list is the user's choice whether or not the list had the
// focus: here another window (as a wait dialog that has just closed) is
// the active one when the click comes.
TEST_F(AdapterTest, AClickOnTheListUpdatesTheButtonsWhereverTheFocusWas) {
  World().AddStation({.id = "Zweit", .type = sim::StationType::Base, .name = "Zweitbasis"});
  World().Register("Lokal", "Zweit", -1, -1, false);
  Connect();
  sheet->SetActivePage(kTabLocal);
  host.RunPending();
  ASSERT_EQ(Selected(), 0);
  ASSERT_TRUE(Enabled(Local(), IDC_ADP_DEREGISTER));
  QWidget other;
  other.show();
  other.activateWindow();
  QApplication::setActiveWindow(&other);
  ASSERT_FALSE(List()->hasFocus());

  QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, List()->visualItemRect(List()->item(1)).center());
  ASSERT_EQ(Selected(), 1);
  EXPECT_FALSE(Enabled(Local(), IDC_ADP_DEREGISTER));
  EXPECT_TRUE(Enabled(Local(), IDC_ADP_CONNECT));
  QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, List()->visualItemRect(List()->item(0)).center());
  ASSERT_EQ(Selected(), 0);
  EXPECT_TRUE(Enabled(Local(), IDC_ADP_DEREGISTER));
  EXPECT_FALSE(Enabled(Local(), IDC_ADP_CONNECT));
}

TEST_F(AdapterTest, ARefreshKeepsTheSelectionWhileItNamesALineElseSelectsThePartner) {
  ScriptedAdapter& scripted = ConnectScripted([](ScriptedAdapter& a) {
    a.SetInfo("#T", "1");
    a.SetInfo("#R0", "0=Alpha\r\n1=Beta\r\n2=\r\n3=");
    a.SetInfo("&V", "B1 \\R7 \\F2 \\P0 \\Q2 #T1 #D1");
    a.SetInfo("#C", "0");
  });
  EXPECT_EQ(Selected(), 1);  // nothing selected before: the partner
  SelectLine(3);
  host.RunFor(6000);
  EXPECT_EQ(Selected(), 3);
  // The list gets shorter: line 3 is gone, the partner's line is selected.
  scripted.SetInfo("#R0", "0=Alpha\r\n1=Beta\r\n2=");
  host.RunFor(6000);
  ASSERT_EQ(List()->count(), 3);
  EXPECT_EQ(Selected(), 1);
}

// An adapter that lists more entries than a byte counts: the selection is
// an entry of the list, whole, and only an entry that "#D" can name (its
// argument is one character, read back from "&V" as one digit) can be
// chosen as the partner.
TEST_F(AdapterTest, ASelectionBeyondEntry255StaysWholeAndOnlyEntriesUpToNineCanBeChosen) {
  constexpr int kEntries = 300;
  auto ChoosePartnerEntry = [this](const std::string& name) {
    const int index = Combo(General(), IDC_GEN_PARTNER_LIST)->findText(QString::fromStdString(name));
    ASSERT_GE(index, 0) << name;
    Choose(General(), IDC_GEN_PARTNER_LIST, index);
  };
  auto list = [](const std::string& first) {
    std::string names = "0=" + first;
    std::string times = "0=0";
    for (int i = 1; i < kEntries; ++i) {
      names += "\r\n" + std::to_string(i) + "=Station " + std::to_string(i);
      times += "\r\n" + std::to_string(i) + "=" + std::to_string(i);
    }
    return std::pair{names, times};
  };
  ScriptedAdapter& scripted = ConnectScripted([&](ScriptedAdapter& a) {
    a.SetInfo("#T", "1");
    a.SetInfo("#R0", list("Alpha").first);
    a.SetInfo("#P0", list("Alpha").second);
    a.SetInfo("&V", "B1 \\R7 \\F2 \\P0 \\Q2 #T1 #D1");
    a.SetInfo("#C", "0");
  });
  ASSERT_EQ(List()->count(), kEntries);
  // Nothing was selected before: the partner, not entry 255.
  EXPECT_EQ(Selected(), 1);

  SelectLine(299);
  EXPECT_EQ(Local().GetDlgItemText(IDC_ADP_RELEASE_TIME), "04:59");
  EXPECT_FALSE(Enabled(Local(), IDC_ADP_CONNECT));
  // A refresh keeps entry 299, not 299 & 0xFF.
  scripted.SetInfo("#R0", list("Alpha 2").first);
  host.RunFor(6000);
  ASSERT_EQ(List()->item(0)->text().toStdString(), "Alpha 2");
  EXPECT_EQ(Selected(), 299);
  EXPECT_EQ(Local().GetDlgItemText(IDC_ADP_RELEASE_TIME), "04:59");

  // "Verbinden" as the window system reports it, also for the grey button,
  // and the connection page's partner list: nothing goes out for an entry
  // "#D" cannot name; the list shows the partner again, with a beep.
  scripted.ClearLines();
  const size_t beeps = host.Beeps().size();
  ChoosePartnerEntry("Station 12");
  EXPECT_EQ(SelectedText(General(), IDC_GEN_PARTNER_LIST), "Station 1");
  EXPECT_EQ(host.Beeps().size(), beeps + 1);
  for (int line : {299, 10}) {
    SelectLine(line);
    EXPECT_FALSE(Enabled(Local(), IDC_ADP_CONNECT)) << line;
    Press(Local(), IDC_ADP_CONNECT);
  }
  host.RunFor(3000);
  for (const std::string& command : scripted.Commands()) EXPECT_NE(command.rfind("#D", 0), 0u) << command;
  SelectLine(9);
  EXPECT_TRUE(Enabled(Local(), IDC_ADP_CONNECT));
  Click(Local(), IDC_ADP_CONNECT);
  host.RunFor(3000);
  const std::vector<std::string> commands = scripted.Commands();
  EXPECT_NE(std::find(commands.begin(), commands.end(), "#D9"), commands.end());
}

// In the data-terminal mode the partner list loses its release column
// once it shows two entries or more; leaving the mode brings it back.
class DataTerminalTest : public AdapterTest {
 public:
  // The local base in the data-terminal mode, its partner a terminal with
  // this many slots.
  CStationListCtrl& ConnectBase(int partnerSlots) {
    World().AddStation({.id = "Endgerät", .type = sim::StationType::Handset, .slots = partnerSlots});
    World().Find("Basis")->MutableLine().mode = 5;
    World().Register("Endgerät", "Basis", 0, 1);
    World().SelectPartner("Basis", 1);
    Connect("Basis");
    return *Partner().PartnerList();
  }
};

TEST_F(DataTerminalTest, OneEntryKeepsTheReleaseColumn) {
  CStationListCtrl& list = ConnectBase(1);
  EXPECT_EQ(Headers(list), (std::vector<std::string>{"Name", "Freigabe", "Datenverbindung"}));
  EXPECT_EQ(Row(list, 0), (std::vector<std::string>{"Büro", "manuell", ""}));
}

TEST_F(DataTerminalTest, TwoEntriesLoseItAndLeavingTheModeBringsItBack) {
  CStationListCtrl& list = ConnectBase(2);
  EXPECT_EQ(Headers(list), (std::vector<std::string>{"Name", "Datenverbindung"}));
  EXPECT_EQ(Row(list, 0), (std::vector<std::string>{"Büro", ""}));
  const int data = 15 + list.GetStringWidth("Datenverbindung");
  EXPECT_EQ(list.GetColumnWidth(1), data);
  EXPECT_EQ(list.GetColumnWidth(0), list.width() - data - 4);

  // Back in a mode of the program's own (its tab is grey in this one), the
  // next refresh of the partner page sets up all three columns again, and
  // the one after fills them.
  sheet->GetSession().SetOperatingMode(kNoTarget, 1);
  host.RunFor(2000);
  ASSERT_EQ(sheet->GetSession().GetMode(), 1);
  for (int refresh = 0; refresh < 2; ++refresh) {
    host.Post(sheet->GetSafeHwnd(), WM_REFRESH_VIEWS, REFRESH_PARTNER, 0);
    host.RunFor(100);
  }
  EXPECT_EQ(Headers(list), (std::vector<std::string>{"Name", "Freigabe", "Datenverbindung"}));
  EXPECT_EQ(Row(list, 0), (std::vector<std::string>{"Büro", "manuell", ""}));
}

TEST_F(AdapterTest, EditsSurviveThePollsAndGoWhenTheAdapterLeavesItsConfigurationState) {
  Connect();
  Edit(Local(), IDC_ADP_NAME)->selectAll();
  Type(Local(), IDC_ADP_NAME, "Halle 3");
  EXPECT_EQ(Local().IsModified(), 1);
  EXPECT_TRUE(sheet->IsApplyEnabled());
  host.RunFor(12000);
  EXPECT_EQ(Local().GetDlgItemText(IDC_ADP_NAME), "Halle 3");
  EXPECT_EQ(Local().IsModified(), 1);

  // The adapter stops answering: the link is given up, the page empties
  // and forgets the edit.
  adapter->SetFaults({.reply = false});
  host.RunFor(20000);
  ASSERT_NE(sheet->GetPort().GetState(), LINK_CONFIG);
  EXPECT_EQ(Local().GetDlgItemText(IDC_ADP_NAME), "");
  EXPECT_EQ(Local().IsModified(), 0);
  EXPECT_EQ(List()->count(), 0);
}

TEST_F(AdapterTest, ThePartnerPageEmptiesWhenTheRadioLinkGoesDown) {
  Connect();
  ASSERT_EQ(Partner().GetDlgItemText(IDC_ADP_NAME), "Büro");
  World().SetInRange("Basis", false);
  host.RunFor(8000);
  EXPECT_EQ(Partner().GetDlgItemText(IDC_ADP_NAME), "");
  EXPECT_EQ(Partner().PartnerList()->GetItemCount(), 0);
  EXPECT_FALSE(Partner().PartnerList()->isEnabled());
  EXPECT_FALSE(Enabled(Partner(), IDC_ADP_CHANGE_PIN));
  // The local page still shows its adapter.
  EXPECT_EQ(Local().GetDlgItemText(IDC_ADP_NAME), "Werkstatt");
}

}  // namespace
}  // namespace k470::test

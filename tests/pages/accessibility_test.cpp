// What a screen reader learns of the main sheet, through Qt's accessible
// interfaces of the real pages, in German and in English: every control a
// user reads or operates has its name and role, the signal bars their value
// in its range with its text, the partner list its check mark as a word and
// the tabs select their pages through the tab control's rules. And the
// whole sheet can be worked with the keyboard alone.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "adapter_fixture.h"
#include "configtool/res/string_table.h"
#include "configtool/res/translation.h"
#include "configtool/widgets/accessibility.h"
#include "tests/settings/english_catalog.h"

namespace k470::test {
namespace {

struct AccessibleCase {
  int tab;
  uint32_t id;
  QAccessible::Role role;
  const char* german;
  const char* english;
  // Not operable in the state the case is read in (a handset whose line
  // settings are fixed by its mode, with a base that holds the data link
  // for another handset).
  bool disabled = false;
};

void PrintTo(const AccessibleCase& c, std::ostream* out) { *out << "tab " << c.tab << " control " << c.id; }

constexpr int kTabGeneral = 0;
constexpr int kTabMode = 1;

const AccessibleCase kCases[] = {
    {kTabGeneral, IDC_GEN_PORT_LIST, QAccessible::ComboBox, "COM-Anschluß", "COM port"},
    {kTabGeneral, IDC_GEN_NO_DETECTION, QAccessible::CheckBox, "Keine automatische Erkennung beim Programmstart",
     "No automatic detection at program start"},
    {kTabGeneral, IDC_GEN_PARTNER_LIST, QAccessible::ComboBox, "Verbindungspartner", "Link partner"},
    {kTabGeneral, IDC_GEN_FIELD_BAR, QAccessible::ProgressBar, "Feldstärke", "Signal"},
    {kTabGeneral, IDC_GEN_QUALITY_BAR, QAccessible::ProgressBar, "Qualität", "Quality"},
    {kTabGeneral, IDC_GEN_PORT_STATE, QAccessible::StaticText, "Konfigurationszustand", "Configuration state"},
    {kTabGeneral, IDC_GEN_DATA_BUTTON, QAccessible::Button, "Datenverbindung belegen", "Take data connection", true},
    {kTabMode, IDC_MODE_MODE_LIST, QAccessible::ComboBox, "Betriebsart", "Operating mode"},
    {kTabMode, IDC_MODE_BIT_RATE_LIST, QAccessible::ComboBox, "Bits pro Sekunde", "Bit rate", true},
    {kTabMode, IDC_MODE_DATA_BITS_LIST, QAccessible::ComboBox, "Datenbits", "Data bits", true},
    {kTabMode, IDC_MODE_PARITY_LIST, QAccessible::ComboBox, "Parität", "Parity", true},
    {kTabMode, IDC_MODE_STOP_BITS_LIST, QAccessible::ComboBox, "Stopbits", "Stop\u00a0bit", true},
    {kTabMode, IDC_MODE_PROTOCOL_LIST, QAccessible::ComboBox, "Protokoll", "Protocol", true},
    {kTabMode, IDC_MODE_LOCAL_FLOW, QAccessible::CheckBox, "Lokale Flußkontrolle:", "Local flow control:"},
    {kTabLocal, IDC_ADP_NAME, QAccessible::EditableText, "Name", "Name"},
    {kTabLocal, IDC_ADP_CHANGE_PIN, QAccessible::Button, "PIN ändern ...", "Change PIN ...", true},
    {kTabLocal, IDC_ADP_CHANGE_TYPE, QAccessible::Button, "Stationstyp ändern", "Change type"},
    {kTabLocal, IDC_ADP_RESET, QAccessible::Button, "Zurücksetzen", "Reset"},
    // Named by the group box around it, whose title the page fills in.
    {kTabLocal, IDC_ADP_REGISTRATIONS, QAccessible::List, "Angemeldete Basen", "Registered bases"},
    {kTabPartner, IDC_ADP_NAME, QAccessible::EditableText, "Name", "Name"},
    {kTabPartner, IDC_ADP_PARTNER_LIST, QAccessible::Tree, "Angemeldete Teilnehmer", "Registered handsets"},
};

class AccessibilityTest : public AdapterTest, public ::testing::WithParamInterface<Language> {
 public:
  void SetUp() override {
    if (GetParam() == Language::English) {
      ASSERT_TRUE(testing_support::UseEnglish()) << testing_support::EnglishCatalogPath();
    }
    AdapterTest::SetUp();
  }
  void TearDown() override {
    AdapterTest::TearDown();
    UseLanguage(Language::German, nullptr);
  }

  bool English() const { return GetParam() == Language::English; }
  const char* Text(const char* german, const char* english) const { return English() ? english : german; }

  // The partner holds the data connection with the second of its
  // registrations: the list shows its check mark there.
  void ConnectWithDataLink() {
    World().AddStation({.id = "Mobil", .type = sim::StationType::Handset, .name = "Lager"});
    World().Register("Mobil", "Basis");
    Connect();
    ASSERT_EQ(World().OccupyData("Mobil"), sim::Result::Ok);
    host.RunFor(4000);
  }

  CPropertyPage& PageOf(int tab) { return *sheet->GetPage(tab); }

  static QAccessibleInterface* Of(QObject* object) { return QAccessible::queryAccessibleInterface(object); }
  static std::string Name(QAccessibleInterface* iface) { return iface->text(QAccessible::Name).toStdString(); }
};

TEST_P(AccessibilityTest, EveryControlHasItsNameRoleAndState) {
  ConnectWithDataLink();
  for (const AccessibleCase& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c));
    sheet->SetActivePage(c.tab);
    host.RunPending();
    QWidget* control = PageOf(c.tab).GetDlgItem(c.id);
    ASSERT_NE(control, nullptr);
    QAccessibleInterface* iface = Of(control);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(Name(iface), Text(c.german, c.english));
    EXPECT_EQ(iface->role(), c.role);
    const QAccessible::State state = iface->state();
    EXPECT_EQ(bool(state.disabled), c.disabled);
    EXPECT_FALSE(state.invisible);
    if (c.role != QAccessible::StaticText && c.role != QAccessible::ProgressBar && !c.disabled) {
      EXPECT_TRUE(state.focusable);
    }
  }
}

TEST_P(AccessibilityTest, AComboBoxTellsItsEntryAsItsValueAndDropsItsListDown) {
  ConnectWithDataLink();
  sheet->SetActivePage(kTabMode);
  host.RunPending();
  auto* combo = Combo(Mode(), IDC_MODE_MODE_LIST);
  QAccessibleInterface* iface = Of(combo);
  EXPECT_EQ(iface->text(QAccessible::Value), combo->currentText());
  EXPECT_FALSE(combo->currentText().isEmpty());
  ASSERT_EQ(iface->childCount(), 1);
  EXPECT_EQ(iface->child(0)->object(), combo->view());
  EXPECT_TRUE(iface->state().expandable);
  ASSERT_NE(iface->actionInterface(), nullptr);
  EXPECT_TRUE(iface->actionInterface()->actionNames().contains(QAccessibleActionInterface::showMenuAction()));
}

TEST_P(AccessibilityTest, TheSignalBarsAreValuesInTheirRangeWithTheirText) {
  ConnectWithDataLink();
  for (uint32_t id : {IDC_GEN_FIELD_BAR, IDC_GEN_QUALITY_BAR}) {
    auto* bar = General().GetDlgItemAs<QProgressBar>(id);
    ASSERT_NE(bar, nullptr);
    QAccessibleInterface* iface = Of(bar);
    QAccessibleValueInterface* value = iface->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->minimumValue().toInt(), 0);
    EXPECT_EQ(value->maximumValue().toInt(), 100);
    EXPECT_EQ(value->currentValue().toInt(), bar->value());
    EXPECT_GT(bar->value(), 0);
    const QString text = QString::number(bar->value()) + QStringLiteral(" %");
    EXPECT_EQ(iface->text(QAccessible::Value), text);
    EXPECT_EQ(iface->text(QAccessible::Description), iface->text(QAccessible::Name) + QLatin1Char(' ') + text);
    EXPECT_TRUE(iface->state().readOnly);
  }
  // The text follows the range the value sits in.
  EXPECT_EQ(BarValueText(73, 0, 100).toStdString(), "73 %");
  EXPECT_EQ(BarValueText(3, 0, 4).toStdString(), "75 %");
  EXPECT_EQ(BarValueText(0, 0, 0).toStdString(), "0 %");
}

TEST_P(AccessibilityTest, ThePartnerListReadsItsCheckMarkAsAWord) {
  ConnectWithDataLink();
  sheet->SetActivePage(kTabPartner);
  host.RunPending();
  CStationListCtrl* list = Partner().PartnerList();
  ASSERT_NE(list, nullptr);
  const int data = list->FindColumn(LoadString(IDS_ADP_COLUMN_DATA));
  ASSERT_GE(data, 0);
  ASSERT_GE(list->GetItemCount(), 2);
  ASSERT_EQ(list->GetItemText(1, data), "X");
  QAccessibleInterface* iface = Of(list);
  QAccessibleTableInterface* table = iface->tableInterface();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->columnCount(), list->GetColumnCount());
  EXPECT_EQ(table->rowCount(), list->GetItemCount());
  EXPECT_EQ(table->columnDescription(data).toStdString(), Text("Datenverbindung", "Data connection"));
  QAccessibleInterface* marked = table->cellAt(1, data);
  QAccessibleInterface* unmarked = table->cellAt(0, data);
  ASSERT_NE(marked, nullptr);
  ASSERT_NE(unmarked, nullptr);
  EXPECT_EQ(Name(marked), Text("ja", "yes"));
  EXPECT_EQ(Name(unmarked), Text("nein", "no"));
  // The other columns read as they show.
  EXPECT_EQ(Name(table->cellAt(1, 0)), list->GetItemText(1, 0));
  // The list still finds its rows unchanged by their shown texts.
  EXPECT_EQ(list->GetItemText(0, data), "");
}

TEST_P(AccessibilityTest, TheTabsArePageTabsThatSelectTheirPagesAsAClickDoes) {
  ConnectWithDataLink();
  TabBarWidget* bar = sheet->GetTabControl();
  QAccessibleInterface* tabs = Of(bar);
  ASSERT_EQ(tabs->role(), QAccessible::PageTabList);
  ASSERT_EQ(tabs->childCount(), sheet->GetPageCount());
  const char* names[][2] = {{"Verbindung", "Connection"},
                            {"Betriebsart", "Operating Mode"},
                            {"Lokale Station", "Local Station"},
                            {"Partnerstation", "Partner Station"}};
  for (int i = 0; i < tabs->childCount(); ++i) {
    QAccessibleInterface* tab = tabs->child(i);
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->role(), QAccessible::PageTab);
    EXPECT_EQ(Name(tab), Text(names[i][0], names[i][1]));
    EXPECT_EQ(tabs->indexOfChild(tab), i);
    EXPECT_EQ(tab->parent(), tabs);
    EXPECT_EQ(bool(tab->state().selected), i == sheet->GetActiveIndex());
    ASSERT_NE(tab->actionInterface(), nullptr);
    tab->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    host.RunPending();
    // The page follows, not just the tab.
    EXPECT_EQ(sheet->GetActiveIndex(), i);
    EXPECT_TRUE(sheet->GetActivePage()->Widget()->isVisible());
    EXPECT_TRUE(tab->state().selected);
  }
}

TEST_P(AccessibilityTest, ADisabledTabSaysSoAndAPressLeavesThePageAlone) {
  // Without configuration only the connection page can be selected.
  Start("noconfig");
  RunUntilConnected();
  QAccessibleInterface* tabs = Of(sheet->GetTabControl());
  ASSERT_EQ(tabs->childCount(), 4);
  EXPECT_FALSE(tabs->child(0)->state().disabled);
  for (int i = 1; i < 4; ++i) {
    EXPECT_TRUE(tabs->child(i)->state().disabled) << i;
    tabs->child(i)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    host.RunPending();
    EXPECT_EQ(sheet->GetActiveIndex(), 0);
  }
}

// ---- the keyboard alone ----

TEST_P(AccessibilityTest, TheKeyboardAloneWalksEveryPageAndEveryControlAndCancels) {
  ConnectWithDataLink();
  QWidget* window = sheet->Widget();
  window->activateWindow();
  QCoreApplication::processEvents();
  ASSERT_EQ(QApplication::activeWindow(), window);
  auto key = [](Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QTest::keyClick(focus, k, modifiers);
  };
  TabBarWidget* bar = sheet->GetTabControl();
  bar->setFocus(Qt::TabFocusReason);

  for (int page = 0; page < sheet->GetPageCount(); ++page) {
    SCOPED_TRACE(page);
    ASSERT_EQ(sheet->GetActiveIndex(), page);
    // Tab goes from the tab row through every control of the page that
    // takes the focus, in template order, then the sheet's buttons, and
    // round to the tab row.
    std::vector<QWidget*> expected;
    for (const ControlTemplate& c : sheet->GetActivePage()->Template().controls) {
      QWidget* control = sheet->GetActivePage()->GetDlgItem(c.id);
      if (control != nullptr && control->isVisible() && control->isEnabled() && (control->focusPolicy() & Qt::TabFocus)) {
        expected.push_back(control);
      }
    }
    for (uint32_t id : {uint32_t(IDOK), uint32_t(IDCANCEL), ID_APPLY_NOW, IDHELP}) {
      QWidget* button = sheet->GetButton(id);
      if (button->isEnabled()) expected.push_back(button);
    }
    ASSERT_EQ(QApplication::focusWidget(), bar);
    std::vector<QWidget*> walked;
    for (size_t i = 0; i < expected.size(); ++i) {
      key(Qt::Key_Tab);
      walked.push_back(QApplication::focusWidget());
      // Every control the focus reaches is named for a screen reader.
      QAccessibleInterface* iface = Of(walked.back());
      EXPECT_FALSE(iface->text(QAccessible::Name).isEmpty()) << walked.back()->metaObject()->className();
      EXPECT_TRUE(iface->state().focused);
    }
    EXPECT_EQ(walked, expected);
    key(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), bar);
    // The focused tab is the selected one, for the screen reader too.
    EXPECT_TRUE(Of(bar)->focusChild() != nullptr && Of(bar)->focusChild()->state().selected);
    // The arrow key goes to the next page (Ctrl+Tab does the same below).
    if (page % 2 == 0) {
      key(Qt::Key_Right);
    } else {
      key(Qt::Key_Tab, Qt::ControlModifier);
      bar->setFocus(Qt::TabFocusReason);
    }
    host.RunPending();
  }
  // Round to the first page; Ctrl+Shift+Tab goes back.
  EXPECT_EQ(sheet->GetActiveIndex(), 0);
  key(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
  host.RunPending();
  EXPECT_EQ(sheet->GetActiveIndex(), sheet->GetPageCount() - 1);
  key(Qt::Key_Tab, Qt::ControlModifier);
  host.RunPending();
  ASSERT_EQ(sheet->GetActiveIndex(), 0);

  // A mnemonic reaches its control: the port list through its label.
  key(English() ? Qt::Key_P : Qt::Key_A, Qt::AltModifier);
  EXPECT_EQ(QApplication::focusWidget(), General().GetDlgItem(IDC_GEN_PORT_LIST));
  // Escape is Abbrechen: the sheet ends and the program takes its usual way
  // out, the adapter back in its operating state.
  key(Qt::Key_Escape);
  EXPECT_TRUE(RunUntilTheProgramEnds());
  EXPECT_EQ(sheet, nullptr);
}

TEST_P(AccessibilityTest, ThePartnerListIsOperatedByKeysAndShowsItsFocus) {
  ConnectWithDataLink();
  sheet->SetActivePage(kTabPartner);
  host.RunPending();
  CStationListCtrl* list = Partner().PartnerList();
  if (!list->isEnabled()) GTEST_SKIP() << "the partner list is not enabled in this mode";
  sheet->Widget()->activateWindow();
  QCoreApplication::processEvents();
  // There with the keyboard: back one control and forth again.
  list->setFocus(Qt::OtherFocusReason);
  QTest::keyClick(list, Qt::Key_Backtab, Qt::ShiftModifier);
  ASSERT_NE(QApplication::focusWidget(), list);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), list);
  QTest::keyClick(list, Qt::Key_Home);
  EXPECT_EQ(list->currentIndex().row(), 0);
  QTest::keyClick(list, Qt::Key_Down);
  EXPECT_EQ(list->currentIndex().row(), 1);
  // The focus is drawn: the current row looks different with and without
  // the keyboard's focus on the list.
  const QImage focused = list->viewport()->grab().toImage();
  list->clearFocus();
  const QImage unfocused = list->viewport()->grab().toImage();
  EXPECT_NE(focused, unfocused);
}

INSTANTIATE_TEST_SUITE_P(Languages, AccessibilityTest, ::testing::Values(Language::German, Language::English),
                         [](const auto& info) { return info.param == Language::English ? "English" : "German"; });

}  // namespace
}  // namespace k470::test

// The V.24 trace: the view on its own (what it shows, what it keeps, the
// selection and the scroll position while bytes arrive), the clipboard text,
// and the pane on the sheet against the simulated adapter.
#include <gtest/gtest.h>

#include <QAccessible>

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <clocale>
#include <cstdlib>
#include <regex>

#include "app_fixture.h"
#include "configtool/app/trace_pane.h"
#include "configtool/app/trace_view.h"
#include "configtool/platform/messages.h"
#include "configtool/platform/text.h"
#include "configtool/platform/version.h"

namespace k470::test {
namespace {

// What the view shows once the event loop has had its turn.
std::string Shown(CTraceView& view) {
  view.Flush();
  return StdStr(view.Widget()->toPlainText());
}

// A view of about the size it has on the sheet (TraceFollowTest below
// scrolls the pane's own).
class TraceViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window.resize(300, 420);
    view.Create(&window, QRect(10, 5, 261, 383));
    window.show();
  }
  // Lines "line 0" ... of at most one row each.
  void AppendLines(int first, int count) {
    for (int i = first; i < first + count; ++i) {
      view.AppendText("line " + std::to_string(i) + "\r\n");
      view.Flush();
    }
  }
  QScrollBar* Bar() { return view.Widget()->verticalScrollBar(); }

  QWidget window;
  CTraceView view;
};

TEST_F(TraceViewTest, BytesAreShownAsSingleByteCharactersAndKeptExactlyAsReceived) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string kept;  // empty: the bytes themselves
    std::string shown;
  };
  const Case cases[] = {
      {"echo and reply", "ATI2\r\r\n_V_2_4_\r\n\r\nOK\r\n", "", "ATI2\n\n_V_2_4_\n\nOK\n"},
      {"bare CR and bare LF each end a line", "a\rb\nc\n\rd", "", "a\nb\nc\n\nd"},
      {"Windows-1252", "B\xFCro \xE4\xDF \x80", "", "Büro äß €"},
      {"control characters are not left out", "x\x01y\x08z\x1B\x7F", "", "x\x01y\bz\x1B\x7F"},
      // A NUL would end the copied text for most programs that take it.
      {"NUL is no character of the trace", std::string("\0x\0\0y\r\0\n\0", 9), "xy\r\n", "xy\n"},
  };
  for (const Case& c : cases) {
    const std::string kept = c.kept.empty() ? c.bytes : c.kept;
    // As the whole block and as the channel hands it over, byte by byte.
    for (bool byByte : {false, true}) {
      view.Clear();
      if (byByte) {
        for (char b : c.bytes) view.AppendText(std::string_view(&b, 1));
      } else {
        view.AppendText(c.bytes);
      }
      EXPECT_EQ(view.Text(), kept) << c.name;
      EXPECT_EQ(Shown(view), c.shown) << c.name << (byByte ? " (byte by byte)" : "");
    }
  }
}

// A screen reader finds the view by its name, reads it as a text it can
// move through but not change, and reads what arrived.
TEST_F(TraceViewTest, AScreenReaderReadsTheViewAsANamedReadOnlyText) {
  view.AppendText("AT+KDV24#I0\r\n71\r\n");
  view.Flush();
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(view.Widget());
  ASSERT_NE(iface, nullptr);
  EXPECT_EQ(iface->text(QAccessible::Name).toStdString(), "V.24-Trace");
  EXPECT_EQ(iface->role(), QAccessible::EditableText);
  EXPECT_TRUE(iface->state().readOnly);
  EXPECT_TRUE(iface->state().multiLine);
  ASSERT_NE(iface->textInterface(), nullptr);
  EXPECT_TRUE(iface->textInterface()->text(0, iface->textInterface()->characterCount()).contains("71"));
}

TEST_F(TraceViewTest, PausedBytesAreLostAndClearEmptiesEverything) {
  view.AppendText("AT\r");
  view.SetRunning(false);
  EXPECT_FALSE(view.IsRunning());
  view.AppendText("\nlost\r\n");
  view.SetRunning(true);
  view.AppendText("\nOK");
  // What is shown is what was kept: the CR before the pause and the LF
  // after it make one line end.
  EXPECT_EQ(view.Text(), "AT\r\nOK");
  EXPECT_EQ(Shown(view), "AT\nOK");

  view.Clear();
  EXPECT_EQ(view.Text(), "");
  EXPECT_EQ(Shown(view), "");
  view.AppendText("x");
  EXPECT_EQ(Shown(view), "x");
  EXPECT_EQ(view.Widget()->font().pixelSize(), 13) << "Clear keeps the view's font";
}

TEST_F(TraceViewTest, BytesAreShownTogetherWhenTheEventLoopComesRound) {
  for (char c : std::string("AT\r\r\nOK\r\n")) view.AppendText(std::string_view(&c, 1));
  EXPECT_EQ(view.Text(), "AT\r\r\nOK\r\n") << "kept at once";
  EXPECT_TRUE(view.Widget()->toPlainText().isEmpty()) << "not shown yet";
  QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
  EXPECT_EQ(view.Widget()->toPlainText(), QString("AT\n\nOK\n"));
}

TEST_F(TraceViewTest, WithoutAWindowNothingIsKept) {
  CTraceView none;
  none.AppendText("AT\r");
  EXPECT_EQ(none.Text(), "");
}

TEST_F(TraceViewTest, ARunWithoutLineEndGoesOnInANewLineOfTheView) {
  const std::string noise(3 * kTraceLineLimit + 5, '~');
  view.AppendText(noise);
  view.AppendText("\r\nOK");
  EXPECT_EQ(view.Text(), noise + "\r\nOK");
  const QStringList lines = QString::fromStdString(Shown(view)).split('\n');
  ASSERT_EQ(lines.size(), 5);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(lines[i].size(), static_cast<qsizetype>(kTraceLineLimit)) << i;
  EXPECT_EQ(lines[3].size(), 5);
  EXPECT_EQ(lines[4], QString("OK"));
}

TEST_F(TraceViewTest, ParagraphsStaySmallHoweverLongTheSessionGrows) {
  // Short lines and line noise, as a session may bring them.
  for (int i = 0; i < 500; ++i) view.AppendText("AT+KDV24#C\r\r\n3\r\n\r\nOK\r\n");
  view.AppendText(std::string(10 * kTraceLineLimit, '~'));
  view.Flush();
  const QTextDocument* document = view.Widget()->document();
  EXPECT_EQ(document->toPlainText().count('\n') + 1, 2500 + 10) << "every line is a line of the view";
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
    ASSERT_LE(block.text().count(QChar::LineSeparator), kTraceParagraphLines - 1) << block.blockNumber();
    ASSERT_LE(static_cast<size_t>(block.length()), kTraceParagraphLength + kTraceLineLimit + 1) << block.blockNumber();
  }
  EXPECT_GT(document->blockCount(), 2500 / kTraceParagraphLines);
}

TEST_F(TraceViewTest, TheUsersSelectionSurvivesIncomingBytes) {
  AppendLines(0, 5);
  QTextCursor selection(view.Widget()->document());
  selection.setPosition(2);
  selection.setPosition(9, QTextCursor::KeepAnchor);
  view.Widget()->setTextCursor(selection);
  AppendLines(5, 100);
  EXPECT_EQ(view.Widget()->textCursor().anchor(), 2);
  EXPECT_EQ(view.Widget()->textCursor().position(), 9);

  // A caret at the very end is not carried along either.
  QTextCursor caret(view.Widget()->document());
  caret.movePosition(QTextCursor::End);
  const int end = caret.position();
  view.Widget()->setTextCursor(caret);
  AppendLines(105, 3);
  EXPECT_EQ(view.Widget()->textCursor().position(), end);
  EXPECT_FALSE(view.Widget()->textCursor().hasSelection());
}

// ---- the clipboard text ---------------------------------------------------------------

TEST(TraceClipboardTest, HeaderTraceAndFooterByteForByte) {
  const TraceHeader header{.product = "Lumora K475 Data",
                           .date = "Tue 14.11.2023 22:13:20",
                           .version = "Version 1.000a",
                           .firmware = "02.14"};
  const std::string rule = "###############################################################\r\n";
  ASSERT_EQ(rule.size(), 65u);
  const std::string head = "\r\n" + rule +
                           "### V 2 4 - T R A C E (alle an der V.24 eingehenden Zeichen)\r\n" + rule +
                           "### Produkt: Lumora K475 Data\r\n"
                           "### Datum: Tue 14.11.2023 22:13:20\r\n"
                           "### Konfigtool: Version 1.000a\r\n"
                           "### Firmware: 02.14\r\n" +
                           rule + rule + "\r\n";
  const std::string foot = "\r\n" + rule + "### V 2 4 - T R A C E - E N D E \r\n" + rule;

  EXPECT_EQ(BuildTraceClipboardText(header, "AT&V\r\r\nOK\r\n"), head + "AT&V\r\r\nOK\r\n" + foot);
  EXPECT_EQ(BuildTraceClipboardText(header, ""), head + foot) << "an empty view";
}

TEST(TraceClipboardTest, TheDateIsInThePosixLocaleWhateverTheProgramsLocale) {
  const char* oldTz = std::getenv("TZ");
  const std::string savedTz = oldTz != nullptr ? oldTz : "";
  setenv("TZ", "UTC", 1);
  tzset();
  const std::string savedLocale = std::setlocale(LC_ALL, nullptr);
  for (const char* locale : {"de_DE.UTF-8", "fr_FR.UTF-8", "C.UTF-8"}) {
    std::setlocale(LC_ALL, locale);
    EXPECT_EQ(FormatTraceDate(1700000000), "Tue 14.11.2023 22:13:20") << locale;
  }
  std::setlocale(LC_ALL, savedLocale.c_str());
  if (oldTz != nullptr) {
    setenv("TZ", savedTz.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

// ---- the pane on the sheet -------------------------------------------------------------

// The clipboard text's date line, checked for its form and returned.
std::string DateLineOf(const std::string& clipboard) {
  std::smatch match;
  static const std::regex dateLine("\r\n### Datum: ([A-Z][a-z]{2} [0-9]{2}\\.[0-9]{2}\\.[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2})\r\n");
  if (!std::regex_search(clipboard, match, dateLine)) return "(no date line)";
  return match[1];
}

class TraceSheetTest : public SimulatedSheetTest {
 protected:
  void SetUp() override {
    SimulatedSheetTest::SetUp();
    SetCommandLine("-v24trace");
  }
  CTracePane& Pane() { return sheet->GetTracePane(); }
  CTraceView& View() { return sheet->GetTracePane().View(); }
  void Press(uint32_t id) { Pane().GetButton(id)->click(); }
  // Presses Copy and checks the clipboard: header with this product and
  // firmware (and the date the copy got), the trace, the footer.
  void ExpectCopy(const std::string& product, const std::string& firmware, const std::string& trace) {
    Press(IDC_TRACE_COPY);
    const std::string clipboard = host.ClipboardText();
    const TraceHeader header{
        .product = product, .date = DateLineOf(clipboard), .version = ProgramVersionText(), .firmware = firmware};
    EXPECT_EQ(clipboard, BuildTraceClipboardText(header, trace));
  }
};

TEST_F(SimulatedSheetTest, WithoutTheSwitchThereIsNoPaneAndNothingIsTraced) {
  Show();
  const int width = sheet->Widget()->width();
  ASSERT_TRUE(Connect());
  EXPECT_FALSE(sheet->GetTracePane().IsCreated());
  EXPECT_EQ(sheet->Widget()->width(), width);
  EXPECT_EQ(sheet->GetTracePane().View().Text(), "");
}

TEST_F(TraceSheetTest, ThePaneComesWithTheFirstRefreshAndShowsTheWholeConversation) {
  Show();
  const QSize before = sheet->Widget()->size();
  EXPECT_FALSE(Pane().IsCreated()) << "no refresh yet";
  ASSERT_TRUE(Connect());
  ASSERT_TRUE(Pane().IsCreated());

  EXPECT_EQ(sheet->Widget()->size(), QSize(before.width() + kTracePaneWidth, before.height()));
  auto edges = [](QWidget* widget) {
    const QRect r = widget->geometry();
    return std::vector<int>{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
  };
  // The pane's buttons stand in the row of OK and Abbrechen, as tall as
  // they are.
  const std::vector<int> ok = edges(sheet->GetButton(IDOK));
  for (uint32_t id : {IDC_TRACE_PAUSE, IDC_TRACE_CLEAR, IDC_TRACE_COPY}) {
    const std::vector<int> button = edges(Pane().GetButton(id));
    EXPECT_EQ(button[1], ok[1]) << id;
    EXPECT_EQ(button[3], ok[3]) << id;
  }
  // The outer size the pane is placed against - the window with a dialog
  // frame at its sides, and as tall as puts the buttons into that row -
  // and the rectangles as left, top, right, bottom (exclusive) in the
  // client area.
  const int w = before.width() + kTracePaneWidth + 2 * kTraceFrameSide;
  const int h = ok[1] + 55;
  QPlainTextEdit* edit = View().Widget();
  EXPECT_EQ(edges(edit), (std::vector<int>{w - 271, 5, w - 10, h - 60}));
  EXPECT_EQ(edges(Pane().GetButton(IDC_TRACE_COPY)), (std::vector<int>{w - 86, h - 55, w - 10, h - 32}));
  EXPECT_EQ(edges(Pane().GetButton(IDC_TRACE_CLEAR)), (std::vector<int>{w - 168, h - 55, w - 92, h - 32}));
  EXPECT_EQ(edges(Pane().GetButton(IDC_TRACE_PAUSE)), (std::vector<int>{w - 250, h - 55, w - 174, h - 32}));
  EXPECT_EQ(Pane().GetButton(IDC_TRACE_COPY)->text(), QString("Copy"));
  EXPECT_EQ(Pane().GetButton(IDC_TRACE_CLEAR)->text(), QString("Clear"));
  EXPECT_EQ(Pane().GetButton(IDC_TRACE_PAUSE)->text(), QString("Pause"));
  EXPECT_EQ(Pane().GetButton(IDC_TRACE_COPY)->font(), sheet->Widget()->font());

  EXPECT_TRUE(edit->isReadOnly());
  EXPECT_EQ(edit->palette().color(QPalette::Base), QColor(0, 0, 255));
  EXPECT_EQ(edit->palette().color(QPalette::Text), QColor(255, 255, 255));
  EXPECT_EQ(edit->font().family(), TraceFontFamily());
  EXPECT_EQ(edit->font().pixelSize(), 13);
  EXPECT_FALSE(edit->font().bold());

  // Every byte the adapter sent since the port opened, commands by their
  // echo, in order.
  EXPECT_EQ(View().Text(), adapter->Sent());
  EXPECT_NE(View().Text().find("I2,0\r\r\n_V_2_4_\r\n"), std::string::npos);
  host.RunFor(7000);
  EXPECT_EQ(View().Text(), adapter->Sent()) << "the polls go on being traced";
  // The event loop's turns: the view shows what arrived, then its scroll
  // bar follows (both are queued calls).
  for (int turn = 0; turn < 2; ++turn) QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
  EXPECT_TRUE(edit->verticalScrollBar()->isVisible());
  SaveScreenshot(sheet->Widget(), "sheet-trace.png");
}

TEST_F(TraceSheetTest, CopyFramesTheTraceWithTheStationsProductAndFirmware) {
  Show();
  ASSERT_TRUE(Connect());
  // Until the whole station has been read, firmware included.
  ASSERT_TRUE(host.RunUntil([&] { return sheet->GetSession().GetFirmwareVersion(true) == "02.14"; }, 10000));
  ExpectCopy("Lumora K471 Data", "02.14", Cp1252ToUtf8(adapter->Sent()));
}

TEST_F(TraceSheetTest, BeforeAStationIsIdentifiedCopyNamesTheDefaultProductAndNoFirmware) {
  Show();
  host.Post(sheet->GetSafeHwnd(), WM_REFRESH_VIEWS, REFRESH_PORT);
  host.RunPending();
  ASSERT_TRUE(Pane().IsCreated());
  ExpectCopy("Lumora Data", "", "");
  EXPECT_NE(host.ClipboardText().find("### Firmware: \r\n"), std::string::npos);
}

TEST_F(TraceSheetTest, CopyAfterLineNoiseHoldsEveryByteButNulAndEndsWithTheFooter) {
  Show();
  ASSERT_TRUE(Connect());
  ASSERT_TRUE(host.RunUntil([&] { return sheet->GetSession().GetFirmwareVersion(true) == "02.14"; }, 10000));
  ASSERT_TRUE(adapter->Apply("fault noise 50 100"));
  host.RunFor(3000);
  ASSERT_TRUE(adapter->Apply("fault noise 0"));
  std::string sent = adapter->Sent();
  ASSERT_NE(sent.find('\0'), std::string::npos) << "the noise brought NUL bytes";
  std::erase(sent, '\0');
  QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
  EXPECT_FALSE(View().Widget()->toPlainText().contains(QChar(0)));

  Press(IDC_TRACE_COPY);
  const std::string clipboard = host.ClipboardText();
  EXPECT_EQ(clipboard.find('\0'), std::string::npos) << "at " << clipboard.find('\0') << " of " << clipboard.size();
  EXPECT_TRUE(clipboard.ends_with("### V 2 4 - T R A C E - E N D E \r\n" + std::string(63, '#') + "\r\n"));
  // Kilobytes of noise: compared without printing them.
  const TraceHeader header{.product = "Lumora K471 Data",
                           .date = DateLineOf(clipboard),
                           .version = ProgramVersionText(),
                           .firmware = "02.14"};
  EXPECT_TRUE(clipboard == BuildTraceClipboardText(header, Cp1252ToUtf8(sent)))
      << "every byte but NUL, in order, between header and footer";
}

// The pane's view shows 24 lines. Line noise comes as long runs that wrap,
// and the text document lays such lines out only when asked.
class TraceFollowTest : public TraceSheetTest {
 protected:
  void SetUp() override {
    TraceSheetTest::SetUp();
    Show();
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(adapter->Apply("fault noise 50 100"));
    for (int i = 0; i < 8; ++i) RunAndShow(500);
    ASSERT_EQ(Bar()->pageStep(), 24) << "the view as the pane makes it";
    ASSERT_GT(Bar()->maximum(), 200);
  }
  QScrollBar* Bar() { return View().Widget()->verticalScrollBar(); }
  int BelowEnd() { return Bar()->maximum() - Bar()->value(); }
  // Lets the adapter go on for ms and the event loop show what came.
  void RunAndShow(uint32_t ms) {
    host.RunFor(ms);
    for (int turn = 0; turn < 3; ++turn) QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
  }
};

TEST_F(TraceFollowTest, TheViewFollowsUnlessScrolledBack25LinesOrMore) {
  struct Case {
    const char* name;
    int back;  // lines the view is scrolled back from the end
    bool follows;
  };
  const Case cases[] = {
      {"at the end", 0, true},       {"one line back", 1, true},   {"24 lines back", 24, true},
      {"25 lines back", 25, false},  {"far back", 150, false},
  };
  for (const Case& c : cases) {
    Bar()->setValue(Bar()->maximum() - c.back);
    const int first = Bar()->value();
    for (int round = 0; round < 5; ++round) {
      const int before = Bar()->maximum();
      RunAndShow(500);
      ASSERT_GT(Bar()->maximum(), before) << "the noise went on";
      if (c.follows) {
        EXPECT_EQ(BelowEnd(), c.back) << c.name << ", round " << round;
      } else {
        EXPECT_EQ(Bar()->value(), first) << c.name << ", round " << round;
      }
    }
  }
}

TEST_F(TraceFollowTest, CtrlEndWhileNoiseArrivesFollowsTheEnd) {
  QPlainTextEdit* edit = View().Widget();
  edit->setFocus();
  for (int round = 0; round < 12; ++round) {
    Bar()->setValue(0);
    // Sometimes with bytes waiting to be shown, sometimes without.
    host.RunFor(37 + round * 13);
    if (round % 2 == 1) QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    QTest::keyClick(edit, Qt::Key_End, Qt::ControlModifier);
    RunAndShow(0);
    const int below = BelowEnd();
    EXPECT_LE(below, 1) << "round " << round << ": the caret's line is in view";
    RunAndShow(500);
    EXPECT_EQ(BelowEnd(), below) << "round " << round;
  }
}

TEST_F(TraceSheetTest, PauseDropsWhatArrivesUntilResumeAndClearEmptiesTheView) {
  Show();
  ASSERT_TRUE(Connect());
  const size_t pausedAt = adapter->Sent().size();
  Press(IDC_TRACE_PAUSE);
  EXPECT_EQ(Pane().GetButton(IDC_TRACE_PAUSE)->text(), QString("Resume"));
  host.RunFor(10000);
  const size_t resumedAt = adapter->Sent().size();
  ASSERT_GT(resumedAt, pausedAt) << "the polls went on meanwhile";
  Press(IDC_TRACE_PAUSE);
  EXPECT_EQ(Pane().GetButton(IDC_TRACE_PAUSE)->text(), QString("Pause"));
  host.RunFor(10000);
  const std::string sent = adapter->Sent();
  ASSERT_GT(sent.size(), resumedAt);
  EXPECT_EQ(View().Text(), sent.substr(0, pausedAt) + sent.substr(resumedAt));

  Press(IDC_TRACE_CLEAR);
  EXPECT_EQ(View().Text(), "");
  EXPECT_TRUE(View().Widget()->toPlainText().isEmpty());
  ExpectCopy("Lumora K471 Data", "02.14", "");
}

TEST_F(TraceSheetTest, ThePaneIsMadeOnceAndTheSheetWidensOnce) {
  Show();
  const int width = sheet->Widget()->width();
  ASSERT_TRUE(Connect());
  for (int i = 0; i < 3; ++i) host.Post(sheet->GetSafeHwnd(), WM_REFRESH_VIEWS, REFRESH_PORT);
  host.RunPending();
  EXPECT_EQ(sheet->Widget()->width(), width + kTracePaneWidth);
  EXPECT_EQ(sheet->Widget()->findChildren<QPlainTextEdit*>().size(), 1);
}

}  // namespace
}  // namespace k470::test

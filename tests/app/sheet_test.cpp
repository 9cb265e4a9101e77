// The main sheet on the virtual host: titles, switches, the refresh fan-out,
// the busy slot with its wait dialogs, ConfirmDiscard, ShowMessage and the
// shutdown paths with the close watchdog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <functional>
#include <map>

#include "app_fixture.h"
#include "configtool/app/about_dialog.h"
#include "configtool/app/program_icons.h"
#include "configtool/app/wait_dialog.h"
#include "configtool/pages/adapter_page.h"
#include "configtool/pages/general_page.h"
#include "configtool/pages/mode_page.h"
#include "configtool/res/dialogs.h"
#include "configtool/res/string_table.h"
#include "configtool/res/translation.h"
#include "configtool/serial/rx_queue.h"

namespace k470::test {
namespace {

// The warning ConfirmDiscard shows: given a question id, the question follows after one blank and
// the box asks Yes/No; without one, this text stands alone and the box asks OK/Cancel.
constexpr const char* kDiscardText =
    "Sie haben noch nicht alle geänderten Einstellungen übernommen. Diese Änderungen gehen verloren.";

// Dereferences GetPage without a check, so the tab must be one of the four pages, 0 to 3.
CPropertyPage& PageAt(CRadynPropSheet& sheet, int tab) { return *sheet.GetPage(tab); }

// ---- titles and switches ------------------------------------------------------------

TEST_F(SheetTest, TitlesCarryTheProductNameFromTheFirstFrameAndOnlyThePagesShownHaveWindows) {
  Show();
  // The title is built from the product name the first frame carries, and the window title must
  // match the sheet's own title.
  EXPECT_EQ(sheet->GetTitle(), "Eigenschaften des Lumora Data");
  EXPECT_EQ(sheet->Widget()->windowTitle().toStdString(), "Eigenschaften des Lumora Data");
  EXPECT_EQ(sheet->GetGeneralPage().GetDlgItemText(IDC_GEN_PORT_GROUP), "Anschluß des Lumora Data an den PC");
  // Only the first page has been shown, so only it has a window; the other three get theirs when
  // they are first visited.
  EXPECT_TRUE(sheet->GetGeneralPage().HasWindow());
  EXPECT_FALSE(sheet->GetModePage().HasWindow());
  EXPECT_FALSE(sheet->GetLocalPage().HasWindow());
  EXPECT_FALSE(sheet->GetPartnerPage().HasWindow());

  std::vector<std::string> captions;
  // Tab captions in tab order: connection, mode, local station, partner station.
  for (int i = 0; i < sheet->GetTabs().GetItemCount(); ++i) captions.push_back(sheet->GetTabs().GetItemText(i));
  EXPECT_EQ(captions, (std::vector<std::string>{"Verbindung", "Betriebsart", "Lokale Station", "Partnerstation"}));
  // The local and partner tabs are told apart only by IsLocal.
  EXPECT_TRUE(sheet->GetLocalPage().IsLocal());
  EXPECT_FALSE(sheet->GetPartnerPage().IsLocal());
}

// "noconfig" is found anywhere in the command line. "xnoconfigy" and "com3 -noconfig" match, while
// "NOCONFIG" and "no config" do not. When it matches, tabs 1 to 3 stay disabled from the start.
TEST(SheetSwitchTest, NoConfigIsACaseSensitiveSubstringAndKeepsTheOtherTabsDisabledFromTheStart) {
  struct Case {
    const char* commandLine;
    bool noConfig;
  };
  const Case cases[] = {
      {"", false},          {"noconfig", true}, {"-v24trace noconfig", true}, {"xnoconfigy", true},
      {"NOCONFIG", false},  {"no config", false}, {"com3 -noconfig", true},
  };
  // Each case builds its own host, ports and application, so no switch or tab state carries over
  // from the case before.
  for (const Case& c : cases) {
    RecordingHost host;
    VirtualSerialSystem ports(&host.Clock());
    // The command line is set before the application is constructed.
    host.SetCommandLine(c.commandLine);
    {
      CConfigApp app(host, ports);
      CRadynPropSheet& sheet = app.CreateMainSheet();
      sheet.Create();
      CDisableTabCtrl& tabs = sheet.GetTabs();
      // From the first frame: no port has opened yet, so no refresh has come,
      // and with no port found none may ever come.
      host.RunPending();
      EXPECT_EQ(sheet.IsNoConfig(), c.noConfig) << c.commandLine;
      for (int tab = 1; tab <= 3; ++tab) EXPECT_EQ(tabs.IsTabEnabled(tab), !c.noConfig) << c.commandLine << tab;

      // A port refresh, posted as an opened port would post it, re-enables only the connection
      // tab; with "noconfig" the other three stay off.
      host.Post(sheet.GetSafeHwnd(), WM_REFRESH_VIEWS, REFRESH_PORT);
      host.RunPending();
      EXPECT_EQ(sheet.IsNoConfig(), c.noConfig) << c.commandLine;
      EXPECT_TRUE(tabs.IsTabEnabled(0)) << c.commandLine;
      for (int tab = 1; tab <= 3; ++tab) EXPECT_EQ(tabs.IsTabEnabled(tab), !c.noConfig) << c.commandLine << tab;

      // The session may ask for the mode tab; "noconfig" keeps it off.
      sheet.SetModeTabEnabled(false);
      EXPECT_FALSE(tabs.IsTabEnabled(kTabMode));
      // Re-enabling the mode tab is honoured only without "noconfig"; with it the tab stays
      // disabled.
      sheet.SetModeTabEnabled(true);
      EXPECT_EQ(tabs.IsTabEnabled(kTabMode), !c.noConfig) << c.commandLine;
    }
    ProcessDeferredDeletes();
  }
}

// ---- refresh fan-out ------------------------------------------------------------------

TEST_F(SheetTest, RefreshGoesToThePagesOfItsFlagsInTheFixedOrder) {
  Show();
  // Every page is visited so each has a window; a refresh reaches only pages that have one, as the
  // next test checks.
  VisitAllPages();
  struct Case {
    uint32_t flags;
    std::vector<int> tabs;  // in posting order
  };
  // Expected tab lists. No page appears twice in any list, so a page named by several flags gets
  // one post. The order is always general, local, partner, mode: 0x1F reaches all four in that
  // order.
  const Case cases[] = {
      {0x00, {}},
      {REFRESH_PORT, {kTabGeneral, kTabLocal, kTabMode}},
      {REFRESH_CONNECTION, {kTabGeneral}},
      {REFRESH_MODE, {kTabMode}},
      {REFRESH_LOCAL, {kTabLocal}},
      {REFRESH_PARTNER, {kTabPartner}},
      {0x05, {kTabGeneral, kTabLocal, kTabMode}},
      {0x1F, {kTabGeneral, kTabLocal, kTabPartner, kTabMode}},
      {0x12, {kTabGeneral, kTabPartner}},
      // Bits above the five flags name no page.
      {0x20, {}},
  };
  std::map<TargetId, int> tabOf;
  // Maps each page's handle to its tab index so the recorded posts can be turned back into tabs; a
  // post to any other target shows as -1 and fails the comparison.
  for (int i = 0; i < 4; ++i) tabOf[PageAt(*sheet, i).GetSafeHwnd()] = i;

  for (const Case& c : cases) {
    // Only this case's posts may count, so the record is emptied first.
    host.posts.clear();
    host.Post(sheet->GetSafeHwnd(), WM_REFRESH_VIEWS, c.flags);
    host.RunPending();
    std::vector<int> tabs;
    for (const auto& post : host.posts) {
      // Skips other messages and the test's own post to the sheet; each fan-out post carries zero
      // in both parameters.
      if (post.message != WM_REFRESH_VIEWS || post.target == sheet->GetSafeHwnd()) continue;
      EXPECT_EQ(post.wParam, 0u);
      EXPECT_EQ(post.lParam, 0);
      tabs.push_back(tabOf.count(post.target) ? tabOf[post.target] : -1);
    }
    EXPECT_EQ(tabs, c.tabs) << "flags " << c.flags;
  }
}

TEST_F(SheetTest, RefreshReachesOnlyPagesWithAWindowAndTheLocalFlagSetsTheTitlesAgain) {
  Show();
  host.posts.clear();
  host.Post(sheet->GetSafeHwnd(), WM_REFRESH_VIEWS, 0x1F);
  host.RunPending();
  // The record holds the test's own post to the sheet first, then the single post to the general
  // page, the only page with a window.
  std::vector<TargetId> targets = host.TargetsOf(WM_REFRESH_VIEWS);
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_EQ(targets[1], sheet->GetGeneralPage().GetSafeHwnd());

  sheet->GetSession().SetDefaultProductName("Lumora Test");
  host.Post(sheet->GetSafeHwnd(), WM_REFRESH_VIEWS, 0x05);
  host.RunPending();
  EXPECT_EQ(sheet->GetTitle(), "Eigenschaften des Lumora Data");
  host.Post(sheet->GetSafeHwnd(), WM_REFRESH_VIEWS, REFRESH_LOCAL);
  host.RunPending();
  EXPECT_EQ(sheet->GetTitle(), "Eigenschaften des Lumora Test");
  EXPECT_EQ(sheet->GetGeneralPage().GetDlgItemText(IDC_GEN_PORT_GROUP), "Anschluß des Lumora Test an den PC");
}

// ---- the busy slot ------------------------------------------------------------------------

TEST_F(SheetTest, ASecondOperationIsRefusedWithOneBeep) {
  Show();
  // One operation at a time. A second BeginOperation is refused with exactly one default beep and
  // leaves the running code in place; after EndOperation the slot is idle and accepts a new code
  // without beeping.
  EXPECT_TRUE(sheet->BeginOperation(OP_SWITCH_PORT));
  EXPECT_TRUE(host.Beeps().empty());
  EXPECT_FALSE(sheet->BeginOperation(OP_START));
  EXPECT_EQ(host.Beeps(), std::vector<unsigned>{BEEP_DEFAULT});
  EXPECT_EQ(sheet->GetOperation(), OP_SWITCH_PORT);
  sheet->EndOperation();
  EXPECT_EQ(sheet->GetOperation(), OP_IDLE);
  EXPECT_TRUE(sheet->BeginOperation(OP_START));
  EXPECT_EQ(host.Beeps().size(), 1u);
}

TEST_F(SheetTest, EachOperationOpensItsWaitDialog) {
  Show();
  struct Case {
    OperationCode code;
    // A null text means the operation opens no wait dialog; `cancel` is whether the dialog's
    // Cancel starts enabled.
    const char* text;  // null: no wait dialog
    bool cancel;
  };
  const Case cases[] = {
      {OP_START, nullptr, false},
      {OP_REOPEN, nullptr, false},
      {OP_SWITCH_PORT, nullptr, false},
      {OP_REGISTER,
       "Der Teilnehmer meldet sich bei der gewünschten Basis an, wenn diese anmeldebereit ist. Stellen Sie "
       "sicher, daß die Basis anmeldebereit ist.",
       true},
      {OP_DEREGISTER, "Die lokale Station wird bei der gewählten Partnerstation abgemeldet.", true},
      {OP_CHANGE_PIN, "Die PIN der Basis wird geändert.", true},
      {OP_CHANGE_TYPE, "Der Typ der lokalen Station wird gewechselt.", true},
      {OP_CLOSE, nullptr, false},
      {OP_REGISTER_TYPE, "Der Typ der lokalen Station wird gewechselt.", true},
      {OP_CHECK_TYPE, "Der Typ der lokalen Station wird überprüft.", false},
      {OP_FACTORY_RESET, "Die lokale Station wird in den Auslieferungszustand zurückgesetzt.", true},
  };
  for (const Case& c : cases) {
    // Each case begins and ends its own operation, so the slot is idle for the next one.
    ASSERT_TRUE(sheet->BeginOperation(c.code)) << c.code;
    CWaitDialog* dialog = sheet->GetWaitDialog();
    if (c.text == nullptr) {
      EXPECT_EQ(dialog, nullptr) << c.code;
    } else {
      ASSERT_NE(dialog, nullptr) << c.code;
      EXPECT_EQ(dialog->Text(), c.text);
      EXPECT_EQ(dialog->GetDlgItemText(IDC_WAIT_TEXT), c.text);
      EXPECT_TRUE(dialog->IsWindowVisible());
      EXPECT_EQ(dialog->IsCancelEnabled(), c.cancel) << c.code;
      // The wait dialog carries the sheet's title.
      EXPECT_EQ(dialog->Widget()->windowTitle().toStdString(), "Eigenschaften des Lumora Data");
      // The sheet's owned pop-up: shown and hidden through the sheet.
      sheet->ShowWaitDialog(false);
      EXPECT_FALSE(dialog->IsWindowVisible());
      sheet->ShowWaitDialog(true);
      // Cancel is flipped from the table's value to check that the sheet can change it either way.
      sheet->EnableWaitCancel(!c.cancel);
      EXPECT_EQ(dialog->IsCancelEnabled(), !c.cancel);
    }
    sheet->EndOperation();
    EXPECT_EQ(sheet->GetWaitDialog(), nullptr);
    // Past the minimum display time: every dialog of the loop is gone.
    host.RunFor(3000);
  }
  EXPECT_EQ(CWaitDialog::LiveCount(), 0);
}

TEST_F(SheetTest, TheWaitDialogKeepsTheActivationWithABeepWhileItIsShown) {
  Show();
  // While the wait dialog is shown, activating the sheet beeps once and the dialog keeps the
  // activation. Once hidden, or once the operation ends, activation is silent, so the count stays
  // at one.
  ASSERT_TRUE(sheet->BeginOperation(OP_CHANGE_PIN));
  QEvent activate(QEvent::WindowActivate);
  QCoreApplication::sendEvent(sheet->Widget(), &activate);
  EXPECT_EQ(host.Beeps().size(), 1u);
  // Hidden behind a failure message it does not take the activation.
  sheet->ShowWaitDialog(false);
  QCoreApplication::sendEvent(sheet->Widget(), &activate);
  EXPECT_EQ(host.Beeps().size(), 1u);
  sheet->EndOperation();
  QCoreApplication::sendEvent(sheet->Widget(), &activate);
  EXPECT_EQ(host.Beeps().size(), 1u);
}

// ---- messages ---------------------------------------------------------------------------------

TEST_F(SheetTest, ShowMessageUsesTheTitleAndHoldsTheSessionBackWhileTheBoxIsOpen) {
  Show();
  bool pausedDuringBox = false;
  // The handler records, from inside the box, whether the session is paused, and answers IDNO.
  host.SetMessageBoxHandler([&](const VirtualHost::MessageBoxCall&) {
    pausedDuringBox = sheet->GetSession().IsPaused();
    return IDNO;
  });
  // The box has the sheet's title as its caption and the sheet as its owner; the flags are passed
  // through unchanged and the answer is returned as it is. The session resumes once the box
  // closes.
  EXPECT_EQ(sheet->ShowMessage("Frage?", MB_YESNO | MB_ICONQUESTION), IDNO);
  EXPECT_TRUE(pausedDuringBox);
  EXPECT_FALSE(sheet->GetSession().IsPaused());
  ASSERT_EQ(host.MessageBoxes().size(), 1u);
  const auto& box = host.MessageBoxes()[0];
  EXPECT_EQ(box.caption, "Eigenschaften des Lumora Data");
  EXPECT_EQ(box.text, "Frage?");
  EXPECT_EQ(box.flags, MB_YESNO | MB_ICONQUESTION);
  EXPECT_EQ(box.owner, sheet->GetSafeHwnd());

  // The string id is loaded from the string table; the handler still answers IDNO even though
  // MB_OK is asked for.
  EXPECT_EQ(sheet->ShowMessageId(IDS_SHEET_QUIT_ANYWAY, MB_OK), IDNO);
  EXPECT_EQ(host.MessageBoxes().back().text, "Wollen Sie die Anwendung trotzdem beenden?");
}

TEST_F(SheetTest, ConfirmDiscardAsksOnlyAboutTheCheckedPagesAndDropsTheirEditsOnAgreement) {
  struct Case {
    const char* name;
    uint32_t flags;
    bool modeModified, localModified, partnerModified, generalModified;
    uint32_t questionId;
    bool ask;
    // Zero means no box is expected, so none is scripted. `result` is what ConfirmDiscard returns;
    // `dropped` means the named pages lose their edits.
    int answer;  // 0: no box expected
    int result;
    bool dropped;
  };
  // Some traced rows. "only the connection page": only the general page is modified, so there is
  // no box and 0 is returned. "without asking": ask is false, so 1 is returned with no box and
  // nothing dropped. "question, no": the answer IDNO gives 1 and the partner page stays modified.
  const Case cases[] = {
      {"nothing modified", 0x1F, false, false, false, false, IDS_SHEET_QUIT_ANYWAY, true, 0, 0, false},
      {"only the connection page", 0x1F, false, false, false, true, IDS_SHEET_QUIT_ANYWAY, true, 0, 0, false},
      {"modified page not named", 0x14, false, true, false, false, 0, true, 0, 0, false},
      {"without asking", 0x04, true, false, false, false, 0, false, 0, 1, false},
      {"question, yes", 0x1C, true, true, false, false, IDS_SHEET_QUIT_ANYWAY, true, IDYES, 0, true},
      {"question, no", 0x1C, false, false, true, false, IDS_SHEET_QUIT_ANYWAY, true, IDNO, 1, false},
      {"no question, OK", 0x10, false, false, true, false, 0, true, IDOK, 0, true},
      {"no question, cancel", 0x08, false, true, false, false, 0, true, IDCANCEL, 1, false},
  };
  Show();
  for (const Case& c : cases) {
    sheet->GetModePage().SetModifiedFlag(c.modeModified);
    sheet->GetLocalPage().SetModifiedFlag(c.localModified);
    sheet->GetPartnerPage().SetModifiedFlag(c.partnerModified);
    sheet->GetGeneralPage().SetModifiedFlag(c.generalModified);
    host.ClearMessageBoxes();
    if (c.answer != 0) host.ScriptMessageBox(c.answer);

    EXPECT_EQ(sheet->ConfirmDiscard(c.flags, c.questionId, c.ask), c.result) << c.name;
    if (c.answer == 0) {
      EXPECT_TRUE(host.MessageBoxes().empty()) << c.name;
    } else {
      ASSERT_EQ(host.MessageBoxes().size(), 1u) << c.name;
      const auto& box = host.MessageBoxes()[0];
      if (c.questionId != 0) {
        EXPECT_EQ(box.text, std::string(kDiscardText) + " Wollen Sie die Anwendung trotzdem beenden?") << c.name;
        EXPECT_EQ(box.flags, MB_YESNO | MB_ICONWARNING) << c.name;
      } else {
        EXPECT_EQ(box.text, kDiscardText) << c.name;
        EXPECT_EQ(box.flags, MB_OKCANCEL | MB_ICONWARNING) << c.name;
      }
    }
    // A page stays modified unless the edits were dropped and the flags named that page.
    const bool modeAfter = c.modeModified && !(c.dropped && (c.flags & REFRESH_MODE));
    const bool localAfter = c.localModified && !(c.dropped && (c.flags & REFRESH_LOCAL));
    const bool partnerAfter = c.partnerModified && !(c.dropped && (c.flags & REFRESH_PARTNER));
    EXPECT_EQ(sheet->GetModePage().IsModified() != 0, modeAfter) << c.name;
    EXPECT_EQ(sheet->GetLocalPage().IsModified() != 0, localAfter) << c.name;
    EXPECT_EQ(sheet->GetPartnerPage().IsModified() != 0, partnerAfter) << c.name;
    // Apply stays enabled while any page is still modified, the general page included, even though
    // ConfirmDiscard never asks about that page.
    EXPECT_EQ(sheet->IsApplyEnabled(), modeAfter || localAfter || partnerAfter || c.generalModified) << c.name;
  }
}

// ---- the application object -------------------------------------------------------------------

TEST_F(SheetTest, TheReadersNoticeReachesThePortThroughTheApplication) {
  Show();
  auto block = std::make_unique<RxBlock>(3);
  std::memcpy(block->data.get(), "x\r\n", 3);
  // A received block is queued on the port as a reader would queue it. The thread message then
  // reaches the port through the application, which drains the queue.
  sheet->GetPort().RxQueue().Push(std::move(block));
  host.PostThreadMessage(WM_SERIAL_RECEIVED);
  host.RunPending();
  EXPECT_TRUE(sheet->GetPort().RxQueue().IsEmpty());

  // A late notice after the sheet has gone is harmless.
  app->DestroyMainSheet();
  // The fixture pointer is cleared once the application has destroyed the sheet. The second notice
  // then arrives with no sheet at all and must do nothing.
  sheet = nullptr;
  host.PostThreadMessage(WM_SERIAL_RECEIVED);
  host.RunPending();
}

TEST(ConfigAppTest, InitInstanceRunsTheSheetModallyThenDestroysItAndReturnsFalse) {
  RecordingHost host;
  VirtualSerialSystem ports(&host.Clock());
  CConfigApp app(host, ports);
  bool wasShown = false;
  // The zero-delay timer fires only once the modal loop processes events. It finds the sheet
  // visible and presses OK so that InitInstance can return.
  QTimer::singleShot(0, [&] {
    ASSERT_NE(app.MainSheet(), nullptr);
    wasShown = app.MainSheet()->IsWindowVisible();
    app.MainSheet()->PressOk();
  });
  EXPECT_FALSE(app.InitInstance());
  EXPECT_TRUE(wasShown);
  // After the modal run the application has destroyed the sheet and cleared its pointer.
  EXPECT_EQ(app.MainSheet(), nullptr);
  ProcessDeferredDeletes();
}

TEST_F(SheetTest, HelpGoesToTheApplication) {
  Show();
  // The Help press and a click on the IDHELP button both reach the application, each counted once.
  sheet->PressHelp();
  EXPECT_EQ(app->HelpRequests(), 1);
  sheet->GetButton(IDHELP)->click();
  EXPECT_EQ(app->HelpRequests(), 2);
}

TEST_F(SheetTest, ApplyButtonFollowsThePagesChangesAndApplyClearsIt) {
  Show();
  QPushButton* apply = sheet->GetButton(ID_APPLY_NOW);
  EXPECT_FALSE(apply->isEnabled());
  // Marking any page modified enables Apply. Clicking Apply disables it again but does not end the
  // modal run.
  sheet->GetGeneralPage().SetModified(true);
  EXPECT_TRUE(apply->isEnabled());
  apply->click();
  EXPECT_FALSE(apply->isEnabled());
  EXPECT_FALSE(sheet->IsModalEnded());
}

TEST_F(SheetTest, MaximisingKeepsTheNormalSize) {
  Show();
  const QSize size = sheet->Widget()->size();
  // A maximise request is undone once the events are processed, and the normal size is kept.
  sheet->Widget()->setWindowState(Qt::WindowMaximized);
  QCoreApplication::processEvents();
  EXPECT_FALSE(sheet->Widget()->windowState() & Qt::WindowMaximized);
  EXPECT_EQ(sheet->Widget()->size(), size);
}

// ---- About box ----------------------------------------------------------------------------------


TEST(ProgramIconTest, EverySizeIsDrawnForScreensOfOneAndTwoDevicePixelsToAPixel) {
  // The lambda draws the program icon's pixmap at a given size and device-pixel ratio for the
  // shared drawing check.
  ExpectDrawnAtEachRatio(ProgramIcon(), [](int size, qreal ratio) { return ProgramIconPixmap(size, ratio); });
}

TEST(AboutCaptionTest, MenuTextLosesItsPeriodsBlanksAndAmpersands) {
  // Ampersands are removed and trailing periods and blanks are stripped, then one blank and the
  // name are appended. Even empty text gets the blank: "" with "K470prop" gives " K470prop".
  EXPECT_EQ(CAboutDialog::MakeCaption("Inf&o über...", "K470prop"), "Info über K470prop");
  EXPECT_EQ(CAboutDialog::MakeCaption("&Info  ..", "x"), "Info x");
  EXPECT_EQ(CAboutDialog::MakeCaption("", "K470prop"), " K470prop");
}

TEST_F(SheetTest, TheAboutBoxOpensFromTheContextMenuItemAndItsShortcut) {
  // The program name is set before the sheet is shown, so the About entry and box use it.
  host.SetProgramName("K470prop");
  Show();
  // The About entry first; the quality window's beside it (quality_window_test.cpp).
  ASSERT_EQ(sheet->SystemMenuItems().size(), 2u);
  EXPECT_EQ(sheet->SystemMenuItems()[0].id, IDM_ABOUTBOX);
  EXPECT_EQ(sheet->SystemMenuItems()[0].text, Tr("Inf&o über..."));
  EXPECT_EQ(sheet->SystemMenuItems()[0].shortcut, QKeySequence(Qt::CTRL | Qt::Key_I));

  // The caller owns the built menu, so it is held in a unique_ptr.
  std::unique_ptr<QMenu> menu(sheet->BuildContextMenu());
  ASSERT_EQ(menu->actions().size(), 2);
  QAction* item = menu->actions()[0];
  EXPECT_EQ(item->text().toStdString(), Tr("Inf&o über..."));

  struct Seen {
    std::string title, version, description;
    qreal iconRatio = 0, screenRatio = 0;
  } seen;
  int opened = 0;
  // The inspector is armed before each opening. The box is modal, so the call that opens it
  // returns only after it has been inspected and closed; that is why `opened` can be checked right
  // after.
  auto closeWhenOpen = [&] {
    InspectAndCloseNextModal([&](QWidget* box) {
      ++opened;
      seen.title = box->windowTitle().toStdString();
      seen.version = LabelOf(box, IDC_ABOUT_VERSION)->text().toStdString();
      seen.description = LabelOf(box, IDC_ABOUT_DESCRIPTION)->text().toStdString();
      seen.iconRatio = LabelOf(box, IDC_ABOUT_ICON)->pixmap().devicePixelRatio();
      seen.screenRatio = box->devicePixelRatioF();
      SaveScreenshot(box, "about.png");
    });
  };
  closeWhenOpen();
  item->trigger();
  EXPECT_EQ(opened, 1);
  // Also in the English run, which takes the English screenshot.
  const bool english = CurrentLanguage() == Language::English;
  EXPECT_EQ(seen.title, english ? "About K470prop" : "Info über K470prop");
  // rfind at position 0 tests for a prefix: the version label must begin with the program name and
  // "Version ".
  EXPECT_EQ(seen.version.rfind("K470prop, Version ", 0), 0u) << seen.version;
  EXPECT_EQ(seen.description,
            english ? "Setting the properties of the Lumora Data" : "Einstellen der Eigenschaften des Lumora Data");
  // The program icon drawn for the screen's pixels (the scale-2 run).
  EXPECT_EQ(seen.iconRatio, seen.screenRatio);

  // The box is gone once Qt has deleted it; then the sheet is active again.
  ProcessDeferredDeletes();
  QCoreApplication::processEvents();
  sheet->Widget()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(sheet->Widget()));
  ASSERT_EQ(QApplication::activeWindow(), sheet->Widget());
  closeWhenOpen();
  QTest::keyClick(sheet->Widget(), Qt::Key_I, Qt::ControlModifier);
  EXPECT_EQ(opened, 2);
}

// ---- shutdown ---------------------------------------------------------------------------------

TEST_F(SheetTest, OkWithoutTheConfigurationStateEndsAtOnceAndTheWatchdogDiesWithTheWindow) {
  Show();
  // Without the configuration state, OK ends the run at once with IDOK and hides the sheet. It
  // also arms the close watchdog with 2000 ms.
  sheet->PressOk();
  EXPECT_TRUE(sheet->IsModalEnded());
  EXPECT_EQ(sheet->ModalResult(), IDOK);
  EXPECT_EQ(sheet->GetOperation(), OP_IDLE);
  EXPECT_TRUE(host.IsTimerRunning(sheet->GetSafeHwnd(), kWatchdogTimerId));
  EXPECT_EQ(host.TimerDue(sheet->GetSafeHwnd(), kWatchdogTimerId), 2000u);
  EXPECT_FALSE(sheet->Widget()->isVisible());
  // What the modal run does next: the window goes, the watchdog with it.
  sheet->DestroyWindow();
  host.RunFor(5000);
  EXPECT_FALSE(host.Exited());
}

TEST_F(SheetTest, CancelAndTheCloseBoxDropTheQueueWaitASecondAndEnd) {
  struct Case {
    const char* name;
    std::function<void(CRadynPropSheet&)> press;
  };
  const Case cases[] = {
      {"Abbrechen", [](CRadynPropSheet& s) { s.PressCancel(); }},
      {"close box", [](CRadynPropSheet& s) { s.PressClose(); }},
      {"Escape", [](CRadynPropSheet& s) { QTest::keyClick(s.Widget(), Qt::Key_Escape); }},
      {"window close", [](CRadynPropSheet& s) { s.Widget()->close(); }},
  };
  // Each way of cancelling gets a fresh host, so the single 1000 ms sleep counted is that case's
  // own.
  for (const Case& c : cases) {
    RecordingHost host;
    VirtualSerialSystem ports(&host.Clock());
    {
      CConfigApp app(host, ports);
      CRadynPropSheet& sheet = app.CreateMainSheet();
      sheet.Create();
      c.press(sheet);
      EXPECT_TRUE(sheet.IsModalEnded()) << c.name;
      EXPECT_EQ(sheet.ModalResult(), IDCANCEL) << c.name;
      EXPECT_EQ(sheet.GetOperation(), OP_IDLE) << c.name;
      ASSERT_EQ(host.Sleeps().size(), 1u) << c.name;
      EXPECT_EQ(host.Sleeps()[0].ms, 1000u) << c.name;
      EXPECT_TRUE(host.IsTimerRunning(sheet.GetSafeHwnd(), kWatchdogTimerId)) << c.name;
    }
    ProcessDeferredDeletes();
  }
}

TEST_F(SheetTest, EnterIsOk) {
  Show();
  QTest::keyClick(sheet->Widget(), Qt::Key_Return);
  EXPECT_TRUE(sheet->IsModalEnded());
  EXPECT_EQ(sheet->ModalResult(), IDOK);
}

TEST_F(SimulatedSheetTest, OkInTheConfigurationStateLeavesItFirstAndEndsOnTheAnswer) {
  Show();
  // Connected, the adapter is in its configuration state. The trace is cleared so that only what
  // OK causes is collected.
  ASSERT_TRUE(Connect());
  adapter->ClearTrace();
  sheet->PressOk();
  EXPECT_FALSE(sheet->IsModalEnded());
  EXPECT_EQ(sheet->GetOperation(), OP_CLOSE);
  // OK first starts OP_CLOSE. The run ends only on the adapter's answer to "AT+KDV24O", within
  // 1500 ms; after that the port is closed and the link is idle.
  ASSERT_TRUE(host.RunUntil([&] { return sheet->IsModalEnded(); }, 1500));
  EXPECT_EQ(sheet->ModalResult(), IDOK);
  EXPECT_EQ(sheet->GetOperation(), OP_IDLE);
  EXPECT_FALSE(sheet->GetPort().IsOpen());
  EXPECT_EQ(sheet->GetPort().GetState(), LINK_IDLE);
  std::string taken;
  for (const auto& entry : adapter->TraceLog()) {
    // Only bytes going to the adapter ('>' entries) are joined to look for the leave command.
    if (entry.direction == '>') taken += entry.bytes;
  }
  EXPECT_NE(taken.find("AT+KDV24O\r"), std::string::npos) << taken;
  sheet->DestroyWindow();
  host.RunFor(5000);
  EXPECT_FALSE(host.Exited());
}

TEST_F(SimulatedSheetTest, CancelInTheConfigurationStateLeavesItWithTheCancelResult) {
  Show();
  ASSERT_TRUE(Connect());
  sheet->PressCancel();
  // Cancel leaves the configuration state the same way, answered within 900 ms, but ends with
  // IDCANCEL.
  ASSERT_TRUE(host.RunUntil([&] { return sheet->IsModalEnded(); }, 900));
  EXPECT_EQ(sheet->ModalResult(), IDCANCEL);
  EXPECT_FALSE(sheet->GetPort().IsOpen());
}

class FailedLeaveTest : public SimulatedSheetTest {
 protected:
  // OK in the configuration state; the adapter does not answer, and the
  // session reports the failure; the question gets answer.
  void PressOkAndFail(int answer) {
    Show();
    ASSERT_TRUE(Connect());
    // With replies off, leaving cannot succeed.
    adapter->SetFaults({.reply = false});
    // The press time is kept so the watchdog's exit time can be checked against it.
    pressedAt = host.NowMs();
    sheet->PressOk();
    ASSERT_EQ(sheet->GetOperation(), OP_CLOSE);
    host.ScriptMessageBox(answer);
    // The failure is reported directly, so the question box comes at once without waiting for a
    // reply time-out.
    host.Post(sheet->GetSafeHwnd(), WM_OPERATION_DONE, 0, 0);
    host.RunPending();
    ASSERT_EQ(host.MessageBoxes().size(), 1u);
    const auto& box = host.MessageBoxes()[0];
    EXPECT_EQ(box.text,
              "Das Lumora K471 Data am COM-Anschluß \"COM1\" konnte nicht in den Betriebszustand umgeschaltet "
              "werden. Wollen Sie die Anwendung trotzdem beenden?");
    EXPECT_EQ(box.flags, MB_YESNO | MB_ICONWARNING);
    EXPECT_EQ(sheet->GetOperation(), OP_IDLE);
  }
  uint64_t pressedAt = 0;
};

TEST_F(FailedLeaveTest, YesQuitsAnyway) {
  // Yes ends the run with IDOK despite the failure, and the port is closed.
  PressOkAndFail(IDYES);
  EXPECT_TRUE(sheet->IsModalEnded());
  EXPECT_EQ(sheet->ModalResult(), IDOK);
  EXPECT_FALSE(sheet->GetPort().IsOpen());
}

TEST_F(FailedLeaveTest, NoTakesTheLinkUpAgainButTheWatchdogStillEndsTheProgram) {
  // No keeps the sheet, the open port and its queued work. The watchdog still ends the process
  // with code 0, exactly kWatchdogAfterLineMs after the press.
  PressOkAndFail(IDNO);
  EXPECT_FALSE(sheet->IsModalEnded());
  EXPECT_TRUE(sheet->GetPort().IsOpen());
  EXPECT_FALSE(sheet->GetSession().GetQueue().empty());
  // The watchdog was armed again when "O" went out: its reply time-out,
  // then two seconds more.
  host.RunUntil([&] { return host.Exited(); }, 10000);
  EXPECT_TRUE(host.Exited());
  EXPECT_EQ(host.ExitCode(), 0);
  EXPECT_EQ(host.NowMs(), pressedAt + kWatchdogAfterLineMs);
}

// The watchdog, like every other end of the process, goes through Exit:
// the adapter is taken out of its configuration state first.
TEST_F(SimulatedSheetTest, ExitTakesTheAdapterOutOfItsConfigurationStateFirst) {
  Show();
  ASSERT_TRUE(Connect());
  // Three seconds pass before Exit, so the configuration state is settled first. Exit must then
  // send "O", see its OK, leave the engine operating and close the port.
  host.RunFor(3000);
  adapter->ClearTrace();
  host.Exit(0);
  EXPECT_TRUE(host.Exited());
  EXPECT_NE(adapter->Sent().find("AT+KDV24O\r\r\nOK\r\n"), std::string::npos) << adapter->Sent();
  EXPECT_EQ(adapter->Engine().GetPhase(), sim::AdapterEngine::Phase::Operating);
  EXPECT_FALSE(sheet->GetPort().IsOpen());
}

TEST_F(SheetTest, OperationDoneIsIgnoredUnlessTheSheetIsClosing) {
  Show();
  ASSERT_TRUE(sheet->BeginOperation(OP_REGISTER));
  // Sent outside OP_CLOSE, the done message is answered with 1 but changes nothing: the operation
  // stays, the run goes on and no box appears.
  EXPECT_EQ(host.Send(sheet->GetSafeHwnd(), WM_OPERATION_DONE, 1, 0), 1);
  EXPECT_FALSE(sheet->IsModalEnded());
  EXPECT_EQ(sheet->GetOperation(), OP_REGISTER);
  EXPECT_TRUE(host.MessageBoxes().empty());
}

TEST_F(SimulatedSheetTest, ABaseReadyForRegistrationEndsTheProgramAfterItsMessageAndTheAnswerToO) {
  Show();
  ASSERT_TRUE(Connect());
  adapter->ClearTrace();
  // The 800 ms reply delay shows that the run waits for the answer to "O" rather than ending when
  // the message box closes.
  adapter->GetFaults().replyDelayMs = 800;
  ASSERT_TRUE(sheet->BeginOperation(OP_BASE_READY));
  // The message box comes from within BeginOperation, and the sheet is hidden right after it. No
  // second box follows, and the run ends without Exit.
  ASSERT_EQ(host.MessageBoxes().size(), 1u);
  EXPECT_EQ(host.MessageBoxes()[0].text, "Die Basis ist anmeldebereit. Das Konfigurationsprogramm wird beendet.");
  EXPECT_EQ(host.MessageBoxes()[0].flags, MB_OK);
  EXPECT_FALSE(sheet->Widget()->isVisible());
  // The run ends on the answer to "O", not before.
  ASSERT_TRUE(host.RunUntil([&] { return sheet->IsModalEnded(); }, 5000));
  EXPECT_FALSE(host.Exited());
  EXPECT_EQ(sheet->ModalResult(), IDOK);
  EXPECT_EQ(sheet->GetOperation(), OP_IDLE);
  EXPECT_FALSE(sheet->GetPort().IsOpen());
  EXPECT_NE(adapter->Sent().find("AT+KDV24O\r\r\nOK\r\n"), std::string::npos) << adapter->Sent();
  EXPECT_EQ(host.MessageBoxes().size(), 1u);
}

// ---- screenshots ----------------------------------------------------------------------------------

TEST_F(SimulatedSheetTest, ScreenshotsOfTheSheetAndItsPages) {
  Show();
  ASSERT_TRUE(Connect());
  // Refreshing everything after connecting gives each page its data before it is captured.
  host.Post(sheet->GetSafeHwnd(), WM_REFRESH_VIEWS, 0x1F);
  host.RunPending();
  const char* names[] = {"sheet-general.png", "sheet-mode.png", "sheet-local.png", "sheet-partner.png"};
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(sheet->SetActivePage(i));
    QImage image = SaveScreenshot(sheet->Widget(), names[i]);
    EXPECT_EQ(image.size(), sheet->Widget()->size());
  }
  // OP_REGISTER opens a wait dialog (see the table above), so the dialog's widget exists for the
  // screenshot.
  ASSERT_TRUE(sheet->BeginOperation(OP_REGISTER));
  SaveScreenshot(sheet->GetWaitDialog()->Widget(), "wait-dialog.png");
}

}  // namespace
}  // namespace k470::test

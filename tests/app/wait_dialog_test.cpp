// The wait dialog on the virtual clock: its minimum display time, Cancel,
// and the object freeing itself.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "app_fixture.h"
#include "configtool/app/wait_dialog.h"
#include "configtool/res/dialogs.h"
#include "configtool/res/string_table.h"
#include "configtool/widgets/template_builder.h"

namespace k470::test {
namespace {

// The owner: a titled window that records its messages.
class OwnerWindow : public CWindow {
 public:
  // The widget's title is what the wait dialog is expected to take over as its own title.
  explicit OwnerWindow(IHost& host) : CWindow(host) {
    auto* widget = new QWidget;
    widget->setWindowTitle("Eigenschaften des Lumora Data");
    widget->resize(400, 300);
    AttachWidget(widget);
    widget->show();
  }
  // Every message the owner receives, in the order they arrive.
  std::vector<uint32_t> messages;

 protected:
  // Records every message and returns 0 for all of them.
  intptr_t WindowProc(uint32_t message, uintptr_t, intptr_t) override {
    messages.push_back(message);
    return 0;
  }
};

class WaitDialogTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Advancing the virtual clock by 10 s outruns every minimum time used here, and deferred
    // deletes must be processed before the self-freeing dialog is actually gone; so every test
    // must leave its dialog closed.
    host.RunFor(10000);
    ProcessDeferredDeletes();
    EXPECT_EQ(CWaitDialog::LiveCount(), 0);
  }
  CWaitDialog* Open(uint32_t minimumMs) {
    // Allocated with new and never deleted by the test: the dialog frees itself once it is
    // destroyed.
    return new CWaitDialog(host, &owner, IDS_WAITTEXT_CHANGE_PIN, minimumMs);
  }
  VirtualHost host;
  // Declared after host because its constructor takes host, and members are constructed in
  // declaration order.
  OwnerWindow owner{host};
};

// A screen reader announces the dialog by its title with its message.
TEST_F(WaitDialogTest, AScreenReaderHearsTheMessage) {
  CWaitDialog* dialog = Open(0);
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(dialog->Widget());
  ASSERT_NE(iface, nullptr);
  EXPECT_EQ(iface->text(QAccessible::Name).toStdString(), "Eigenschaften des Lumora Data");
  EXPECT_EQ(iface->text(QAccessible::Description).toStdString(), "Die PIN der Basis wird geändert.");
  QAccessibleInterface* cancel = QAccessible::queryAccessibleInterface(dialog->GetDlgItem(IDC_CANCEL));
  EXPECT_EQ(cancel->text(QAccessible::Name).toStdString(), "Abbrechen");
  EXPECT_EQ(cancel->role(), QAccessible::Button);
  dialog->DestroyWindow();
}

TEST_F(WaitDialogTest, ShowsTheTextUnderTheOwnersTitleWithTheInformationIcon) {
  CWaitDialog* dialog = Open(3000);
  EXPECT_TRUE(dialog->IsWindowVisible());
  EXPECT_EQ(dialog->Widget()->windowTitle().toStdString(), "Eigenschaften des Lumora Data");
  EXPECT_EQ(dialog->GetDlgItemText(IDC_WAIT_TEXT), "Die PIN der Basis wird geändert.");
  auto* icon = qobject_cast<QLabel*>(dialog->GetDlgItem(IDC_WAIT_ICON));
  ASSERT_NE(icon, nullptr);
  EXPECT_FALSE(icon->pixmap().isNull());
  // As large as at scale 1 on any screen (the scale-2 run); as sharp as
  // the style's largest picture of it allows (Fusion without an icon
  // theme has it at 32 pixels only).
  EXPECT_EQ(icon->pixmap().deviceIndependentSize(), QSizeF(kIconPixels, kIconPixels));
  EXPECT_TRUE(dialog->IsCancelEnabled());
  EXPECT_EQ(dialog->Widget()->size(), TemplatePixelSize(*FindDialogTemplate(IDD_WAIT)));
  SaveScreenshot(dialog->Widget(), "wait-dialog-alone.png");
  // The qualified call runs CWindow's DestroyWindow rather than CWaitDialog's, which returns false
  // and keeps the dialog before its 3000 ms minimum has passed.
  dialog->CWindow::DestroyWindow();
}

TEST_F(WaitDialogTest, AnOperationEndingEarlyDisablesCancelAndTheDialogGoesAtTheMinimumTime) {
  CWaitDialog* dialog = Open(3000);
  const TargetId window = dialog->GetSafeHwnd();
  // The trace: at 500 ms the close request is refused but remembered and Cancel is disabled; at
  // 2999 ms the dialog is still live; at exactly 3000 ms it closes and frees itself.
  host.RunFor(500);
  EXPECT_FALSE(dialog->DestroyWindow());
  EXPECT_FALSE(dialog->IsCancelEnabled());
  EXPECT_TRUE(dialog->IsWindowVisible());
  host.RunFor(2499);
  EXPECT_EQ(CWaitDialog::LiveCount(), 1);
  EXPECT_TRUE(host.IsTarget(window));
  host.RunFor(1);
  EXPECT_EQ(CWaitDialog::LiveCount(), 0);
  EXPECT_FALSE(host.IsTarget(window));
}

TEST_F(WaitDialogTest, AnOperationEndingAfterTheMinimumTimeClosesItAtOnce) {
  CWaitDialog* dialog = Open(3000);
  const TargetId window = dialog->GetSafeHwnd();
  // Once the minimum time has passed the timer is stopped, so the close request succeeds at once.
  host.RunFor(10000);
  EXPECT_TRUE(dialog->IsCancelEnabled());
  EXPECT_FALSE(host.IsTimerRunning(window, kWaitTimerId));
  EXPECT_TRUE(dialog->DestroyWindow());
  EXPECT_EQ(CWaitDialog::LiveCount(), 0);
  EXPECT_FALSE(host.IsTarget(window));
}

TEST_F(WaitDialogTest, WithoutMinimumTimeTheFirstRequestCloses) {
  CWaitDialog* dialog = Open(0);
  EXPECT_TRUE(dialog->IsCloseAllowed());
  EXPECT_FALSE(dialog->IsTimerRunning());
  EXPECT_TRUE(dialog->DestroyWindow());
  EXPECT_EQ(CWaitDialog::LiveCount(), 0);
}

TEST_F(WaitDialogTest, CancelTellsTheOwnerOnceAndDisablesItself) {
  CWaitDialog* dialog = Open(3000);
  auto* cancel = qobject_cast<QPushButton*>(dialog->GetDlgItem(IDC_CANCEL));
  ASSERT_NE(cancel, nullptr);
  EXPECT_EQ(cancel->text().toStdString(), "Abbrechen");
  QTest::mouseClick(cancel, Qt::LeftButton);
  EXPECT_FALSE(cancel->isEnabled());
  // The dialog stays: it goes when the operation ends.
  EXPECT_TRUE(dialog->IsWindowVisible());
  // A second click, Escape and a close request after the first click must send nothing more;
  // RunPending delivers whatever was posted, and exactly one WM_OPERATION_CANCEL must have
  // arrived.
  QTest::mouseClick(cancel, Qt::LeftButton);
  QTest::keyClick(dialog->Widget(), Qt::Key_Escape);
  dialog->Widget()->close();
  host.RunPending();
  EXPECT_EQ(owner.messages, std::vector<uint32_t>{WM_OPERATION_CANCEL});
  EXPECT_TRUE(dialog->IsWindowVisible());
  dialog->CWindow::DestroyWindow();
}

TEST_F(WaitDialogTest, EscapeIsCancel) {
  CWaitDialog* dialog = Open(3000);
  // Escape goes the same way as a click on Cancel: one message to the owner and Cancel disabled.
  QTest::keyClick(dialog->Widget(), Qt::Key_Escape);
  host.RunPending();
  EXPECT_EQ(owner.messages, std::vector<uint32_t>{WM_OPERATION_CANCEL});
  EXPECT_FALSE(dialog->IsCancelEnabled());
  dialog->CWindow::DestroyWindow();
}

}  // namespace
}  // namespace k470::test

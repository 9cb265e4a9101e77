// The local page's mnemonics: "&Name:" and "A&nmelden" share the N, so
// Alt+N moves the focus between the name edit and the button in turn and
// never presses the button; a mnemonic of one button alone presses it.
#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include "adapter_fixture.h"

namespace k470::test {
namespace {

class KeyboardTest : public AdapterTest {
 public:
  // Mnemonics answer in the active window only; the window system's note
  // of the activation is delivered at once.
  void ShowLocalPageActive() {
    sheet->SetActivePage(kTabLocal);
    host.RunPending();
    sheet->Widget()->activateWindow();
    QCoreApplication::processEvents();
    ASSERT_EQ(QApplication::activeWindow(), sheet->Widget());
  }
  void AltKey(Qt::Key key) {
    QTest::keyClick(QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : sheet->Widget(), key,
                    Qt::AltModifier);
  }
  // A button pressed by its mnemonic goes down at once and is released, and
  // clicked, a moment later by a timer of its own: that moment is now.
  void ReleasePressedButtons() {
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    for (QAbstractButton* button : sheet->Widget()->findChildren<QAbstractButton*>()) {
      for (const QAbstractEventDispatcher::TimerInfo& timer : dispatcher->registeredTimers(button)) {
        QTimerEvent due(timer.timerId);
        QCoreApplication::sendEvent(button, &due);
      }
    }
  }
};

TEST_F(KeyboardTest, TheSharedMnemonicMovesTheFocusInTurnAndNeverPressesTheButton) {
  Connect();
  SelectLine(2);  // a free slot: the registration button is enabled
  ShowLocalPageActive();
  QWidget* name = Local().GetDlgItem(IDC_ADP_NAME);
  QWidget* registration = Local().GetDlgItem(IDC_ADP_REGISTER);
  ASSERT_TRUE(registration->isEnabled());
  ASSERT_EQ(Local().GetDlgItemText(IDC_ADP_REGISTER), "A&nmelden");
  // The button must never go down (it would be clicked a moment later and
  // open the PIN dialog).
  QSignalSpy pressed(qobject_cast<QAbstractButton*>(registration), &QAbstractButton::pressed);

  // From the list (behind the name in tab order) the next one is the
  // button, then round to the name.
  List()->setFocus();
  std::vector<QWidget*> focus;
  for (int press = 0; press < 4; ++press) {
    AltKey(Qt::Key_N);
    focus.push_back(QApplication::focusWidget());
  }
  EXPECT_EQ(focus, (std::vector<QWidget*>{registration, name, registration, name}));
  // Always the next one after the focus, wherever the user put it.
  for (int press = 0; press < 2; ++press) {
    registration->setFocus();
    AltKey(Qt::Key_N);
    EXPECT_EQ(QApplication::focusWidget(), name) << press;
  }
  EXPECT_EQ(pressed.count(), 0);
  EXPECT_EQ(sheet->GetOperation(), OP_IDLE);

  // With the button grey the N belongs to the name alone.
  SelectLine(0);
  ASSERT_FALSE(registration->isEnabled());
  AltKey(Qt::Key_N);
  EXPECT_EQ(QApplication::focusWidget(), name);
  AltKey(Qt::Key_N);
  EXPECT_EQ(QApplication::focusWidget(), name);
}

TEST_F(KeyboardTest, AMnemonicOfOneButtonAlonePressesIt) {
  Connect();
  ShowLocalPageActive();
  ASSERT_TRUE(Enabled(Local(), IDC_ADP_DEREGISTER));
  host.ScriptMessageBox(IDNO);
  AltKey(Qt::Key_M);  // "Ab&melden"
  ReleasePressedButtons();
  EXPECT_EQ(BoxTexts().size(), 1u);
}

}  // namespace
}  // namespace k470::test

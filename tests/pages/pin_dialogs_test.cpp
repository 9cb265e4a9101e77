// The three PIN dialogs: digits only, masked, at most 8; when OK is enabled;
// the registration dialog's factory PIN and its check box; the PIN change's
// mismatch message; and screenshots of all three as artefacts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTest>

#include "adapter_fixture.h"
#include "configtool/pages/change_pin_dialog.h"
#include "configtool/pages/pin_dialog.h"
#include "configtool/pages/registration_dialog.h"
#include "configtool/res/translation.h"

namespace k470::test {
namespace {

// kMismatch is the text shown when the new PIN and its confirmation differ.
constexpr const char* kMismatch =
    "Die Eingaben für die neue PIN und ihre Bestätigung stimmen nicht überein. Geben Sie bitte beides erneut ein.";

// The dialogs need a sheet as parent. "com0" creates it with no port opened and no search, so no
// link traffic interferes.
class PinDialogTest : public AdapterTest {
 public:
  void SetUp() override {
    AdapterTest::SetUp();
    AddPort("COM1");
    Start("com0");
  }
  // qobject_cast yields null if the item is not a line edit.
  QLineEdit* EditOf(CDialog& dialog, uint32_t id) { return qobject_cast<QLineEdit*>(dialog.GetDlgItem(id)); }
  void TypeInto(CDialog& dialog, uint32_t id, const std::string& text) {
    QTest::keyClicks(EditOf(dialog, id), QString::fromStdString(text));
  }
  // Select-all followed by Backspace empties the field the way a user would.
  void Erase(CDialog& dialog, uint32_t id) {
    EditOf(dialog, id)->selectAll();
    QTest::keyClick(EditOf(dialog, id), Qt::Key_Backspace);
  }
  bool OkEnabled(CDialog& dialog) { return dialog.IsDlgItemEnabled(IDC_OK); }
  // Return on the dialog triggers its default button, but only while that button is enabled.
  void PressEnter(CDialog& dialog) { QTest::keyClick(dialog.Widget(), Qt::Key_Return); }
  void Snapshot(CDialog& dialog, const std::string& name) { SaveScreenshot(dialog.Widget(), name); }
};

TEST_F(PinDialogTest, ThePinDialogTakesOneToEightDigitsMasked) {
  std::string output = "untouched";
  CPinDialog dialog(host, sheet, &output);
  dialog.Create();
  EXPECT_EQ(dialog.GetWindowText(), "Anmelden");
  QLineEdit* edit = EditOf(dialog, IDC_PIN_EDIT);
  EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
  EXPECT_FALSE(OkEnabled(dialog));
  PressEnter(dialog);
  EXPECT_TRUE(dialog.IsWindowVisible());  // a grey OK is not pressed by Enter

  TypeInto(dialog, IDC_PIN_EDIT, "1");
  EXPECT_TRUE(OkEnabled(dialog));
  // After "1", the letters are dropped and the digits fill up to eight, so "999" is cut off,
  // leaving "12345678".
  TypeInto(dialog, IDC_PIN_EDIT, "2a3b45678999");
  EXPECT_EQ(edit->text().toStdString(), "12345678");  // digits only, 8 at most
  Erase(dialog, IDC_PIN_EDIT);
  EXPECT_FALSE(OkEnabled(dialog));
  TypeInto(dialog, IDC_PIN_EDIT, "0815");
  Snapshot(dialog, "dialog_pin.png");
  PressEnter(dialog);
  EXPECT_EQ(dialog.Result(), IDOK);
  EXPECT_EQ(dialog.Pin(), "0815");
  EXPECT_EQ(output, "0815");
}

TEST_F(PinDialogTest, TheRegistrationDialogOffersTheFactoryPinUntilTheBoxIsUnticked) {
  std::string output;
  CRegistrationDialog dialog(host, sheet, &output);
  dialog.Create();
  EXPECT_EQ(dialog.GetWindowText(), Tr("Anmeldung"));  // also in the English run (screenshot)
  QLineEdit* edit = EditOf(dialog, IDC_PIN_EDIT);
  EXPECT_TRUE(dialog.IsDlgButtonChecked(IDC_REG_FACTORY_STATE));
  EXPECT_FALSE(edit->isEnabled());
  EXPECT_FALSE(dialog.IsDlgItemEnabled(IDC_PIN_PROMPT));
  // The factory PIN is in the field but masked: four shown characters that differ from the digits.
  EXPECT_EQ(edit->text().toStdString(), "4693");
  EXPECT_EQ(edit->displayText().size(), 4);
  EXPECT_NE(edit->displayText().toStdString(), "4693");
  EXPECT_TRUE(OkEnabled(dialog));
  Snapshot(dialog, "dialog_registration.png");

  auto* box = qobject_cast<QAbstractButton*>(dialog.GetDlgItem(IDC_REG_FACTORY_STATE));
  // Unticking empties the field, enables it and its prompt, and greys OK until a digit is typed.
  box->click();
  EXPECT_EQ(dialog.FactoryState(), 0);
  EXPECT_TRUE(edit->isEnabled());
  EXPECT_TRUE(dialog.IsDlgItemEnabled(IDC_PIN_PROMPT));
  EXPECT_EQ(edit->text().toStdString(), "");
  EXPECT_FALSE(OkEnabled(dialog));
  TypeInto(dialog, IDC_PIN_EDIT, "1234");
  EXPECT_TRUE(OkEnabled(dialog));

  // Ticking again puts the factory PIN back and discards the typed "1234".
  box->click();
  EXPECT_EQ(edit->text().toStdString(), "4693");
  EXPECT_FALSE(edit->isEnabled());
  EXPECT_TRUE(OkEnabled(dialog));
  box->click();
  TypeInto(dialog, IDC_PIN_EDIT, "77");
  // After the last untick the field was empty, so the output holds only the typed "77".
  qobject_cast<QAbstractButton*>(dialog.GetDlgItem(IDC_OK))->click();
  EXPECT_EQ(dialog.Result(), IDOK);
  EXPECT_EQ(output, "77");
}

TEST_F(PinDialogTest, OkAtOnceReturnsTheFactoryPin) {
  std::string output;
  CRegistrationDialog dialog(host, sheet, &output);
  dialog.Create();
  PressEnter(dialog);
  EXPECT_EQ(dialog.Result(), IDOK);
  EXPECT_EQ(output, "4693");
}

TEST_F(PinDialogTest, ThePinChangeNeedsThreePinsAndAConfirmationThatMatches) {
  std::string oldPin, newPin;
  // The sheet is passed twice, once as a pointer and once as a reference.
  CChangePinDialog dialog(host, sheet, *sheet, &oldPin, &newPin);
  dialog.Create();
  EXPECT_EQ(dialog.GetWindowText(), "PIN ändern");
  for (uint32_t id : {IDC_CHGPIN_OLD, IDC_CHGPIN_NEW, IDC_CHGPIN_CONFIRM}) {
    EXPECT_EQ(EditOf(dialog, id)->echoMode(), QLineEdit::Password);
    EXPECT_EQ(EditOf(dialog, id)->maxLength(), 8);
  }
  EXPECT_FALSE(OkEnabled(dialog));
  TypeInto(dialog, IDC_CHGPIN_OLD, "4693");
  TypeInto(dialog, IDC_CHGPIN_NEW, "1234");
  EXPECT_FALSE(OkEnabled(dialog));
  // OK is enabled as soon as all three fields hold digits; the mismatch is checked only when it is
  // pressed.
  TypeInto(dialog, IDC_CHGPIN_CONFIRM, "1235");
  EXPECT_TRUE(OkEnabled(dialog));
  Snapshot(dialog, "dialog_change_pin.png");

  // One digit off, and the right digits with one too many.
  for (const char* confirmation : {"1235", "12345"}) {
    // The first pass uses the "1235" already typed; later passes must retype because a mismatch
    // empties both new fields.
    if (std::string(confirmation) != "1235") {
      TypeInto(dialog, IDC_CHGPIN_NEW, "1234");
      TypeInto(dialog, IDC_CHGPIN_CONFIRM, confirmation);
    }
    // Clearing the boxes makes the count of one apply to each pass on its own.
    host.ClearMessageBoxes();
    PressEnter(dialog);
    ASSERT_EQ(BoxTexts(), std::vector<std::string>{kMismatch}) << confirmation;
    EXPECT_EQ(host.MessageBoxes()[0].flags, MB_OK);
    EXPECT_TRUE(dialog.IsWindowVisible());
    EXPECT_EQ(EditOf(dialog, IDC_CHGPIN_OLD)->text().toStdString(), "4693");
    // A mismatch keeps the old PIN but empties the new one and its confirmation, which greys OK
    // again.
    EXPECT_EQ(EditOf(dialog, IDC_CHGPIN_NEW)->text().toStdString(), "");
    EXPECT_EQ(EditOf(dialog, IDC_CHGPIN_CONFIRM)->text().toStdString(), "");
    EXPECT_FALSE(OkEnabled(dialog));
    // An Enter right after the message does not close the dialog.
    PressEnter(dialog);
    EXPECT_TRUE(dialog.IsWindowVisible());
    EXPECT_EQ(BoxTexts().size(), 1u);
  }

  // A matching pair finally closes the dialog with IDOK and hands out both PINs.
  TypeInto(dialog, IDC_CHGPIN_NEW, "2468");
  TypeInto(dialog, IDC_CHGPIN_CONFIRM, "2468");
  PressEnter(dialog);
  EXPECT_EQ(dialog.Result(), IDOK);
  EXPECT_EQ(oldPin, "4693");
  EXPECT_EQ(newPin, "2468");
}

}  // namespace
}  // namespace k470::test

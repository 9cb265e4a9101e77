// The dialog templates and the one builder that turns them into widgets:
// dialog units, fonts, control kinds, places, buddies and accelerators.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>
#include <memory>

#include "app_fixture.h"
#include "configtool/res/dialogs.h"
#include "configtool/widgets/template_builder.h"
#include "tests/app/gui_support.h"

namespace k470::test {
namespace {

// The eight templates that the build, buddy and indicator tests each walk through in turn.
constexpr uint32_t kAllTemplates[] = {IDD_GENERAL_PAGE, IDD_MODE_PAGE, IDD_ADAPTER_PAGE, IDD_ABOUT,
                                     IDD_PIN,          IDD_CHANGE_PIN, IDD_WAIT,         IDD_REGISTRATION};

TEST(DialogUnitsTest, ConvertsEdgesWithRoundingAsTheWindowSystemDoes) {
  const DialogUnits units{6, 13};
  struct Case {
    int dlu, x, y;
  };
  // The table fits x = dlu·6/4 and y = dlu·13/8, each rounded to the nearest pixel with halves
  // going away from zero. For example, 1 gives 1.5 → 2 and 1.625 → 2, 247 gives 370.5 → 371 and
  // 401.375 → 401, and −2 gives −3 and −3.25 → −3.
  const Case cases[] = {{0, 0, 0}, {1, 2, 2}, {2, 3, 3}, {4, 6, 7}, {8, 12, 13}, {247, 371, 401}, {-2, -3, -3}};
  for (const Case& c : cases) {
    EXPECT_EQ(units.X(c.dlu), c.x) << c.dlu;
    EXPECT_EQ(units.Y(c.dlu), c.y) << c.dlu;
  }
  // Neighbouring rectangles stay neighbours: sizes come from the edges.
  const QRect a = units.Rect(5, 10, 1, 1), b = units.Rect(6, 11, 1, 1);
  // With these units a spans X(5)=8 to X(6)=9, so it is 1 pixel wide and ends where b starts. A
  // width taken as X(1)=2 would make it overlap b.
  EXPECT_EQ(a.right() + 1, b.left());
  EXPECT_EQ(a.bottom() + 1, b.top());
}

TEST(TemplateFontTest, TemplateFontsMapToThePinnedFamilies) {
  EXPECT_STREQ(MapTemplateFontFamily("MS Sans Serif"), "DejaVu Sans");
  EXPECT_STREQ(MapTemplateFontFamily("Courier New"), "DejaVu Sans Mono");
  // A family without a mapping passes through unchanged.
  EXPECT_STREQ(MapTemplateFontFamily("Tahoma"), "Tahoma");
  const QFont font = TemplateFont("MS Sans Serif", 8);
  EXPECT_EQ(font.pixelSize(), 11);
  // The family is really there (the set-up script installs it).
  EXPECT_EQ(QFontInfo(font).family().toStdString(), "DejaVu Sans");
  const DialogUnits units = BaseUnitsOf(font);
  // The vertical base unit is exactly the font's line height. The horizontal one is only held to a
  // range, not to an exact value.
  EXPECT_EQ(units.baseY, QFontMetrics(font).height());
  EXPECT_GE(units.baseX, 5);
  EXPECT_LE(units.baseX, 8);
}

// Build replaces the window, so the previous widgets go with it. It never empties controls, so a
// test that builds twice must clear the map first.
class TemplateBuildTest : public ::testing::Test {
 protected:
  QWidget* Build(uint32_t id) {
    window = std::make_unique<QWidget>();
    dialog = FindDialogTemplate(id);
    size = BuildTemplate(*dialog, window.get(), controls);
    // The window takes the size BuildTemplate returns, which the next test expects to be the
    // template's w and h in the window font's dialog units.
    window->resize(size);
    return window.get();
  }
  std::unique_ptr<QWidget> window;
  const DialogTemplate* dialog = nullptr;
  ControlMap controls;
  QSize size;
};

TEST_F(TemplateBuildTest, EveryTemplateBuildsEachControlAsItsKindAtItsPlace) {
  for (uint32_t id : kAllTemplates) {
    // Cleared on each pass, because Build only adds to the map and the size check below compares
    // it with this template's control count.
    controls.clear();
    Build(id);
    const DialogUnits units = BaseUnitsOf(window->font());
    EXPECT_EQ(size, QSize(units.X(dialog->w), units.Y(dialog->h))) << id;
    ASSERT_EQ(controls.size(), dialog->controls.size()) << id;
    for (const ControlTemplate& c : dialog->controls) {
      // at() throws if the builder left a control out of the map, which fails the test instead of
      // reading a null widget.
      QWidget* w = controls.at(c.id);
      EXPECT_EQ(w->parentWidget(), window.get());
      EXPECT_EQ(w->property("k470ControlId").toUInt(), c.id);
      // Only CTL_DISABLED decides the enabled state; every other control comes out enabled.
      EXPECT_EQ(w->isEnabled(), (c.style & CTL_DISABLED) == 0) << c.id;
      const QRect place = units.Rect(c.x, c.y, c.w, c.h);
      EXPECT_EQ(w->pos(), place.topLeft()) << id << "/" << c.id;
      // Each template kind must come out as its own widget class; PushButton and DefPushButton
      // share one.
      switch (c.kind) {
        case ControlKind::GroupBox:
          EXPECT_NE(qobject_cast<QGroupBox*>(w), nullptr);
          break;
        case ControlKind::Static:
          ASSERT_NE(qobject_cast<QLabel*>(w), nullptr);
          // Adapter texts land in statics: never markup.
          EXPECT_EQ(qobject_cast<QLabel*>(w)->textFormat(), Qt::PlainText);
          EXPECT_EQ(qobject_cast<QLabel*>(w)->wordWrap(), (c.style & CTL_NOWRAP) == 0);
          break;
        case ControlKind::PushButton:
        case ControlKind::DefPushButton:
          EXPECT_NE(qobject_cast<QPushButton*>(w), nullptr);
          break;
        case ControlKind::CheckBox:
          EXPECT_NE(qobject_cast<QCheckBox*>(w), nullptr);
          break;
        case ControlKind::ComboBox:
          ASSERT_NE(qobject_cast<QComboBox*>(w), nullptr);
          // Closed, the box is as high as its text; the template's height
          // is the opened list's.
          EXPECT_LT(w->height(), place.height());
          EXPECT_EQ(w->width(), place.width());
          break;
        case ControlKind::Edit: {
          auto* edit = qobject_cast<QLineEdit*>(w);
          ASSERT_NE(edit, nullptr);
          EXPECT_EQ(edit->echoMode(), (c.style & CTL_PASSWORD) != 0 ? QLineEdit::Password : QLineEdit::Normal);
          EXPECT_EQ(edit->validator() != nullptr, (c.style & CTL_NUMBER) != 0) << c.id;
          break;
        }
        case ControlKind::ListBox:
          EXPECT_NE(qobject_cast<QListWidget*>(w), nullptr);
          break;
        case ControlKind::ListView:
          EXPECT_NE(qobject_cast<QTreeWidget*>(w), nullptr);
          break;
        case ControlKind::ProgressBar:
          EXPECT_NE(qobject_cast<QProgressBar*>(w), nullptr);
          break;
        case ControlKind::Icon:
          // Icons take a fixed 32×32 size whatever rectangle the template gives them.
          EXPECT_EQ(w->size(), QSize(32, 32));
          break;
        case ControlKind::RadioButton:
          EXPECT_NE(qobject_cast<QRadioButton*>(w), nullptr);
          break;
        case ControlKind::Bitmap:
          EXPECT_NE(qobject_cast<QLabel*>(w), nullptr);
          break;
      }
      // Combo boxes keep their own height and icons their fixed size, so only the other kinds must
      // fill the template's rectangle exactly.
      if (c.kind != ControlKind::ComboBox && c.kind != ControlKind::Icon) {
        EXPECT_EQ(w->size(), place.size()) << id << "/" << c.id;
      }
    }
  }
}

TEST_F(TemplateBuildTest, AnAcceleratorOfALabelLeadsToTheNextControlThatTakesTheFocus) {
  struct Case {
    uint32_t templateId, label, buddy;
  };
  const Case cases[] = {
      {IDD_GENERAL_PAGE, IDC_GEN_PORT_LABEL, IDC_GEN_PORT_LIST},
      {IDD_GENERAL_PAGE, IDC_GEN_PARTNER_LABEL, IDC_GEN_PARTNER_LIST},
      {IDD_MODE_PAGE, IDC_MODE_MODE_LABEL, IDC_MODE_MODE_LIST},
      {IDD_MODE_PAGE, IDC_MODE_BIT_RATE_LABEL, IDC_MODE_BIT_RATE_LIST},
      {IDD_MODE_PAGE, IDC_MODE_PROTOCOL_LABEL, IDC_MODE_PROTOCOL_LIST},
      {IDD_ADAPTER_PAGE, IDC_ADP_NAME_LABEL, IDC_ADP_NAME},
      {IDD_ADAPTER_PAGE, IDC_ADP_RELEASE_LABEL, IDC_ADP_RELEASE_TIME},
      {IDD_PIN, IDC_PIN_LABEL, IDC_PIN_EDIT},
      {IDD_REGISTRATION, IDC_PIN_PROMPT, IDC_PIN_EDIT},
      {IDD_CHANGE_PIN, IDC_CHGPIN_OLD_LABEL, IDC_CHGPIN_OLD},
      {IDD_CHANGE_PIN, IDC_CHGPIN_CONFIRM_LABEL, IDC_CHGPIN_CONFIRM},
  };
  for (const Case& c : cases) {
    controls.clear();
    Build(c.templateId);
    auto* label = qobject_cast<QLabel*>(controls.at(c.label));
    ASSERT_NE(label, nullptr);
    // The buddy is the control that follows the label and takes the focus. On the registration
    // dialog the prompt label leads to the same edit id as on the PIN dialog.
    EXPECT_EQ(label->buddy(), controls.at(c.buddy)) << c.label;
  }
  // Labels without an accelerator have no buddy.
  controls.clear();
  Build(IDD_GENERAL_PAGE);
  // IDC_GEN_STATE_LABEL has no accelerator, so the builder gives it no buddy.
  EXPECT_EQ(qobject_cast<QLabel*>(controls.at(IDC_GEN_STATE_LABEL))->buddy(), nullptr);

  // Alt+letter moves the focus.
  window->show();
  window->activateWindow();
  // Key clicks only move the focus in an active window, so the test stops here if activation
  // fails.
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  QTest::keyClick(window.get(), Qt::Key_V, Qt::AltModifier);
  EXPECT_EQ(QApplication::focusWidget(), controls.at(IDC_GEN_PARTNER_LIST));
  // The second key goes back to the earlier control, so the check covers more than stepping
  // forward.
  QTest::keyClick(window.get(), Qt::Key_A, Qt::AltModifier);
  EXPECT_EQ(QApplication::focusWidget(), controls.at(IDC_GEN_PORT_LIST));
}

// The templates give check boxes the height of one line of text, which is
// lower than this style's indicator: the indicator must still close at its
// bottom edge, in its own place (at the right edge for a text on the left).
TEST(TemplateIndicatorTest, CheckBoxIndicatorsAreDrawnWholeInsideTheTemplatesRectangle) {
  int looked = 0;
  // Each call returns how many indicators it checked, so the sum counts the check boxes over all
  // templates.
  for (uint32_t id : kAllTemplates) looked += ExpectIndicatorsDrawnWhole(*FindDialogTemplate(id));
  EXPECT_EQ(looked, 8);  // four check boxes, with and without the focus
}

TEST_F(TemplateBuildTest, ACustomControlFactoryReplacesTheStandardWidget) {
  window = std::make_unique<QWidget>();
  QWidget* custom = nullptr;
  BuildTemplate(*FindDialogTemplate(IDD_ADAPTER_PAGE), window.get(), controls,
                [&](const ControlTemplate& c, QWidget* parent) -> QWidget* {
                  // Returning nullptr leaves the standard widget for every other control.
                  if (c.id != IDC_ADP_PARTNER_LIST) return nullptr;
                  custom = new QWidget(parent);
                  return custom;
                });
  ASSERT_NE(custom, nullptr);
  // The map holds the factory's widget under the template's id, in place of a standard one.
  EXPECT_EQ(controls.at(IDC_ADP_PARTNER_LIST), custom);
  // The template's style still applies to a widget the factory made: this control ends up
  // disabled.
  EXPECT_FALSE(custom->isEnabled());
}

}  // namespace
}  // namespace k470::test

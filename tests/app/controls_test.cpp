// What pages do to their controls at every refresh: setting texts, lists and
// bar positions that mostly have not changed. An unchanged value must leave
// the control as the user has it (cursor, selection, scroll position) and
// cost no repaint; a changed one must show.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QScreen>
#include <QScrollBar>
#include <memory>

#include "configtool/res/dialogs.h"
#include "configtool/widgets/controls.h"
#include "configtool/widgets/template_builder.h"

namespace k470::test {
namespace {

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

TEST(ControlItemsTest, ABoxHoldingTheEntriesAlreadyKeepsSelectionAndScrollPosition) {
  QComboBox combo;
  EXPECT_TRUE(SetControlItems(&combo, {"Alpha", "Beta", "Gamma"}));
  combo.setCurrentIndex(2);
  int removed = 0;
  QObject::connect(combo.model(), &QAbstractItemModel::rowsRemoved, [&removed] { ++removed; });
  EXPECT_FALSE(SetControlItems(&combo, {"Alpha", "Beta", "Gamma"}));
  EXPECT_EQ(combo.currentIndex(), 2);
  EXPECT_EQ(removed, 0);

  QListWidget list;
  list.resize(120, 60);
  std::vector<std::string> many;
  for (int i = 0; i < 40; ++i) many.push_back("Station " + std::to_string(i));
  EXPECT_TRUE(SetControlItems(&list, many));
  list.show();
  QApplication::processEvents();
  list.setCurrentRow(30);
  list.verticalScrollBar()->setValue(25);
  ASSERT_EQ(list.verticalScrollBar()->value(), 25);
  EXPECT_FALSE(SetControlItems(&list, many));
  QApplication::processEvents();
  EXPECT_EQ(list.currentRow(), 30);
  EXPECT_EQ(list.verticalScrollBar()->value(), 25);
}

TEST(ControlItemsTest, AnyDifferenceRefillsTheBox) {
  struct Case {
    const char* name;
    std::vector<std::string> next;
  };
  const Case cases[] = {{"renamed", {"Alpha", "Delta"}},
                        {"one more", {"Alpha", "Beta", "Gamma"}},
                        {"one less", {"Alpha"}},
                        {"empty", {}},
                        {"umlaut", {"Alpha", "Beta\xc3\xa4"}}};
  for (const Case& c : cases) {
    QComboBox combo;
    QListWidget list;
    SetControlItems(&combo, {"Alpha", "Beta"});
    SetControlItems(&list, {"Alpha", "Beta"});
    EXPECT_TRUE(SetControlItems(&combo, c.next)) << c.name;
    EXPECT_TRUE(SetControlItems(&list, c.next)) << c.name;
    ASSERT_EQ(combo.count(), static_cast<int>(c.next.size())) << c.name;
    ASSERT_EQ(list.count(), static_cast<int>(c.next.size())) << c.name;
    for (size_t i = 0; i < c.next.size(); ++i) {
      EXPECT_EQ(combo.itemText(static_cast<int>(i)).toStdString(), c.next[i]) << c.name;
      EXPECT_EQ(list.item(static_cast<int>(i))->text().toStdString(), c.next[i]) << c.name;
    }
  }
}

TEST(ControlTextTest, AnEditsOwnTextSetAgainKeepsTheCursorAndTheSelection) {
  QLineEdit edit;
  SetControlText(&edit, "Werkstatt");
  edit.setSelection(2, 3);
  SetControlText(&edit, "Werkstatt");
  EXPECT_EQ(edit.selectionStart(), 2);
  EXPECT_EQ(edit.selectedText().toStdString(), "rks");

  SetControlText(&edit, "Halle");
  EXPECT_EQ(edit.text().toStdString(), "Halle");
  EXPECT_FALSE(edit.hasSelectedText());
}

TEST(ControlPositionTest, ABarClampsToItsRangeAndRepaintsWithTheWindowsNextPaint) {
  QWidget window;
  window.resize(200, 60);
  auto* bar = new QProgressBar(&window);
  bar->setGeometry(10, 10, 150, 16);
  bar->setRange(0, 100);
  bar->setTextVisible(false);
  window.show();
  QApplication::processEvents();

  struct Case {
    int given, shown;
  };
  for (const Case& c : {Case{150, 100}, Case{-5, 0}, Case{42, 42}, Case{100, 100}}) {
    SetControlPosition(bar, c.given);
    EXPECT_EQ(bar->value(), c.shown) << c.given;
  }

  PaintCounter counter(bar);
  SetControlPosition(bar, 7);
  EXPECT_EQ(counter.paints, 0) << "painted at once, not with the next paint";
  QApplication::processEvents();
  EXPECT_GE(counter.paints, 1);
  const int paints = counter.paints;
  SetControlPosition(bar, 7);
  QApplication::processEvents();
  EXPECT_EQ(counter.paints, paints) << "an unchanged position repainted";
}

// A changed position repaints only the stretch around the ends of the old and
// the new filled part; what the window then shows must be what a repaint of
// the whole bar shows, for a step of one, a jump, to and from the ends of the
// range, in both directions.
TEST(ControlPositionTest, ABarRepaintedInPartShowsWhatAWholeRepaintShows) {
  QWidget window;
  window.resize(280, 60);
  auto* bar = new QProgressBar(&window);
  bar->setGeometry(12, 20, 240, 26);
  bar->setRange(0, 100);
  bar->setValue(0);
  bar->setTextVisible(false);
  window.show();
  QApplication::processEvents();
  auto shown = [&window] { return window.screen()->grabWindow(window.winId()).toImage(); };

  struct Step {
    int from, to;
  };
  for (const Step& step : {Step{0, 1}, Step{1, 0}, Step{37, 38}, Step{38, 37}, Step{12, 88}, Step{88, 12},
                           Step{0, 100}, Step{100, 0}, Step{99, 100}, Step{100, 99}, Step{50, 98}, Step{2, 0}}) {
    SetControlPosition(bar, step.from);
    bar->repaint();
    QApplication::processEvents();
    PaintCounter counter(bar);
    SetControlPosition(bar, step.to);
    QApplication::processEvents();
    ASSERT_GE(counter.paints, 1) << step.from << " -> " << step.to;
    const QImage partly = shown();
    bar->repaint();
    QApplication::processEvents();
    EXPECT_EQ(partly, shown()) << step.from << " -> " << step.to;
  }
}

// The template's group boxes keep their frame and title as a picture: it
// must look like the plain group box and follow every change of its title
// and state.
class GroupBoxPictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_unique<QWidget>();
    const DialogTemplate* dialog = FindDialogTemplate(IDD_GENERAL_PAGE);
    window->resize(BuildTemplate(*dialog, window.get(), controls));
    for (const ControlTemplate& c : dialog->controls) {
      if (c.kind == ControlKind::GroupBox && box == nullptr) box = qobject_cast<QGroupBox*>(controls.at(c.id));
    }
    ASSERT_NE(box, nullptr);
    plain = new QGroupBox(box->title(), window.get());
    plain->setFont(box->font());
    plain->setGeometry(box->geometry());
    window->show();
    QApplication::processEvents();
  }

  // Equal but for rounding in the blending of the picture (one level).
  static bool LookAlike(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return false;
    const QImage x = a.convertToFormat(QImage::Format_ARGB32), y = b.convertToFormat(QImage::Format_ARGB32);
    for (int row = 0; row < x.height(); ++row) {
      for (int column = 0; column < x.width(); ++column) {
        const QRgb p = x.pixel(column, row), q = y.pixel(column, row);
        if (std::abs(qRed(p) - qRed(q)) > 1 || std::abs(qGreen(p) - qGreen(q)) > 1 ||
            std::abs(qBlue(p) - qBlue(q)) > 1) {
          return false;
        }
      }
    }
    return true;
  }

  std::unique_ptr<QWidget> window;
  ControlMap controls;
  QGroupBox* box = nullptr;
  QGroupBox* plain = nullptr;
};

TEST_F(GroupBoxPictureTest, LooksLikeThePlainGroupBoxThroughTitleAndStateChanges) {
  const QImage first = box->grab().toImage();
  EXPECT_TRUE(LookAlike(first, plain->grab().toImage()));

  SetControlText(box, "Neue \xc3\x9c" "berschrift");
  SetControlText(plain, "Neue \xc3\x9c" "berschrift");
  const QImage retitled = box->grab().toImage();
  EXPECT_FALSE(LookAlike(retitled, first)) << "the old title is still shown";
  EXPECT_TRUE(LookAlike(retitled, plain->grab().toImage()));

  box->setEnabled(false);
  plain->setEnabled(false);
  EXPECT_TRUE(LookAlike(box->grab().toImage(), plain->grab().toImage()));

  box->resize(box->width() - 40, box->height());
  plain->resize(plain->width() - 40, plain->height());
  EXPECT_TRUE(LookAlike(box->grab().toImage(), plain->grab().toImage()));
}

}  // namespace
}  // namespace k470::test

// The field-strength and quality bars draw anew only the stretch a change of
// value touches: the picture they show must be the style's whole picture at
// the new value all the same, for every change, in either direction of the
// text and also where the style draws beyond the chunk's end.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QProxyStyle>
#include <QStyleOptionProgressBar>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "configtool/widgets/controls.h"
#include "configtool/widgets/signal_bar.h"

namespace k470::test {
namespace {

// The columns where two pictures differ, as "first..last" ("" when none).
std::string Differing(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return "other size";
  int first = -1, last = -1;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      if (a.pixel(x, y) == b.pixel(x, y)) continue;
      first = first < 0 ? x : std::min(first, x);
      last = std::max(last, x);
    }
  }
  return first < 0 ? std::string() : std::to_string(first) + ".." + std::to_string(last);
}

// A style that shades the whole chunk by its length, so every change of
// value changes every column of it.
class ShadedChunkStyle : public QProxyStyle {
 public:
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    QProxyStyle::drawControl(element, option, painter, widget);
    if (element != CE_ProgressBar) return;
    const auto* bar = qstyleoption_cast<const QStyleOptionProgressBar*>(option);
    painter->fillRect(option->rect.adjusted(2, 2, -2, -2), QColor(bar->progress * 2, 0, 0, 40));
  }
};

class SignalBarTest : public ::testing::Test {
 protected:
  void Show(Qt::LayoutDirection direction = Qt::LeftToRight, QStyle* style = nullptr) {
    window = std::make_unique<QWidget>();
    window->resize(240, 40);
    window->setLayoutDirection(direction);
    bar = new CSignalBar(window.get());
    if (style != nullptr) bar->setStyle(style);
    // The size the connection page's template gives the bars.
    bar->setGeometry(10, 10, 198, 21);
    bar->setRange(0, 100);
    bar->setTextVisible(false);
    window->show();
    QApplication::processEvents();
  }

  std::unique_ptr<QWidget> window;
  CSignalBar* bar = nullptr;
};

TEST_F(SignalBarTest, EveryChangeShowsTheStylesWholePictureAtTheNewValue) {
  struct Step {
    int value;
    const char* what;
  };
  const Step steps[] = {{37, "first rise"}, {41, "a little more"}, {33, "a little less"}, {100, "full"},
                        {99, "from full"},  {0, "empty"},          {1, "from empty"},    {64, "far"},
                        {60, "back"}};
  for (Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
    Show(direction);
    const int whole = bar->WholePaints();
    for (const Step& step : steps) {
      SetControlPosition(bar, step.value);
      QApplication::processEvents();
      EXPECT_EQ(Differing(bar->Picture(), bar->RenderWhole()), "") << step.what << ", direction " << direction;
    }
    // Each of them drew only its stretch.
    EXPECT_EQ(bar->WholePaints(), whole) << "direction " << direction;
  }
}

TEST_F(SignalBarTest, EveryValueReachedFromAnotherShowsTheStylesWholePicture) {
  // The stretches around the chunk's end are kept by value: a value seen
  // before is shown from its kept stretch and, away from it, from the
  // pictures the bar measured the style with. Every value is reached first
  // by a jump, then again in small steps up and down, as the readings of a
  // link wander, and by jumps once more.
  std::vector<int> values;
  for (int i = 1; i <= 101; ++i) values.push_back(i * 37 % 101);
  for (int value = 0; value <= 100; value += 5) {
    for (int step : {3, -1, 2, -4}) values.push_back(std::clamp(value + step, 0, 100));
  }
  for (int value = 100; value >= 0; value -= 7) values.push_back(value);
  for (int i = 1; i <= 101; ++i) values.push_back((i * 37 + 11) % 101);
  for (const bool inverted : {false, true}) {
    for (Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
      Show(direction);
      bar->setInvertedAppearance(inverted);
      QApplication::processEvents();
      const int whole = bar->WholePaints();
      for (int value : values) {
        SetControlPosition(bar, value);
        QApplication::processEvents();
        ASSERT_EQ(Differing(bar->Picture(), bar->RenderWhole()), "")
            << value << ", direction " << direction << ", inverted " << inverted;
      }
      EXPECT_EQ(bar->WholePaints(), whole);
    }
  }
}

TEST_F(SignalBarTest, DrawsAsThePlainBarDoes) {
  // Its options leave out only the text that is not shown.
  for (int value : {0, 42, 100}) {
    Show();
    QProgressBar plain(window.get());
    plain.setGeometry(bar->geometry());
    plain.setRange(0, 100);
    plain.setTextVisible(false);
    plain.setValue(value);
    SetControlPosition(bar, value);
    QPixmap drawn(plain.size());
    drawn.fill(Qt::transparent);
    plain.render(&drawn, QPoint(), QRegion(), QWidget::RenderFlags());
    EXPECT_EQ(Differing(bar->RenderWhole(), drawn.toImage()), "") << value;
  }
}

TEST_F(SignalBarTest, AChangeDrawsAnewOnlyTheStretchAroundTheChunksEnd) {
  Show();
  SetControlPosition(bar, 50);
  QApplication::processEvents();
  const auto [first, last] = bar->ChangedColumns(50, 54);
  EXPECT_LT(last - first, bar->width() / 4) << first << ".." << last;
  // Both ends lie inside the stretch.
  EXPECT_LT(first, bar->width() / 2);
  EXPECT_GT(last, bar->width() / 2 + 4);

  const int whole = bar->WholePaints();
  for (int value : {53, 49, 51}) {
    SetControlPosition(bar, value);
    QApplication::processEvents();
  }
  EXPECT_EQ(bar->WholePaints(), whole);
  // Anything but the value draws it whole, as an expose does.
  bar->resize(150, 21);
  QApplication::processEvents();
  EXPECT_EQ(bar->WholePaints(), whole + 1);
  bar->repaint();
  EXPECT_EQ(bar->WholePaints(), whole + 2);
  EXPECT_EQ(Differing(bar->Picture(), bar->RenderWhole()), "");
}

TEST_F(SignalBarTest, AStyleThatChangesTheWholeChunkHasItDrawnWhole) {
  ShadedChunkStyle style;
  Show(Qt::LeftToRight, &style);
  const auto [first, last] = bar->ChangedColumns(50, 54);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(last, bar->width());
  for (int value : {20, 24, 80}) {
    SetControlPosition(bar, value);
    QApplication::processEvents();
    EXPECT_EQ(Differing(bar->Picture(), bar->RenderWhole()), "") << value;
  }
  window.reset();  // before the style it uses
}

}  // namespace
}  // namespace k470::test

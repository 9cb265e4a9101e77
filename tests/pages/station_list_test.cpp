// The partner list paints every cell itself: the check mark pixel by pixel
// on the row's own background, the own registration in the highlight
// colours, no selection highlight, names left and release times right
// within their margins, and columns found by their header texts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <algorithm>
#include <memory>
#include <vector>

#include "configtool/pages/station_list_ctrl.h"
#include "configtool/res/bitmaps.h"
#include "pages_fixture.h"
#include "tests/app/gui_support.h"

namespace k470::test {
namespace {

class StationListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_unique<QWidget>();
    window->resize(400, 200);
    list = new CStationListCtrl(window.get(), [this] { return ownIndex; });
    list->setGeometry(10, 10, 380, 180);
    list->InsertColumn(0, "Freigabe", Qt::AlignHCenter, 110);
    list->InsertColumn(1, "Datenverbindung", Qt::AlignHCenter, 120);
    list->InsertColumn(0, "Name", Qt::AlignLeft, 140);
    const char* rows[][3] = {{"Lager", "nach 01:30 min", "X"},
                             {"Werkstatt", "manuell", "X"},
                             {"Ein sehr langer Stationsname", "", ""}};
    for (int i = 0; i < 3; ++i) {
      list->InsertItem(i, rows[i][0]);
      for (int column = 1; column < 3; ++column) list->SetItemText(i, column, rows[i][column]);
    }
    window->show();
  }

  QImage Grab() { return list->viewport()->grab().toImage(); }
  QColor Base() const { return list->palette().color(QPalette::Normal, QPalette::Base); }
  QColor Highlight() const { return list->palette().color(QPalette::Normal, QPalette::Highlight); }

  // The list drawn into a pixmap of `ratio` device pixels to a pixel.
  QImage GrabAt(qreal ratio) {
    QPixmap pixmap(list->viewport()->size() * ratio);
    pixmap.setDevicePixelRatio(ratio);
    list->viewport()->render(&pixmap);
    return pixmap.toImage();
  }

  // The check mark's pixels in the cell, against the table of the bitmap
  // for the image's device pixel ratio (the 2x picture from 2 on); its blue
  // shows the row's background.
  void ExpectCheckmark(const QImage& image, int item, int column, QColor background) {
    const int scale = image.devicePixelRatio() >= 1.5 ? 2 : 1;
    const BitmapData& bitmap = *FindBitmap(IDB_CHECKMARK, scale);
    const BitmapData& logical = *FindBitmap(IDB_CHECKMARK);
    ASSERT_EQ(bitmap.width, scale * logical.width);
    const QRect logicalCell = list->GetCellRect(item, column);
    const QRect cell(logicalCell.topLeft() * scale, logicalCell.size() * scale);
    const int left = (logicalCell.left() + (logicalCell.width() - logical.width) / 2) * scale;
    for (int y = 0; y < bitmap.height; ++y) {
      for (int x = 0; x < bitmap.width; ++x) {
        const uint32_t colour = bitmap.At(x, y);
        const QRgb expected = colour == kRgbBlue ? background.rgb() : (0xFF000000u | colour);
        ASSERT_EQ(image.pixel(left + x, cell.top() + y), expected)
            << "item " << item << " at " << x << "," << y << " scale " << scale;
      }
    }
    // Nothing else in the cell: the "X" is never drawn.
    for (int y = cell.top(); y <= cell.bottom(); ++y) {
      for (int x = cell.left(); x <= cell.right(); ++x) {
        const bool inBitmap = x >= left && x < left + bitmap.width && y < cell.top() + bitmap.height;
        if (!inBitmap) {
          ASSERT_EQ(image.pixel(x, y), background.rgb()) << x << "," << y;
        }
      }
    }
  }

  // The columns of the cell in which something other than background is
  // painted: first and last.
  std::pair<int, int> InkColumns(const QImage& image, const QRect& cell, QColor background) {
    int first = -1, last = -1;
    for (int x = cell.left(); x <= cell.right(); ++x) {
      for (int y = cell.top(); y <= cell.bottom(); ++y) {
        if (image.pixel(x, y) == background.rgb()) continue;
        if (first < 0) first = x;
        last = x;
        break;
      }
    }
    return {first, last};
  }

  // The pieces of ink in the cell, left to right: runs of columns with ink,
  // each with the rows its ink spans.
  struct Ink {
    int top, bottom;
  };
  std::vector<Ink> InkRuns(const QImage& image, const QRect& cell, QColor background) {
    std::vector<Ink> runs;
    bool inRun = false;
    for (int x = cell.left(); x <= cell.right(); ++x) {
      int top = -1, bottom = -1;
      for (int y = cell.top(); y <= cell.bottom(); ++y) {
        if (image.pixel(x, y) == background.rgb()) continue;
        if (top < 0) top = y;
        bottom = y;
      }
      if (top < 0) {
        inRun = false;
        continue;
      }
      if (!inRun) runs.push_back({top, bottom});
      runs.back().top = std::min(runs.back().top, top);
      runs.back().bottom = std::max(runs.back().bottom, bottom);
      inRun = true;
    }
    return runs;
  }

  std::unique_ptr<QWidget> window;
  CStationListCtrl* list = nullptr;
  int ownIndex = 1;
};

TEST_F(StationListTest, TheCheckMarkIsDrawnPixelByPixelCentredAtTheTopOnTheRowsBackground) {
  const QImage image = Grab();
  ExpectCheckmark(image, 0, 2, Base());
  // The own registration: the highlight shows through the blue.
  ExpectCheckmark(image, 1, 2, Highlight());
  // An empty marker cell stays blank (in device pixels: the list's screen
  // may have more than one to a pixel).
  const qreal ratio = image.devicePixelRatio();
  const QRect empty = list->GetCellRect(2, 2);
  EXPECT_EQ(InkColumns(image, QRect((QPointF(empty.topLeft()) * ratio).toPoint(), empty.size() * ratio), Base()).first,
            -1);
}

TEST_F(StationListTest, AtTwoDevicePixelsToAPixelTheCheckMarkIsItsSharpTwiceAsLargePicture) {
  const QImage image = GrabAt(2);
  ASSERT_EQ(image.devicePixelRatio(), 2);
  ExpectCheckmark(image, 0, 2, Base());
  ExpectCheckmark(image, 1, 2, Highlight());
  // Not the small one enlarged: its diagonal edges run through the 2x2
  // blocks of device pixels rather than along them.
  const BitmapData& twice = *FindBitmap(IDB_CHECKMARK, 2);
  int split = 0;
  for (int y = 0; y < twice.height; y += 2) {
    for (int x = 0; x < twice.width; x += 2) {
      const uint32_t c = twice.At(x, y);
      split += twice.At(x + 1, y) != c || twice.At(x, y + 1) != c || twice.At(x + 1, y + 1) != c;
    }
  }
  EXPECT_GT(split, 20);
  // A picture of one colour stays one colour: nothing is made up.
  const BitmapData plain{3, 2, std::vector<uint32_t>(6, kRgbGreen)};
  EXPECT_EQ(ScaleTwice(plain).pixels, std::vector<uint32_t>(24, kRgbGreen));
}

TEST_F(StationListTest, OnADarkPaletteTheCellsUseItsColoursAndTheirTextsRead) {
  list->setPalette(test::DarkPalette());
  const QImage image = Grab();
  const qreal ratio = image.devicePixelRatio();
  auto device = [&](const QRect& r) { return QRect((QPointF(r.topLeft()) * ratio).toPoint(), r.size() * ratio); };
  for (int item : {0, 1, 2}) {
    const bool own = item == ownIndex;
    const QColor background = list->palette().color(own ? QPalette::Highlight : QPalette::Base);
    const QColor text = list->palette().color(own ? QPalette::HighlightedText : QPalette::Text);
    for (int column : {0, 1}) {
      const QRect cell = device(list->GetCellRect(item, column));
      if (list->GetItemText(item, column).empty()) continue;
      EXPECT_EQ(image.pixelColor(cell.topLeft() + QPoint(1, 1)), background) << item << "/" << column;
      // The ink is the palette's text colour: light on the dark rows, not
      // black; its contrast is that of the two roles (white on the usual
      // blue highlight: 4:1).
      const double ink = test::InkContrast(image, cell, background);
      EXPECT_GT(ink, own ? 3.5 : 7) << item << "/" << column;
      EXPECT_NEAR(ink, test::ContrastRatio(text, background), 0.5) << item << "/" << column;
    }
  }
}

TEST_F(StationListTest, OnlyTheOwnRowIsHighlightedInEveryColumnAndTheSelectionIsNeverDrawn) {
  list->setCurrentItem(list->topLevelItem(2));
  ASSERT_TRUE(list->topLevelItem(2)->isSelected());
  const QImage image = Grab();
  for (int column = 0; column < 3; ++column) {
    const QRect own = list->GetCellRect(1, column);
    EXPECT_EQ(image.pixel(own.left() + 1, own.top()), Highlight().rgb()) << column;
    for (int item : {0, 2}) {
      const QRect other = list->GetCellRect(item, column);
      EXPECT_EQ(image.pixel(other.left() + 1, other.top()), Base().rgb()) << item << "/" << column;
    }
  }
  ownIndex = 255;  // none: no row is highlighted
  const QImage plain = Grab();
  const QRect formerlyOwn = list->GetCellRect(1, 0);
  EXPECT_EQ(plain.pixel(formerlyOwn.left() + 1, formerlyOwn.top()), Base().rgb());
}

TEST_F(StationListTest, NamesSitLeftAndTimesRightWithinTwoBlanksAndLongNamesAreCut) {
  const QImage image = Grab();
  const int margin = 2 * list->fontMetrics().horizontalAdvance(QLatin1Char(' '));
  const QRect name = list->GetCellRect(0, 0);
  const auto [nameFirst, nameLast] = InkColumns(image, name, Base());
  EXPECT_GE(nameFirst, name.left() + margin);
  EXPECT_LE(nameFirst, name.left() + margin + 2);
  EXPECT_LT(nameLast, name.left() + name.width() / 2);

  const QRect release = list->GetCellRect(0, 1);
  const auto [releaseFirst, releaseLast] = InkColumns(image, release, Base());
  EXPECT_LE(releaseLast, release.right() - margin);
  EXPECT_GE(releaseLast, release.right() - margin - 2);
  EXPECT_GT(releaseFirst, release.left() + margin);

  // Too long for its cell: cut with an ellipsis, never beyond the margin.
  const QRect longName = list->GetCellRect(2, 0);
  const auto [longFirst, longLast] = InkColumns(image, longName, Base());
  ASSERT_GE(longFirst, 0);
  EXPECT_LE(longLast, longName.right() - margin);
  EXPECT_EQ(list->GetItemText(2, 0), "Ein sehr langer Stationsname");
  // It ends in an ellipsis: the last stretch of ink, two thirds of the
  // ellipsis wide, is separate low dots on the line's foot, where a cut
  // letter would stand tall.
  const Ink letter = InkRuns(image, longName, Base()).front();  // the "E"
  const int dotsWidth = 2 * list->fontMetrics().horizontalAdvance(QChar(0x2026)) / 3;
  const QRect tail(longLast - dotsWidth + 1, longName.top(), dotsWidth, longName.height());
  const std::vector<Ink> dots = InkRuns(image, tail, Base());
  EXPECT_GE(dots.size(), 2u);
  for (const Ink& dot : dots) {
    EXPECT_LE(dot.bottom - dot.top + 1, (letter.bottom - letter.top + 1) / 3);
    EXPECT_EQ(dot.bottom, letter.bottom);
  }
}

TEST_F(StationListTest, ColumnsAreFoundByTheirHeadersAlsoWithoutTheReleaseColumn) {
  EXPECT_EQ(list->FindColumn("Name"), 0);
  EXPECT_EQ(list->FindColumn("Freigabe"), 1);
  EXPECT_EQ(list->FindColumn("Datenverbindung"), 2);
  EXPECT_EQ(list->FindColumn("freigabe"), -1);
  // Column 0 reaches up to column 1.
  EXPECT_EQ(list->GetCellRect(0, 0).right() + 1, list->GetCellRect(0, 1).left());

  list->DeleteColumn(1);
  EXPECT_EQ(list->FindColumn("Freigabe"), -1);
  EXPECT_EQ(list->FindColumn("Datenverbindung"), 1);
  EXPECT_EQ(list->GetItemText(0, 1), "X");
  EXPECT_EQ(list->GetColumnWidth(1), 120);
  ExpectCheckmark(Grab(), 0, 1, Base());
}

// The polls hand the list the same rows again and again: it keeps them (no
// rebuild), but the own registration that moved is shown where it now is.
TEST_F(StationListTest, SettingTheSameRowsKeepsThemAndStillFollowsTheOwnRegistration) {
  const std::vector<std::vector<std::string>> rows = {{"Lager", "nach 01:30 min", "X"},
                                                      {"Werkstatt", "manuell", "X"},
                                                      {"Ein sehr langer Stationsname", "", ""}};
  int rebuilt = 0;
  // The counting ends with the test: the list, cleared as the fixture
  // deletes it, must not count into a variable that is gone.
  QObject counting;
  QObject::connect(list->model(), &QAbstractItemModel::rowsRemoved, &counting, [&rebuilt] { ++rebuilt; });
  QObject::connect(list->model(), &QAbstractItemModel::modelReset, &counting, [&rebuilt] { ++rebuilt; });
  QObject::connect(list->model(), &QAbstractItemModel::dataChanged, &counting, [&rebuilt] { ++rebuilt; });
  class PaintCounter : public QObject {
   public:
    int paints = 0;

   protected:
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) ++paints;
      return false;
    }
  } counter;
  list->SetRows(rows);
  QApplication::processEvents();
  list->viewport()->installEventFilter(&counter);
  list->SetRows(rows);
  QApplication::processEvents();
  EXPECT_EQ(rebuilt, 0);
  EXPECT_EQ(counter.paints, 0);

  ownIndex = 2;
  list->SetRows(rows);
  QApplication::processEvents();
  EXPECT_EQ(rebuilt, 0);
  EXPECT_GE(counter.paints, 1) << "the moved highlight was not repainted";
  list->viewport()->removeEventFilter(&counter);
  const QImage image = Grab();
  EXPECT_EQ(image.pixelColor(list->GetCellRect(2, 0).topLeft() + QPoint(1, 1)), Highlight());
  EXPECT_EQ(image.pixelColor(list->GetCellRect(1, 0).topLeft() + QPoint(1, 1)), Base());

  std::vector<std::vector<std::string>> changed = rows;
  changed[1][0] = "Halle";
  list->SetRows(changed);
  EXPECT_GT(rebuilt, 0);
  EXPECT_EQ(list->GetItemText(1, 0), "Halle");
  EXPECT_EQ(list->GetItemText(0, 1), "nach 01:30 min");
}

}  // namespace
}  // namespace k470::test

// The templates' progress bars, which show field strength and quality and
// change with nearly every quality answer of the polls. A style draws a
// bar whole for every change (a rounded, shaded groove and chunk, in some
// styles stripes), although only the stretch around the end of the chunk
// differs. This bar keeps its picture and, when only its value changed
// since the last paint, draws anew only that stretch, once per value: a
// value seen before comes from kept pictures. Every other paint (an expose,
// a style's animation, a change of size, colours or range) draws the
// picture whole, as the plain bar does.
//
// A change of value also had the window paint everything beneath the bar
// (the page frame, the page, the group box). At a change of value the bar
// takes a picture of what lies there and paints opaque with it, so the
// widgets beneath are left alone; any other paint drops that picture.
#pragma once

#include <QHash>
#include <QPixmap>
#include <QProgressBar>
#include <QStyle>
#include <utility>

class QImage;
class QPainter;
class QStyleOptionProgressBar;

namespace k470 {

class CSignalBar : public QProgressBar {
 public:
  explicit CSignalBar(QWidget* parent = nullptr);

  // The columns [first, last) (logical pixels from the left) that a change
  // between the two values draws anew: the whole width where the style's
  // picture changes further away from the chunk's end (text in the middle,
  // a shading along the whole chunk, a vertical bar).
  std::pair<int, int> ChangedColumns(int from, int to);
  // The style's picture of the bar at its value, drawn whole on a
  // transparent ground.
  QImage RenderWhole();
  // The picture the last paint showed.
  QImage Picture() const;
  // How many paints drew the picture whole.
  int WholePaints() const { return wholePaints_; }
  // Whether the bar paints what lies beneath it itself (from the picture
  // taken of it), so that a change of value paints the bar alone.
  bool PaintsGround() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  // As the plain bar's, but without the text when it is not shown: the bar
  // asks for its options at every change of value, and the text is formatted
  // by the locale each time.
  void initStyleOption(QStyleOptionProgressBar* option) const override;

 private:
  struct Look {
    QSize size;
    qreal ratio = 1;
    const QStyle* style = nullptr;
    qint64 palette = 0;
    QFont font;
    QStyle::State state;
    Qt::LayoutDirection direction = Qt::LeftToRight;
    Qt::Orientation orientation = Qt::Horizontal;
    bool inverted = false;
    bool textVisible = false;
    QString text;
    Qt::Alignment textAlignment;
    int minimum = 0, maximum = 0;
    bool operator==(const Look&) const = default;
  };

  Look LookOf(const QStyleOptionProgressBar& option) const;
  // At a change of value: takes the picture of what lies beneath the bar,
  // unless it has one, and has the widgets beneath left unpainted.
  void TakeGround();
  // Draws the bar into target; only inside clip, when it is not null.
  void Render(QPixmap& target, const QStyleOptionProgressBar& option, const QRect& clip) const;
  // The bar's picture inside clip alone.
  QPixmap RenderStretch(const QStyleOptionProgressBar& option, const QRect& clip) const;
  // Brings the columns [first, last) of the picture to the option's value:
  // from the stretch around the chunk's end kept for the value and, away
  // from the end, from the pictures the reach was measured with; a value not
  // seen before, or columns those pictures do not show, are drawn.
  void Compose(const QStyleOptionProgressBar& option, int first, int last);
  // The measured picture that shows the columns [left, right) as the full
  // (or the empty) bar, if any.
  const QPixmap* Showing(const QStyleOptionProgressBar& option, bool full, int left, int right) const;
  void Draw(QPainter& painter, const QStyleOptionProgressBar& option) const;
  // Where the chunk of a value ends, in logical pixels from the left.
  double EndOf(const QStyleOptionProgressBar& option, int value) const;
  // How far beyond the chunk's end a change reaches, learnt from the
  // style's pictures at two values, which are kept; -1 where it reaches
  // further.
  int MeasureReach(const QStyleOptionProgressBar& option);

  Look look_;
  QPixmap picture_;
  int pictureValue_ = 0;
  // Measured once per look, at its first change of value.
  int reach_ = -1;
  bool reachKnown_ = false;
  // For the look with a known reach: the pictures it was measured with, at
  // an eighth and at seven eighths of the range, and the stretches around
  // the chunk's end by value.
  QPixmap measured_[2];
  int measuredValue_[2] = {0, 0};
  QHash<int, QPixmap> stretches_;
  int wholePaints_ = 0;
  // What the window draws beneath the bar, taken at a change of value;
  // dropped at any other paint, which may come from a change beneath.
  QPixmap ground_;
  bool takingGround_ = false;
};

}  // namespace k470

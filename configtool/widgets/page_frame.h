// The frame the property sheet's pages sit in, drawn as the style draws a
// tab widget's pane. A signal bar on the connection page repaints with
// nearly every quality answer, and the frame beneath it with it; the frame
// keeps its picture and draws it, until anything that goes into it changes.
#pragma once

#include <QPixmap>
#include <QStyle>
#include <QStyleOptionTabWidgetFrame>
#include <QWidget>

namespace k470 {

class TabBarWidget;

class CPageFrame : public QWidget {
 public:
  CPageFrame(QWidget* parent, TabBarWidget* tabs);

  // What the style draws the frame from.
  QStyleOptionTabWidgetFrame StyleOption() const;
  // How many paints had the style draw the picture.
  int StylePaints() const { return stylePaints_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  struct Look {
    QSize size;
    QStyle::State state;
    Qt::LayoutDirection direction = Qt::LeftToRight;
    qint64 palette = 0;
    const QStyle* style = nullptr;
    qreal ratio = 1;
    int lineWidth = 0;
    QSize tabBarSize;
    QRect tabBarRect;
    QRect selectedTabRect;
    bool operator==(const Look&) const = default;
  };

  TabBarWidget* tabs_;
  Look look_;
  QPixmap picture_;
  int stylePaints_ = 0;
};

}  // namespace k470

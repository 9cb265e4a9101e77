/*
 * Draws the pane that a tab widget's pages sit in through the style and keeps the result in a
 * pixmap. The style draws again only when the Look, built from StyleOption and the paint's
 * conditions, differs from the last one. StylePaints counts those redraws.
 */
#include "configtool/widgets/page_frame.h"

#include <QPainter>

#include "configtool/widgets/tab_ctrl.h"

namespace k470 {

CPageFrame::CPageFrame(QWidget* parent, TabBarWidget* tabs) : QWidget(parent), tabs_(tabs) {}

QStyleOptionTabWidgetFrame CPageFrame::StyleOption() const {
  QStyleOptionTabWidgetFrame option;
  option.initFrom(this);
  option.rect = rect();
  option.shape = QTabBar::RoundedNorth;
  option.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
  if (tabs_ != nullptr) {
    option.tabBarSize = tabs_->size();
    // The tab bar's position minus the frame's gives the tab bar's rect in the frame's own
    // coordinates.
    option.tabBarRect = QRect(tabs_->geometry().topLeft() - geometry().topLeft(), tabs_->size());
    option.selectedTabRect = tabs_->tabRect(tabs_->currentIndex()).translated(option.tabBarRect.topLeft());
  }
  return option;
}

void CPageFrame::paintEvent(QPaintEvent*) {
  const QStyleOptionTabWidgetFrame option = StyleOption();
  const qreal ratio = devicePixelRatioF();
  const Look look{option.rect.size(), option.state,      option.direction,   palette().cacheKey(),
                  style(),            ratio,             option.lineWidth,   option.tabBarSize,
                  option.tabBarRect,  option.selectedTabRect};
  if (picture_.isNull() || !(look == look_)) {
    // The pixmap is sized in device pixels, logical size times ratio. The ratio is then set so
    // that the style draws in logical units.
    picture_ = QPixmap(option.rect.size() * ratio);
    picture_.setDevicePixelRatio(ratio);
    // The fill is transparent so the parent shows through wherever the style leaves the pixmap
    // unpainted.
    picture_.fill(Qt::transparent);
    // As a painter on the frame itself starts: its font and colours.
    QPainter painter(&picture_);
    painter.setFont(font());
    painter.setPen(palette().color(foregroundRole()));
    painter.setBrush(palette().brush(backgroundRole()));
    style()->drawPrimitive(QStyle::PE_FrameTabWidget, &option, &painter, this);
    look_ = look;
    ++stylePaints_;
  }
  QPainter painter(this);
  painter.drawPixmap(0, 0, picture_);
}

}  // namespace k470

/*
 * Paints the medium's icon, a disc with a green arrow pointing into it, into a transparent
 * premultiplied image on a 32-unit grid scaled to the requested size. MediumIcon collects these
 * pixmaps at several sizes, each at ratios 1 and 2, into one QIcon.
 */
#include "choice/medium_icon.h"

#include <QConicalGradient>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace k470 {

QPixmap MediumIconPixmap(int size, qreal ratio) {
  // The size is in logical pixels; size 24 at ratio 1.5 gives a 36-pixel image.
  const int pixels = qRound(size * ratio);
  QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // All coordinates below are on the 32-unit grid; a 48-pixel image scales them by 1.5.
  p.scale(pixels / 32.0, pixels / 32.0);
  // The disc, with a sheen and its hole.
  QRadialGradient disc(QPointF(16, 17), 14);
  disc.setColorAt(0, QColor(0xf8, 0xf8, 0xfc));
  disc.setColorAt(0.6, QColor(0xc8, 0xd4, 0xe4));
  disc.setColorAt(1, QColor(0x90, 0xa0, 0xb8));
  p.setPen(QPen(QColor(0x50, 0x5c, 0x70), 1));
  p.setBrush(disc);
  p.drawEllipse(QPointF(16, 17), 13.5, 13.5);
  // Alternating warm and blue stops at alpha 90, starting at 30 degrees, tint the disc beneath the
  // outline.
  QConicalGradient sheen(QPointF(16, 17), 30);
  sheen.setColorAt(0, QColor(0xff, 0xc8, 0x60, 90));
  sheen.setColorAt(0.25, QColor(0x70, 0xc8, 0xff, 90));
  sheen.setColorAt(0.5, QColor(0xff, 0xc8, 0x60, 90));
  sheen.setColorAt(0.75, QColor(0x70, 0xc8, 0xff, 90));
  sheen.setColorAt(1, QColor(0xff, 0xc8, 0x60, 90));
  p.setPen(Qt::NoPen);
  p.setBrush(sheen);
  p.drawEllipse(QPointF(16, 17), 12, 12);
  // The hole is a dark ring of radius 3.2 with a white centre of 1.8.
  p.setBrush(QColor(0x50, 0x5c, 0x70));
  p.drawEllipse(QPointF(16, 17), 3.2, 3.2);
  p.setBrush(Qt::white);
  p.drawEllipse(QPointF(16, 17), 1.8, 1.8);
  // The arrow into it.
  QPainterPath arrow;
  // The arrow points down, with its tip at (24,17), level with the disc's centre.
  arrow.moveTo(21, 1.5);
  arrow.lineTo(27, 1.5);
  arrow.lineTo(27, 9);
  arrow.lineTo(31, 9);
  arrow.lineTo(24, 17);
  arrow.lineTo(17, 9);
  arrow.lineTo(21, 9);
  arrow.closeSubpath();
  p.setPen(QPen(QColor(0x1c, 0x60, 0x18), 1));
  p.setBrush(QColor(0x4c, 0xc0, 0x3c));
  p.drawPath(arrow);
  p.end();
  QPixmap pixmap = QPixmap::fromImage(image);
  // Without this, a ratio-2 pixmap would be laid out at twice its logical size.
  pixmap.setDevicePixelRatio(ratio);
  return pixmap;
}

QIcon MediumIcon() {
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64}) {
    // QIcon picks among these pixmaps by requested size and screen ratio.
    icon.addPixmap(MediumIconPixmap(size));
    icon.addPixmap(MediumIconPixmap(size, 2));
  }
  return icon;
}

}  // namespace k470

// The icon of the installation medium's programs (choice and setup): an
// installation disc with an arrow into it, drawn with QPainter.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace k470 {

// size: in pixels at scale 1; ratio: the device pixels to a pixel (the
// pixmap is drawn at size * ratio device pixels).
QPixmap MediumIconPixmap(int size, qreal ratio = 1);
// In the sizes a window manager asks for, at scale 1 and 2.
QIcon MediumIcon();

}  // namespace k470

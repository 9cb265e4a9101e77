// The icon of the installation medium's programs (choice and setup): an
// installation disc with an arrow into it, drawn with QPainter.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace k470 {

QPixmap MediumIconPixmap(int size);
// In the sizes a window manager asks for.
QIcon MediumIcon();

}  // namespace k470

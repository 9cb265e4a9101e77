// The program's own artwork, drawn at start with QPainter: no image files,
// nothing borrowed.
#pragma once

#include <QIcon>
#include <QPixmap>

#include "configtool/widgets/template_builder.h"

namespace k470 {

// Resource number of the program icon.
constexpr int IDR_PROGRAM_ICON = 31234;

// The program icon: a small radio adapter with its antenna and waves, in
// the sizes a window manager asks for, at scale 1 and 2.
QIcon ProgramIcon();
// size: in pixels at scale 1; ratio: the device pixels to a pixel of the
// screen it is shown on (the pixmap is drawn at size * ratio device pixels
// and says so in its devicePixelRatio).
QPixmap ProgramIconPixmap(int size = kIconPixels, qreal ratio = 1);
// The system's information icon, as message boxes show it: at ratio 2 as
// sharp as the style or the desktop's icon theme has it (an icon theme
// has it at any size; Fusion alone at 32 pixels, drawn enlarged).
QPixmap InformationIconPixmap(int size = kIconPixels, qreal ratio = 1);

}  // namespace k470

// The pictures of the two brands in the setup chooser, drawn with QPainter
// at whatever size the dialog gives them. The program icon is the medium's
// (medium_icon.h).
#pragma once

#include <QPixmap>
#include <QSize>
#include <cstdint>

namespace k470 {

// The picture of bitmap IDB_CHOICE_OWN_BRAND or IDB_CHOICE_PARTNER_BRAND,
// size in pixels at scale 1, drawn at size * ratio device pixels; a null
// pixmap for any other id.
QPixmap BrandPicture(uint32_t bitmapId, QSize size, qreal ratio = 1);

}  // namespace k470

// The pictures of the two brands in the setup chooser, drawn with QPainter
// at whatever size the dialog gives them. The program icon is the medium's
// (medium_icon.h).
#pragma once

#include <QPixmap>
#include <QSize>
#include <cstdint>

namespace k470 {

// The picture of bitmap IDB_CHOICE_OWN_BRAND or IDB_CHOICE_PARTNER_BRAND;
// a null pixmap for any other id.
QPixmap BrandPicture(uint32_t bitmapId, QSize size);

}  // namespace k470

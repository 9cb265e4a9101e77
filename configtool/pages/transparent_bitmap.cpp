#include "configtool/pages/transparent_bitmap.h"

#include <QPainter>

#include "configtool/res/bitmaps.h"

namespace k470 {

bool CTransparentBitmap::LoadBitmap(uint32_t id) {
  const BitmapData* data = FindBitmap(id);
  if (data == nullptr) return false;
  image_ = QImage(data->width, data->height, QImage::Format_RGB32);
  for (int y = 0; y < data->height; ++y) {
    for (int x = 0; x < data->width; ++x) image_.setPixel(x, y, 0xFF000000u | data->At(x, y));
  }
  return true;
}

void CTransparentBitmap::DrawTransparent(QPainter& target, int x, int y, QColor transparent) const {
  if (image_.isNull()) return;
  // The mask of the transparent colour becomes the alpha channel: those
  // pixels are not drawn at all, the others replace what was there.
  QImage masked = image_.convertToFormat(QImage::Format_ARGB32);
  const QRgb key = transparent.rgb();
  for (int row = 0; row < masked.height(); ++row) {
    auto* line = reinterpret_cast<QRgb*>(masked.scanLine(row));
    for (int column = 0; column < masked.width(); ++column) {
      if ((line[column] & 0x00FFFFFFu) == (key & 0x00FFFFFFu)) line[column] = 0;
    }
  }
  target.drawImage(QPoint(x, y), masked);
}

}  // namespace k470

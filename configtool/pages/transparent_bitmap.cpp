#include "configtool/pages/transparent_bitmap.h"

#include <QPaintEngine>
#include <QPainter>

#include "configtool/res/bitmaps.h"

namespace k470 {

namespace {

QImage ImageOf(const BitmapData& data) {
  QImage image(data.width, data.height, QImage::Format_RGB32);
  for (int y = 0; y < data.height; ++y) {
    for (int x = 0; x < data.width; ++x) image.setPixel(x, y, 0xFF000000u | data.At(x, y));
  }
  return image;
}

}  // namespace

bool CTransparentBitmap::LoadBitmap(uint32_t id) {
  const BitmapData* data = FindBitmap(id);
  if (data == nullptr) return false;
  image_ = ImageOf(*data);
  image2x_ = ImageOf(*FindBitmap(id, 2));
  image2x_.setDevicePixelRatio(2);
  return true;
}

void CTransparentBitmap::DrawTransparent(QPainter& target, int x, int y, QColor transparent) const {
  if (image_.isNull()) return;
  // The device the pixels end up on (a widget's painting may be redirected
  // into a pixmap of another ratio: the engine's device is that one).
  const QPaintEngine* engine = target.paintEngine();
  const QPaintDevice* device = engine != nullptr && engine->paintDevice() != nullptr ? engine->paintDevice()
                                                                                      : target.device();
  const bool twice = device != nullptr && device->devicePixelRatioF() >= 1.5 && !image2x_.isNull();
  // The mask of the transparent colour becomes the alpha channel: those
  // pixels are not drawn at all, the others replace what was there.
  QImage masked = (twice ? image2x_ : image_).convertToFormat(QImage::Format_ARGB32);
  masked.setDevicePixelRatio(twice ? 2 : 1);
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

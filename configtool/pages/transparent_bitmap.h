// CTransparentBitmap: a bitmap of the program's resources drawn with one
// colour left out, so the cell behind it shows through (the check mark of
// the partner list is drawn on pure blue, which is never shown). On a
// target of two or more device pixels to a pixel the resources' 2x picture
// is drawn in the same place, never the small one enlarged.
#pragma once

#include <QColor>
#include <QImage>
#include <cstdint>

class QPainter;

namespace k470 {

class CTransparentBitmap {
 public:
  // False when the resources hold no bitmap of that id.
  bool LoadBitmap(uint32_t id);
  // In pixels of the picture as drawn at scale 1.
  int Width() const { return image_.width(); }
  int Height() const { return image_.height(); }
  const QImage& Image() const { return image_; }
  // The picture drawn at a device pixel ratio of 2 or more (ratio 2).
  const QImage& Image2x() const { return image2x_; }

  // Draws the whole bitmap with its top-left corner at (x, y); pixels of the
  // transparent colour leave the target as it was.
  void DrawTransparent(QPainter& target, int x, int y, QColor transparent) const;

 private:
  QImage image_;
  QImage image2x_;
};

}  // namespace k470

// CTransparentBitmap: a bitmap of the program's resources drawn with one
// colour left out, so the cell behind it shows through (the check mark of
// the partner list is drawn on pure blue, which is never shown).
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
  int Width() const { return image_.width(); }
  int Height() const { return image_.height(); }
  const QImage& Image() const { return image_; }

  // Draws the whole bitmap with its top-left corner at (x, y); pixels of the
  // transparent colour leave the target as it was.
  void DrawTransparent(QPainter& target, int x, int y, QColor transparent) const;

 private:
  QImage image_;
};

}  // namespace k470

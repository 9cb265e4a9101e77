#include "configtool/res/bitmaps.h"

#include <cstring>
#include <iterator>

namespace k470 {
namespace {

// Rows as drawn: B blue, G green, S silver, K black.
constexpr const char* kCheckmarkRows[] = {
    "BBBBBBBBBBBBGSKB", "BBBBBBBBBBBGGGSK", "BBBBBBBBBBGGGGGS", "BBBBBBBBBGGGGGSK", "BBBBBBBBGGGGGSKB",
    "BBBBBBBGGGGGSKBB", "BBGSBBGGGGGSKBBB", "BGGGSGGGGGSKBBBB", "GGGGGGGGGSKBBBBB", "BGGGGGGGSKBBBBBB",
    "BBGGGGGSKBBBBBBB", "BBBGGGSKBBBBBBBB", "BBBBKKKBBBBBBBBB",
};

uint32_t ColourOf(char letter) {
  switch (letter) {
    case 'G':
      return kRgbGreen;
    case 'S':
      return kRgbSilver;
    case 'K':
      return kRgbBlack;
    default:
      return kRgbBlue;
  }
}

BitmapData FromRows(const char* const* rows, int height) {
  BitmapData bitmap;
  bitmap.width = static_cast<int>(std::strlen(rows[0]));
  bitmap.height = height;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < bitmap.width; ++x) bitmap.pixels.push_back(ColourOf(rows[y][x]));
  }
  return bitmap;
}

}  // namespace

const BitmapData* FindBitmap(uint32_t id) {
  static const BitmapData checkmark = FromRows(kCheckmarkRows, static_cast<int>(std::size(kCheckmarkRows)));
  return id == IDB_CHECKMARK ? &checkmark : nullptr;
}

}  // namespace k470

/*
 * Builds the program's bitmaps from rows of colour letters and derives their double-size versions.
 * FromRows turns each letter into a colour through ColourOf, and ScaleTwice makes the twice-size
 * picture from the result. FindBitmap builds both pictures once, on its first call, and hands out
 * pointers to these function-local statics, which stay valid until the process ends.
 */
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

// Any letter other than G, S or K falls to the default and becomes blue, including the B that the
// rows use for blue.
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

// The width is taken from the first row, so every row must be at least that long; exactly height
// rows are read.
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

BitmapData ScaleTwice(const BitmapData& bitmap) {
  BitmapData twice;
  twice.width = 2 * bitmap.width;
  twice.height = 2 * bitmap.height;
  twice.pixels.resize(static_cast<size_t>(twice.width) * static_cast<size_t>(twice.height));
  // A neighbour beyond the edge takes the value passed as outside, and the caller passes the
  // centre pixel, so along the border the centre stands in for the missing neighbour.
  auto at = [&](int x, int y, uint32_t outside) {
    return x < 0 || y < 0 || x >= bitmap.width || y >= bitmap.height ? outside : bitmap.At(x, y);
  };
  auto set = [&](int x, int y, uint32_t colour) { twice.pixels[static_cast<size_t>(y * twice.width + x)] = colour; };
  // Each source pixel (x, y) fills the 2x2 block at (2x, 2y). A corner takes the neighbour its two
  // sides share when those sides match and the other pair differs. For example, the top-left
  // corner takes the pixel above when left equals above, left differs from below, and above
  // differs from right.
  for (int y = 0; y < bitmap.height; ++y) {
    for (int x = 0; x < bitmap.width; ++x) {
      const uint32_t p = bitmap.At(x, y);
      // Above, right, left, below; outside the bitmap the pixel itself.
      const uint32_t a = at(x, y - 1, p), b = at(x + 1, y, p), c = at(x - 1, y, p), d = at(x, y + 1, p);
      set(2 * x, 2 * y, c == a && c != d && a != b ? a : p);
      set(2 * x + 1, 2 * y, a == b && a != c && b != d ? b : p);
      set(2 * x, 2 * y + 1, d == c && d != b && c != a ? c : p);
      set(2 * x + 1, 2 * y + 1, b == d && b != a && d != c ? d : p);
    }
  }
  return twice;
}

const BitmapData* FindBitmap(uint32_t id, int scale) {
  // Both statics are built on the first call, even when the id is unknown; checkmark2 is scaled
  // from checkmark, so checkmark must be declared first.
  static const BitmapData checkmark = FromRows(kCheckmarkRows, static_cast<int>(std::size(kCheckmarkRows)));
  static const BitmapData checkmark2 = ScaleTwice(checkmark);
  if (id != IDB_CHECKMARK) return nullptr;
  // Any scale other than 2 gets the bitmap as drawn.
  return scale == 2 ? &checkmark2 : &checkmark;
}

}  // namespace k470

// Bitmaps as data: every pixel as a colour, top row first. The Qt layer
// turns them into images; nothing here knows about Qt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace k470 {

// The check mark of the partner list's data-connection column: green with a
// silver and black shadow on pure blue, the colour drawn as transparent.
constexpr uint32_t IDB_CHECKMARK = 158;

// 0xRRGGBB.
constexpr uint32_t kRgbBlue = 0x0000FF;
constexpr uint32_t kRgbGreen = 0x00FF00;
constexpr uint32_t kRgbSilver = 0xC0C0C0;
constexpr uint32_t kRgbBlack = 0x000000;

struct BitmapData {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // width * height colours, row by row from the top

  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)]; }
};

// The bitmap with this id, or null. scale 2: the same picture at twice the
// size for screens of two device pixels to a pixel, its steps smoothed
// (Scale2x: an edge between two colours runs diagonally through a pixel
// where the neighbours say it does, rather than in 2x2 blocks); any other
// scale: the bitmap as drawn.
const BitmapData* FindBitmap(uint32_t id, int scale = 1);

// Scale2x of a bitmap: every pixel becomes four, each the pixel itself or
// the neighbour on its side where that neighbour continues an edge.
BitmapData ScaleTwice(const BitmapData& bitmap);

}  // namespace k470

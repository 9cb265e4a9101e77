// Reads arbitrary bytes as a reader and a user-interface thread taking turns
// at the receive queue: pushes of blocks of any size (a flood among them),
// takes, and clears, under a bound and a growth step from the input. The
// queue must behave exactly as a plain model of it: first in, first out;
// never more bytes held than the bound allows (one block alone excepted);
// the oldest blocks, and only they, dropped and counted when a push would
// go beyond it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <utility>

#include "configtool/serial/rx_queue.h"

namespace {

using namespace k470;

void Check(bool condition) {
  if (!condition) std::abort();
}

struct Model {
  std::deque<std::pair<uint32_t, uint32_t>> blocks;  // serial, length
  size_t bytes = 0;
  uint64_t droppedBlocks = 0, droppedBytes = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const size_t maxBytes = 1 + (static_cast<size_t>(data[0]) | static_cast<size_t>(data[1]) << 8) % 4096;
  const int growBy = data[2] % 9;
  CRxQueue queue(growBy, maxBytes);
  Model model;
  uint32_t serial = 0;
  for (size_t i = 3; i < size; ++i) {
    const uint8_t op = data[i];
    if (op < 0xD0) {
      // A push; the high values are a flood of full blocks.
      const int repeat = op >= 0xA0 ? 64 : 1;
      const uint32_t length = op >= 0xA0 ? 80 : op % 81;
      for (int k = 0; k < repeat; ++k) {
        auto block = std::make_unique<RxBlock>(length);
        if (length >= 4) std::memcpy(block->data.get(), &serial, 4);
        queue.Push(std::move(block));
        if (length == 0) continue;  // no data: not queued
        while (!model.blocks.empty() && model.bytes + length > maxBytes) {
          model.bytes -= model.blocks.front().second;
          model.droppedBytes += model.blocks.front().second;
          ++model.droppedBlocks;
          model.blocks.pop_front();
        }
        model.blocks.emplace_back(serial, length);
        model.bytes += length;
        ++serial;
      }
    } else if (op < 0xFE) {
      std::unique_ptr<RxBlock> block = queue.Pop();
      Check(queue.Capacity() >= queue.Count());
      if (model.blocks.empty()) {
        Check(block == nullptr);
        continue;
      }
      Check(block != nullptr && block->data != nullptr);
      const auto [expected, length] = model.blocks.front();
      model.blocks.pop_front();
      model.bytes -= length;
      Check(block->length == length);
      if (length >= 4) {
        uint32_t got;
        std::memcpy(&got, block->data.get(), 4);
        Check(got == expected);
      }
    } else {
      queue.RemoveAll();
      model.blocks.clear();
      model.bytes = 0;
      Check(queue.Capacity() == 0);
    }
    Check(queue.Count() == static_cast<int>(model.blocks.size()));
    Check(queue.IsEmpty() == model.blocks.empty());
    Check(queue.Bytes() == model.bytes);
    Check(model.bytes <= maxBytes || model.blocks.size() == 1);
    Check(queue.DroppedBlocks() == model.droppedBlocks);
    Check(queue.DroppedBytes() == model.droppedBytes);
  }
  return 0;
}

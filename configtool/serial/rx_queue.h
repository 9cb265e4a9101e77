// Received bytes travel from the reader to the user-interface thread in
// blocks of at most 80 bytes through a locked first-in first-out queue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace k470 {

struct RxBlock {
  // Allocates length bytes (none for 0). data is null only if the
  // allocation failed.
  explicit RxBlock(uint32_t length);

  std::unique_ptr<uint8_t[]> data;
  uint32_t length = 0;
};

// Owns the blocks it holds. Every operation takes the lock itself; the lock
// may be taken again by the same thread.
//
// The blocks sit in a ring, so taking the oldest costs the same however
// many wait behind it. The queue holds at most maxBytes of data: a line
// that sends faster than the program reads (a network port that floods)
// pushes the oldest blocks out, as a driver's full buffer loses data, and
// the queue counts what it dropped. The newest bytes are kept because they
// are the ones an answer still to come is made of.
class CRxQueue {
 public:
  // 64 KiB: what the line brings in half a minute at 19200 bit/s, far more
  // than piles up while the program waits for an adapter to restart.
  static constexpr size_t kDefaultMaxBytes = 64 * 1024;

  CRxQueue() = default;
  // growBy 0: automatic (an eighth of the count, at least 4, at most 1024).
  explicit CRxQueue(int growBy, size_t maxBytes = kDefaultMaxBytes) : growBy_(growBy), maxBytes_(maxBytes) {}
  ~CRxQueue();
  CRxQueue(const CRxQueue&) = delete;
  CRxQueue& operator=(const CRxQueue&) = delete;

  bool IsEmpty() const;
  // Appends the block; a block without data is dropped. Blocks that no
  // longer fit under the bound go, oldest first.
  void Push(std::unique_ptr<RxBlock> block);
  // Removes and returns the oldest block; null when empty.
  std::unique_ptr<RxBlock> Pop();
  // Destroys every block (newest first) and frees the array. Blocks
  // destroyed here do not count as dropped.
  void RemoveAll();

  int Count() const;
  int Capacity() const;
  // Bytes held now.
  size_t Bytes() const;
  // Blocks and bytes pushed out by the bound since the queue was made.
  uint64_t DroppedBlocks() const;
  uint64_t DroppedBytes() const;

 private:
  void Grow(int needed);
  // The oldest block's slot.
  std::unique_ptr<RxBlock>& Front() { return items_[static_cast<size_t>(head_)]; }

  mutable std::recursive_mutex lock_;
  std::unique_ptr<std::unique_ptr<RxBlock>[]> items_;
  int head_ = 0;  // slot of the oldest block
  int count_ = 0;
  int capacity_ = 0;
  int growBy_ = 0;  // 0: automatic
  size_t maxBytes_ = kDefaultMaxBytes;
  size_t bytes_ = 0;
  uint64_t droppedBlocks_ = 0;
  uint64_t droppedBytes_ = 0;
};

}  // namespace k470

/*
 * CRxQueue keeps its blocks in a growable ring under its recursive lock. Push evicts the oldest
 * blocks until the new one fits under maxBytes_, grows the array when it is full, and writes at
 * head_ + count_. Pop takes from head_ and advances it modulo capacity_.
 */
#include "configtool/serial/rx_queue.h"

#include <algorithm>
#include <new>
#include <utility>

namespace k470 {

// If the allocation fails, data stays null and length stays 0, so Push drops the block.
RxBlock::RxBlock(uint32_t n) {
  if (n > 0) {
    data.reset(new (std::nothrow) uint8_t[n]);
    if (data) length = n;
  }
}

CRxQueue::~CRxQueue() { RemoveAll(); }

bool CRxQueue::IsEmpty() const {
  std::lock_guard guard(lock_);
  return count_ == 0;
}

int CRxQueue::Count() const {
  std::lock_guard guard(lock_);
  return count_;
}

int CRxQueue::Capacity() const {
  std::lock_guard guard(lock_);
  return capacity_;
}

size_t CRxQueue::Bytes() const {
  std::lock_guard guard(lock_);
  return bytes_;
}

uint64_t CRxQueue::DroppedBlocks() const {
  std::lock_guard guard(lock_);
  return droppedBlocks_;
}

uint64_t CRxQueue::DroppedBytes() const {
  std::lock_guard guard(lock_);
  return droppedBytes_;
}

void CRxQueue::Grow(int needed) {
  int step = growBy_;
  // With growBy_ 0 the step is an eighth of the count, kept within 4 to 1024: 40 blocks give 5
  // more slots, and 8 blocks give 4.
  if (step == 0) step = std::clamp(count_ / 8, 4, 1024);
  int newCapacity = std::max(capacity_ + step, needed);
  auto items = std::make_unique<std::unique_ptr<RxBlock>[]>(static_cast<size_t>(newCapacity));
  // The ring is laid out afresh, oldest first.
  for (int i = 0; i < count_; ++i) items[i] = std::move(items_[static_cast<size_t>((head_ + i) % capacity_)]);
  items_ = std::move(items);
  capacity_ = newCapacity;
  head_ = 0;
}

void CRxQueue::Push(std::unique_ptr<RxBlock> block) {
  if (!block || !block->data) return;
  std::lock_guard guard(lock_);
  // Eviction stops once the queue is empty, so a single block larger than maxBytes_ is still kept.
  // Example: 65500 bytes held, a bound of 65536 and 80 bytes pushed; the oldest blocks go until at
  // most 65456 remain.
  while (count_ > 0 && bytes_ + block->length > maxBytes_) {
    std::unique_ptr<RxBlock> oldest = std::move(Front());
    head_ = (head_ + 1) % capacity_;
    --count_;
    bytes_ -= oldest->length;
    ++droppedBlocks_;
    droppedBytes_ += oldest->length;
  }
  if (count_ == capacity_) Grow(count_ + 1);
  bytes_ += block->length;
  items_[static_cast<size_t>((head_ + count_) % capacity_)] = std::move(block);
  ++count_;
}

std::unique_ptr<RxBlock> CRxQueue::Pop() {
  std::lock_guard guard(lock_);
  if (count_ == 0) return nullptr;
  std::unique_ptr<RxBlock> oldest = std::move(Front());
  head_ = (head_ + 1) % capacity_;
  --count_;
  bytes_ -= oldest->length;
  return oldest;
}

void CRxQueue::RemoveAll() {
  std::lock_guard guard(lock_);
  for (int i = count_ - 1; i >= 0; --i) items_[static_cast<size_t>((head_ + i) % capacity_)].reset();
  items_.reset();
  head_ = 0;
  count_ = 0;
  capacity_ = 0;
  bytes_ = 0;
}

}  // namespace k470

// The bytes a stream accepted for sending that the OS had no room for yet,
// in order. They are kept in blocks, so a long queue never moves what it
// holds: appending copies the new bytes once, sending takes them from the
// front. A block holds only bytes copied in, so it is not cleared first.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

#include "base/memory_manager.h"

class OutgoingQueue {
 public:
  OutgoingQueue() = default;
  // A queue moved away is empty.
  OutgoingQueue(OutgoingQueue&& other) noexcept { *this = std::move(other); }
  OutgoingQueue& operator=(OutgoingQueue&& other) noexcept;
  OutgoingQueue(const OutgoingQueue&) = delete;
  OutgoingQueue& operator=(const OutgoingQueue&) = delete;

  void Append(const uint8_t* data, size_t length);
  // Sends from the front what the OS takes without waiting; the bytes sent,
  // or -1 when the connection is broken (the queue is then left as it was).
  int64_t SendNow(int handle);
  size_t Size() const { return m_size; }
  bool Empty() const { return m_size == 0; }
  void Clear();

 private:
  using Block = std::vector<uint8_t, MemoryManagerUnclearedAllocator<uint8_t>>;
  std::deque<Block> m_blocks;
  size_t m_frontSent = 0;  // bytes of the first block already gone
  size_t m_size = 0;       // bytes waiting in all
};

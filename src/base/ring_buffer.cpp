/*
 * Moves bytes through a fixed circular block; each transfer is cut to what is available and split
 * in two at the block's end. A failed allocation leaves the capacity at 0, so both space queries
 * answer 0 and transfers move nothing.
 */
#include "base/ring_buffer.h"

#include <cstring>

#include "base/memory_manager.h"

CRingBuffer::CRingBuffer(uint32_t capacity)
    : m_data(static_cast<uint8_t*>(MemoryManager::Alloc(capacity, "RingBuffer.cpp", __LINE__, true))),
      m_capacity(m_data ? capacity : 0) {}

CRingBuffer::~CRingBuffer() { MemoryManager::Free(m_data); }

uint32_t CRingBuffer::UsedSpace() {
  CMutexLock lock(m_mutex);
  if (!m_capacity) return 0;
  // Adding the capacity first keeps the difference from going below zero: capacity 8, read 6,
  // write 2 gives (2 + 8 - 6) % 8 = 4.
  return uint32_t((uint64_t(m_write) + m_capacity - m_read) % m_capacity);
}

uint32_t CRingBuffer::FreeSpace() {
  CMutexLock lock(m_mutex);
  if (!m_capacity) return 0;
  // For the same indices this gives (6 + 8 - 2 - 1) % 8 = 3, one short of the unused 4.
  return uint32_t((uint64_t(m_read) + m_capacity - m_write - 1) % m_capacity);
}

// The reader moves only the read index and the writer only the write index,
// so the space measured first can only have grown by the time of the copy.
uint32_t CRingBuffer::Read(void* destination, uint32_t count) {
  uint32_t used = UsedSpace();
  if (count > used) count = used;
  if (!count) return 0;
  CMutexLock lock(m_mutex);
  uint32_t first = m_capacity - m_read;
  if (first > count) first = count;
  auto* out = static_cast<uint8_t*>(destination);
  std::memcpy(out, m_data + m_read, first);
  // The rest comes from the block's start; without a wrap the length is zero.
  std::memcpy(out + first, m_data, count - first);
  m_read = uint32_t((uint64_t(m_read) + count) % m_capacity);
  return count;
}

uint32_t CRingBuffer::Write(const void* source, uint32_t count) {
  uint32_t room = FreeSpace();
  if (count > room) count = room;
  if (!count) return 0;
  CMutexLock lock(m_mutex);
  uint32_t first = m_capacity - m_write;
  if (first > count) first = count;
  const auto* in = static_cast<const uint8_t*>(source);
  std::memcpy(m_data + m_write, in, first);
  std::memcpy(m_data, in + first, count - first);
  m_write = uint32_t((uint64_t(m_write) + count) % m_capacity);
  return count;
}

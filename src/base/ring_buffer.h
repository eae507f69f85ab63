// CRingBuffer: a byte queue between one producer and one consumer thread (the
// audio capture). One byte always stays free, so a buffer of capacity c holds
// at most c - 1 bytes; read index = write index means empty.
#pragma once
#include <cstdint>

#include "base/mutex.h"

class CRingBuffer {
 public:
  explicit CRingBuffer(uint32_t capacity);
  ~CRingBuffer();
  CRingBuffer(const CRingBuffer&) = delete;
  CRingBuffer& operator=(const CRingBuffer&) = delete;

  // Bytes that can be written now, and bytes waiting to be read.
  uint32_t FreeSpace();
  uint32_t UsedSpace();
  // Copy out (in) as many of count bytes as are waiting (fit); the number moved.
  [[nodiscard]] uint32_t Read(void* destination, uint32_t count);
  uint32_t Write(const void* source, uint32_t count);

 private:
  CMutex m_mutex{"KXRingBufferMutex"};
  uint8_t* m_data;
  uint32_t m_capacity;
  uint32_t m_read = 0;
  uint32_t m_write = 0;
};

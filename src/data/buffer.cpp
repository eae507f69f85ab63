#include "data/buffer.h"

#include <algorithm>
#include <cstring>

#include "base/load_save.h"
#include "base/memory_manager.h"

int32_t Buffer_Alignment(int32_t requested) {
  int32_t a = 1;
  while (a < requested && a < 1024) a <<= 1;
  return a;
}

namespace {

uint8_t* AlignUp(void* block, int32_t alignment) {
  uintptr_t p = reinterpret_cast<uintptr_t>(block);
  return reinterpret_cast<uint8_t*>((p + uintptr_t(alignment) - 1) & ~(uintptr_t(alignment) - 1));
}

}  // namespace

IBuffer::IBuffer(int32_t size, int32_t type, int32_t alignment) {
  m_Alignment = Buffer_Alignment(alignment);
  m_Type = type;
  m_Size = std::max(size, 0);
  m_blockLength = m_Size + m_Alignment;
  m_pBlock = KX_ALLOC(size_t(m_blockLength));
  m_pData = AlignUp(m_pBlock, m_Alignment);
  m_OwnsBlock = true;
}

IBuffer::IBuffer(void* memory, int32_t size, int32_t type, int32_t alignment, bool owns) {
  m_Alignment = Buffer_Alignment(alignment);
  m_Type = type;
  m_pBlock = memory;
  m_pData = static_cast<uint8_t*>(memory);
  m_Size = memory ? std::max(size, 0) : 0;
  m_blockLength = m_Size;
  m_OwnsBlock = owns;
}

IBuffer::IBuffer() = default;

IBuffer::~IBuffer() {
  if (m_OwnsBlock && m_pBlock) KX_FREE(m_pBlock);
}

int32_t IBuffer::Seek(int32_t base, int32_t offset) {
  switch (base) {
    case buffer_seek_start:
      m_AlignmentPhase = 0;
      m_Position = std::max(offset, 0);
      break;
    case buffer_seek_relative:
      if (m_Type == buffer_wrap) {
        if (m_Size <= 0) break;  // nowhere to wrap to
        int64_t p = int64_t(m_Position) + offset;
        while (p < 0) {
          p += m_Size;
          m_AlignmentPhase = (m_AlignmentPhase + m_Alignment - (m_Size % m_Alignment)) % m_Alignment;
        }
        while (p >= m_Size) {
          p -= m_Size;
          m_AlignmentPhase = (m_AlignmentPhase + m_Size) % m_Alignment;
        }
        m_Position = int32_t(p);
      } else {
        m_Position = int32_t(std::max<int64_t>(int64_t(m_Position) + offset, 0));
      }
      break;
    case buffer_seek_end:
      m_AlignmentPhase = 0;
      m_Position = m_Size - std::min(std::max(offset, 0), m_Size);
      break;
    default:
      break;
  }
  return m_Position;
}

void IBuffer::Resize(int32_t newSize) {
  if (newSize < 0) return;
  int32_t length = newSize + m_Alignment;
  void* block = KX_ALLOC(size_t(length));
  if (!block) return;
  uint8_t* data = AlignUp(block, m_Alignment);
  int32_t keep = std::min(m_Size, newSize);
  if (keep > 0 && m_pData) std::memcpy(data, m_pData, size_t(keep));
  if (m_OwnsBlock && m_pBlock) KX_FREE(m_pBlock);
  m_pBlock = block;
  m_blockLength = length;
  m_pData = data;
  m_OwnsBlock = true;
  m_Size = newSize;
  if (m_Position >= newSize) {
    m_Position = 0;
    m_AlignmentPhase = 0;
  }
  RaiseUsed();
}

int32_t IBuffer::WriteBlock(const void* memory, int32_t elementSize, int32_t count) {
  int64_t n64 = int64_t(elementSize) * count;
  if (n64 <= 0 || !memory) {
    RaiseUsed();
    return 0;
  }
  if (n64 > INT32_MAX) return 0;
  int32_t n = int32_t(n64);
  const uint8_t* src = static_cast<const uint8_t*>(memory);
  int32_t start = std::max(m_Position, 0);
  if (m_Type == buffer_grow && int64_t(start) + n > m_Size) {
    if (int64_t(start) + n > INT32_MAX - 1024) return 0;
    Resize(start + n);
    if (m_Size < start + n) return 0;
  }
  if (m_Type == buffer_wrap) {
    if (m_Size <= 0) return 0;
    int32_t at = start % m_Size;
    int32_t left = n;
    while (left > 0) {
      int32_t piece = std::min(left, m_Size - at);
      std::memcpy(m_pData + at, src, size_t(piece));
      src += piece;
      left -= piece;
      at += piece;
      m_Position = at;
      RaiseUsed();
      if (at >= m_Size) at = 0;
    }
    m_Position = at;
    RaiseUsed();
    return n;
  }
  if (m_Size <= 0 || start >= m_Size) return 0;
  int32_t written = std::min(n, m_Size - start);
  std::memcpy(m_pData + start, src, size_t(written));
  m_Position = start + written;
  RaiseUsed();
  return m_Type == buffer_grow ? n : written;
}

int32_t IBuffer::ReadBlock(void* memory, int32_t elementSize, int32_t count) {
  int64_t n64 = int64_t(elementSize) * count;
  if (n64 <= 0 || !memory || n64 > INT32_MAX) return 0;
  int32_t n = int32_t(n64);
  uint8_t* dst = static_cast<uint8_t*>(memory);
  if (m_Type == buffer_wrap) {
    if (m_Size <= 0) return 0;
    int32_t at = ((m_Position % m_Size) + m_Size) % m_Size;
    int32_t left = n;
    while (left > 0) {
      int32_t piece = std::min(left, m_Size - at);
      std::memcpy(dst, m_pData + at, size_t(piece));
      dst += piece;
      left -= piece;
      at += piece;
      if (at >= m_Size) at = 0;
    }
    m_Position = at;
    return n;
  }
  int32_t start = std::max(m_Position, 0);
  if (start >= m_Size) return 0;
  int32_t got = std::min(n, m_Size - start);
  std::memcpy(dst, m_pData + start, size_t(got));
  m_Position = start + got;
  return got;
}

bool IBuffer::GetRange(uint8_t** memory, int32_t* length, int32_t offset, int32_t size) const {
  *memory = nullptr;
  *length = 0;
  if (m_UsedSize <= 0) return true;
  offset = std::clamp(offset, 0, m_UsedSize - 1);
  if (size < 0) size = m_UsedSize;
  size = std::min(size, m_UsedSize - offset);
  if (size <= 0) return true;
  *memory = static_cast<uint8_t*>(MemoryManager::Alloc(size_t(size), __FILE__, __LINE__, false));
  if (!*memory) return false;
  std::memcpy(*memory, m_pData + offset, size_t(size));
  *length = size;
  return true;
}

bool IBuffer::Save(const char* name, int32_t offset, int32_t size) {
  uint8_t* range = nullptr;
  int32_t length = 0;
  if (!GetRange(&range, &length, offset, size)) return false;
  bool ok = LoadSave_WriteSaveFile(name, range, length);
  KX_FREE(range);
  return ok;
}

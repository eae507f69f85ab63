/*
 * Hands out equal-sized items cut from large chunks. Alloc takes the item freed last, then cuts
 * downwards from the newest chunk, and calls AddChunk only when both sources are empty. A
 * registered pool gets and returns its chunks through its heap, a standalone one through
 * MemoryManager.
 */
#include "base/bucket.h"

#include <cstring>

#include "base/memory_manager.h"

void CBucketBase::Init() {
  m_chunks = nullptr;
  m_free = nullptr;
  m_freshNext = m_freshLowest = 0;
  m_used = 0;
  m_freeCount = 0;
}

int CBucketBase::GetItemSize() { return int(m_itemSize); }

const CBucketBase::ChunkHeader* CBucketBase::FindChunk(const void* p) const {
  auto a = reinterpret_cast<uintptr_t>(p);
  for (const ChunkHeader* c = m_chunks; c; c = c->next) {
    // The range starts behind the header, and a pointer into the middle of an item matches too.
    auto start = reinterpret_cast<uintptr_t>(c) + kChunkHeaderBytes;
    if (a >= start && a < reinterpret_cast<uintptr_t>(c) + ChunkBlockBytes()) return c;
  }
  return nullptr;
}

bool CBucketBase::Owns(const void* p) const { return FindChunk(p) != nullptr; }

bool CBucketBase::AddChunk() {
  size_t bytes = ChunkBlockBytes();
  void* block = m_registered ? m_heap->AllocChunk(bytes, this) : MemoryManager::Alloc(bytes, __FILE__, __LINE__, false);
  if (!block) return false;
  auto* chunk = static_cast<ChunkHeader*>(block);
  chunk->next = m_chunks;
  chunk->owner = this;
  m_chunks = chunk;
  if (m_registered) m_heap->PublishChunk(chunk);

  // Items start at the first multiple of the item size behind the header;
  // they are handed out highest first, so the lowest address goes last. A
  // chunk is added only once the free list and the chunk before are used up.
  uintptr_t first = (reinterpret_cast<uintptr_t>(block) + kChunkHeaderBytes + m_itemSize - 1) & ~uintptr_t(m_itemSize - 1);
  // With 64-byte items, 4096 chunk bytes and a 16-byte header, n is 63: the items start at most 79
  // bytes in and take 4032, within the block's 4176.
  uint32_t n = ItemsPerChunk();
  m_freshLowest = first;
  m_freshNext = first + uintptr_t(n) * m_itemSize;
  m_freeCount += int32_t(n);
  return true;
}

void* CBucketBase::Alloc(bool clear) {
  void* item;
  if (m_free) {
    item = m_free;
    m_free = m_free->next;
  } else {
    if (m_freshNext == m_freshLowest && !AddChunk()) return nullptr;
    m_freshNext -= m_itemSize;
    item = reinterpret_cast<void*>(m_freshNext);
    // A recycled item is not filled: without clear it keeps its old bytes, the first ones
    // overwritten by the list link.
    if (!clear) std::memset(item, kFreshFill, m_itemSize);
  }
  --m_freeCount;
  ++m_used;
  if (clear) std::memset(item, 0, m_itemSize);
  return item;
}

Status CBucketBase::Free(void* item) {
  if (!item) return false;
  if (!m_registered && !Owns(item)) return false;
  auto* f = static_cast<FreeItem*>(item);
  f->next = m_free;
  m_free = f;
  ++m_freeCount;
  --m_used;
  return true;
}

void CBucketBase::Verify() {
  for (FreeItem* f = m_free; f; f = f->next) {
    if (!Owns(f)) MemoryManager::ReportPoolCorruption(f, m_chunkBytes, m_itemSize);
  }
}

void CBucketBase::Release() {
  ChunkHeader* c = m_chunks;
  while (c) {
    // The link lies inside the block about to be freed, so it is read first.
    ChunkHeader* next = c->next;
    if (m_registered) {
      m_heap->FreeChunk(c);
    } else {
      MemoryManager::Free(c);
    }
    c = next;
  }
  Init();
}

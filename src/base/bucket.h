// Fixed-size item pools. A pool carves equal items out of large chunks and
// keeps freed items on a singly linked free list, so allocating is a pop and
// freeing a push. The newest chunk's items that were never handed out are
// taken from its top down only when the free list is empty, so a chunk's
// pages are touched (and faulted in) as its items are first used, not when
// it is made. Chunks are never returned while the pool lives.
//
// Registered pools belong to a MemoryHeap: their chunks come from that heap
// and are entered in its chunk table, through which the heap finds the pool
// that owns a pointer. Standalone pools (registered = 0) take their chunks
// from the process allocator and check membership against their own chunk
// list; they take no lock, so their owner serialises access.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/status.h"

class MemoryHeap;

class CBucketBase {
 public:
  // Empties the chunk list, the free list and the counts (chunks are not freed).
  virtual void Init();
  // Checks that every free item lies inside one of the pool's chunks; a foreign
  // item is reported through MemoryManager::ReportPoolCorruption, which stops
  // the process.
  virtual void Verify();
  virtual int GetItemSize();
  // Puts an item back. A standalone pool fails, and keeps nothing, for an
  // item that lies in none of its chunks; any pool fails for null.
  virtual Status Free(void* item);

  // Pops a free item, adding a chunk first when none is left; with clear the
  // whole item is zeroed. Null when no chunk could be had.
  void* Alloc(bool clear);
  // Whether p lies inside one of this pool's chunks (walks the chunk list).
  bool Owns(const void* p) const;
  // Frees every chunk and empties the pool. Items handed out become invalid.
  void Release();

  uint32_t ItemBytes() const { return m_itemSize; }
  int32_t UsedCount() const { return m_used; }
  int32_t FreeCount() const { return m_freeCount; }
  uint32_t ChunkBytes() const { return m_chunkBytes; }
  // Bytes of one chunk block: the chunk bytes, one item of alignment slack and
  // the chunk header.
  size_t ChunkBlockBytes() const { return size_t(m_chunkBytes) + m_itemSize + kChunkHeaderBytes; }
  // Items one chunk holds.
  uint32_t ItemsPerChunk() const { return m_chunkBytes / m_itemSize - 1; }

  // Every chunk starts with {next chunk, owning pool}.
  struct ChunkHeader {
    ChunkHeader* next;
    CBucketBase* owner;
  };
  static constexpr size_t kChunkHeaderBytes = sizeof(ChunkHeader);
  // Filled into an item of a new chunk when it is first handed out (unless
  // it is cleared), so stale reads of never-used items stand out.
  static constexpr uint8_t kFreshFill = 0x78;

 protected:
  constexpr CBucketBase(uint32_t itemSize, uint32_t chunkBytes, bool registered, MemoryHeap* heap)
      : m_itemSize(itemSize), m_chunkBytes(chunkBytes), m_registered(registered), m_heap(heap) {}
  // Pools live inside their owner or as globals; never deleted through the base.
  ~CBucketBase() = default;

 private:
  struct FreeItem {
    FreeItem* next;
  };
  bool AddChunk();
  const ChunkHeader* FindChunk(const void* p) const;

  ChunkHeader* m_chunks = nullptr;
  FreeItem* m_free = nullptr;
  // The newest chunk's items never handed out: those at or above
  // m_freshLowest and below m_freshNext (taken downwards).
  uintptr_t m_freshNext = 0;
  uintptr_t m_freshLowest = 0;
  int32_t m_used = 0;
  int32_t m_freeCount = 0;
  uint32_t m_itemSize;
  uint32_t m_chunkBytes;
  bool m_registered;
  MemoryHeap* m_heap;  // owner of a registered pool
};

template <uint32_t TItemSize, uint32_t TChunkBytes, int TRegistered>
class CBucket final : public CBucketBase {
  static_assert(TItemSize >= sizeof(void*) && (TItemSize & (TItemSize - 1)) == 0,
                "pool items are a power of two and hold a free-list link");
  static_assert(TChunkBytes / TItemSize >= 2, "a chunk holds at least one item");

 public:
  // A registered pool names the heap whose chunk table it joins.
  constexpr explicit CBucket(MemoryHeap* heap = nullptr) : CBucketBase(TItemSize, TChunkBytes, TRegistered != 0, heap) {}
};

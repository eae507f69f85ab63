// The program's allocator: every block of the runner's own code comes from
// here, tagged with the caller's source file and line. The global operators
// new and delete come here too, and new zero-fills.
//
// Sizes 1..512 and exactly 16384 are served from fixed-size pools; every other
// size is a large block from the C heap behind a 32-byte header whose guard
// words let the allocator recognise its own blocks. Pointers the allocator
// does not recognise (from strdup, say) are handed to the C heap's free.
// All of it runs under one re-entrant lock, "MemoryManagerMutex", which is
// always the innermost lock of the program.
//
// Thread caches (the process heap's, and test heaps that ask for them): each
// thread keeps a few free items of every pool size for one heap, so most
// pool allocations and frees take no lock. A thread takes items from the
// pools, and gives its surplus back, in batches under the lock; a thread
// that ends gives back everything it holds. A freed pointer is known for a
// pool item without the lock because such a heap's chunks each start a
// window of kChunkWindow bytes whose base is published in a lock-free set.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "base/bucket.h"

class CMutex;

// Receives "Memory allocation failed: ..." when an allocation fails. On the
// main thread it raises a run-time error and returns only while errors are
// suppressed; on any other thread it returns. When it returns, the allocation
// answers null.
using MemoryManagerOutOfMemoryFn = void (*)(const char* message);

// One heap: the eight size pools, the chunk table that maps a pointer to its
// pool, the large-block totals and the out-of-memory callback. The process has
// one (behind MemoryManager); tests make private ones to look at the layout.
class MemoryHeap {
 public:
  // usePools: small sizes come from the pools once pools are enabled.
  // Without it every block is a large block, so AddressSanitizer sees each
  // block on its own (the sanitizer build's process heap).
  // threadCaches: pool items pass through per-thread caches (see above).
  constexpr explicit MemoryHeap(bool usePools, bool threadCaches = false)
      : m_usePools(usePools),
        m_threadCaches(threadCaches),
        m_pool8(this), m_pool16(this), m_pool32(this), m_pool64(this),
        m_pool128(this), m_pool256(this), m_pool512(this), m_pool16384(this),
        m_pools{&m_pool8, &m_pool16, &m_pool32, &m_pool64, &m_pool128, &m_pool256, &m_pool512, &m_pool16384} {}
  // Frees the pools' chunks, the chunk table and the lock. Blocks still handed
  // out stay allocated; the calling thread's cache forgets this heap's items
  // (other threads must have ended). The process heap is never destroyed.
  ~MemoryHeap();
  MemoryHeap(const MemoryHeap&) = delete;
  MemoryHeap& operator=(const MemoryHeap&) = delete;

  void* Alloc(size_t size, const char* file, int line, bool clear);
  void* AllocAligned(size_t size, size_t alignment, const char* file, int line, bool clear);
  void* ReAlloc(void* p, size_t size, const char* file, int line);
  void* Grow(void* p, size_t size, const char* file, int line);
  void Free(void* p);
  bool IsAllocated(const void* p);
  void EnablePools();
  void DumpMemory();
  void SetOutOfMemoryCallback(MemoryManagerOutOfMemoryFn fn);
  void FrameHook() { m_frame.fetch_add(1, std::memory_order_relaxed); }

  // Diagnostics: bytes and count of large blocks (pool chunks included), the
  // item size of the pool a pointer lies in (0 for none), the frame counter.
  int64_t TotalBytes();
  int64_t BlockCount();
  size_t PoolItemSize(const void* p);
  CBucketBase* PoolForSize(size_t size);
  uint64_t FrameCount() const { return m_frame.load(std::memory_order_relaxed); }

  // Used by the registered pools: a chunk is a large block entered in the
  // chunk table; PublishChunk runs once its header is written.
  void* AllocChunk(size_t bytes, CBucketBase* owner);
  void PublishChunk(const void* chunk);
  void FreeChunk(void* chunk);

  // Alignment of the chunks of a heap with thread caches: a chunk block lies
  // alone at the start of its window.
  static constexpr uintptr_t kChunkWindow = uintptr_t(1) << 22;
  // The calling thread gives its cached items back to the pools (tests).
  void FlushThreadCache();

 private:
  // ReAlloc (clear: the added bytes zeroed) and Grow (left as they are).
  void* Resize(void* p, size_t size, const char* file, int line, bool clear);
  struct ChunkRange {
    uintptr_t start;
    uintptr_t last;
  };
  CMutex& Lock();
  bool PoolsReady();
  // Thread-cache paths beyond the inline ones of Alloc and Free.
  void* CachedAllocSlow(int pool, bool clear);
  bool CachedFreeSlow(void* p);
  void CacheItem(int pool, void* p);
  void GiveBackSurplus(int pool);
  CBucketBase* ChunkPool(const void* p) const;
  void* AllocBlock(size_t size, bool clear);
  void* AllocLarge(size_t size, size_t alignment);
  void FreeLarge(void* p);
  const ChunkRange* FindChunk(const void* p) const;
  CBucketBase* FindPool(const void* p) const;
  static bool IsLargeBlock(const void* p);
  void* AlignedBase(const void* p) const;
  bool AddChunkRange(uintptr_t start, uintptr_t last);
  void RemoveChunkRange(uintptr_t start);

  std::atomic<CMutex*> m_mutex{nullptr};
  bool m_usePools;
  bool m_threadCaches;
  std::atomic<bool> m_poolsLive{false};  // the pools exist: the lock-free paths may run
  // Window bases of published chunks (open addressing, lock-free reads;
  // written under the lock). C heap.
  std::atomic<uintptr_t>* m_chunkSet = nullptr;
  bool m_poolsEnabled = false;
  bool m_poolsCreated = false;
  CBucket<8, 131072, 1> m_pool8;
  CBucket<16, 262144, 1> m_pool16;
  CBucket<32, 262144, 1> m_pool32;
  CBucket<64, 524288, 1> m_pool64;
  CBucket<128, 524288, 1> m_pool128;
  CBucket<256, 1048576, 1> m_pool256;
  CBucket<512, 2097152, 1> m_pool512;
  CBucket<16384, 262144, 1> m_pool16384;
  CBucketBase* m_pools[8];
  ChunkRange* m_chunks = nullptr;  // sorted by start, C heap
  int32_t m_chunkCount = 0;
  int32_t m_chunkCapacity = 0;
  // Moved aligned blocks whose address starts a page: their marker words sit
  // on the page below, which is only read once the block is known to be ours.
  void** m_pageAligned = nullptr;  // C heap
  int32_t m_pageAlignedCount = 0;
  int32_t m_pageAlignedCapacity = 0;
  int64_t m_largeBytes = 0;
  int64_t m_largeBlocks = 0;
  MemoryManagerOutOfMemoryFn m_outOfMemory = nullptr;
  std::atomic<uint64_t> m_frame{0};
};

struct MemoryManager {
  // Size 0 gives null. A failed allocation calls the out-of-memory callback.
  static void* Alloc(size_t size, const char* file, int line, bool clear);
  // alignment is a power of two; the block is freed with Free.
  static void* AllocAligned(size_t size, size_t alignment, const char* file, int line, bool clear);
  // Blocks never shrink; the added bytes are zeroed, otherwise as Grow. A
  // null pointer allocates. On failure the old block stays and null is
  // returned.
  static void* ReAlloc(void* p, size_t size, const char* file, int line);
  static void* ReAllocPtr(void** pp, size_t size, const char* file, int line);
  // Grows a block to at least `size` bytes keeping its contents; the added
  // bytes are not cleared. A large block is extended where it lies, or its
  // pages are moved, whenever the C heap can (nothing is copied); otherwise
  // the contents are copied into a new block. A null pointer allocates. On
  // failure the old block stays and null is returned.
  static void* Grow(void* p, size_t size, const char* file, int line);
  static void Free(void* p);
  // Whether p is a block of this allocator (large, aligned or a pool item);
  // false for null and for any other address, such as text in the game image.
  static bool IsAllocated(const void* p);
  // "Total memory used = ..." on the debug console.
  static void DumpMemory();
  static void EnablePools();
  // Run during static initialisation: the new-handler and the pools.
  static void InstallNewHandler();
  static void SetOutOfMemoryCallback(MemoryManagerOutOfMemoryFn fn);
  // A failed global allocation: the message box "Out of Memory!" titled
  // "Fatal Memory Error" (unless the run is headless), the size on standard
  // output, and exit code -1.
  [[noreturn]] static void OutOfMemory(size_t size);
  // A standalone pool found a free item outside its chunks: reports and stops.
  [[noreturn]] static void ReportPoolCorruption(const void* item, size_t chunkBytes, size_t itemSize);
  // Memory-log hooks; no memory log is ever opened, so they write nothing.
  static void LogEvent(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
  static void PushTag(const char* tag);
  static void PopTag();
  // Called once per frame by the frame loop.
  static void FrameHook();
  // Allocations the calling thread has made from any heap (diagnostics:
  // tests that a piece of work allocates nothing).
  static uint64_t ThreadAllocationCount();
  // The process heap behind the functions above.
  static MemoryHeap& Process();
};

// An allocator for standard containers whose bytes are always written
// before they are read (queues of bytes to send, say): their blocks come
// from the allocator without the zero-fill that operator new gives every
// object. A failed allocation ends the process as operator new's does.
template <typename T>
struct MemoryManagerUnclearedAllocator {
  using value_type = T;
  MemoryManagerUnclearedAllocator() = default;
  template <typename U>
  MemoryManagerUnclearedAllocator(const MemoryManagerUnclearedAllocator<U>&) noexcept {}
  T* allocate(size_t n) {
    if (n > SIZE_MAX / sizeof(T)) MemoryManager::OutOfMemory(SIZE_MAX);
    void* p = MemoryManager::Alloc(n * sizeof(T), __FILE__, __LINE__, false);
    if (!p) MemoryManager::OutOfMemory(n * sizeof(T));
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t) noexcept { MemoryManager::Free(p); }
  template <typename U>
  bool operator==(const MemoryManagerUnclearedAllocator<U>&) const noexcept {
    return true;
  }
};

#define KX_ALLOC(size) MemoryManager::Alloc((size), __FILE__, __LINE__, true)
#define KX_REALLOC(p, size) MemoryManager::ReAlloc((p), (size), __FILE__, __LINE__)
#define KX_FREE(p) MemoryManager::Free(p)

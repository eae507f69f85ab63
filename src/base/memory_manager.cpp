#include "base/memory_manager.h"

#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/command_line.h"
#include "base/console.h"
#include "base/mutex.h"
#include "host/message_box.h"

namespace {

constexpr uint32_t kGuard1 = 0xDEADC0DE;
constexpr uint32_t kGuard2 = 0xBAADB00B;
constexpr uint32_t kAlignedMarker = 0x1234ABCD;
constexpr uint32_t kAlignedDistanceFlag = 0x80000000u;
constexpr size_t kLargeHeaderBytes = 32;
// Large blocks are taken 64-byte aligned, so the caller's address sits 32
// bytes past a 64-byte boundary and its header never crosses a page. The guard
// test below a pointer therefore only reads the pointer's own page.
constexpr size_t kLargeBlockAlignment = 64;
constexpr uintptr_t kPageMask = 4095;

// Header in front of every large block (32 bytes):
//   0 size (64-bit)  8 guard 0xDEADC0DE  12 guard 0xBAADB00B  16 spare
struct LargeHeader {
  uint64_t size;
  uint32_t guard1;
  uint32_t guard2;
  uint64_t spare[2];
};
static_assert(sizeof(LargeHeader) == kLargeHeaderBytes);

// Reads a word below a pointer that may not be ours (a strdup result, text in
// the game image). Callers only read within the pointer's own page, so the
// word is mapped; AddressSanitizer would still call it a redzone read.
__attribute__((noinline, no_sanitize("address"))) uint32_t PeekWord(uintptr_t at) {
  return *reinterpret_cast<const volatile uint32_t*>(at);
}

int PoolIndex(size_t size) {
  if (size == 16384) return 7;
  if (size > 512) return -1;
  if (size <= 8) return 0;
  return int(std::bit_width(size - 1)) - 3;
}

LargeHeader* HeaderOf(const void* p) {
  return reinterpret_cast<LargeHeader*>(static_cast<uint8_t*>(const_cast<void*>(p)) - kLargeHeaderBytes);
}

// ---- thread caches ----

constexpr int kPoolCount = 8;
constexpr uint32_t kChunkSetSize = 4096;  // a power of two
constexpr uintptr_t kChunkSetTombstone = 1;

// The free items one thread keeps for one heap, by pool, linked through
// their first word. Trivially destructible, so it stays usable while the
// thread's other thread-locals are destroyed.
struct ThreadCache {
  MemoryHeap* heap;
  void* items[kPoolCount];
  int32_t counts[kPoolCount];
  bool closed;  // the thread is ending and gave its items back: frees take the lock
};
thread_local ThreadCache t_cache;
thread_local uint64_t t_allocations;  // every Alloc of this thread, for diagnostics

// Gives the thread's items back when the thread ends; armed once the thread
// has cached anything.
struct ThreadCacheFlusher {
  bool armed = false;
  ~ThreadCacheFlusher() {
    if (t_cache.heap) t_cache.heap->FlushThreadCache();
    t_cache.closed = true;
  }
};
thread_local ThreadCacheFlusher t_flusher;

// Item bytes of the pools by index, and how many items of each a cache holds
// at most (about 32 KB); it takes or gives back half that many at once.
constexpr uint32_t kPoolItemBytes[kPoolCount] = {8, 16, 32, 64, 128, 256, 512, 16384};
constexpr int32_t kCacheLimit[kPoolCount] = {256, 256, 256, 256, 256, 128, 64, 4};

uint32_t ChunkSetSlot(uintptr_t base) {
  return uint32_t((uint64_t(base >> 22) * 0x9E3779B97F4A7C15ull) >> 52) & (kChunkSetSize - 1);
}

// Puts an item back into the heap's pool that owns it: a registered pool and
// an item it handed out (found through the chunk table, or kept in a thread's
// cache under its pool's index), never null. Such a free always succeeds.
void ReturnToPool(CBucketBase* pool, void* item) { (void)pool->Free(item); }

}  // namespace

// ---- heap -----------------------------------------------------------------

MemoryHeap::~MemoryHeap() {
  if (t_cache.heap == this) {
    t_cache.heap = nullptr;
    for (int c = 0; c < kPoolCount; ++c) {
      t_cache.items[c] = nullptr;
      t_cache.counts[c] = 0;
    }
  }
  m_poolsLive.store(false, std::memory_order_release);
  for (CBucketBase* pool : m_pools) pool->Release();
  std::free(m_chunkSet);
  std::free(m_chunks);
  std::free(m_pageAligned);
  if (CMutex* m = m_mutex.load()) {
    m->~CMutex();
    std::free(m);
  }
}

CMutex& MemoryHeap::Lock() {
  CMutex* m = m_mutex.load(std::memory_order_acquire);
  if (m) return *m;
  // Made from the C heap: the allocator's own lock cannot come from itself.
  void* raw = std::malloc(sizeof(CMutex));
  if (!raw) MemoryManager::OutOfMemory(sizeof(CMutex));
  CMutex* made = new (raw) CMutex("MemoryManagerMutex");
  CMutex* expected = nullptr;
  if (m_mutex.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) return *made;
  made->~CMutex();
  std::free(raw);
  return *expected;
}

void MemoryHeap::EnablePools() {
  CMutexLock lock(Lock());
  if (m_usePools) m_poolsEnabled = true;
}

void MemoryHeap::SetOutOfMemoryCallback(MemoryManagerOutOfMemoryFn fn) {
  CMutexLock lock(Lock());
  m_outOfMemory = fn;
}

bool MemoryHeap::PoolsReady() {
  if (m_poolsCreated) return true;
  if (!m_poolsEnabled) return false;
  m_chunks = static_cast<ChunkRange*>(std::malloc(16 * sizeof(ChunkRange)));
  if (!m_chunks) return false;
  m_chunkCapacity = 16;
  m_chunkCount = 0;
  for (CBucketBase* pool : m_pools) pool->Init();
  m_poolsCreated = true;
  if (m_threadCaches) {
    // Without the chunk set every block takes the locked path.
    m_chunkSet = static_cast<std::atomic<uintptr_t>*>(std::calloc(kChunkSetSize, sizeof(std::atomic<uintptr_t>)));
    if (m_chunkSet) m_poolsLive.store(true, std::memory_order_release);
  }
  return true;
}

bool MemoryHeap::AddChunkRange(uintptr_t start, uintptr_t last) {
  if (m_chunkCount + 1 >= m_chunkCapacity) {
    int32_t cap = m_chunkCapacity * 3 / 2;
    auto* grown = static_cast<ChunkRange*>(std::realloc(m_chunks, size_t(cap) * sizeof(ChunkRange)));
    if (!grown) return false;
    m_chunks = grown;
    m_chunkCapacity = cap;
  }
  int32_t i = 0;
  while (i < m_chunkCount && m_chunks[i].start < start) ++i;
  std::memmove(&m_chunks[i + 1], &m_chunks[i], size_t(m_chunkCount - i) * sizeof(ChunkRange));
  m_chunks[i] = {start, last};
  ++m_chunkCount;
  return true;
}

void MemoryHeap::RemoveChunkRange(uintptr_t start) {
  for (int32_t i = 0; i < m_chunkCount; ++i) {
    if (m_chunks[i].start != start) continue;
    std::memmove(&m_chunks[i], &m_chunks[i + 1], size_t(m_chunkCount - i - 1) * sizeof(ChunkRange));
    --m_chunkCount;
    return;
  }
}

void* MemoryHeap::AllocChunk(size_t bytes, CBucketBase* owner) {
  CMutexLock lock(Lock());
  void* block = AllocLarge(bytes, m_threadCaches ? kChunkWindow : kLargeBlockAlignment);
  if (!block) return nullptr;
  auto start = reinterpret_cast<uintptr_t>(block);
  if (!AddChunkRange(start, start + bytes - 1)) {
    FreeLarge(block);
    return nullptr;
  }
  return block;
}

void MemoryHeap::PublishChunk(const void* chunk) {
  if (!m_chunkSet) return;
  const uintptr_t base = reinterpret_cast<uintptr_t>(chunk) - kLargeHeaderBytes;
  if (base & (kChunkWindow - 1)) return;  // not alone in a window: its items take the locked path
  for (uint32_t i = ChunkSetSlot(base), n = 0; n < kChunkSetSize; ++n, i = (i + 1) & (kChunkSetSize - 1)) {
    const uintptr_t k = m_chunkSet[i].load(std::memory_order_relaxed);
    if (k == 0 || k == kChunkSetTombstone) {
      m_chunkSet[i].store(base, std::memory_order_release);  // after the chunk header was written
      return;
    }
  }
  // A full set: this chunk's items take the locked path.
}

void MemoryHeap::FreeChunk(void* chunk) {
  CMutexLock lock(Lock());
  if (m_chunkSet) {
    const uintptr_t base = reinterpret_cast<uintptr_t>(chunk) - kLargeHeaderBytes;
    for (uint32_t i = ChunkSetSlot(base), n = 0; n < kChunkSetSize; ++n, i = (i + 1) & (kChunkSetSize - 1)) {
      const uintptr_t k = m_chunkSet[i].load(std::memory_order_relaxed);
      if (k == 0) break;
      if (k == base) {
        m_chunkSet[i].store(kChunkSetTombstone, std::memory_order_release);
        break;
      }
    }
  }
  RemoveChunkRange(reinterpret_cast<uintptr_t>(chunk));
  FreeLarge(chunk);
}

// The pool whose chunk holds p, through the chunk set (no lock); null for
// anything else.
CBucketBase* MemoryHeap::ChunkPool(const void* p) const {
  const auto a = reinterpret_cast<uintptr_t>(p);
  const uintptr_t base = a & ~(kChunkWindow - 1);
  for (uint32_t i = ChunkSetSlot(base), n = 0; n < kChunkSetSize; ++n, i = (i + 1) & (kChunkSetSize - 1)) {
    const uintptr_t k = m_chunkSet[i].load(std::memory_order_acquire);
    if (k == base) {
      const auto* chunk = reinterpret_cast<const CBucketBase::ChunkHeader*>(base + kLargeHeaderBytes);
      CBucketBase* pool = chunk->owner;
      const auto start = reinterpret_cast<uintptr_t>(chunk);
      return a >= start + CBucketBase::kChunkHeaderBytes && a < start + pool->ChunkBlockBytes() ? pool : nullptr;
    }
    if (k == 0) return nullptr;
  }
  return nullptr;
}

// Refills the thread's cache of pool c (or claims the cache for this heap)
// and hands out one item; null when the locked path must run.
inline void MemoryHeap::CacheItem(int c, void* p) {
  ThreadCache& tc = t_cache;
  *static_cast<void**>(p) = tc.items[c];
  tc.items[c] = p;
  if (++tc.counts[c] > kCacheLimit[c]) GiveBackSurplus(c);
}

void* MemoryHeap::CachedAllocSlow(int c, bool clear) {
  ThreadCache& tc = t_cache;
  if (tc.heap != this) {
    if (tc.heap || tc.closed) return nullptr;
    tc.heap = this;
  }
  CBucketBase* pool = m_pools[c];
  if (!tc.items[c]) {
    // A batch from the pool, under the lock.
    CMutexLock lock(Lock());
    for (int32_t n = kCacheLimit[c] / 2; n > 0; --n) {
      void* got = pool->Alloc(false);
      if (!got) break;
      *static_cast<void**>(got) = tc.items[c];
      tc.items[c] = got;
      ++tc.counts[c];
    }
    t_flusher.armed = true;  // the thread's end gives the items back
  }
  void* item = tc.items[c];
  if (!item) return nullptr;
  tc.items[c] = *static_cast<void**>(item);
  --tc.counts[c];
  if (clear) std::memset(item, 0, kPoolItemBytes[c]);
  return item;
}

// A free that the fast path did not take: a pool item of this heap goes to
// the thread's cache (claimed for this heap when free) or, failing that, to
// its pool under the lock. False for anything but a pool item.
bool MemoryHeap::CachedFreeSlow(void* p) {
  CBucketBase* pool = ChunkPool(p);
  if (!pool) return false;
  ThreadCache& tc = t_cache;
  if (tc.heap != this && (tc.heap || tc.closed)) {
    CMutexLock lock(Lock());
    ReturnToPool(pool, p);
    return true;
  }
  tc.heap = this;
  t_flusher.armed = true;
  CacheItem(PoolIndex(pool->ItemBytes()), p);
  return true;
}

void MemoryHeap::GiveBackSurplus(int c) {
  ThreadCache& tc = t_cache;
  CBucketBase* pool = m_pools[c];
  CMutexLock lock(Lock());
  for (int32_t n = kCacheLimit[c] / 2; n > 0; --n) {
    void* item = tc.items[c];
    tc.items[c] = *static_cast<void**>(item);
    --tc.counts[c];
    ReturnToPool(pool, item);
  }
}

void MemoryHeap::FlushThreadCache() {
  ThreadCache& tc = t_cache;
  if (tc.heap != this) return;
  CMutexLock lock(Lock());
  for (int c = 0; c < kPoolCount; ++c) {
    while (void* item = tc.items[c]) {
      tc.items[c] = *static_cast<void**>(item);
      ReturnToPool(m_pools[c], item);
    }
    tc.counts[c] = 0;
  }
  tc.heap = nullptr;
}

// The chunk whose bytes hold p, found by binary search over the sorted table.
const MemoryHeap::ChunkRange* MemoryHeap::FindChunk(const void* p) const {
  if (!m_chunkCount) return nullptr;
  auto a = reinterpret_cast<uintptr_t>(p);
  int32_t lo = 0, hi = m_chunkCount;
  while (lo < hi) {  // first chunk whose last byte is not below a
    int32_t mid = (lo + hi) / 2;
    if (m_chunks[mid].last < a) lo = mid + 1; else hi = mid;
  }
  if (lo == m_chunkCount || m_chunks[lo].start >= a) return nullptr;
  return &m_chunks[lo];
}

CBucketBase* MemoryHeap::FindPool(const void* p) const {
  const ChunkRange* chunk = FindChunk(p);
  return chunk ? reinterpret_cast<const CBucketBase::ChunkHeader*>(chunk->start)->owner : nullptr;
}

void* MemoryHeap::AllocLarge(size_t size, size_t alignment) {
  if (size > SIZE_MAX - kLargeHeaderBytes - alignment) return nullptr;
  void* block = nullptr;
  if (posix_memalign(&block, alignment, size + kLargeHeaderBytes) != 0) return nullptr;
  auto* h = static_cast<LargeHeader*>(block);
  h->size = size;
  h->guard1 = kGuard1;
  h->guard2 = kGuard2;
  h->spare[0] = h->spare[1] = 0;  // no stale aligned-block marker right below the caller's bytes
  m_largeBytes += int64_t(size);
  ++m_largeBlocks;
  return static_cast<uint8_t*>(block) + kLargeHeaderBytes;
}

void MemoryHeap::FreeLarge(void* p) {
  LargeHeader* h = HeaderOf(p);
  m_largeBytes -= int64_t(h->size);
  --m_largeBlocks;
  h->guard1 = h->guard2 = 0;  // a second free of the same address is no longer taken for ours
  std::free(h);
}

bool MemoryHeap::IsLargeBlock(const void* p) {
  auto a = reinterpret_cast<uintptr_t>(p);
  if ((a & (kLargeBlockAlignment - 1)) != kLargeHeaderBytes || (a & kPageMask) < kLargeHeaderBytes) return false;
  return PeekWord(a - 24) == kGuard1 && PeekWord(a - 20) == kGuard2;
}

void* MemoryHeap::AlignedBase(const void* p) const {
  auto a = reinterpret_cast<uintptr_t>(p);
  if (a & 63) return nullptr;  // moved aligned blocks are at least 64-aligned
  if ((a & kPageMask) == 0) {
    bool listed = false;
    for (int32_t i = 0; i < m_pageAlignedCount && !listed; ++i) listed = m_pageAligned[i] == p;
    if (!listed) return nullptr;
  }
  if (PeekWord(a - 8) != kAlignedMarker) return nullptr;
  uint32_t d = PeekWord(a - 4);
  if (!(d & kAlignedDistanceFlag)) return nullptr;
  void* base = reinterpret_cast<void*>(a - (d & ~kAlignedDistanceFlag));
  return IsLargeBlock(base) ? base : nullptr;
}

void* MemoryHeap::AllocBlock(size_t size, bool clear) {
  CMutexLock lock(Lock());
  int pool = PoolIndex(size);
  if (pool >= 0 && PoolsReady()) return m_pools[pool]->Alloc(clear);
  void* p = AllocLarge(size, kLargeBlockAlignment);
  if (p && clear) std::memset(p, 0, size);
  return p;
}

void* MemoryHeap::Alloc(size_t size, const char* file, int line, bool clear) {
  if (size == 0) return nullptr;
  ++t_allocations;
  if (m_threadCaches && m_poolsLive.load(std::memory_order_acquire)) {
    const int c = PoolIndex(size);
    if (c >= 0) {
      ThreadCache& tc = t_cache;
      void* item = tc.items[c];
      if (tc.heap == this && item) {
        tc.items[c] = *static_cast<void**>(item);
        --tc.counts[c];
        if (clear) std::memset(item, 0, kPoolItemBytes[c]);
        return item;
      }
      if (void* p = CachedAllocSlow(c, clear)) return p;
    }
  }
  void* p = AllocBlock(size, clear);
  if (p) return p;
  MemoryManagerOutOfMemoryFn callback;
  {
    CMutexLock lock(Lock());
    callback = m_outOfMemory;
  }
  if (callback) {
    DumpMemory();
    char message[1024];
    std::snprintf(message, sizeof message, "Memory allocation failed: Attempting to allocate %llu bytes\n",
                  static_cast<unsigned long long>(size));
    callback(message);
  }
  return nullptr;
}

void* MemoryHeap::AllocAligned(size_t size, size_t alignment, const char* file, int line, bool clear) {
  if (size == 0) return nullptr;
  if (alignment < 1) alignment = 1;
  alignment = std::bit_ceil(alignment);
  if (alignment > (size_t(1) << 30) || size > SIZE_MAX - alignment) return nullptr;
  ++t_allocations;
  CMutexLock lock(Lock());
  void* raw = AllocBlock(size + alignment - 1, false);
  if (!raw) return nullptr;
  auto base = reinterpret_cast<uintptr_t>(raw);
  uintptr_t a = (base + alignment - 1) & ~uintptr_t(alignment - 1);
  if (a != base) {
    // A moved block is at least 64-aligned and at least 32 bytes above the
    // large block's start: the words below it are the block's own slack.
    auto* words = reinterpret_cast<uint32_t*>(a);
    words[-6] = words[-5] = 0;  // never a large-block guard pair
    words[-2] = kAlignedMarker;
    words[-1] = uint32_t(a - base) | kAlignedDistanceFlag;
    if ((a & kPageMask) == 0) {
      if (m_pageAlignedCount == m_pageAlignedCapacity) {
        int32_t cap = m_pageAlignedCapacity ? m_pageAlignedCapacity * 2 : 8;
        auto* grown = static_cast<void**>(std::realloc(m_pageAligned, size_t(cap) * sizeof(void*)));
        if (!grown) {
          FreeLarge(raw);
          return nullptr;
        }
        m_pageAligned = grown;
        m_pageAlignedCapacity = cap;
      }
      m_pageAligned[m_pageAlignedCount++] = reinterpret_cast<void*>(a);
    }
  }
  if (clear) std::memset(reinterpret_cast<void*>(a), 0, size);
  return reinterpret_cast<void*>(a);
}

void MemoryHeap::Free(void* p) {
  if (!p) return;
  if (m_threadCaches && m_poolsLive.load(std::memory_order_acquire)) {
    if (t_cache.heap == this) {
      if (CBucketBase* pool = ChunkPool(p)) {
        CacheItem(PoolIndex(pool->ItemBytes()), p);
        return;
      }
    } else if (CachedFreeSlow(p)) {
      return;
    }
  }
  {
    CMutexLock lock(Lock());
    if (CBucketBase* pool = FindPool(p)) {
      ReturnToPool(pool, p);
      return;
    }
    if (IsLargeBlock(p)) {
      FreeLarge(p);
      return;
    }
    if (void* base = AlignedBase(p)) {
      for (int32_t i = 0; i < m_pageAlignedCount; ++i) {
        if (m_pageAligned[i] != p) continue;
        m_pageAligned[i] = m_pageAligned[--m_pageAlignedCount];
        break;
      }
      static_cast<uint32_t*>(p)[-2] = 0;
      FreeLarge(base);
      return;
    }
  }
  std::free(p);  // not ours: the C heap's
}

bool MemoryHeap::IsAllocated(const void* p) {
  if (!p) return false;
  CMutexLock lock(Lock());
  if (const ChunkRange* chunk = FindChunk(p)) {
    // An item is item-size aligned and lies behind the chunk header.
    auto a = reinterpret_cast<uintptr_t>(p);
    auto* pool = reinterpret_cast<const CBucketBase::ChunkHeader*>(chunk->start)->owner;
    return a >= chunk->start + CBucketBase::kChunkHeaderBytes && (a & uintptr_t(pool->GetItemSize() - 1)) == 0;
  }
  return IsLargeBlock(p) || AlignedBase(p) != nullptr;
}

void* MemoryHeap::ReAlloc(void* p, size_t size, const char* file, int line) {
  return Resize(p, size, file, line, true);
}

void* MemoryHeap::Grow(void* p, size_t size, const char* file, int line) {
  return Resize(p, size, file, line, false);
}

void* MemoryHeap::Resize(void* p, size_t size, const char* file, int line, bool clear) {
  if (!p) return Alloc(size, file, line, clear);
  size_t capacity;
  {
    CMutexLock lock(Lock());
    if (CBucketBase* pool = FindPool(p)) {
      capacity = size_t(pool->GetItemSize());
      if (capacity >= size) return p;
    } else if (IsLargeBlock(p)) {
      LargeHeader* h = HeaderOf(p);
      capacity = h->size;
      if (capacity >= size) return p;
      // The C heap keeps the contents, the header included; a block it had
      // to move to an address of weaker alignment is copied once more. A
      // size it cannot give is left to Alloc below, which reports it.
      auto* moved = size <= SIZE_MAX - kLargeHeaderBytes - kLargeBlockAlignment
                        ? static_cast<LargeHeader*>(std::realloc(h, size + kLargeHeaderBytes))
                        : nullptr;
      if (moved) {
        ++t_allocations;
        m_largeBytes += int64_t(size - capacity);
        moved->size = size;
        uint8_t* q = reinterpret_cast<uint8_t*>(moved) + kLargeHeaderBytes;
        if (clear) std::memset(q + capacity, 0, size - capacity);
        if ((reinterpret_cast<uintptr_t>(moved) & (kLargeBlockAlignment - 1)) == 0) return q;
        // The old block is gone: without memory for the copy there is no
        // block left to hand back.
        void* aligned = AllocLarge(size, kLargeBlockAlignment);
        if (!aligned) MemoryManager::OutOfMemory(size);
        std::memcpy(aligned, q, size);
        FreeLarge(q);
        return aligned;
      }
    } else {
      ErrorConsole->Output("Why are we reallocing a block that we didn't alloc?!\n");
      std::abort();
    }
  }
  void* grown = Alloc(size, file, line, clear);
  if (!grown) return nullptr;
  std::memcpy(grown, p, capacity);
  Free(p);
  return grown;
}

void MemoryHeap::DumpMemory() {
  int64_t total;
  {
    CMutexLock lock(Lock());
    total = m_largeBytes;
  }
  DebugConsole->Output("Total memory used = %ld(0x%08lx) bytes\n", long(total), static_cast<unsigned long>(total));
}

int64_t MemoryHeap::TotalBytes() {
  CMutexLock lock(Lock());
  return m_largeBytes;
}

int64_t MemoryHeap::BlockCount() {
  CMutexLock lock(Lock());
  return m_largeBlocks;
}

size_t MemoryHeap::PoolItemSize(const void* p) {
  CMutexLock lock(Lock());
  CBucketBase* pool = FindPool(p);
  return pool ? size_t(pool->GetItemSize()) : 0;
}

CBucketBase* MemoryHeap::PoolForSize(size_t size) {
  int i = PoolIndex(size);
  return i < 0 ? nullptr : m_pools[i];
}

// ---- the process heap -----------------------------------------------------

namespace {
#ifdef CORVANTIS_SANITIZE
constexpr bool kProcessUsesPools = false;
#else
constexpr bool kProcessUsesPools = true;
#endif

// Never destroyed: blocks are freed through it until the very end of the
// process, after every static destructor.
union ProcessHeap {
  MemoryHeap heap;
  constexpr ProcessHeap() : heap(kProcessUsesPools, true) {}
  ~ProcessHeap() {}
};
constinit ProcessHeap g_process;

void NewHandler() { MemoryManager::OutOfMemory(0); }

struct StaticInit {
  StaticInit() { MemoryManager::InstallNewHandler(); }
} g_staticInit;
}  // namespace

MemoryHeap& MemoryManager::Process() { return g_process.heap; }

void* MemoryManager::Alloc(size_t size, const char* file, int line, bool clear) {
  return g_process.heap.Alloc(size, file, line, clear);
}

void* MemoryManager::AllocAligned(size_t size, size_t alignment, const char* file, int line, bool clear) {
  return g_process.heap.AllocAligned(size, alignment, file, line, clear);
}

void* MemoryManager::ReAlloc(void* p, size_t size, const char* file, int line) {
  return g_process.heap.ReAlloc(p, size, file, line);
}

void* MemoryManager::Grow(void* p, size_t size, const char* file, int line) {
  return g_process.heap.Grow(p, size, file, line);
}

void* MemoryManager::ReAllocPtr(void** pp, size_t size, const char* file, int line) {
  *pp = ReAlloc(*pp, size, file, line);
  return *pp;
}

void MemoryManager::Free(void* p) { g_process.heap.Free(p); }
bool MemoryManager::IsAllocated(const void* p) { return g_process.heap.IsAllocated(p); }
void MemoryManager::DumpMemory() { g_process.heap.DumpMemory(); }
void MemoryManager::EnablePools() {
  g_process.heap.EnablePools();
  // Large blocks freed by a game (a room's maps, grids, buffers and
  // surfaces) stay in the process for the next ones of their size: blocks
  // up to 32 MB come from the heap rather than from mappings of their own,
  // and up to 64 MB of free memory at its end is kept, so that making the
  // same structures again does not fault in and clear fresh pages.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
}
void MemoryManager::SetOutOfMemoryCallback(MemoryManagerOutOfMemoryFn fn) { g_process.heap.SetOutOfMemoryCallback(fn); }
void MemoryManager::FrameHook() { g_process.heap.FrameHook(); }
uint64_t MemoryManager::ThreadAllocationCount() { return t_allocations; }

void MemoryManager::InstallNewHandler() {
  std::set_new_handler(NewHandler);
  EnablePools();
}

void MemoryManager::OutOfMemory(size_t size) {
  // One report per process. Memory is exhausted, so nothing here allocates
  // through this allocator: the box takes its texts by pointer, and the host
  // falls back to standard error when it cannot open one. A second thread
  // that runs out meanwhile waits for the first to end the process; the
  // reporting thread itself, re-entering from inside the box, goes straight
  // to the exit.
  static std::atomic<bool> reporting{false};
  static thread_local bool reportingHere = false;
  if (!reporting.exchange(true)) {
    reportingHere = true;
    if (!Runner_CommandLine().headless) {
      HostMessageBoxDesc box;
      box.title = "Fatal Memory Error";
      box.text = "Out of Memory!";
      box.kind = HostMessageBox_Error;
      HostMessageBox_Show(box);
    }
  } else if (!reportingHere) {
    for (;;) pause();
  }
  std::printf("Out of Memory allocating %zu bytes\n", size);
  // (a failure of the standard streams has nowhere left to be said)
  (void)std::fflush(stdout);
  (void)std::fflush(stderr);
  _exit(-1);  // no static destructors: they would allocate
}

void MemoryManager::ReportPoolCorruption(const void* item, size_t chunkBytes, size_t itemSize) {
  ErrorConsole->Output("Pool corruption: free item %p lies in no chunk of the pool of %zu-byte items (%zu-byte chunks)\n",
                       item, itemSize, chunkBytes);
  std::abort();
}

void MemoryManager::LogEvent(const char*, ...) {}
void MemoryManager::PushTag(const char*) {}
void MemoryManager::PopTag() {}

// ---- the global operators -------------------------------------------------
// Every object starts zero-filled. new of 0 bytes still gives a distinct
// block, as the language requires. Blocks are asked for at least the default
// new alignment in size: compilers assume that alignment of what new gives,
// and the pools align each item to its own size (8-byte items only to 8).

namespace {
size_t NewSize(size_t size) { return size < __STDCPP_DEFAULT_NEW_ALIGNMENT__ ? __STDCPP_DEFAULT_NEW_ALIGNMENT__ : size; }

void* NewBlock(size_t size) {
  void* p = MemoryManager::Alloc(NewSize(size), __FILE__, __LINE__, true);
  if (!p) MemoryManager::OutOfMemory(size);
  return p;
}
void* NewAligned(size_t size, std::align_val_t al) {
  void* p = MemoryManager::AllocAligned(size ? size : 1, size_t(al), __FILE__, __LINE__, true);
  if (!p) MemoryManager::OutOfMemory(size);
  return p;
}
}  // namespace

void* operator new(size_t size) { return NewBlock(size); }
void* operator new[](size_t size) { return NewBlock(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  return MemoryManager::Alloc(NewSize(size), __FILE__, __LINE__, true);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  return MemoryManager::Alloc(NewSize(size), __FILE__, __LINE__, true);
}
void* operator new(size_t size, std::align_val_t al) { return NewAligned(size, al); }
void* operator new[](size_t size, std::align_val_t al) { return NewAligned(size, al); }
void* operator new(size_t size, std::align_val_t al, const std::nothrow_t&) noexcept {
  return MemoryManager::AllocAligned(size ? size : 1, size_t(al), __FILE__, __LINE__, true);
}
void* operator new[](size_t size, std::align_val_t al, const std::nothrow_t&) noexcept {
  return MemoryManager::AllocAligned(size ? size : 1, size_t(al), __FILE__, __LINE__, true);
}
void operator delete(void* p) noexcept { MemoryManager::Free(p); }
void operator delete[](void* p) noexcept { MemoryManager::Free(p); }
void operator delete(void* p, size_t) noexcept { MemoryManager::Free(p); }
void operator delete[](void* p, size_t) noexcept { MemoryManager::Free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { MemoryManager::Free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { MemoryManager::Free(p); }
void operator delete(void* p, std::align_val_t) noexcept { MemoryManager::Free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { MemoryManager::Free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { MemoryManager::Free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { MemoryManager::Free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { MemoryManager::Free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { MemoryManager::Free(p); }

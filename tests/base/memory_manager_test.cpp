#include "base/memory_manager.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/command_line.h"

namespace {

// A heap with its pools on, in every build: the process heap of the sanitizer
// build hands every block to the C heap, so the pool layout is checked here.
struct PooledHeap : testing::Test {
  MemoryHeap heap{true};
  void SetUp() override { heap.EnablePools(); }
  void* Alloc(size_t n, bool clear = true) { return heap.Alloc(n, __FILE__, __LINE__, clear); }
};

uint32_t WordBelow(const void* p, int bytes) {
  uint32_t w;
  std::memcpy(&w, static_cast<const uint8_t*>(p) - bytes, 4);
  return w;
}

std::string g_lastFailure;
int g_failures = 0;
void RecordFailure(const char* message) {
  g_lastFailure = message;
  ++g_failures;
}

TEST_F(PooledHeap, SizesPickTheirPoolOrALargeBlock) {
  struct Case {
    size_t size;
    size_t pool;  // 0: large block
  };
  const Case cases[] = {{1, 8},     {8, 8},     {9, 16},     {16, 16},    {17, 32},    {33, 64},
                        {64, 64},   {65, 128},  {129, 256},  {256, 256},  {257, 512},  {512, 512},
                        {513, 0},   {4096, 0},  {16383, 0},  {16384, 16384}, {16385, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    int64_t blocks = heap.BlockCount();
    void* p = Alloc(c.size);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(heap.PoolItemSize(p), c.pool);
    if (c.pool) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % c.pool, 0u) << "items are aligned to their size";
    } else {
      EXPECT_EQ(heap.BlockCount(), blocks + 1);
      EXPECT_EQ(WordBelow(p, 24), 0xDEADC0DEu);
      EXPECT_EQ(WordBelow(p, 20), 0xBAADB00Bu);
    }
    EXPECT_TRUE(heap.IsAllocated(p));
    const auto* bytes = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < c.size; ++i) ASSERT_EQ(bytes[i], 0) << "cleared at " << i;
    heap.Free(p);
    if (!c.pool) {
      EXPECT_EQ(heap.BlockCount(), blocks);
    }
  }
}

TEST_F(PooledHeap, LargeBlocksAreCountedUntilFreed) {
  int64_t bytes = heap.TotalBytes(), blocks = heap.BlockCount();
  void* a = Alloc(1000);
  void* b = Alloc(70000);
  EXPECT_EQ(heap.TotalBytes(), bytes + 71000);
  EXPECT_EQ(heap.BlockCount(), blocks + 2);
  heap.Free(a);
  heap.Free(b);
  EXPECT_EQ(heap.TotalBytes(), bytes);
  EXPECT_EQ(heap.BlockCount(), blocks);
}

TEST_F(PooledHeap, ReallocKeepsTheBlockWhileItFitsAndMovesWithItsBytes) {
  auto* p = static_cast<uint8_t*>(Alloc(9));
  ASSERT_EQ(heap.PoolItemSize(p), 16u);
  for (int i = 0; i < 16; ++i) p[i] = uint8_t(i + 1);
  EXPECT_EQ(heap.ReAlloc(p, 16, __FILE__, __LINE__), p);
  EXPECT_EQ(heap.ReAlloc(p, 0, __FILE__, __LINE__), p) << "blocks never shrink";
  auto* q = static_cast<uint8_t*>(heap.ReAlloc(p, 17, __FILE__, __LINE__));
  ASSERT_NE(q, p);
  EXPECT_EQ(heap.PoolItemSize(q), 32u);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(q[i], i + 1);
  for (int i = 16; i < 32; ++i) EXPECT_EQ(q[i], 0);

  // From a pool into a large block and on to a bigger one.
  auto* r = static_cast<uint8_t*>(heap.ReAlloc(q, 600, __FILE__, __LINE__));
  EXPECT_EQ(heap.PoolItemSize(r), 0u);
  EXPECT_EQ(r[15], 16);
  r[599] = 7;
  auto* s = static_cast<uint8_t*>(heap.ReAlloc(r, 5000, __FILE__, __LINE__));
  EXPECT_EQ(s[0], 1);
  EXPECT_EQ(s[599], 7);
  EXPECT_EQ(s[4999], 0);
  heap.Free(s);

  void* fresh = heap.ReAlloc(nullptr, 40, __FILE__, __LINE__);
  EXPECT_EQ(heap.PoolItemSize(fresh), 64u);
  heap.Free(fresh);
}

// Growing keeps the bytes (the added ones are the caller's to fill); a large
// block stays a large block of this heap, guards and counts included,
// whether the C heap extends it, moves its pages or copies it.
TEST_F(PooledHeap, GrowKeepsTheBytesAndTheLargeBlockLayout) {
  auto* p = static_cast<uint8_t*>(Alloc(12));
  for (int i = 0; i < 12; ++i) p[i] = uint8_t(i + 1);
  EXPECT_EQ(heap.Grow(p, 16, __FILE__, __LINE__), p) << "an item that fits stays";
  const int64_t bytes = heap.TotalBytes(), blocks = heap.BlockCount();
  auto* q = static_cast<uint8_t*>(heap.Grow(p, 1000, __FILE__, __LINE__));
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(heap.PoolItemSize(q), 0u);
  EXPECT_EQ(heap.BlockCount(), blocks + 1);
  for (int i = 0; i < 12; ++i) ASSERT_EQ(q[i], i + 1);
  // Doubling up to 32 MB, as an array filled element by element grows.
  size_t size = 1000;
  for (; size < (size_t(32) << 20); size *= 2) {
    SCOPED_TRACE(size);
    q[size - 1] = uint8_t(size >> 10);
    auto* grown = static_cast<uint8_t*>(heap.Grow(q, size * 2, __FILE__, __LINE__));
    ASSERT_NE(grown, nullptr);
    q = grown;
    EXPECT_EQ(q[size - 1], uint8_t(size >> 10));
    EXPECT_EQ(q[11], 12);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(q) % 64, 32u) << "32 bytes past a 64-byte boundary";
    EXPECT_EQ(WordBelow(q, 24), 0xDEADC0DEu);
    EXPECT_EQ(WordBelow(q, 20), 0xBAADB00Bu);
    EXPECT_TRUE(heap.IsAllocated(q));
    EXPECT_EQ(heap.TotalBytes(), bytes + int64_t(size * 2));
    EXPECT_EQ(heap.BlockCount(), blocks + 1);
  }
  EXPECT_EQ(heap.Grow(q, 100, __FILE__, __LINE__), q) << "blocks never shrink";
  heap.Free(q);
  EXPECT_EQ(heap.TotalBytes(), bytes);
  EXPECT_EQ(heap.BlockCount(), blocks);

  void* fresh = heap.Grow(nullptr, 40, __FILE__, __LINE__);
  EXPECT_EQ(heap.PoolItemSize(fresh), 64u);
  heap.Free(fresh);
}

TEST_F(PooledHeap, FreshChunksAreFilledAndHandOutTheirLowestItemLast) {
  CBucketBase* pool = heap.PoolForSize(16);
  auto* first = static_cast<uint8_t*>(Alloc(16, false));
  ASSERT_EQ(pool->UsedCount(), 1);
  EXPECT_EQ(pool->FreeCount(), int32_t(pool->ItemsPerChunk()) - 1);
  for (int i = sizeof(void*); i < 16; ++i) EXPECT_EQ(first[i], 0x78) << "behind the free-list link";
  auto* second = static_cast<uint8_t*>(Alloc(16, false));
  EXPECT_EQ(second, first - 16);
  heap.Free(second);
  EXPECT_EQ(Alloc(16, false), second) << "a freed item is the next one handed out";
  heap.Free(second);
  heap.Free(first);
  EXPECT_EQ(pool->UsedCount(), 0);
}

TEST_F(PooledHeap, ItemsOfManyChunksFindTheirPoolAgain) {
  // Enough 8-byte items for two chunks, interleaved with other pools' chunks,
  // so the chunk table holds several sorted ranges.
  CBucketBase* pool8 = heap.PoolForSize(8);
  const size_t n = pool8->ItemsPerChunk() + 10;
  std::vector<void*> items;
  for (size_t i = 0; i < n; ++i) {
    items.push_back(Alloc(8));
    if (i % 4096 == 0) items.push_back(Alloc(16384));
  }
  for (void* p : items) heap.Free(p);
  EXPECT_EQ(pool8->UsedCount(), 0);
  EXPECT_EQ(pool8->FreeCount(), 2 * int32_t(pool8->ItemsPerChunk()));
  EXPECT_EQ(heap.PoolForSize(16384)->UsedCount(), 0);
}

TEST_F(PooledHeap, AlignedRequests) {
  struct Case {
    size_t size, alignment;
    size_t pool;   // pool item size, 0 for a large block
    bool marker;   // moved, with the marker and distance below
  };
  const Case cases[] = {
      {100, 128, 256, false},  // 227 bytes come from the 256 pool, already aligned
      {2000, 128, 0, true},    // a large block, raised to the alignment
      {40, 16, 64, false},
      {3000, 16, 0, false},    // large blocks are 16-aligned as they are
      {100, 4096, 0, true},    // the address starts a page
      {10, 65536, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " aligned " << c.alignment);
    int64_t blocks = heap.BlockCount();
    auto* p = static_cast<uint8_t*>(heap.AllocAligned(c.size, c.alignment, __FILE__, __LINE__, true));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % c.alignment, 0u);
    EXPECT_EQ(heap.PoolItemSize(p), c.pool);
    if (c.marker) {
      EXPECT_EQ(WordBelow(p, 8), 0x1234ABCDu);
      EXPECT_NE(WordBelow(p, 4) & 0x80000000u, 0u);
    }
    for (size_t i = 0; i < c.size; ++i) ASSERT_EQ(p[i], 0);
    EXPECT_TRUE(heap.IsAllocated(p));
    heap.Free(p);
    if (!c.pool) {
      EXPECT_EQ(heap.BlockCount(), blocks);
    }
  }
}

TEST_F(PooledHeap, IsAllocatedKnowsOnlyItsOwnBlocks) {
  static const char kText[] = "text inside the game image";
  char* foreign = static_cast<char*>(std::malloc(64));
  auto* large = static_cast<char*>(Alloc(4000));
  void* item = Alloc(24);
  EXPECT_FALSE(heap.IsAllocated(nullptr));
  EXPECT_FALSE(heap.IsAllocated(kText));
  EXPECT_FALSE(heap.IsAllocated(foreign));
  EXPECT_FALSE(heap.IsAllocated(large + 64)) << "inside a block is not a block";
  EXPECT_FALSE(heap.IsAllocated(static_cast<char*>(item) + 8));
  EXPECT_TRUE(heap.IsAllocated(large));
  EXPECT_TRUE(heap.IsAllocated(item)) << "pool items are the allocator's too";
  heap.Free(large);
  heap.Free(item);
  std::free(foreign);
}

TEST_F(PooledHeap, ForeignPointersGoBackToTheCHeap) {
  // Small, and big enough for the C heap to map it on its own pages (where the
  // bytes in front of the block may be another mapping).
  for (size_t n : {size_t(6), size_t(1) << 20}) {
    char* p = static_cast<char*>(std::malloc(n));
    ASSERT_NE(p, nullptr);
    std::memset(p, 'x', n);
    EXPECT_FALSE(heap.IsAllocated(p));
    heap.Free(p);  // the sanitizer build reports a leak or a bad free otherwise
  }
  char* copy = strdup("a copy from the C library");
  MemoryManager::Free(copy);
}

TEST_F(PooledHeap, FailedAllocationsCallTheCallbackAndAnswerNull) {
  g_failures = 0;
  heap.SetOutOfMemoryCallback(RecordFailure);
  EXPECT_EQ(Alloc(0), nullptr);
  EXPECT_EQ(g_failures, 0) << "size 0 is not a failure";

  const size_t huge = SIZE_MAX - 8;
  EXPECT_EQ(Alloc(huge), nullptr);
  EXPECT_EQ(g_failures, 1);
  EXPECT_EQ(g_lastFailure, "Memory allocation failed: Attempting to allocate " + std::to_string(huge) + " bytes\n");

  auto* p = static_cast<char*>(Alloc(700));
  p[0] = 'k';
  EXPECT_EQ(heap.ReAlloc(p, huge, __FILE__, __LINE__), nullptr);
  EXPECT_EQ(p[0], 'k') << "the old block stays";
  const int failures = g_failures;
  EXPECT_EQ(heap.Grow(p, huge, __FILE__, __LINE__), nullptr);
  EXPECT_EQ(g_failures, failures + 1);
  EXPECT_EQ(p[0], 'k') << "the old block stays";
  EXPECT_EQ(heap.AllocAligned(huge, 64, __FILE__, __LINE__, true), nullptr);
  heap.Free(p);
  heap.SetOutOfMemoryCallback(nullptr);
}

TEST_F(PooledHeap, ThreadsShareOneHeap) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this, t] {
      std::vector<void*> held;
      for (int i = 0; i < 3000; ++i) {
        held.push_back(Alloc(size_t(1 + (i * 37 + t) % 900)));
        if (i % 3 == 0) {
          heap.Free(held.front());
          held.erase(held.begin());
        }
      }
      for (void* p : held) heap.Free(p);
    });
  }
  for (auto& th : threads) th.join();
  for (size_t size : {8, 16, 32, 64, 128, 256, 512}) EXPECT_EQ(heap.PoolForSize(size)->UsedCount(), 0);
}

// Heaps with thread caches (the process heap's form). Their work runs on
// threads of its own: a thread's cache serves one heap at a time.
struct CachedHeap : testing::Test {
  MemoryHeap heap{true, true};
  void SetUp() override { heap.EnablePools(); }
  void* Alloc(size_t n, bool clear = true) { return heap.Alloc(n, __FILE__, __LINE__, clear); }
  template <class Fn>
  void OnThread(Fn fn) {
    std::thread(fn).join();
  }
  int32_t Used() {
    int32_t used = 0;
    for (size_t size : {8, 16, 32, 64, 128, 256, 512, 16384}) used += heap.PoolForSize(size)->UsedCount();
    return used;
  }
};

TEST_F(CachedHeap, FreedItemsComeBackFirstAndGoBackToThePoolsWhenTheThreadEnds) {
  OnThread([&] {
    void* a = Alloc(24);
    heap.Free(a);
    EXPECT_EQ(Alloc(24, false), a) << "the thread's own freed item is handed out next";
    auto* cleared = static_cast<uint8_t*>(Alloc(24));
    for (int i = 0; i < 32; ++i) ASSERT_EQ(cleared[i], 0);
    EXPECT_EQ(heap.PoolItemSize(cleared), 32u);
    EXPECT_TRUE(heap.IsAllocated(cleared));
    heap.Free(cleared);
    heap.Free(a);
    EXPECT_GT(Used(), 0) << "items sit in the thread's cache";
  });
  EXPECT_EQ(Used(), 0) << "the ended thread gave its items back";
}

TEST_F(CachedHeap, ACacheGivesItsSurplusBackWhileTheThreadRuns) {
  OnThread([&] {
    std::vector<void*> items;
    for (int i = 0; i < 5000; ++i) items.push_back(Alloc(100));
    for (void* p : items) heap.Free(p);
    EXPECT_LE(heap.PoolForSize(128)->UsedCount(), 256) << "a bounded number stays cached";
  });
  EXPECT_EQ(Used(), 0);
}

TEST_F(CachedHeap, ThreadsFreeEachOthersBlocks) {
  // Blocks made on some threads and freed on others, with every size (large
  // blocks too), while the threads run at once.
  constexpr int kThreads = 4, kPerThread = 4000;
  std::vector<std::vector<void*>> made(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        const size_t n = size_t(2 + (i * 37 + t) % 900);
        auto* p = static_cast<uint8_t*>(Alloc(n));
        p[0] = uint8_t(t);
        p[n - 1] = uint8_t(i);
        made[t].push_back(p);
      }
    });
  }
  for (auto& th : threads) th.join();
  threads.clear();
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::vector<void*>& theirs = made[(t + 1) % kThreads];
      for (size_t i = 0; i < theirs.size(); ++i) {
        EXPECT_EQ(static_cast<uint8_t*>(theirs[i])[0], uint8_t((t + 1) % kThreads));
        heap.Free(theirs[i]);
        if (i % 2) heap.Free(Alloc(size_t(1 + i % 600)));
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(Used(), 0);
  for (size_t size : {8, 16, 32, 64, 128, 256, 512, 16384}) heap.PoolForSize(size)->Verify();
}

TEST_F(CachedHeap, ForeignAndLargeBlocksStillFindTheirWay) {
  OnThread([&] {
    char* foreign = static_cast<char*>(std::malloc(32));
    heap.Free(foreign);  // the C heap's
    void* large = Alloc(5000);
    const int64_t blocks = heap.BlockCount();
    heap.Free(large);
    EXPECT_EQ(heap.BlockCount(), blocks - 1);
    auto* grown = static_cast<char*>(heap.ReAlloc(Alloc(20), 300, __FILE__, __LINE__));
    EXPECT_EQ(heap.PoolItemSize(grown), 512u);
    heap.Free(grown);
    void* aligned = heap.AllocAligned(40, 64, __FILE__, __LINE__, true);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 64, 0u);
    heap.Free(aligned);
  });
  EXPECT_EQ(Used(), 0);
}

// A heap that dies while this thread caches its items leaves nothing behind
// for the next heap made at the same address.
TEST(CachedHeapLifetime, ANewHeapAtTheSameAddressStartsClean) {
  std::thread([] {
    for (int round = 0; round < 3; ++round) {
      MemoryHeap heap(true, true);
      heap.EnablePools();
      std::vector<void*> items;
      for (int i = 0; i < 100; ++i) items.push_back(heap.Alloc(48, __FILE__, __LINE__, true));
      for (void* p : items) heap.Free(p);
      void* p = heap.Alloc(48, __FILE__, __LINE__, true);
      EXPECT_TRUE(heap.IsAllocated(p));
      heap.Free(p);
    }
  }).join();
}

TEST(MemoryManagerDeath, ReallocOfAForeignBlockStops) {
  MemoryHeap heap{true};
  char* foreign = static_cast<char*>(std::malloc(32));
  // The main console writes to standard output; the death test reads standard error.
  EXPECT_DEATH((dup2(2, 1), heap.ReAlloc(foreign, 64, __FILE__, __LINE__)), "Why are we reallocing a block that we didn't alloc");
  std::free(foreign);
}

TEST(MemoryManagerDeath, OutOfMemoryShowsItsBoxUnlessHeadlessAndExitsWithMinusOne) {
  // Standard output joins standard error, which the death test reads; the
  // tests have no display, so the box's title and text go there too.
  EXPECT_EXIT((dup2(2, 1), MemoryManager::OutOfMemory(123)), testing::ExitedWithCode(255),
              "^Fatal Memory Error: Out of Memory!\nOut of Memory allocating 123 bytes\n$");
  EXPECT_EXIT((dup2(2, 1), Runner_CommandLine().headless = true, MemoryManager::OutOfMemory(123)),
              testing::ExitedWithCode(255), "^Out of Memory allocating 123 bytes\n$");
}

TEST(StandalonePool, ChecksMembershipItself) {
  CBucket<16, 4096, 0> pool;
  pool.Init();
  void* a = pool.Alloc(true);
  void* b = pool.Alloc(false);
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(pool.Owns(a));
  EXPECT_EQ(pool.UsedCount(), 2);
  int outside = 0;
  EXPECT_FALSE(pool.Free(&outside)) << "not one of its items";
  EXPECT_TRUE(pool.Free(a));
  EXPECT_TRUE(pool.Free(b));
  EXPECT_EQ(pool.UsedCount(), 0);
  EXPECT_EQ(pool.FreeCount(), int32_t(pool.ItemsPerChunk()));
  pool.Verify();
  pool.Release();
}

TEST(StandalonePoolDeath, VerifyStopsOnAForeignFreeItem) {
  CBucket<16, 4096, 0> pool;
  pool.Init();
  void* a = pool.Alloc(false);
  alignas(16) static void* stray[2] = {nullptr, nullptr};
  *static_cast<void**>(a) = stray;  // a freed item whose link was overwritten
  ASSERT_TRUE(pool.Free(a));
  *static_cast<void**>(a) = stray;
  EXPECT_DEATH((dup2(2, 1), pool.Verify()), "Pool corruption");
  *static_cast<void**>(a) = nullptr;
  pool.Release();
}

struct Plain {
  int values[40];
  char* text;
};

TEST(GlobalNew, ZeroFillsAndFreesThroughTheAllocator) {
  auto* p = new Plain;  // default-initialised: the language leaves it indeterminate
  for (int v : p->values) EXPECT_EQ(v, 0);
  EXPECT_EQ(p->text, nullptr);
  delete p;
  auto* none = new char[0];
  EXPECT_NE(none, nullptr);
  delete[] none;
  struct alignas(256) Wide {
    char bytes[300];
  };
  auto* w = new Wide;
  EXPECT_EQ(reinterpret_cast<uintptr_t>(w) % 256, 0u);
  EXPECT_EQ(w->bytes[299], 0);
  delete w;
}

// Every block of the global new is aligned to the default new alignment (16
// here), also the smallest ones the pools serve: compilers assume it of the
// pointer new gives (so the address is read back through a volatile, where
// the assumption cannot fold the test away).
TEST(GlobalNew, BlocksOfEverySizeKeepTheDefaultNewAlignment) {
  std::vector<char*> held;
  const int copies = 64;  // enough to take items from every place of a fresh chunk
  for (size_t size = 0; size <= 40; ++size)
    for (int copy = 0; copy < copies; ++copy) held.push_back(new char[size]);
  for (size_t i = 0; i < held.size(); ++i) {
    volatile uintptr_t address = reinterpret_cast<uintptr_t>(held[i]);
    EXPECT_EQ(address % __STDCPP_DEFAULT_NEW_ALIGNMENT__, 0u) << "size " << i / copies;
  }
  for (char* p : held) delete[] p;
}

}  // namespace

namespace {
TEST(ProcessHeap, SmallBlocksComeFromPoolsUnlessSanitized) {
  void* p = MemoryManager::Alloc(9, __FILE__, __LINE__, true);
#ifdef CORVANTIS_SANITIZE
  EXPECT_EQ(MemoryManager::Process().PoolItemSize(p), 0u) << "every block is the C heap's, for the sanitizers";
#else
  EXPECT_EQ(MemoryManager::Process().PoolItemSize(p), 16u);
#endif
  EXPECT_TRUE(MemoryManager::IsAllocated(p));
  MemoryManager::Free(p);
}

long MinorFaults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

// A large block freed stays in the process: a later large block that fits
// in it is written without faulting in (and clearing) fresh pages again.
TEST(ProcessHeap, AFreedLargeBlockIsReusedWithoutFreshPages) {
#if defined(CORVANTIS_SANITIZE)
  GTEST_SKIP() << "the sanitizer's own allocator keeps blocks by its own rules";
#endif
  constexpr size_t kBytes = 8 << 20;  // 2048 pages
  void* p = MemoryManager::Alloc(kBytes, __FILE__, __LINE__, false);
  ASSERT_NE(p, nullptr);
  std::memset(p, 1, kBytes);
  MemoryManager::Free(p);
  const long before = MinorFaults();
  void* q = MemoryManager::Alloc(kBytes / 2, __FILE__, __LINE__, false);
  ASSERT_NE(q, nullptr);
  std::memset(q, 2, kBytes / 2);
  EXPECT_LT(MinorFaults() - before, 128);
  MemoryManager::Free(q);
}
}  // namespace

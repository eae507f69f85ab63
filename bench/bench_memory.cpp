// Allocator speed: small blocks from the pools against the C heap, and the
// pooled path under four threads sharing one heap. Prints nanoseconds per
// allocate-and-free pair and the ratio to malloc/free.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "base/memory_manager.h"

namespace {
constexpr int kRounds = 200;
constexpr int kLive = 4096;

// Mixed small sizes, each block held a while before it is freed, as the
// interpreter's strings and arrays are.
template <typename AllocFn, typename FreeFn>
double NanosPerPair(AllocFn alloc, FreeFn release) {
  std::vector<void*> live(kLive, nullptr);
  auto start = std::chrono::steady_clock::now();
  for (int r = 0; r < kRounds; ++r) {
    for (int i = 0; i < kLive; ++i) {
      size_t size = 8 + size_t((i * 37 + r) % 500);
      release(live[i]);
      live[i] = alloc(size);
    }
  }
  for (void*& p : live) release(p);
  auto ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  return ns / (double(kRounds) * kLive);
}


// Wall time per pair with four threads allocating from one heap at once.
double ThreadedNanosPerPair(MemoryHeap& heap) {
  auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      NanosPerPair([&](size_t n) { return heap.Alloc(n, __FILE__, __LINE__, false); }, [&](void* p) { heap.Free(p); });
    });
  }
  for (auto& th : threads) th.join();
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
         (4.0 * kRounds * kLive);
}
}  // namespace

int main() {
  MemoryHeap heap(true);
  heap.EnablePools();
  double pooled = 0;
  for (int warm = 0; warm < 2; ++warm)  // the first round makes the chunks
    pooled = NanosPerPair([&](size_t n) { return heap.Alloc(n, __FILE__, __LINE__, false); },
                          [&](void* p) { heap.Free(p); });
  double crt = NanosPerPair([](size_t n) { return std::malloc(n); }, [](void* p) { std::free(p); });
  double threaded = ThreadedNanosPerPair(heap);

  // The process heap's form: pools behind per-thread caches. A thread's cache
  // serves one heap, and this thread's serves the process heap, so the
  // single-thread figure is taken on a thread of its own.
  MemoryHeap cachedHeap(true, true);
  cachedHeap.EnablePools();
  double cached = 0;
  std::thread([&] {
    for (int warm = 0; warm < 2; ++warm)  // the first round makes the chunks
      cached = NanosPerPair([&](size_t n) { return cachedHeap.Alloc(n, __FILE__, __LINE__, false); },
                            [&](void* p) { cachedHeap.Free(p); });
  }).join();
  double cachedThreaded = ThreadedNanosPerPair(cachedHeap);

  std::printf("memory: pooled %.1f ns/pair, malloc %.1f ns/pair, ratio %.2f\n", pooled, crt, pooled / crt);
  std::printf("memory: pooled, 4 threads sharing the heap: %.1f ns/pair (wall time per pair)\n", threaded);
  std::printf("memory: pooled with thread caches %.1f ns/pair, ratio to malloc %.2f; 4 threads: %.1f ns/pair\n", cached,
              cached / crt, cachedThreaded);
  return 0;
}

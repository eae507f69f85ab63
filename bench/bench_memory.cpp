// Allocator speed: small blocks from the pools against the C heap, and the
// pooled path under four threads sharing one heap. Prints nanoseconds per
// allocate-and-free pair and the ratio to malloc/free.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "core/memory_manager.h"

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
}  // namespace

int main() {
  MemoryHeap heap(true);
  heap.EnablePools();
  double pooled = NanosPerPair([&](size_t n) { return heap.Alloc(n, __FILE__, __LINE__, false); },
                               [&](void* p) { heap.Free(p); });
  double crt = NanosPerPair([](size_t n) { return std::malloc(n); }, [](void* p) { std::free(p); });

  auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      NanosPerPair([&](size_t n) { return heap.Alloc(n, __FILE__, __LINE__, false); }, [&](void* p) { heap.Free(p); });
    });
  }
  for (auto& th : threads) th.join();
  double threaded = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
                    (4.0 * kRounds * kLive);

  std::printf("memory: pooled %.1f ns/pair, malloc %.1f ns/pair, ratio %.2f\n", pooled, crt, pooled / crt);
  std::printf("memory: pooled, 4 threads sharing the heap: %.1f ns/pair (wall time per pair)\n", threaded);
  return 0;
}

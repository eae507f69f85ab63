/*
 * Counts large heap blocks through the sanitizer's allocation hooks, which go in once per process
 * and return early while no watch is on. The constructor resets one shared state and switches
 * counting on, the hooks update it from whichever thread allocates or frees, and the getters read
 * it. As there is a single state, only one watch may live at a time. Without CORVANTIS_SANITIZE
 * nothing is hooked and the counts stay 0.
 */
#include "support/allocation_watch.h"

#include <atomic>

#if defined(CORVANTIS_SANITIZE)
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t), void (*)(const volatile void*));
int __sanitizer_get_ownership(const volatile void* p);
size_t __sanitizer_get_allocated_size(const volatile void* p);
}
#endif

namespace {

// The hooks run on every thread for every block: atomics only.
struct WatchState {
  std::atomic<bool> on{false};
  std::atomic<size_t> threshold{0};
  std::atomic<size_t> largest{0};
  std::atomic<int64_t> held{0};
  std::atomic<int64_t> peak{0};
  std::atomic<int64_t> made{0};
  std::atomic<void (*)(size_t)> handler{nullptr};
};
WatchState g_watch;

#if defined(CORVANTIS_SANITIZE)
void Raise(std::atomic<int64_t>& most, int64_t value) {
  int64_t seen = most.load(std::memory_order_relaxed);
  // A failed exchange reloads `seen`, so the loop ends once another thread has stored a value at
  // least as large.
  while (value > seen && !most.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
  }
}

void OnMalloc(const volatile void*, size_t size) {
  if (!g_watch.on.load(std::memory_order_relaxed) || size < g_watch.threshold.load(std::memory_order_relaxed)) return;
  size_t seen = g_watch.largest.load(std::memory_order_relaxed);
  while (size > seen && !g_watch.largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
  }
  // fetch_add returns the total before this block: with 3 MB held, a 2 MB block gives 5 MB.
  Raise(g_watch.peak, g_watch.held.fetch_add(int64_t(size), std::memory_order_relaxed) + int64_t(size));
  g_watch.made.fetch_add(1, std::memory_order_relaxed);
  // Loaded once into a local, so a handler cleared meanwhile by another thread cannot become a
  // null call.
  if (void (*handler)(size_t) = g_watch.handler.load()) handler(size);
}

void OnFree(const volatile void* p) {
  if (!g_watch.on.load(std::memory_order_relaxed) || !p || !__sanitizer_get_ownership(p)) return;
  const size_t size = __sanitizer_get_allocated_size(p);
  // The same threshold as in OnMalloc, so that small blocks never counted are not subtracted.
  if (size >= g_watch.threshold.load(std::memory_order_relaxed))
    g_watch.held.fetch_sub(int64_t(size), std::memory_order_relaxed);
}

bool Install() {
  // The static keeps a second call from adding the hooks again, which would count each block
  // twice.
  static const bool installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
  return installed;
}
#else
bool Install() { return false; }
#endif

}  // namespace

bool AllocationWatch::Available() { return Install(); }

AllocationWatch::AllocationWatch(size_t threshold) {
  g_watch.threshold = threshold;
  g_watch.largest = 0;
  g_watch.held = 0;
  g_watch.peak = 0;
  g_watch.made = 0;
  g_watch.handler = nullptr;
  // Switched on last, so the hooks never count into values about to be reset.
  g_watch.on = Install();
}

AllocationWatch::~AllocationWatch() {
  g_watch.on = false;
  g_watch.handler = nullptr;
}

void AllocationWatch::OnCounted(void (*handler)(size_t size)) { g_watch.handler = handler; }

size_t AllocationWatch::Largest() const { return g_watch.largest.load(); }

int64_t AllocationWatch::Peak() const { return g_watch.peak.load(); }

int64_t AllocationWatch::Count() const { return g_watch.made.load(); }

// The collector's pause: 100,000 live script objects (50,000 structs, each
// holding an array of four numbers, in one global array) of which some change
// every frame: 500 structs are replaced by new ones (their old struct and
// array become garbage) and 500 others get a new array. Each frame then
// makes the collection the frame loop makes (GC_Collect(-1)), with freeing
// on the GC thread as in a game, and frames are paced at 60 a second. Prints
// "gc live= peak_live= peak_rss_mb= frames= gc_pause_max_ms= gc_pause_p99_ms=
// gc_mean_ms= gc_pause_median_ms=": the objects registered at the end and at
// most, the process's peak resident memory, and the longest, 99th-percentile,
// mean and median time the frame waited on the collector (milliseconds). With
// GC_BENCH_TRACE set it also prints each frame's generation and pause, and
// whether an incremental mark runs (its work list, the objects registered).
// With GC_BENCH_MARKS naming a file (the kernel's trace marker), it writes a
// line there as each frame's collection begins and ends, for
// bench/gc_host_stalls.py.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "base/frame_timer.h"
#include "base/memory_manager.h"
#include "value/code_variable.h"
#include "value/gc.h"
#include "value/ref_array.h"
#include "value/rvalue.h"

namespace {

constexpr int kStructs = 50000;
constexpr int kReplaced = 500, kRefilled = 500;
constexpr int kFrames = 1200;

// Stores a new struct with its array of four numbers at pool[index].
void NewStruct(RValue* pool, int index, double seed) {
  RValue s;
  s.SetNewObject();
  RValue_AssignIndexed(pool, &s, index);
  RValue_Free(&s);
  KXObjectBase* obj = pool->pArray->Element(index)->pObj;
  obj->AddReal("seed", seed, 0);
  RValue* list = obj->GetOrAddByName("list");
  WriteTargetScope target(obj);
  for (int k = 3; k >= 0; --k) {
    RValue n = RValue_Real(seed + k);
    RValue_AssignIndexed(list, &n, k);
  }
}

// A new array of four numbers in the struct at pool[index].
void Refill(RValue* pool, int index, double seed) {
  KXObjectBase* obj = pool->pArray->Element(index)->pObj;
  RValue* list = obj->GetOrAddByName("list");
  WriteTargetScope target(obj);
  RValue_Free(list);
  for (int k = 3; k >= 0; --k) {
    RValue n = RValue_Real(seed + k);
    RValue_AssignIndexed(list, &n, k);
  }
}

}  // namespace

int main() {
  MemoryManager::EnablePools();  // the allocator's pools, as the runner starts them
  Code_Variable_Init(0, 0, 0);
  g_GC.generational = g_GC.enabled = true;
  g_GC.multithreadWanted = g_GC.multithreadInForce = true;
  KXObjectBase* global = GC_CreateGlobals(0);
  GC_StartThread();
  CFrameTimer_SetFPS(60);

  RValue* pool = global->GetOrAddByName("pool");
  {
    WriteTargetScope target(global);
    for (int i = kStructs - 1; i >= 0; --i) NewStruct(pool, i, i);
  }
  GC_CollectAll();

  int marks = -1;
  if (const char* path = std::getenv("GC_BENCH_MARKS")) {
    marks = open(path, O_WRONLY | O_CLOEXEC);
    if (marks < 0) {
      std::perror(path);
      return 1;
    }
  }
  // One write a line: the trace marker takes each write as one entry.
  auto mark = [marks](const char* format, int frame, double ms) {
    if (marks < 0) return;
    char line[64];
    const int n = std::snprintf(line, sizeof line, format, frame, ms);
    const size_t size = n < 0 ? 0 : std::min(static_cast<size_t>(n), sizeof line - 1);
    if (size > 0 && write(marks, line, size) < 0) std::perror("GC_BENCH_MARKS");
  };

  const bool trace = std::getenv("GC_BENCH_TRACE") != nullptr;
  using Clock = std::chrono::steady_clock;
  std::vector<double> pauses;
  pauses.reserve(kFrames);
  uint32_t random = 12345;
  auto next = [&] { return int((random = random * 1103515245u + 12345u) >> 8) % kStructs; };
  int peakLive = g_GC.table.used;
  auto frameStart = Clock::now();
  for (int f = 0; f < kFrames; ++f) {
    {
      WriteTargetScope target(global);
      for (int i = 0; i < kReplaced; ++i) NewStruct(pool, next(), f);
      for (int i = 0; i < kRefilled; ++i) Refill(pool, next(), f);
    }
    mark("gc_frame %d begin\n", f, 0);
    const auto start = Clock::now();
    GC_Collect(-1);
    pauses.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    mark("gc_frame %d end %.3f\n", f, pauses.back());
    peakLive = std::max(peakLive, int(g_GC.table.used));
    if (trace)
      std::printf("%d g=%d %.3f ms marking=%d pending=%d used=%d\n", f, g_GC.lastGenerationCollected, pauses.back(),
                  int(g_GC.marking), g_GC.markPendingCount, g_GC.table.used);
    frameStart += std::chrono::microseconds(16667);
    std::this_thread::sleep_until(frameStart);
  }
  const int live = g_GC.table.used;
  std::vector<double> sorted = pauses;
  std::sort(sorted.begin(), sorted.end());
  double total = 0;
  for (double p : pauses) total += p;
  struct rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf(
      "gc live=%d peak_live=%d peak_rss_mb=%.1f frames=%d gc_pause_max_ms=%.3f gc_pause_p99_ms=%.3f gc_mean_ms=%.3f "
      "gc_pause_median_ms=%.3f\n",
      live, peakLive, usage.ru_maxrss / 1024.0, kFrames, sorted.back(), sorted[sorted.size() * 99 / 100],
      total / double(pauses.size()), sorted[sorted.size() / 2]);
  std::fflush(stdout);
  GC_StopThread();
  std::_Exit(0);  // the heap goes with the process
}

// The "GC Thread": frees the objects a collection unlinked, paced by the
// game's frame rate (at most about 40 ms between rounds). The hand-over uses
// two pass counters only: the main thread fills the free list and raises the
// requested count (release); the thread frees the list and raises the done
// count (release); the main thread touches the list, the deferral record and
// the deferred pools only when done == requested (acquire).
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <unistd.h>

#include "base/console.h"
#include "base/frame_timer.h"
#include "base/thread.h"
#include "base/timing.h"
#include "value/gc.h"
#include "value/ref_array.h"
#include "value/ref_string.h"

namespace {

struct GCThreadState {
  CThread* thread = nullptr;
  pid_t owner = 0;   // the process that started the thread (a forked child has none)
  std::mutex mutex;  // guards only the sleep and its wake-up flag
  std::condition_variable wake;
  bool kick = false;
  // A job that the next pass runs instead of freeing (GC_RunOnThread); set
  // and cleared only while no pass is open.
  void (*job)(void*) = nullptr;
  void* jobArgument = nullptr;
};
// Never destroyed: the thread may outlive static destruction, and a forked
// child must not tear down a wait it inherited mid-way.
GCThreadState& g_GCThread = *new GCThreadState();

// The game's frame rate (30 until the frame timer has a target or a measure).
double FramesPerSecond() { return CFrameTimer_GetFPS(); }

// Sleeps up to the given time; returns early when the main thread waits for
// the pass or asks the thread to stop.
void SleepFor(int64_t microseconds) {
  std::unique_lock<std::mutex> lock(g_GCThread.mutex);
  g_GCThread.wake.wait_for(lock, std::chrono::microseconds(microseconds), [] { return g_GCThread.kick; });
  g_GCThread.kick = false;
}

void Kick() {
  {
    std::lock_guard<std::mutex> lock(g_GCThread.mutex);
    g_GCThread.kick = true;
  }
  g_GCThread.wake.notify_all();
}

uint32_t GC_ThreadMain(CThread* thread) {
  // Woken by a collection's hand-over, the thread must not stop the game's
  // thread, which still has the rest of its collection and frame to run.
  // (Where the system refuses, the thread keeps the ordinary policy: it
  // still collects, only less politely.)
  (void)Thread_RunAsBatch();
  bool haveLast = false, haveDeadline = false, haveSleep = false;
  int64_t last = 0, deadline = 0, sleep = 0;
  while (!thread->QuitRequested()) {
    int64_t now = static_cast<int64_t>(Timing_Time());
    if (haveLast) {
      // The rate is held to 1 .. 1000000 before it becomes an int: a game
      // speed far outside the int range (or NaN) must not make the cast
      // undefined.
      const double rate = FramesPerSecond();
      const int fps = rate >= 1 ? (rate < 1000000 ? static_cast<int>(rate) : 1000000) : 1;
      int64_t frame = 1000000 / fps;
      int64_t period = GC_PassOpen() ? now - last : frame;
      if (period > frame) period = frame;
      if (period > 40000) period = 40000;
      deadline = now + period;
      haveDeadline = true;
    }
    last = now;
    haveLast = true;
    bool freed = false;
    if (GC_PassOpen()) {
      if (void (*job)(void*) = g_GCThread.job) {
        job(g_GCThread.jobArgument);
        g_GCThread.job = nullptr;
      } else {
        for (int i = 0; i < g_GC.workCount; ++i) GC_FreeObjectDeferred(g_GC.freeList.items[i], false, &g_GC.deferral);
        // A piece of the spare blocks, while the game's thread has no use
        // for the pass.
        GC_TouchSpareBlocks(size_t(1) << 20);
        freed = true;
      }
      g_GC.passesDone.fetch_add(1, std::memory_order_release);
    }
    int64_t wait = 40000;
    if (haveDeadline) {
      int64_t t = static_cast<int64_t>(Timing_Time());
      if (freed) g_GC.lastFreeingTime.store(t - now);
      int64_t remaining = deadline - t;
      if (!haveSleep) {
        sleep = 0;
        haveSleep = true;
      } else if (sleep > 0.7 * remaining) {
        sleep = static_cast<int64_t>(0.7 * remaining);
      } else {
        sleep += static_cast<int64_t>(0.02 * (remaining - sleep));
      }
      if (sleep < 0) sleep = 0;
      wait = sleep;
    }
    SleepFor(wait);
  }
  return 0;
}

void DeleteSettledArray(KXObjectBase* array) {
  // A mark in progress may still list it: its drain must not read it.
  if (g_GC.marking) g_GC.markFreed.Insert(array, array);
  delete static_cast<RefDynamicArrayOfRValue*>(array);
}

// Arrays queued for deletion, and those kept earlier because a holder still
// counted them, are settled together. An array is kept (whole, never emptied)
// while values outside this batch still hold it, and so is every array it
// reaches; the rest die together: references among them are dropped without
// touching counts, so no array is released after it was deleted.
void SettleArrays(GCPointerList& queued) {
  GCPointerList& held = g_GC.heldArrays;
  for (int i = queued.count - 1; i >= 0; --i) {
    if (queued.items[i])
      held.Push(queued.items[i]);
    else
      ErrorConsole->Output("NULL array found in free list\n");
  }
  if (held.count == 0) return;

  // No count left on any of them: no element of one holds another, and none
  // is held from outside, so all die (the usual case, without the maps).
  bool counted = false;
  for (int i = 0; i < held.count && !counted; ++i)
    counted = static_cast<RefDynamicArrayOfRValue*>(held.items[i])->m_refCount != 0;
  if (!counted) {
    for (int i = 0; i < held.count; ++i) g_GC.doomedArrays.Push(held.items[i]);
    held.count = 0;
    return;
  }

  // Internal references: how many elements of the batch hold each array.
  CHashMap<const void*, int32_t> internal(16);
  for (int i = 0; i < held.count; ++i) internal.Insert(held.items[i], 0);
  auto forEachArrayElement = [](RefDynamicArrayOfRValue* a, auto&& fn) {
    for (int32_t e = 0; e < a->m_length; ++e)
      if (a->m_pArray[e].Kind() == KIND_ARRAY && a->m_pArray[e].pArray) fn(&a->m_pArray[e]);
  };
  for (int i = 0; i < held.count; ++i)
    forEachArrayElement(static_cast<RefDynamicArrayOfRValue*>(held.items[i]), [&](RValue* el) {
      if (int32_t* n = internal.Find(el->pArray)) ++*n;
    });

  // Kept: held from outside the batch, and everything such an array reaches.
  CHashMap<const void*, int32_t> kept(16);
  GCPointerList work;
  if (g_GC.gameRunning) {
    for (int i = 0; i < held.count; ++i) {
      auto* a = static_cast<RefDynamicArrayOfRValue*>(held.items[i]);
      if (a->m_refCount - *internal.Find(a) >= 1 && !kept.Contains(a)) {
        kept.Insert(a, 1);
        work.Push(a);
      }
    }
    while (work.count > 0) {
      auto* a = static_cast<RefDynamicArrayOfRValue*>(work.items[--work.count]);
      forEachArrayElement(a, [&](RValue* el) {
        if (internal.Contains(el->pArray) && !kept.Contains(el->pArray)) {
          kept.Insert(el->pArray, 1);
          work.Push(el->pArray);
        }
      });
    }
  }
  work.Free();

  int keptCount = 0;
  // What is not kept waits for the deletion slices (GC_DeleteDoomedArrays).
  const int doomedFrom = g_GC.doomedArrays.count;
  for (int i = 0; i < held.count; ++i) {
    if (kept.Contains(held.items[i]))
      held.items[keptCount++] = held.items[i];
    else
      g_GC.doomedArrays.Push(held.items[i]);
  }
  held.count = keptCount;
  for (int i = doomedFrom; i < g_GC.doomedArrays.count; ++i)
    forEachArrayElement(static_cast<RefDynamicArrayOfRValue*>(g_GC.doomedArrays.items[i]), [&](RValue* el) {
      if (internal.Contains(el->pArray) && !kept.Contains(el->pArray)) *el = RValue_OfKind(KIND_UNDEFINED);
    });
}

}  // namespace


void GC_DeleteDoomedArrays(int64_t timeLimit) {
  GCPointerList& doomed = g_GC.doomedArrays;
  const uint64_t start = timeLimit >= 0 ? Timing_Time() : 0;
  int n = doomed.count;
  // A sixteenth of them at least, so that a backlog cannot outgrow the slices.
  const int floor = n - n / 16;
  while (n > 0) {
    // Each array and its block are cache misses: asked for ahead, the
    // array further (it names the block).
    if (n > 16) {
      const auto* later = static_cast<const RefDynamicArrayOfRValue*>(doomed.items[n - 17]);
      __builtin_prefetch(later);
      __builtin_prefetch(&later->m_length);
    }
    if (n > 8) __builtin_prefetch(static_cast<const RefDynamicArrayOfRValue*>(doomed.items[n - 9])->m_pArray, 1);
    DeleteSettledArray(doomed.items[--n]);
    if (timeLimit >= 0 && n <= floor && (n & 31) == 0 && static_cast<int64_t>(Timing_Time() - start) >= timeLimit)
      break;
  }
  doomed.count = n;
}

void GC_StartThread() {
  if (g_GCThread.thread) return;
  // Whatever the thread uses is made before the exit handler that stops it
  // is registered, so that it is torn down only after the thread has ended.
  Timing_Time();
  FramesPerSecond();
  g_GCThread.owner = getpid();
  g_GCThread.thread = new CThread();
  if (!g_GCThread.thread->Start(GC_ThreadMain, nullptr, "GC Thread", 1)) {
    ErrorConsole->Output("Failed to start the GC Thread (error %u)\n", g_GCThread.thread->LastError());
    delete g_GCThread.thread;
    g_GCThread.thread = nullptr;
    return;
  }
  static bool atExit = false;
  if (!atExit) {
    atExit = true;
    std::atexit(GC_StopThread);
  }
}

// Stops the thread after its current pass (tests and process exit).
void GC_StopThread() {
  if (!g_GCThread.thread || g_GCThread.owner != getpid()) return;
  GC_WaitForPass();
  g_GCThread.thread->RequestQuit();
  Kick();
  g_GCThread.thread->Join();
  delete g_GCThread.thread;
  g_GCThread.thread = nullptr;
}

bool GC_ThreadRunning() { return g_GCThread.thread && g_GCThread.owner == getpid(); }

bool GC_PassOpen() {
  return g_GC.passesDone.load(std::memory_order_acquire) != g_GC.passesRequested.load(std::memory_order_acquire);
}

void GC_HandOverPass(int count) {
  g_GC.workCount = count;
  g_GC.passesRequested.fetch_add(1, std::memory_order_release);
  // Freeing starts now, beside the game's next frame, rather than when the
  // thread's paced sleep ends.
  if (GC_ThreadRunning()) Kick();
}

bool GC_RunOnThread(void (*job)(void*), void* argument) {
  if (!GC_ThreadRunning() || GC_PassOpen()) return false;
  g_GCThread.job = job;
  g_GCThread.jobArgument = argument;
  g_GC.passesRequested.fetch_add(1, std::memory_order_release);
  Kick();
  return true;
}

void GC_WaitForPass() {
  while (GC_PassOpen()) {
    Kick();
    std::this_thread::yield();
  }
}

void GC_ProcessDecRefList() {
  DeferralRecord& rec = g_GC.deferral;
  for (int k = 0; k < OBJKIND_COUNT; ++k) {
    if (g_GC.deferredPoolHead[k]) ObjectPool_Join(k, g_GC.deferredPoolHead[k], g_GC.deferredPoolTail[k]);
    g_GC.deferredPoolHead[k] = g_GC.deferredPoolTail[k] = nullptr;
  }

  for (int i = rec.valueCount - 1; i >= 0; --i) {
    RValue* cell = rec.values[i].cell;
    switch (cell->Kind()) {
      case KIND_STRING:
        RefString::Release(cell->pRefString);
        break;
      case KIND_ARRAY:
        if (cell->pArray) cell->pArray->DecRef();
        break;
      default:
        ErrorConsole->Output("Invalid rval found in decref list\n");
        break;
    }
    cell->v64 = 0;
    cell->flags = 0;
    cell->kind = KIND_UNSET;
    if (rec.values[i].tag == 1) CellPool_Free(cell);
  }

  // While a lazy sweep runs, its freed arrays wait, every one of them, and
  // are settled together once the sweep has freed all it found: an
  // unreachable holder not yet freed still counts them, and an array that
  // nothing counts any more may itself hold the count of another. Settled
  // apart (the uncounted one doomed at once), the other's count would look
  // held from outside and keep it whole as a root, while the collection
  // that found both unreachable had weighed that count as the sweep's own
  // and freed what its elements refer to.
  if (!g_GC.sweeping) {
    SettleArrays(rec.arrays);
    rec.arrays.Clear();
  }
  CellPool_FreeChain(rec.freedCellsHead, rec.freedCellsTail);
  rec.freedCellsHead = rec.freedCellsTail = nullptr;
  rec.valueCount = 0;
  g_GC.freeList.Clear();
  g_GC.workCount = 0;
}

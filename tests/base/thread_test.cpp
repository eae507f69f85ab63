/*
 * Starts threads on small entry functions and checks the argument going in, the exit code coming
 * out, the stop by quit flag and the priority. Entries reach the test's locals through Argument(),
 * so those must outlive the thread. Plain results are read after it has ended; the unit counter is
 * read while it runs, so it is atomic.
 */
#include "base/thread.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>

namespace {

uint32_t AddOne(CThread* t) { return *static_cast<uint32_t*>(t->Argument()) + 1; }

TEST(CThread, RunsTheEntryWithItsArgument) {
  uint32_t value = 41;
  CThread t;
  ASSERT_TRUE(t.Start(AddOne, &value, "adder", 1));
  t.Join();
  EXPECT_FALSE(t.Running());
  EXPECT_EQ(t.ExitCode(), 42u);
  t.Join();  // a second join does nothing
}

struct Worker {
  std::atomic<int> units{0};
};

uint32_t WorkUntilQuit(CThread* t) {
  auto* w = static_cast<Worker*>(t->Argument());
  while (!t->QuitRequested()) {
    w->units.fetch_add(1);
    Thread_Sleep(1);
  }
  return 7;
}

TEST(CThread, StopsCooperativelyThroughItsQuitFlag) {
  Worker w;
  CThread t;
  ASSERT_TRUE(t.Start(WorkUntilQuit, &w, "worker", 0));
  while (w.units.load() < 2) Thread_Sleep(1);
  EXPECT_TRUE(t.Running());
  t.Stop();
  EXPECT_FALSE(t.Running());
  EXPECT_EQ(t.ExitCode(), 7u);
}

TEST(CThread, DestroyingARunningThreadStopsItFirst) {
  Worker w;
  {
    // The inner block ends the thread's life before the worker's, so the count read afterwards
    // must no longer move.
    CThread t;
    ASSERT_TRUE(t.Start(WorkUntilQuit, &w, "worker", 1));
  }
  int after = w.units.load();
  Thread_Sleep(5);
  EXPECT_EQ(w.units.load(), after);
}

struct Seen {
  // Starts as the opposite of the expected value, so an entry that never ran would fail the check.
  bool main = true;
  int nice = 0;
};

uint32_t Observe(CThread* t) {
  auto* s = static_cast<Seen*>(t->Argument());
  s->main = Thread_IsMainThread();
  // On Linux each thread has its own nice value, so the thread id is asked for, not the process
  // id.
  s->nice = getpriority(PRIO_PROCESS, id_t(gettid()));
  return 0;
}

TEST(CThread, ThreadsAreNotTheMainThreadAndTakeTheirPriority) {
  Thread_MarkMainThread();
  int base = getpriority(PRIO_PROCESS, id_t(gettid()));
  struct Case {
    int priority;
    int niceDelta;
  };
  // Only priority 0 changes anything: it raises the nice value by one, which means a lower
  // priority.
  for (Case c : {Case{0, 1}, Case{1, 0}, Case{3, 0}, Case{-1, 0}}) {
    Seen seen;
    CThread t;
    ASSERT_TRUE(t.Start(Observe, &seen, "observer", c.priority));
    t.Join();
    EXPECT_FALSE(seen.main);
    EXPECT_EQ(seen.nice, base + c.niceDelta) << "priority " << c.priority;
  }
  EXPECT_TRUE(Thread_IsMainThread());
}

}  // namespace

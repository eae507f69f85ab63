// The sweep's watchdog names a call that never returns, whether it spins or
// blocks, and leaves slow work alone that a loaded machine stretches out.
#include "sweep/sweep_watchdog.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

using sweep::Watchdog;
using sweep::WatchdogLimits;

struct Named {
  std::mutex mutex;
  std::string call, why;
  std::atomic<bool> done{false};
  Watchdog::OnHang Hook() {
    return [this](const std::string& c, const std::string& w) {
      std::lock_guard<std::mutex> lock(mutex);
      call = c;
      why = w;
      done = true;
    };
  }
};

// The calling thread's own CPU time, in seconds.
double ThreadCpu() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Uses `seconds` of the calling thread's CPU time (however long a loaded
// machine makes that in wall time), or less once `stop` is set.
void Spin(double seconds, const std::atomic<bool>* stop = nullptr) {
  const double end = ThreadCpu() + seconds;
  volatile uint64_t sink = 0;
  while (ThreadCpu() < end && !(stop && *stop))
    for (int i = 0; i < 1000; ++i) sink = sink + uint64_t(i);
}

WatchdogLimits Quick(double cpu, double stall) {
  WatchdogLimits l;
  l.cpuSeconds = cpu;
  l.stallSeconds = stall;
  l.tickSeconds = 0.02;
  return l;
}

TEST(SweepWatchdog, ALoopThatNeverReturnsIsNamedByItsCpuTime) {
  Named named;
  Watchdog dog(Quick(0.3, 30), named.Hook());
  dog.Start();
  dog.Enter("spin()");
  // A hundred times the limit: the watchdog names it long before.
  Spin(30, &named.done);
  ASSERT_TRUE(named.done);
  EXPECT_EQ(named.call, "spin()");
  EXPECT_NE(named.why.find("CPU time"), std::string::npos) << named.why;
}

TEST(SweepWatchdog, ACallBlockedInASleepingPollIsNamed) {
  Named named;
  Watchdog dog(Quick(30, 0.5), named.Hook());
  dog.Start();
  dog.Enter("wait()");
  // At most 1200 polls of 50 ms: a hundred times the stall's sleep.
  for (int poll = 0; poll < 1200 && !named.done; ++poll) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(named.done);
  EXPECT_EQ(named.call, "wait()");
  EXPECT_NE(named.why.find("blocked"), std::string::npos) << named.why;
}

TEST(SweepWatchdog, SlowWorkOnALoadedMachineAndCallsThatReturnAreNoHang) {
  Named named;
  Watchdog dog(Quick(1.0, 0.3), named.Hook());
  dog.Start();
  // One call that works a quarter of its time for longer than a stall:
  // 1.2 s asleep in all, a third of that as CPU time, far below the
  // runaway's.
  dog.Enter("slow()");
  for (int round = 0; round < 80; ++round) {
    Spin(0.005);
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }
  // Calls that each return: more CPU time between them than one call may use.
  for (int i = 0; i < 6; ++i) {
    dog.Enter("busy(" + std::to_string(i) + ")");
    Spin(0.3);
  }
  EXPECT_FALSE(named.done) << named.call << ": " << named.why;
}

// A runnable thread that the machine gives next to no processor time (the
// idle scheduling class beside a busy thread on its one processor, as a
// machine loaded many times over would) is working, not blocked: however
// long it waits for a processor, it is no stall.
TEST(SweepWatchdog, ARunnableThreadStarvedOfProcessorTimeIsNoStall) {
  Named named;
  std::atomic<bool> finished{false};
  std::string refused;
  std::thread hog;
  std::thread starved([&] {
    Watchdog dog(Quick(30, 0.3), named.Hook());
    // Started first: the watchdog's thread keeps the usual class and every
    // processor.
    dog.Start();
    // Then the busy thread, which keeps the usual class, on the same one
    // processor as this thread, which takes the idle class.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) {
      refused = "the system refuses to pin a thread to one processor";
      return;
    }
    hog = std::thread([&] {
      volatile uint64_t sink = 0;
      while (!finished)
        for (int i = 0; i < 1000; ++i) sink = sink + uint64_t(i);
    });
    const sched_param idle{};
    if (pthread_setschedparam(pthread_self(), SCHED_IDLE, &idle) != 0) {
      refused = "the system refuses the idle scheduling class";
      return;
    }
    dog.Enter("starved()");
    // Three stalls' worth of the watchdog's readings (0.3 s / 0.02 s each).
    const uint64_t until = dog.Ticks() + 45;
    volatile uint64_t sink = 0;
    while (dog.Ticks() < until && !named.done)
      for (int i = 0; i < 1000; ++i) sink = sink + uint64_t(i);
  });
  starved.join();
  finished = true;
  if (hog.joinable()) hog.join();
  if (!refused.empty()) GTEST_SKIP() << refused;
  EXPECT_FALSE(named.done) << named.call << ": " << named.why;
}

}  // namespace

// The sweep's watchdog names a call that never returns, whether it spins or
// blocks, and leaves slow work alone that a loaded machine stretches out.
#include "sweep/sweep_watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

using sweep::Watchdog;
using sweep::WatchdogLimits;
using Clock = std::chrono::steady_clock;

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

// Uses the calling thread's CPU for `seconds` of wall time, or until `stop`.
void Spin(double seconds, const std::atomic<bool>* stop = nullptr) {
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  volatile uint64_t sink = 0;
  while (Clock::now() < end && !(stop && *stop))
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
  Spin(60, &named.done);
  ASSERT_TRUE(named.done);
  EXPECT_EQ(named.call, "spin()");
  EXPECT_NE(named.why.find("CPU time"), std::string::npos) << named.why;
}

TEST(SweepWatchdog, ACallBlockedInASleepingPollIsNamed) {
  Named named;
  Watchdog dog(Quick(30, 0.5), named.Hook());
  dog.Start();
  dog.Enter("wait()");
  const auto end = Clock::now() + std::chrono::seconds(60);
  while (!named.done && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(named.done);
  EXPECT_EQ(named.call, "wait()");
  EXPECT_NE(named.why.find("blocked"), std::string::npos) << named.why;
}

TEST(SweepWatchdog, SlowWorkOnALoadedMachineAndCallsThatReturnAreNoHang) {
  Named named;
  Watchdog dog(Quick(1.0, 0.3), named.Hook());
  dog.Start();
  // One call that gets a quarter of the machine for longer than the stall
  // window: long in wall time, far below the runaway's CPU time.
  dog.Enter("slow()");
  for (const auto end = Clock::now() + std::chrono::milliseconds(1200); Clock::now() < end;) {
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

}  // namespace

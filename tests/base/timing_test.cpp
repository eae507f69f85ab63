#include "base/timing.h"

#include <gtest/gtest.h>

#include "host/host_clock_manual.h"

namespace {

// Drives the timing module with a clock that moves only when told, so waits
// are checked exactly and take no time.
struct ManualTiming : testing::Test {
  CManualClock clock{5000000, 100};  // every reading moves time on by 100 us
  void SetUp() override {
    Timing_SetClock(&clock);
    Timing_Init();
    Timing_SetSleepMargin(10);
  }
  void TearDown() override {
    Timing_SetClock(nullptr);
    Timing_Init();
    Timing_SetSleepMargin(10);
  }
};

TEST_F(ManualTiming, NonPositiveWaitsReturnZeroAtOnce) {
  for (int64_t t : {int64_t(-5), int64_t(0), INT64_MIN}) {
    EXPECT_EQ(Timing_Wait(t), 0u) << t;
  }
  EXPECT_TRUE(clock.Sleeps().empty());
}

TEST_F(ManualTiming, WaitSleepsAllButTheMarginThenSpins) {
  struct Case {
    int64_t wait, margin;
    int64_t sleptMicros;  // -1: no sleep at all
    int64_t waited;       // the length actually waited for
  };
  const Case cases[] = {
      {5000, 10, -1, 5000},            // shorter than the margin: spun entirely
      {16000, 10, 6000, 16000},        // a 6 ms sleep and 10 ms of pumping
      {10999, 10, -1, 10999},          // 0.999 ms over the margin is no whole millisecond
      {10000000, 10, 2990000, 3000000},  // cut to 3 seconds
      {16000, 0, 16000, 16000},
      {16000, -4, 16000, 16000},       // a negative margin counts as 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.wait << " us, margin " << c.margin);
    CManualClock fresh{5000000, 100};
    clock = fresh;
    Timing_Init();
    Timing_SetSleepMargin(c.margin);
    uint64_t start = Timing_Time();
    uint64_t end = Timing_Wait(c.wait);
    if (c.sleptMicros < 0) {
      EXPECT_TRUE(clock.Sleeps().empty());
    } else {
      ASSERT_EQ(clock.Sleeps().size(), 1u);
      EXPECT_EQ(int64_t(clock.Sleeps()[0]), c.sleptMicros);
    }
    EXPECT_GE(end, start + uint64_t(c.waited));
    EXPECT_LE(end, start + uint64_t(c.waited) + 200) << "stops at the first reading past the target";
  }
}

TEST_F(ManualTiming, TimeCountsFromInit) {
  CManualClock still{777777, 0};
  Timing_SetClock(&still);
  Timing_Init();
  EXPECT_EQ(Timing_Time(), 0u);
  still.Advance(1234);
  EXPECT_EQ(Timing_Time(), 1234u);
  EXPECT_EQ(Timing_StartCount(), 777777u);
}

TEST(SystemTiming, ClockRunsForwardAndWaitsAtLeastTheTime) {
  Timing_Init();
  uint64_t a = Timing_Time();
  uint64_t end = Timing_Wait(1500);
  EXPECT_GE(end, a + 1500);
  EXPECT_GE(Timing_Time(), end);
}

}  // namespace

// The frame timer, the frame loop's pacing and fps counter, the room-change
// codes a frame carries out, and the run values of a turn.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "base/console.h"
#include "base/timing.h"
#include "game/caption.h"
#include "base/frame_timer.h"
#include "base/game_header.h"
#include "game/run.h"
#include "game/run_frame.h"
#include "game/run_game.h"
#include "host/host_clock_manual.h"
#include "support/captured_console.h"
#include "value/gc.h"
#include "value/ref_string.h"
#include "draw/room_draw.h"

namespace {

// Time moves by sleeps, by explicit steps and by 1 us per reading; waits
// sleep their whole length (no margin left to the message pump).
struct ManualClockTest : testing::Test {
  // The collector's thread may read the clock at any moment, also after a
  // test: the clock outlives every test.
  static CManualClock& SharedClock() {
    static CManualClock* shared = new CManualClock();
    return *shared;
  }
  CManualClock& clock = SharedClock();
  void SetUp() override {
    clock = CManualClock{7000000, 1};
    Timing_SetClock(&clock);
    Timing_Init();
    Timing_SetSleepMargin(0);
    g_FrameTimer = CFrameTimer{};
  }
  void TearDown() override {
    g_FrameTimer = CFrameTimer{};
    Timing_SetClock(nullptr);
    Timing_Init();
    Timing_SetSleepMargin(10);
  }
};

using FrameTimerTest = ManualClockTest;

TEST_F(FrameTimerTest, ATargetIsReportedExactlyAndTicksByAFixedStep) {
  g_FrameTimer.SetFPS(60);
  const int64_t start = g_FrameTimer.m_lastStamp;
  clock.Advance(50000);  // a slow frame changes nothing
  g_FrameTimer.Tick();
  EXPECT_EQ(g_FrameTimer.GetFPS(), 60.0);
  EXPECT_EQ(g_FrameTimer.m_lastFrameLength, 16666);
  g_FrameTimer.Tick();
  EXPECT_EQ(g_FrameTimer.m_lastStamp, start + 2 * 16666);

  g_FrameTimer.SetFPS(30);
  EXPECT_NEAR(double(g_FrameTimer.m_lastStamp), double(Timing_Time()), 2.0);  // restarts from now
  g_FrameTimer.Tick();
  EXPECT_EQ(g_FrameTimer.m_lastFrameLength, 33333);
  EXPECT_EQ(CFrameTimer_GetFPS(), 30.0);
}

TEST_F(FrameTimerTest, WithoutATargetTheLastTickIsMeasured) {
  g_FrameTimer.SetFPS(0);
  EXPECT_EQ(g_FrameTimer.GetFPS(), 30.0);  // nothing measured yet
  g_FrameTimer.Tick();
  clock.Advance(20000);
  g_FrameTimer.Tick();
  EXPECT_NEAR(double(g_FrameTimer.m_lastFrameLength), 20000.0, 2.0);
  EXPECT_NEAR(g_FrameTimer.GetFPS(), 50.0, 0.01);
  g_FrameTimer.Reset();  // keeps "no target"
  EXPECT_EQ(g_FrameTimer.GetFPS(), 30.0);
}

TEST_F(FrameTimerTest, AVanishingTargetStepsWithoutOverflow) {
  g_FrameTimer.SetFPS(1e-300);
  g_FrameTimer.Tick();
  EXPECT_GT(g_FrameTimer.m_lastFrameLength, 0);
}

// The collector's thread paces itself by the frame rate: a game speed far
// outside the int range (a damaged header's), or none at all, is held there
// before any cast.
TEST(FramePacing, TheCollectorsThreadHoldsRatesOutsideTheIntRange) {
  const CFrameTimer kept = g_FrameTimer;
  GC_StartThread();
  ASSERT_TRUE(GC_ThreadRunning());
  for (double fps : {6.7e22, -1e30, std::nan(""), 1e-3, 60.0}) {
    g_FrameTimer.SetFPS(fps);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // two rounds of the thread at least
  }
  g_FrameTimer = kept;
}

TEST(FramePacing, SleepsTheRestOfTheFrameWithinASecond) {
  EXPECT_EQ(Run_PacingWait(60, 0), 16666);
  EXPECT_EQ(Run_PacingWait(60, 6666), 10000);
  EXPECT_EQ(Run_PacingWait(60, 20000), 0);  // late frames do not sleep
  EXPECT_EQ(Run_PacingWait(30, -5000000), 1000000);  // a clock that jumped: at most a second
  EXPECT_EQ(Run_PacingWait(0, 0), 1000000);  // a rate below 1 paces as 1
}

TEST(FramePacing, TheDisplayPacesFramesNearAMultipleOfItsRefresh) {
  struct Case {
    float refresh;
    int32_t fps;
    bool vsync, rule, sleepOnly;
    int64_t wait;
    int32_t interval;
  };
  const Case cases[] = {
      {60, 60, true, true, false, 0, 1},            // the present alone paces
      {60, 30, true, true, false, 0, 2},
      {60, 30, false, true, false, 0, 2},           // n wins over a vsync of 0
      {144, 60, true, true, false, 10000, 1},       // ratio 2.4: sleep-paced
      {60, 200, false, true, false, 10000, 0},      // ratio 0.3
      {60, 1000, true, true, false, 0, 1},          // ratio 0.06, n = 0: the vsync value
      {60, 1000, false, true, false, 0, 0},
      {300, 60, true, true, false, 10000, 1},       // n = 5 is too many blanks
      {60, 60, true, false, false, 10000, 1},       // a timed game without target: no rule
      {60, 60, true, true, true, 10000, 7},         // sleep-only timing keeps the interval
      {0, 60, false, true, false, 10000, 0},        // no refresh known
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.refresh << " Hz, " << c.fps << " fps, vsync " << c.vsync);
    FramePacingChoice p = Run_ChoosePacing(10000, 7, c.fps, c.rule, c.refresh, c.vsync, c.sleepOnly);
    EXPECT_EQ(p.wait, c.wait);
    EXPECT_EQ(p.swapInterval, c.interval);
  }
}

// Frames of a game with no room, the clock moved only by the frame's sleep.
struct FrameLoopTest : ManualClockTest {
  CapturedConsole debug, error;
  tagIConsole* savedDebug = nullptr;
  tagIConsole* savedError = nullptr;
  void SetUp() override {
    ManualClockTest::SetUp();
    savedDebug = DebugConsole;
    savedError = ErrorConsole;
    DebugConsole = &debug;
    ErrorConsole = &error;
    g_GameHeader = GameHeaderState{};
    g_FrameLoop = FrameLoopState{};
    Run_SetRoomChangeCode(-1);
    Run_SetFramePaused(false);
    Run_SetGameRunning(true);
    Run_ResetFrameTiming();
  }
  void TearDown() override {
    Run_SetRoomChangeCode(-1);
    Run_SetFramePaused(false);
    Run_SetGameRunning(false);
    g_FrameLoop = FrameLoopState{};
    g_GameHeader = GameHeaderState{};
    DebugConsole = savedDebug;
    ErrorConsole = savedError;
    ManualClockTest::TearDown();
  }
};

TEST_F(FrameLoopTest, ResetPrintsTheBannerAndStartsTheCounters) {
  EXPECT_EQ(debug.text,
            "**********************************.\nEntering main loop.\n**********************************.\n");
  EXPECT_EQ(Run_FPS(), 0);
  EXPECT_NEAR(double(g_FrameLoop.frameStart), double(Timing_Time()), 3.0);
}

TEST_F(FrameLoopTest, FramesArePacedToTheRateAndCountedPerWholeSecond) {
  // The clock starts at 7.0 s: the count changes at 8.0 s and 9.0 s, not a
  // whole second after the previous change.
  clock.Advance(400000);
  g_FrameLoop.secondStart = g_FrameLoop.frameStart = int64_t(Timing_Time());
  int changes = 0;
  int32_t last = Run_FPS();
  for (int i = 0; i < 130; ++i) {
    const uint64_t before = Timing_Time();
    EXPECT_EQ(Run_Frame(), 60);
    EXPECT_NEAR(double(Timing_Time() - before), 16666.0, 20.0);
    if (Run_FPS() != last) {
      ++changes;
      last = Run_FPS();
      const uint64_t now = Timing_Time();
      EXPECT_LT(now % 1000000, 20000u) << "changed at " << now;
    }
  }
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(Run_FPS(), 60);
}

TEST_F(FrameLoopTest, EndingCodesStopTheGameAndReturnSixty) {
  for (int32_t code : {-100, -400}) {
    Run_SetGameRunning(true);
    Run_SetRoomChangeCode(code);
    EXPECT_EQ(Run_Frame(), 60);
    EXPECT_FALSE(Run_GameRunning()) << code;
  }
  // A frame of a game that is no longer running only paces.
  const int32_t frames = g_FrameLoop.framesThisSecond;
  EXPECT_EQ(Run_Frame(), 60);
  EXPECT_EQ(g_FrameLoop.framesThisSecond, frames);
}

TEST_F(FrameLoopTest, APausedFrameLeavesTheRoomChangeAlone) {
  Run_SetFramePaused(true);
  Run_SetRoomChangeCode(-100);
  Run_Frame();
  EXPECT_TRUE(Run_GameRunning());
  EXPECT_EQ(Run_RoomChangeCode(), -100);
}

TEST_F(FrameLoopTest, AnUnknownCodeIsReportedAndDropped) {
  Run_SetRoomChangeCode(-7);
  Run_Frame();
  EXPECT_EQ(Run_RoomChangeCode(), -1);
  EXPECT_TRUE(Run_GameRunning());
  EXPECT_NE(error.text.find("-7"), std::string::npos);
}

TEST_F(FrameLoopTest, ATimedGameWithoutTargetRunsUnpaced) {
  g_GameHeader.newerRuntime = true;
  g_FrameTimer.SetFPS(0);
  const uint64_t before = Timing_Time();
  Run_Frame();
  EXPECT_TRUE(clock.Sleeps().empty());
  EXPECT_LT(Timing_Time() - before, 20u);
  g_FrameTimer.SetFPS(25);
  EXPECT_EQ(Run_Frame(), 25);
  EXPECT_EQ(g_FrameLoop.targetFrameRate, 25);
}

TEST(Caption, ATurnStartsWithTheDefaultRunValues) {
  g_Caption.score = 12;
  g_Caption.lives = 3;
  g_Caption.health = 5;
  DrawRoom_SetDrawEventsOn(false);
  AppSurface_SetDrawEnabled(false);  // left off by the previous game
  Caption_Init();
  EXPECT_TRUE(AppSurface_IsDrawEnabled());
  ASSERT_NE(g_Caption.captionScore, nullptr);
  EXPECT_STREQ(g_Caption.captionScore->Get(), "Score: '");
  EXPECT_EQ(g_Caption.captionScore->m_size, 8);
  EXPECT_STREQ(g_Caption.captionLives->Get(), "Lives: ");
  EXPECT_STREQ(g_Caption.captionHealth->Get(), "Health: ");
  EXPECT_EQ(g_Caption.captionHealth->m_refCount, 1);
  EXPECT_EQ(g_Caption.score, 0);
  EXPECT_EQ(g_Caption.lives, -1);
  EXPECT_EQ(g_Caption.health, 100.0);
  EXPECT_TRUE(g_Caption.showScore);
  EXPECT_TRUE(DrawRoom_DrawEventsOn());
  EXPECT_FALSE(Run_GameRunning());
  Caption_Free();
  EXPECT_EQ(g_Caption.captionScore, nullptr);
  // The next turn (a restart into another game) starts over.
  g_Caption.lives = 0;
  Caption_Init();
  EXPECT_EQ(g_Caption.lives, -1);
  Caption_Free();
}

}  // namespace

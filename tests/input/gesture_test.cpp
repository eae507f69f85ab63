// Gesture recognition from pushed SDL events: mouse drags, taps and holds
// (the mouse is touch 0) and two-finger pinches and rotations from finger
// events, each step running the input update and the gesture pass under a
// clock that moves one 60th of a second a step.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "base/game_header.h"
#include "base/runner_state.h"
#include "base/timing.h"
#include "host/host_clock_manual.h"
#include "input/gesture.h"
#include "input/input_fixture.h"
#include "input/io_update.h"
#include "value/rvalue.h"
#include "vm/code_function.h"

namespace {

// Pushes SDL mouse and finger events and checks which gesture events each step queues. A step
// carries the input from the SDL queue through the window procedure and the input update to the
// gesture pass, then moves a manual clock. The queue holds the events of the latest step only, so
// their values must be read before the next one. Clock, gesture settings and the runtime flag are
// global and are put back after each test.
class GestureTest : public ::testing::Test {
 protected:
  // The clock is made once and never deleted. Tests reset it by assigning to it, so the address
  // given to Timing_SetClock stays valid.
  static CManualClock& Clock() {
    static CManualClock* clock = new CManualClock();
    return *clock;
  }
  void SetUp() override {
    Clock() = CManualClock{1000000, 0};
    Timing_SetClock(&Clock());
    // Runs after the clock is set, here and in TearDown, so that timing starts on the clock now in
    // use.
    Timing_Init();
    saved = Gesture_Settings();
    // Without this flag the gesture pass queues nothing, as the test of the older runtime shows.
    g_GameHeader.newerRuntime = true;
    InputFixture_Open(true);
    // An empty step uses up the first poll, so the first step of a test is an ordinary one.
    Step();
  }
  void TearDown() override {
    Gesture_Shutdown();
    // Undoes what a test changed, such as a drag time of -1, which would turn taps into drags in
    // later tests.
    Gesture_Settings() = saved;
    InputFixture_Close();
    Timing_SetClock(nullptr);
    Timing_Init();
    g_GameHeader.newerRuntime = false;
  }

  // SDL_PushEvent returns 1 when the event was queued, 0 when a filter dropped it and a negative
  // number on error.
  static void Push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }
  // A button event calls this once more for the motion, so it puts two events in the queue.
  static void Mouse(uint32_t type, int x, int y) {
    SDL_Event e{};
    e.type = type;
    if (type == SDL_MOUSEMOTION) {
      e.motion.windowID = SDL_GetWindowID(Host_GetSDLWindow());
      e.motion.x = x;
      e.motion.y = y;
    } else {
      // A real mouse moves there first.
      Mouse(SDL_MOUSEMOTION, x, y);
      e.button.windowID = SDL_GetWindowID(Host_GetSDLWindow());
      e.button.button = SDL_BUTTON_LEFT;
      e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
      e.button.x = x;
      e.button.y = y;
    }
    Push(e);
  }
  // A finger of the 640 x 480 window at pixel (x, y).
  static void Finger(uint32_t type, int finger, float x, float y) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.touchId = 1;
    e.tfinger.fingerId = finger;
    // SDL gives finger positions as fractions of the window: pixel 320 of 640 becomes 0.5.
    e.tfinger.x = x / 640.0f;
    e.tfinger.y = y / 480.0f;
    Push(e);
  }
  // One step: the window's messages, the frame loop's table copy, the input
  // update, the gesture pass; the kinds of the events it queued.
  static std::vector<int> Step() {
    HostMessage m;
    while (HostWindow_PeekMessage(m)) Window_Proc(m);
    // The table is handed over only after all messages are handled, because they are what fills
    // it, and before the gesture pass that needs it.
    IO_SetTouchTable(Runner_PointerTable());
    IO_Update();
    Gesture_ProcessTouches();
    // The clock moves after the pass, so each step sees a time 16667 microseconds later than the
    // one before.
    Clock().Advance(16667);
    std::vector<int> kinds;
    for (const GestureEvent& e : Gesture_QueuedEvents()) kinds.push_back(e.kind);
    return kinds;
  }
  // A missing key fails the test, so the 0 returned for it cannot pass for an expected 0.
  static double Value(const GestureEvent& e, const std::string& key) {
    for (const auto& [k, v] : e.data)
      if (k == key) return v;
    ADD_FAILURE() << "no " << key;
    return 0;
  }

  GestureSettings saved;
};

using Kinds = std::vector<int>;

TEST_F(GestureTest, AQuickDragIsRecognisedAndEndsAsAFlick) {
  Mouse(SDL_MOUSEBUTTONDOWN, 100, 100);
  EXPECT_EQ(Step(), Kinds{});
  Mouse(SDL_MOUSEMOTION, 150, 100);
  EXPECT_EQ(Step(), Kinds{kGestureDragStart});
  const GestureEvent start = Gesture_QueuedEvents()[0];
  EXPECT_EQ(Value(start, "rawposX"), 100) << "the drag starts where the finger went down";
  EXPECT_EQ(Value(start, "touch"), 0);
  Mouse(SDL_MOUSEMOTION, 200, 110);
  EXPECT_EQ(Step(), Kinds{kGestureDragging});
  // The difference counts from the last step, 200 - 150 = 50, while the start position stays at
  // 100.
  EXPECT_EQ(Value(Gesture_QueuedEvents()[0], "rawdiffX"), 50);
  EXPECT_EQ(Value(Gesture_QueuedEvents()[0], "rawstartposX"), 100);
  Mouse(SDL_MOUSEBUTTONUP, 200, 110);
  // The drag ends first and the flick follows. The finger was still moving fast: 50 pixels in a
  // 60th of a second are 3000 a second.
  EXPECT_EQ(Step(), (Kinds{kGestureDragEnd, kGestureFlick}));
  EXPECT_EQ(Value(Gesture_QueuedEvents()[0], "isflick"), 1);
  EXPECT_EQ(Step(), Kinds{});
}

TEST_F(GestureTest, AFlickTooFastToMeasureStopsAtTheLargestSpeed) {
  // The finger crosses the window and lifts a microsecond later.
  Mouse(SDL_MOUSEBUTTONDOWN, 0, 100);
  Step();
  Mouse(SDL_MOUSEMOTION, 30000, 100);
  EXPECT_EQ(Step(), Kinds{kGestureDragStart});
  // Step has already moved the clock by 16667, so taking that back and adding 1 leaves one
  // microsecond between the two passes.
  Clock() = CManualClock{Clock().NowMicros() - 16667 + 1, 0};
  Mouse(SDL_MOUSEBUTTONUP, 30000, 100);
  EXPECT_EQ(Step(), (Kinds{kGestureDragEnd, kGestureFlick}));
}

TEST_F(GestureTest, ADragThatStopsBeforeTheReleaseIsNoFlick) {
  Mouse(SDL_MOUSEBUTTONDOWN, 100, 100);
  Step();
  Mouse(SDL_MOUSEMOTION, 160, 100);
  Step();
  EXPECT_EQ(Step(), Kinds{}) << "no movement, no dragging event";
  Mouse(SDL_MOUSEBUTTONUP, 160, 100);
  // One step without movement before the release is enough to make this a plain end of a drag.
  EXPECT_EQ(Step(), Kinds{kGestureDragEnd});
  EXPECT_EQ(Value(Gesture_QueuedEvents()[0], "isflick"), 0);
}

TEST_F(GestureTest, TapsAndADoubleTap) {
  Mouse(SDL_MOUSEBUTTONDOWN, 300, 200);
  Step();
  Mouse(SDL_MOUSEBUTTONUP, 300, 200);
  EXPECT_EQ(Step(), Kinds{kGestureTap});
  EXPECT_EQ(Value(Gesture_QueuedEvents()[0], "tapcount"), 1);
  // Two pixels across and one down from the first tap still count as the same place.
  Mouse(SDL_MOUSEBUTTONDOWN, 302, 201);
  EXPECT_EQ(Step(), Kinds{});
  Mouse(SDL_MOUSEBUTTONUP, 302, 201);
  EXPECT_EQ(Step(), (Kinds{kGestureTap, kGestureDoubleTap}));
  EXPECT_EQ(Value(Gesture_QueuedEvents()[0], "tapcount"), 2);
  // Past the double-tap time a touch starts afresh.
  for (int i = 0; i < 10; ++i) Step();
  // Ten idle steps have passed 166670 microseconds since the second tap.
  Mouse(SDL_MOUSEBUTTONDOWN, 300, 200);
  Step();
  Mouse(SDL_MOUSEBUTTONUP, 300, 200);
  EXPECT_EQ(Step(), Kinds{kGestureTap});
  EXPECT_EQ(Value(Gesture_QueuedEvents()[0], "tapcount"), 1);
}

TEST_F(GestureTest, HoldingStillLongerThanTheDragTimeStartsADrag) {
  Mouse(SDL_MOUSEBUTTONDOWN, 50, 50);
  Kinds all;
  // With a drag time of 0.16 s the eleventh step, 10 * 16667 = 166670 microseconds after the
  // first, is the first one past it. Twelve steps therefore see one drag start, and no dragging as
  // nothing moves.
  for (int i = 0; i < 12; ++i) {
    const Kinds k = Step();
    all.insert(all.end(), k.begin(), k.end());
  }
  EXPECT_EQ(all, Kinds{kGestureDragStart});
}

TEST_F(GestureTest, ANegativeDragTimeMakesEveryFingerADrag) {
  // Any time a finger has been down is longer than -1, so the drag starts with no movement, on the
  // second step.
  Gesture_Settings().dragTime = -1;
  Mouse(SDL_MOUSEBUTTONDOWN, 50, 50);
  Step();
  EXPECT_EQ(Step(), Kinds{kGestureDragStart});
}

TEST_F(GestureTest, TwoFingersMovingApartPinchOut) {
  Finger(SDL_FINGERDOWN, 1, 300, 240);
  Finger(SDL_FINGERDOWN, 2, 340, 240);
  Step();
  Kinds all;
  // Each step adds 20 pixels to the distance between the fingers, from 40 up to 160.
  for (int i = 1; i <= 6; ++i) {
    Finger(SDL_FINGERMOTION, 1, 300.0f - 10 * i, 240);
    Finger(SDL_FINGERMOTION, 2, 340.0f + 10 * i, 240);
    const Kinds k = Step();
    all.insert(all.end(), k.begin(), k.end());
  }
  // Each finger is also a drag of its own.
  auto at = [&](int kind) { return std::find(all.begin(), all.end(), kind); };
  ASSERT_NE(at(kGesturePinchStart), all.end());
  EXPECT_LT(at(kGesturePinchStart), at(kGesturePinchOut));
  EXPECT_EQ(at(kGesturePinchIn), all.end());
  Finger(SDL_FINGERUP, 2, 400, 240);
  const Kinds up = Step();
  EXPECT_NE(std::find(up.begin(), up.end(), kGesturePinchEnd), up.end()) << "a finger gone ends the pinch";
  const GestureEvent& end = Gesture_QueuedEvents().back();
  // Touches are numbered from 0, so fingers 1 and 2 are touches 0 and 1.
  EXPECT_EQ(Value(end, "touch1"), 0);
  EXPECT_EQ(Value(end, "touch2"), 1);
}

TEST_F(GestureTest, TwoFingersTurningPastAngleZeroRotateInSmallSteps) {
  // Finger 2 circles finger 1's centre, crossing straight below it (angle 0).
  const float cx = 320, cy = 240, r = 80;
  // Puts the fingers at opposite ends of a line through the centre. Their distance stays 2 * 80 =
  // 160 pixels at every angle, so no pinch can come of it.
  auto place = [&](uint32_t type, float degrees) {
    const float a = degrees / 57.29578f;
    Finger(type, 1, cx - r * std::sin(a), cy - r * std::cos(a));
    Finger(type, 2, cx + r * std::sin(a), cy + r * std::cos(a));
  };
  place(SDL_FINGERDOWN, -30);
  Step();
  Kinds all;
  double largestStep = 0;
  for (int i = 1; i <= 24; ++i) {
    // Runs from -30 to 30 degrees in steps of 2.5 and meets angle 0 at i = 12.
    place(SDL_FINGERMOTION, -30.0f + 2.5f * float(i));
    for (int k : Step()) {
      all.push_back(k);
      if (k == kGestureRotating)
        largestStep = std::max(largestStep, std::fabs(Value(Gesture_QueuedEvents().back(), "relativeangle")));
    }
  }
  ASSERT_NE(std::find(all.begin(), all.end(), kGestureRotateStart), all.end());
  EXPECT_NE(std::find(all.begin(), all.end(), kGestureRotating), all.end());
  // The fingers turn 2.5 degrees a step; without handling of the wrap the step across 0 would read
  // about 357.5.
  EXPECT_LT(largestStep, 10.0) << "crossing angle 0 is a small step, not a jump of nearly 360 degrees";
  EXPECT_EQ(std::find(all.begin(), all.end(), kGesturePinchStart), all.end()) << "turning is no pinch";
}

TEST_F(GestureTest, GamesOfTheOlderRuntimeGetNoGestures) {
  g_GameHeader.newerRuntime = false;
  Mouse(SDL_MOUSEBUTTONDOWN, 100, 100);
  Step();
  Mouse(SDL_MOUSEBUTTONUP, 100, 100);
  // The same press and release make a tap when the flag is set.
  EXPECT_EQ(Step(), Kinds{});
}

TEST_F(GestureTest, SettingBuiltInsKeepSecondsAsMicroseconds) {
  Code_Function_Clear();
  InitGestureFunctions();
  // Finds the handler by name and calls it with one argument. Getters are given one as well, a
  // zero.
  auto call = [](const char* name, RValue arg) {
    int id = -1;
    EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
    BuiltinFunctionHandler h = nullptr;
    Code_Function_Get(id, nullptr, &h, nullptr);
    RValue result = RValue_Real(0);
    h(&result, nullptr, nullptr, 1, &arg);
    return result.val;
  };
  EXPECT_DOUBLE_EQ(call("gesture_get_drag_time", RValue_Real(0)), 0.16);
  call("gesture_double_tap_time", RValue_Real(0.25));
  EXPECT_DOUBLE_EQ(call("gesture_get_double_tap_time", RValue_Real(0)), 0.25);
  EXPECT_EQ(Gesture_Settings().doubleTapTime, 250000);
  call("gesture_tap_count", RValue_Bool(false));
  EXPECT_EQ(call("gesture_get_tap_count", RValue_Real(0)), 0);
  // Times out of range stop at the ends of the microsecond count.
  const struct {
    // 1e13 seconds are 1e19 microseconds, beyond the 64-bit limit of about 9.2e18, so they stop at
    // the top; NaN becomes 0.
    double seconds;
    int64_t kept;
  } times[] = {{1e300, INT64_MAX}, {-1e300, INT64_MIN}, {std::nan(""), 0}, {1e13, INT64_MAX}, {1.5, 1500000}};
  for (const auto& t : times) {
    call("gesture_drag_time", RValue_Real(t.seconds));
    EXPECT_EQ(Gesture_Settings().dragTime, t.kept) << t.seconds;
    call("gesture_rotate_time", RValue_Real(t.seconds));
    EXPECT_EQ(Gesture_Settings().rotateTime, t.kept) << t.seconds;
  }
  // The table was cleared first, so this counts only what InitGestureFunctions registers and
  // changes with each function added there.
  EXPECT_EQ(g_BuiltinFunctions.count, 22);
  Code_Function_Clear();
}

}  // namespace

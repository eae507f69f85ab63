/*
 * Runs the input, alarm, timeline and room or view boundary events of one step. Most passes go
 * through PerformOnList or Run_ForEachEligible, which walk the objects registered for an event and
 * test a condition just before performing it on an instance; timelines walk the room's active list
 * instead. The mouse pass stores the pointer position once and its instance events test against
 * it. The other-event pass turns each visible view into a rectangle or a four-cornered area and
 * tests instances against that. Joystick findings persist between steps in g_EventPasses.
 */
#include "game/event_passes.h"

#include <cmath>

#include "base/command_line.h"
#include "base/saturate.h"
#include "base/window_state.h"
#include "input/window_coords.h"
#include "anim/timeline.h"
#include "assets/sprite.h"
#include "base/game_header.h"
#include "gfx/camera_manager.h"
#include "input/joystick.h"
#include "input/gesture.h"
#include "input/io_main.h"
#include "net/profiler.h"
#include "value/instance.h"
#include "world/event_dispatch.h"
#include "world/instance_geometry.h"
#include "world/object.h"
#include "world/object_lists.h"
#include "world/room.h"

constinit EventPassState g_EventPasses;

namespace {

constexpr int kProfilerKind = 6;
constexpr int kMarkerStep = 4;
constexpr int kMarkerAlarm = 8;
constexpr int kMarkerMouse = 9;
constexpr int kMarkerOther = 10;

constexpr int32_t kAlarmCount = 12;
constexpr int32_t kMouseDevice = 0;

// A profiler sample around a pass while the profiler runs.
class ProfilerScope {
 public:
  // The running state is read once and kept, so the destructor pops exactly when this constructor
  // pushed, even if an event inside the pass starts or stops the profiler.
  explicit ProfilerScope(int marker) : m_active(Profiler_IsRunning()) {
    if (m_active) CProfiler::Push(kProfilerKind, marker);
  }
  ~ProfilerScope() {
    if (m_active) CProfiler::Pop();
  }
  ProfilerScope(const ProfilerScope&) = delete;
  ProfilerScope& operator=(const ProfilerScope&) = delete;

 private:
  bool m_active;
};

// The pass shape shared by the step, keyboard, joystick and mouse members.
template <typename Condition>
void PerformOnList(int32_t type, int32_t subtype, Condition&& condition) {
  // Each call takes its own stamp, so an instance created by one call's events can already take
  // part in the next call of the same step.
  const uint64_t stamp = Run_NewEventStamp();
  Run_ForEachEligible(type, subtype, stamp, [&](CInstance* inst) {
    if (condition(inst)) PerformInstanceEvent(inst, inst, type, subtype);
  });
}

void PerformOnList(int32_t type, int32_t subtype) {
  PerformOnList(type, subtype, [](CInstance*) { return true; });
}

// A sprite or a mask is enough. Instances with neither are tested by their position as a single
// point.
bool HasShape(const CInstance* inst) { return Sprite_Exists(inst->i_spriteindex) || Sprite_Exists(inst->i_maskindex); }

const InstanceBBox& FreshBox(CInstance* inst) {
  // Boxes are recomputed lazily, so a test that reads i_bbox directly could see the place the
  // instance had before it moved.
  if (inst->m_instFlags & INSTFLAG_BBOX_STALE) Compute_BoundingBox(inst, true);
  return inst->i_bbox;
}

float g_mouseX = 0.0f, g_mouseY = 0.0f;

// ---- view areas of the other-event pass --------------------------------------

struct ViewArea {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool quad = false;
  float x[4] = {}, y[4] = {};  // corners in order around the area
};

// Besides serving as the plain rectangle, these bounds let OnViewBoundary reject distant boxes
// before the edge tests. The quad must have its four corners filled in first.
void BoundsFromCorners(ViewArea& a) {
  float minX = a.x[0], maxX = a.x[0], minY = a.y[0], maxY = a.y[0];
  for (int i = 1; i < 4; ++i) {
    minX = std::min(minX, a.x[i]);
    maxX = std::max(maxX, a.x[i]);
    minY = std::min(minY, a.y[i]);
    maxY = std::max(maxY, a.y[i]);
  }
  a.left = Saturate_ToInt32(minX);
  a.top = Saturate_ToInt32(minY);
  a.right = Saturate_ToInt32(maxX);
  a.bottom = Saturate_ToInt32(maxY);
}

ViewArea ComputeViewArea(const RoomView& view, bool newerRuntime) {
  ViewArea a;
  if (newerRuntime) {
    float inv[16];
    if (!CCameraManager_GetInvViewProjMat(view.camera, inv)) return a;  // no camera: 0, 0, 0, 0
    // The corners run around the clip square rather than row by row, because EdgeSide joins corner
    // i to corner i + 1.
    const float clip[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
    for (int i = 0; i < 4; ++i) {
      // Row vectors: (x, y, 0, 1) times the matrix.
      const float cx = clip[i][0], cy = clip[i][1];
      float px = cx * inv[0] + cy * inv[4] + inv[12];
      float py = cx * inv[1] + cy * inv[5] + inv[13];
      const float pw = cx * inv[3] + cy * inv[7] + inv[15];
      // The perspective divide is skipped at w = 1, where it changes nothing, and at w = 0, where
      // it would divide by zero.
      if (pw != 0.0f && pw != 1.0f) {
        px /= pw;
        py /= pw;
      }
      a.x[i] = px;
      a.y[i] = py;
    }
    a.quad = true;
    BoundsFromCorners(a);
    return a;
  }
  if (view.angle > 0.0001f) {
    const float theta = view.angle * 0.017453292f;
    const float c = std::cos(theta), s = std::sin(theta);
    const float hw = view.viewWidth / 2, hh = view.viewHeight / 2;
    const float cx = view.viewX + hw, cy = view.viewY + hh;
    const float ox[4] = {-hw, hw, hw, -hw}, oy[4] = {-hh, -hh, hh, hh};
    for (int i = 0; i < 4; ++i) {
      // Rotates each corner's offset about the view's centre. For a 100 by 50 view at 0, 0 turned
      // by 90 degrees, the corner offset (-50, -25) lands at about (75, -25).
      a.x[i] = cx + ox[i] * c - oy[i] * s;
      a.y[i] = cy + ox[i] * s + oy[i] * c;
    }
    a.quad = true;
    BoundsFromCorners(a);
    return a;
  }
  // (rounded half away from zero; a view past the integers' ends stops there)
  a.left = Saturate_ToInt32(std::round(view.viewX));
  a.top = Saturate_ToInt32(std::round(view.viewY));
  a.right = Saturate_ToInt32(std::round(view.viewX + view.viewWidth));
  a.bottom = Saturate_ToInt32(std::round(view.viewY + view.viewHeight));
  return a;
}

// Which side of the edge from corner i to corner i + 1 a point lies on,
// signed so that the area's interior is positive.
float EdgeSide(const ViewArea& a, int i, float px, float py, float orientation) {
  const int j = (i + 1) & 3;
  // The cross product is zero on the edge's line and changes sign across it. For the edge (0, 0)
  // to (10, 0) and the point (5, 3) it is 10 * 3 - 0 * 5 = 30, positive and so inside when the
  // orientation is 1.
  const float cross = (a.x[j] - a.x[i]) * (py - a.y[i]) - (a.y[j] - a.y[i]) * (px - a.x[i]);
  return cross * orientation;
}

// Sums twice the signed area, whose sign tells which way the corners wind. A camera matrix may
// mirror the area, and without this factor EdgeSide would then take the inside for the outside.
// The square (0, 0), (10, 0), (10, 10), (0, 10) gives 200, so 1.
float Orientation(const ViewArea& a) {
  float area2 = 0.0f;
  for (int i = 0; i < 4; ++i) {
    const int j = (i + 1) & 3;
    area2 += a.x[i] * a.y[j] - a.x[j] * a.y[i];
  }
  return area2 >= 0.0f ? 1.0f : -1.0f;
}

void BoxCorners(const InstanceBBox& b, float* x, float* y) {
  x[0] = float(b.left), y[0] = float(b.top);
  x[1] = float(b.right), y[1] = float(b.top);
  x[2] = float(b.right), y[2] = float(b.bottom);
  x[3] = float(b.left), y[3] = float(b.bottom);
}

bool OutsideView(CInstance* inst, const ViewArea& a) {
  if (!HasShape(inst)) {
    const float x = inst->i_x, y = inst->i_y;
    // A point exactly on the border still counts as in view, here and in the edge test below.
    if (!a.quad) return x < float(a.left) || x > float(a.right) || y < float(a.top) || y > float(a.bottom);
    const float o = Orientation(a);
    for (int e = 0; e < 4; ++e)
      if (EdgeSide(a, e, x, y, o) < 0.0f) return true;
    return false;
  }
  const InstanceBBox& b = FreshBox(inst);
  if (!a.quad) return b.right < a.left || b.left > a.right || b.bottom < a.top || b.top > a.bottom;
  float cx[4], cy[4];
  BoxCorners(b, cx, cy);
  const float o = Orientation(a);
  for (int e = 0; e < 4; ++e) {
    bool allOutside = true;
    // The box is outside once a single edge has all four corners on or beyond it. A corner exactly
    // on the edge counts as beyond here, while the plain rectangle test above treats touching as
    // still in view.
    for (int k = 0; k < 4 && allOutside; ++k) allOutside = EdgeSide(a, e, cx[k], cy[k], o) <= 0.0f;
    if (allOutside) return true;
  }
  return false;
}

bool OnViewBoundary(CInstance* inst, const ViewArea& a) {
  if (!HasShape(inst)) return false;
  const InstanceBBox& b = FreshBox(inst);
  const bool meets = !(b.right < a.left || b.left > a.right || b.bottom < a.top || b.top > a.bottom);
  if (!meets) return false;
  // The box already overlaps the view, so reaching any side is enough. With a view from 0 to 640,
  // a box from 600 to 640 qualifies on the right and one from 100 to 200 does not.
  if (!a.quad) return b.right >= a.right || b.left <= a.left || b.bottom >= a.bottom || b.top <= a.top;
  float cx[4], cy[4];
  BoxCorners(b, cx, cy);
  const float o = Orientation(a);
  bool someOutside = false;
  for (int e = 0; e < 4; ++e) {
    // someInside starts afresh for each edge, while someOutside gathers over all of them. An edge
    // with no corner strictly inside means the box is wholly beyond it, so it cannot be crossing
    // the boundary.
    bool someInside = false;
    for (int k = 0; k < 4; ++k) {
      const float side = EdgeSide(a, e, cx[k], cy[k], o);
      if (side > 0.0f) someInside = true;
      if (side < 0.0f) someOutside = true;
    }
    if (!someInside) return false;
  }
  return someOutside;
}

}  // namespace

// ---- the members over one event list ---------------------------------------

void HandleStep(int32_t kind) {
  ProfilerScope sample(kMarkerStep);
  PerformOnList(EVENT_STEP, kind);
}

void Run_KeyboardEvent(int32_t key) { PerformOnList(EVENT_KEYBOARD, key); }
void Run_KeyPressEvent(int32_t key) { PerformOnList(EVENT_KEYPRESS, key); }
void Run_KeyReleaseEvent(int32_t key) { PerformOnList(EVENT_KEYRELEASE, key); }
// Joystick events live in the mouse event's table under their own subtypes, so they share its type
// and need no position test.
void Run_JoystickEvent(int32_t subtype) { PerformOnList(EVENT_MOUSE, subtype); }
void Run_GlobalMouseEvent(int32_t subtype) { PerformOnList(EVENT_MOUSE, subtype); }
void Run_MouseEvent(int32_t subtype) {
  PerformOnList(EVENT_MOUSE, subtype,
                [](CInstance* inst) { return CInstance_CollisionPoint(inst, g_mouseX, g_mouseY, true); });
}

// ---- alarms and timelines --------------------------------------------------------

void HandleAlarm() {
  ProfilerScope sample(kMarkerAlarm);
  // One stamp covers all twelve alarms, so an instance created by alarm 0's event does not have
  // its alarm 5 counted down in the same step.
  const uint64_t stamp = Run_NewEventStamp();
  for (int32_t n = 0; n < kAlarmCount; ++n) {
    Run_ForEachEligible(EVENT_ALARM, n, stamp, [n](CInstance* inst) {
      int32_t& alarm = inst->i_timer[n];
      if (alarm < 0) return;
      // The count is lowered before the event, so a new value the event sets for the same alarm
      // survives. An alarm set to 2 goes to 1, then to 0 and performs; the next step takes it to
      // -1, where it rests. One set to 0 goes to -1 without an event.
      if (--alarm == 0) PerformInstanceEvent(inst, inst, EVENT_ALARM, n);
    });
  }
}

float Run_TimelineLoop(float position, float speed, float lastMomentTime) {
  // The excess is dropped rather than carried over: with the last moment at 30, position 31
  // restarts at 0, while exactly 30 stays so that the last moment can still be performed.
  if (speed >= 0.0f) return position > lastMomentTime ? 0.0f : position;
  return position < 0.0f ? lastMomentTime : position;
}

void HandleTimelines() {
  CRoom* room = Room_Current();
  if (!room) return;
  const uint64_t stamp = Run_NewEventStamp();
  for (CInstance* inst = room->m_active.head; inst;) {
    CInstance* next = inst->m_pNextDepth;
    CPathTimelineState* state = inst->m_pPathAndTimeline;
    CTimeLine* timeline = state && state->timelineIndex >= 0 ? TimeLine_Find(state->timelineIndex) : nullptr;
    const int32_t count = timeline ? timeline->GetMomentCount() : 0;
    // count > 0 also proves that state and timeline are not null, which the block below relies on.
    if (Run_EventEligible(inst, stamp) && (inst->m_instFlags & INSTFLAG_TIMELINE_RUNNING) && count > 0) {
      const int32_t index = state->timelineIndex;
      const float p = state->timelinePosition, q = state->timelinePositionPrevious, v = state->timelineSpeed;
      // The range is fixed before any moment runs. With moments at 0, 4, 5 and 6, position 4 and
      // speed 2, it covers times 4 and 5; the moment at 6 waits for the next step, which starts
      // there.
      const TimelineStep step =
          Run_TimelineStep([timeline](int32_t m) { return timeline->GetMomentTime(m); }, count, p, q, v);
      const float lastTime = float(timeline->GetMomentTime(count - 1));
      for (int32_t m = step.first; step.Covers(m); m += step.step) PerformTimelineMoment(inst, inst, index, m);
      // A moment that moved the position keeps its value; the record may be
      // gone when a moment changed the instance's timeline.
      if (CPathTimelineState* s = inst->m_pPathAndTimeline) {
        if (s->timelinePosition == p) s->timelinePosition = step.advanced;
        // For a standing timeline this makes previous equal to position, so the next step's range
        // is empty unless something moves the position in between.
        s->timelinePositionPrevious = p;
        if (inst->m_instFlags & INSTFLAG_TIMELINE_LOOP)
          s->timelinePosition = Run_TimelineLoop(s->timelinePosition, v, lastTime);
      }
    }
    inst = next;
  }
}

// ---- input ---------------------------------------------------------------------------

void HandleKeyboard() {
  bool anyKey = false, press = false, release = false;
  // Codes 0 and 1 are kept out of this loop because they serve below as the "no key" and "any key"
  // events.
  for (int32_t key = 8; key <= 255; ++key) {
    const bool pressed = IO_KeyPressed(key);
    // A key with its press flag set gets its keyboard event even when it is no longer down, so a
    // short tap is not lost.
    if (IO_KeyDown(key) || pressed) {
      Run_KeyboardEvent(key);
      if (pressed) {
        Run_KeyPressEvent(key);
        press = true;
      }
      anyKey = true;
    }
    if (IO_KeyReleased(key)) {
      Run_KeyReleaseEvent(key);
      release = true;
    }
  }
  Run_KeyboardEvent(anyKey ? 1 : 0);
  Run_KeyPressEvent(press ? 1 : 0);
  Run_KeyReleaseEvent(release ? 1 : 0);
}

void Run_PollJoysticks() {
  EventPassState& e = g_EventPasses;
  // Cleared first, so a joystick that no longer answers loses its bit.
  e.joystickPresent = 0;
  for (int j = 0; j < 2; ++j) {
    if (Joystick_Probe(j)) e.joystickPresent |= 1u << j;
  }
}

void HandleJoystick() {
  EventPassState& e = g_EventPasses;
  if (Runner_CommandLine().noDirectInput) return;
  if (!e.joystickChecked) {
    e.joystickChecked = true;
    // The direction and button subtypes of joystick 0, then those of joystick 1. The event tables
    // are searched once; if no object uses any of these, later passes return before probing a
    // device.
    const int32_t ranges[][2] = {{16, 19}, {21, 28}, {31, 34}, {36, 43}};
    for (const auto& r : ranges)
      for (int32_t s = r[0]; s <= r[1]; ++s)
        if (Object_EventList(EVENT_MOUSE, s).count > 0) e.joystickEventsExist = true;
  }
  if (!e.joystickEventsExist) return;
  if (e.joystickPollRequested) {
    e.joystickPollRequested = false;
    Run_PollJoysticks();
  }
  for (int j = 0; j < 2; ++j) {
    if (!(e.joystickPresent & (1u << j))) continue;
    JoystickPosition pos;
    if (!Joystick_GetPosition(j, &pos)) continue;
    const int32_t base = j == 0 ? 16 : 31;  // left, right, up, down
    // Values from 20000 to 44000 perform no direction. The axes are tested separately, so a
    // diagonal performs two events: x 15000 with y 50000 on joystick 0 gives 16 and 19.
    if (pos.x < 20000) Run_JoystickEvent(base);
    if (pos.x > 44000) Run_JoystickEvent(base + 1);
    if (pos.y < 20000) Run_JoystickEvent(base + 2);
    if (pos.y > 44000) Run_JoystickEvent(base + 3);
    const int32_t buttons = j == 0 ? 21 : 36;
    // Button k is bit k - 1, so on joystick 0 bit 0 performs 21 and bit 7 performs 28.
    for (int k = 1; k <= 8; ++k)
      if (pos.buttons & (1u << (k - 1))) Run_JoystickEvent(buttons + k - 1);
  }
}

namespace {

void HeldButtons() {
  bool any = false;
  for (int b = 1; b <= 3; ++b) {
    // A button pressed since the last step counts as held even if it is up again. Button 1
    // performs 0 on instances under the mouse and 50 globally.
    if (IO_ButtonDown(b, kMouseDevice) || IO_ButtonPressed(b, kMouseDevice)) {
      Run_MouseEvent(b - 1);
      Run_GlobalMouseEvent(49 + b);
      any = true;
    }
  }
  if (!any) Run_MouseEvent(3);
}

void MouseEnterLeave() {
  const uint64_t mark = Run_NewEventStamp();
  // Both lists are walked because an object may have only one of the two events. An instance in
  // both must be updated once, since a second update would compare the new state with itself and
  // erase the change.
  for (int32_t subtype : {10, 11}) {
    Run_ForEachEligible(EVENT_MOUSE, subtype, mark, [mark](CInstance* inst) {
      if (inst->m_queryStamp >= mark) return;  // updated for the other subtype already
      inst->m_queryStamp = mark;
      const int16_t now = CInstance_CollisionPoint(inst, g_mouseX, g_mouseY, true) ? 1 : 2;
      // The low two bits hold the state, 1 over and 2 not over, and the next two hold which of
      // them changed. Going from 2 to 1 gives 3 << 2 = 12, stored as 13: bits 4 and 1 select
      // enter, and leave fails because bit 2 is clear.
      const int16_t changed = int16_t(((inst->m_mouseOver & 3) ^ now) << 2);
      inst->m_mouseOver = int16_t(now | changed);
    });
  }
  // Events start only after every state is updated, so an event that moves an instance cannot
  // alter this step's enter and leave results.
  PerformOnList(EVENT_MOUSE, 10, [](CInstance* inst) { return (inst->m_mouseOver & 4) && (inst->m_mouseOver & 1); });
  PerformOnList(EVENT_MOUSE, 11, [](CInstance* inst) { return (inst->m_mouseOver & 8) && (inst->m_mouseOver & 2); });
}

}  // namespace

void HandleMouse() {
  if (!Window_State().visible) return;
  ProfilerScope sample(kMarkerMouse);
  Gesture_ProcessTouches();
  g_mouseX = float(Window_GetMouseX(kMouseDevice));
  g_mouseY = float(Window_GetMouseY(kMouseDevice));
  const bool newer = g_GameHeader.newerRuntime;
  // The runtime decides whether held events come before or after the press events; both orders
  // precede the releases.
  if (!newer) HeldButtons();
  for (int b = 1; b <= 3; ++b) {
    if (!IO_ButtonPressed(b, kMouseDevice)) continue;
    Run_MouseEvent(b + 3);
    // Performed once for each pressed button, so two buttons pressed together perform it twice.
    // The release event 13 below works the same way.
    Run_GlobalMouseEvent(12);
    Run_GlobalMouseEvent(52 + b);
  }
  if (newer) HeldButtons();
  for (int b = 1; b <= 3; ++b) {
    if (!IO_ButtonReleased(b, kMouseDevice)) continue;
    Run_MouseEvent(b + 6);
    Run_GlobalMouseEvent(13);
    Run_GlobalMouseEvent(55 + b);
  }
  MouseEnterLeave();
  if (IO_WheelUp(kMouseDevice)) Run_GlobalMouseEvent(60);
  if (IO_WheelDown(kMouseDevice)) Run_GlobalMouseEvent(61);
}

// ---- other events ------------------------------------------------------------------

void HandleOther() {
  CRoom* room = Room_Current();
  if (!room) return;
  ProfilerScope sample(kMarkerOther);
  const float width = float(room->m_width), height = float(room->m_height);

  uint64_t stamp = Run_NewEventStamp();
  Run_ForEachEligible(EVENT_OTHER, 0, stamp, [&](CInstance* inst) {
    bool inside;
    if (HasShape(inst)) {
      const InstanceBBox& b = FreshBox(inst);
      // Touching the room's edge still counts as inside, so a box whose right side is at 0 has not
      // left yet.
      inside = b.right >= 0 && float(b.left) <= width && b.bottom >= 0 && float(b.top) <= height;
    } else {
      inside = inst->i_x >= 0 && inst->i_x <= width && inst->i_y >= 0 && inst->i_y <= height;
    }
    if (inside) {
      inst->m_instFlags &= ~INSTFLAG_WAS_OUTSIDE;
      return;
    }
    // The event marks the change from inside to outside, not the state. The flag is set afterwards
    // and cleared on return, which arms the event again.
    if (!(inst->m_instFlags & INSTFLAG_WAS_OUTSIDE)) PerformInstanceEvent(inst, inst, EVENT_OTHER, 0);
    inst->m_instFlags |= INSTFLAG_WAS_OUTSIDE;
  });

  // Unlike the outside event this keeps no flag, so it repeats each step while any side of the box
  // is past the room's edge.
  PerformOnList(EVENT_OTHER, 1, [&](CInstance* inst) {
    if (HasShape(inst)) {
      const InstanceBBox& b = FreshBox(inst);
      return b.left < 0 || float(b.right) > width || b.top < 0 || float(b.bottom) > height;
    }
    return inst->i_x < 0 || inst->i_x > width || inst->i_y < 0 || inst->i_y > height;
  });

  if (!room->m_enableViews) return;
  // All areas are computed before any view event runs, so an event that moves a view does not
  // change the areas the rest of this pass tests.
  ViewArea areas[8];
  bool visible[8] = {};
  for (int v = 0; v < 8; ++v) {
    const RoomView* view = room->m_views[v];
    if (!view || !view->visible) continue;
    visible[v] = true;
    areas[v] = ComputeViewArea(*view, g_GameHeader.newerRuntime);
  }
  // One stamp serves all eight outside events: an instance created by view 0's event is not tested
  // against view 1 here, but can take part in the boundary events below, which take a new stamp.
  stamp = Run_NewEventStamp();
  for (int v = 0; v < 8; ++v) {
    if (!visible[v]) continue;
    Run_ForEachEligible(EVENT_OTHER, 40 + v, stamp, [&](CInstance* inst) {
      if (OutsideView(inst, areas[v])) PerformInstanceEvent(inst, inst, EVENT_OTHER, 40 + v);
    });
  }
  stamp = Run_NewEventStamp();
  for (int v = 0; v < 8; ++v) {
    if (!visible[v]) continue;
    Run_ForEachEligible(EVENT_OTHER, 50 + v, stamp, [&](CInstance* inst) {
      if (OnViewBoundary(inst, areas[v])) PerformInstanceEvent(inst, inst, EVENT_OTHER, 50 + v);
    });
  }
}

/*
 * Turns touches on the input devices into taps, double taps, drags, flicks, pinches and rotations,
 * and sends them as gesture events to instances. Gesture_ProcessTouches does one pass: it samples
 * each touching device into a tracker, steps the recognisers, performs the events they queued,
 * then looks for new fingers and for finger pairs that begin a pinch or rotation. A recogniser is
 * a small state machine that may append a successor and ends by setting state to -1. Trackers,
 * recognisers, events and settings all live in g_gestures. Distances are judged in inches and
 * times in microseconds, so thresholds hold across screen densities and pass rates.
 */
#include "input/gesture.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "base/id_counter.h"
#include "base/game_header.h"
#include "base/os_queries.h"
#include "base/saturate.h"
#include "base/timing.h"
#include "data/ds_tables.h"
#include "input/window_coords.h"
#include "input/io_main.h"
#include "value/instance.h"
#include "world/event_context.h"
#include "world/event_dispatch.h"
#include "world/instance_geometry.h"
#include "world/object.h"
#include "world/object_lists.h"

namespace {

constexpr float kPi = 3.14159265358979f;
// Angles are kept in radians inside this code; this factor converts the settings, which are in
// degrees, and the angles reported in rotate events.
constexpr float kRadToDeg = 57.295776f;
// The angle between two moving fingers below which they count as moving
// apart or together rather than side by side.
constexpr float kPinchBothMovedAngle = 45.0f;
// One slot stays free to tell a full ring from an empty one, so a tracker holds at most 63
// samples. With a pass every 16 ms that reaches back about 1 s (62 gaps of 16 ms), which bounds
// the rotateTime that DetectRotations can cover.
constexpr int kRingSize = 64;

struct Point {
  int x = 0, y = 0;
};

// The two axes are divided by their own DPI before any length is taken, so a diagonal is right
// even where horizontal and vertical density differ.
float InchX(float px) { return px / OS_GetDpiX(); }
float InchY(float py) { return py / OS_GetDpiY(); }
float InchLength(float dx, float dy) { return std::hypot(InchX(dx), InchY(dy)); }
float InchDistance(Point a, Point b) { return InchLength(float(a.x - b.x), float(a.y - b.y)); }

bool FingerDown(int device) { return IO_ButtonDown(1, device); }
Point RawPosition(int device) { return {DeviceMouse_GetRawX(device), DeviceMouse_GetRawY(device)}; }

// Room position of a window point through a view (-1: the view under it).
void ToRoom(int view, float x, float y, float& rx, float& ry) {
  int ix = 0, iy = 0;
  if (view < 0) view = Window_ViewAtPoint(int(x), int(y));
  // Without a view under the point, or when the view conversion fails, the general window-to-room
  // conversion is used, so the outputs are set on every path. Positions are cut to whole pixels on
  // the way.
  if (view < 0 || !Window_ToViewCoords(view, int(x), int(y), ix, iy)) Window_ToRoomCoords(int(x), int(y), ix, iy);
  rx = float(ix);
  ry = float(iy);
}

// ---- touch trackers ------------------------------------------------------------------

struct TouchSample {
  // Microseconds, the clock value of the pass that took the sample. All fingers sampled in one
  // pass share it, which lets DetectRotations match samples of two trackers by equal time.
  int64_t time = 0;
  int32_t rawX = 0, rawY = 0;
  float inchX = 0, inchY = 0;
  // Inches per second since the previous sample; zero for the first one.
  float velocityX = 0, velocityY = 0;
};

// The history of one touch from landing to lifting. The start sample is kept apart because the
// ring overwrites old samples during a long touch, while DetectPinches needs the displacement
// since landing.
struct TouchTracker {
  int32_t device = 0, id = 0;
  TouchSample start;
  TouchSample ring[kRingSize];
  int head = 0, tail = 0;  // head: next slot to write; tail: oldest
  bool ended = false;
  int64_t endTime = 0;

  int Count() const { return (head - tail + kRingSize) % kRingSize; }
  // Adding twice the ring size keeps the dividend positive: with head 0 and back 0, -1 + 128 =
  // 127, and 127 % 64 gives slot 63. The caller must check Count() first, since an empty ring
  // still yields a slot.
  const TouchSample& Newest(int back = 0) const { return ring[(head - 1 - back + 2 * kRingSize) % kRingSize]; }

  void AddSample(int64_t now, Point p) {
    TouchSample s;
    s.time = now;
    s.rawX = p.x;
    s.rawY = p.y;
    s.inchX = InchX(float(p.x));
    s.inchY = InchY(float(p.y));
    // Equal times would divide by zero, so the velocity then stays zero.
    if (Count() > 0 && Newest().time != now) {
      const float seconds = float(now - Newest().time) / 1e6f;
      s.velocityX = (s.inchX - Newest().inchX) / seconds;
      s.velocityY = (s.inchY - Newest().inchY) / seconds;
    }
    ring[head] = s;
    head = (head + 1) % kRingSize;
    // Head catching up with tail would read as empty, so the oldest sample is dropped instead.
    if (head == tail) tail = (tail + 1) % kRingSize;
  }
};

// The angle of the vector from a to b in inches: 0 along +y, pi/2 along +x.
float FingerAngle(float ax, float ay, float bx, float by, bool* coincide = nullptr) {
  const float dx = bx - ax, dy = by - ay;
  const float length = std::hypot(dx, dy);
  if (coincide) *coincide = length <= 0;
  if (length <= 0) return 0;
  // Rounding can push the quotient just past 1, for which acos gives NaN, hence the clamp. Since
  // acos only covers 0 to pi, a vector with negative dx is mirrored into the other half turn: dx
  // -1, dy 0 gives pi/2 and then 3pi/2.
  float angle = std::acos(std::clamp(dy / length, -1.0f, 1.0f));
  if (dx < 0) angle = 2 * kPi - angle;
  return angle;
}

float WrapStep(float step) {
  if (step > kPi) step -= 2 * kPi;
  else if (step < -kPi) step += 2 * kPi;
  return step;
}

// ---- recognisers ---------------------------------------------------------------------

enum RecogniserKind : int32_t { kUnclassified = 0, kTap = 1, kDoubleTap = 2, kDrag = 3, kPinch = 4, kRotate = 5 };

// Base of the recognisers. Process runs once a pass and may append recognisers but must not remove
// any; it sets state to -1 and the pass erases it after the events have run. Targets are instance
// ids, not pointers, because an instance can be gone by the time the event is performed.
class CGesture {
 public:
  virtual ~CGesture() = default;
  virtual void Process(int64_t now) = 0;
  virtual bool UsesDevice(int device) const = 0;
  virtual bool IsSecondDevice(int32_t trackerId) const = 0;
  virtual int GetFingerCount() const = 0;

  int32_t id = 0;
  int32_t kind = kUnclassified;
  std::vector<int32_t> targets;
  int32_t state = 0;  // 0 new, -1 finished
  int64_t startTime = 0, lastUpdateTime = 0;
};

// Trackers and recognisers are held through unique_ptr so that pointers to them stay valid when a
// vector grows, as happens when Process appends while the pass is walking the list.
struct GestureModule {
  std::vector<std::unique_ptr<TouchTracker>> trackers;
  std::vector<std::unique_ptr<CGesture>> recognisers;
  std::vector<GestureEvent> events;
  int32_t nextTrackerId = 0;
  int32_t nextGestureId = 0;
  uint64_t passStamp = 0;
  GestureSettings settings;
};
GestureModule g_gestures;

TouchTracker* FindTracker(int32_t id) {
  for (auto& t : g_gestures.trackers)
    if (t->id == id) return t.get();
  return nullptr;
}

// Builds the map that handlers read from the event's data. The map is not destroyed after the
// event is performed: it lives until DestroyEvents runs at the next pass or at shutdown.
void QueueEvent(int32_t kind, std::vector<std::pair<std::string, double>> data, std::vector<int32_t> targets) {
  GestureEvent e;
  e.kind = kind;
  e.data = std::move(data);
  e.targets = std::move(targets);
  e.map = DS_MapCreate();
  // Reads e.data because the data parameter has already been moved from.
  for (const auto& [key, value] : e.data) DS_MapPutReal(e.map, key.c_str(), value);
  e.made = DS_MapMade(e.map);
  g_gestures.events.push_back(std::move(e));
}

// Creates a recogniser at the end of the list, which keeps ownership; the caller then sets its
// fingers through the returned pointer. When appended from a Process call it is itself processed
// later in the same pass, with lastUpdateTime equal to now, so speed calculations must expect a
// zero interval.
template <class T>
T* Append(int64_t now) {
  auto g = std::make_unique<T>();
  g->id = IdCounter_Take(g_gestures.nextGestureId, 0);
  g->startTime = g->lastUpdateTime = now;
  T* raw = g.get();
  g_gestures.recognisers.push_back(std::move(g));
  return raw;
}

class CSingleFingerGesture : public CGesture {
 public:
  bool UsesDevice(int d) const override { return d == device; }
  bool IsSecondDevice(int32_t) const override { return false; }
  int GetFingerCount() const override { return 1; }

  void Place(int d, Point current_, Point start_) {
    device = d;
    current = previous = current_;
    start = start_;
  }

  // Once the finger is up nothing changes, so current, previous and movement still describe the
  // last step made while touching. The tap and drag end events are built from those values.
  void TrackMovement(int64_t now) {
    if (!FingerDown(device)) return;
    previous = current;
    current = RawPosition(device);
    movement = {current.x - previous.x, current.y - previous.y};
    if (now > lastUpdateTime) speed = InchLength(float(movement.x), float(movement.y)) / (float(now - lastUpdateTime) / 1e6f);
    // The view is looked up until one is found and then kept, so a gesture that crosses into
    // another view still converts all its positions through the first.
    if (view == -1) view = Window_ViewAtPoint(current.x, current.y);
  }

  // The length of the last pass's step, not the distance from the start. Callers compare it with
  // dragDistance, so a slow movement becomes a drag through dragTime instead.
  float MovementInches() const { return InchLength(float(movement.x), float(movement.y)); }

  // The diff keys are p minus prev, so passing the same point twice, as the drag start does,
  // reports no movement. The start keys come from the point given to Place.
  std::vector<std::pair<std::string, double>> BuildEventData(Point p, Point prev) const {
    float rx, ry, prx, pry, sx, sy, gx, gy, pgx, pgy, sgx, sgy;
    ToRoom(view, float(p.x), float(p.y), rx, ry);
    ToRoom(view, float(prev.x), float(prev.y), prx, pry);
    ToRoom(view, float(start.x), float(start.y), sx, sy);
    Display_WindowToGui(float(p.x), float(p.y), gx, gy);
    Display_WindowToGui(float(prev.x), float(prev.y), pgx, pgy);
    Display_WindowToGui(float(start.x), float(start.y), sgx, sgy);
    return {{"gesture", id},           {"touch", device},         {"posX", rx},
            {"posY", ry},              {"rawposX", p.x},          {"rawposY", p.y},
            {"guiposX", gx},           {"guiposY", gy},           {"diffX", rx - prx},
            {"diffY", ry - pry},       {"rawdiffX", p.x - prev.x}, {"rawdiffY", p.y - prev.y},
            {"guidiffX", gx - pgx},    {"guidiffY", gy - pgy},    {"rawstartposX", start.x},
            {"rawstartposY", start.y}, {"guistartposX", sgx},     {"guistartposY", sgy},
            {"viewstartposX", sx},     {"viewstartposY", sy}};
  }

  std::vector<int32_t> TargetsAt(int32_t eventKind, Point p) const {
    std::vector<int32_t> list;
    Gesture_CollectTargets(EVENT_GESTURE, eventKind, p.x, p.y, list, false);
    return list;
  }

  int32_t device = 0;
  int32_t view = -1;
  Point current, previous, start, movement;
  float speed = 0;
};

// The first pass only announces the start, so dragging or ending is reported from the next pass
// on.
class CGestureDrag : public CSingleFingerGesture {
 public:
  CGestureDrag() { kind = kDrag; }
  void Process(int64_t now) override {
    TrackMovement(now);
    const GestureSettings& s = g_gestures.settings;
    if (state == 0) {
      // Targets for all four drag kinds are gathered once, under the start point, so an instance
      // keeps receiving the drag after the finger has left it. Gesture_PerformEvents later skips
      // targets without a handler for the particular kind.
      Gesture_CollectTargets(EVENT_GESTURE, kGestureDragStart, start.x, start.y, targets, false);
      for (int32_t k : {kGestureDragging, kGestureDragEnd, kGestureFlick})
        Gesture_CollectTargets(EVENT_GESTURE, k, start.x, start.y, targets, true);
      QueueEvent(kGestureDragStart, BuildEventData(start, start), targets);
      state = 1;
      return;
    }
    if (FingerDown(device)) {
      if (movement.x || movement.y) QueueEvent(kGestureDragging, BuildEventData(current, previous), targets);
      return;
    }
    // The release speed is the last touching step over the time since the previous pass. A step of
    // 48 pixels in 16 ms is 3000 pixels per second, or 18.75 inches per second at 160 DPI, and
    // that figure is compared with flickSpeed.
    const float seconds = float(now - lastUpdateTime) / 1e6f;
    const int vx = seconds > 0 ? Saturate_ToInt32(float(current.x - previous.x) / seconds) : 0;
    const int vy = seconds > 0 ? Saturate_ToInt32(float(current.y - previous.y) / seconds) : 0;
    const bool flick = InchLength(float(vx), float(vy)) > s.flickSpeed;
    auto data = BuildEventData(current, previous);
    auto end = data;
    end.emplace_back("isflick", flick ? 1 : 0);
    QueueEvent(kGestureDragEnd, std::move(end), targets);
    if (flick) {
      // A flick goes to the drag's targets plus whatever lies under the release point. The copy
      // leaves the drag's own list unchanged.
      std::vector<int32_t> list = targets;
      Gesture_CollectTargets(EVENT_GESTURE, kGestureFlick, current.x, current.y, list, true);
      QueueEvent(kGestureFlick, std::move(data), std::move(list));
    }
    state = -1;
  }
};

// Starts when a short touch has lifted and waits for the device to touch again. While it waits it
// claims the device through UsesDevice, so the second touch comes here and does not start a
// CGestureUnknown.
class CGestureTap : public CSingleFingerGesture {
 public:
  CGestureTap() { kind = kTap; }
  void Process(int64_t now) override;
  int32_t tapCount = 0;
  int64_t lastTime = -1;  // the tap's own clock (the pass moves lastUpdateTime every step)
};

// Appended when a second touch lands in time and near the first. Lifting soon completes the double
// tap; holding or moving too far gives it up.
class CGestureDoubleTap : public CGestureTap {
 public:
  CGestureDoubleTap() { kind = kDoubleTap; }
  void Process(int64_t now) override {
    TrackMovement(now);
    const GestureSettings& s = g_gestures.settings;
    if (FingerDown(device)) {
      if (now - startTime <= s.dragTime && MovementInches() <= s.dragDistance) return;
      // With the tapCount setting on, the CGestureTap still running has already reported the first
      // tap and starts the drag itself, so doing it here too would make two drags. With it off,
      // the first tap was held back and is reported now.
      if (!s.tapCount) {
        Append<CGestureDrag>(now)->Place(device, start, start);
        auto data = BuildEventData(start, previous);
        data.emplace_back("tapcount", 1);
        QueueEvent(kGestureTap, std::move(data), TargetsAt(kGestureTap, start));
      }
    } else {
      QueueEvent(kGestureDoubleTap, BuildEventData(current, previous), TargetsAt(kGestureDoubleTap, current));
    }
    state = -1;
  }
};

// With tapCount off, the single tap is delayed until doubleTapTime has passed or a touch rules out
// a double tap. With it on, each tap is reported at once with a running count. State 1 waits with
// the finger up, state 2 with it down.
void CGestureTap::Process(int64_t now) {
  TrackMovement(now);
  const GestureSettings& s = g_gestures.settings;
  auto queueTap = [&](int count) {
    auto data = BuildEventData(current, previous);
    data.emplace_back("tapcount", count);
    QueueEvent(kGestureTap, std::move(data), TargetsAt(kGestureTap, current));
  };
  const bool down = FingerDown(device);
  if (lastTime < 0) lastTime = startTime;
  if (!s.tapCount) {
    if (now - lastTime <= s.doubleTapTime && !down) return;
    if (down && now - lastTime <= s.doubleTapTime && InchDistance(current, start) < s.doubleTapDistance) {
      Append<CGestureDoubleTap>(now)->Place(device, current, current);
    } else {
      queueTap(1);
    }
    // Ending here frees the device, so a finger that is down but was not taken by a double tap
    // gets a new CGestureUnknown later in the same pass.
    state = -1;
    return;
  }
  switch (state) {
    case 0:
      tapCount = 1;
      queueTap(1);
      lastTime = now;
      state = 1;
      break;
    case 1:
      if (now - lastTime > s.doubleTapTime) {
        state = -1;
      } else if (down) {
        // Start is still the landing point of the first touch, so a long run of taps must stay
        // near that point and cannot wander.
        if (InchDistance(current, start) < s.doubleTapDistance) {
          lastTime = now;
          state = 2;
          // Only the second touch starts a double tap. For three quick taps the counts are 1, 2
          // and 3, with one double tap event alongside the 2.
          if (tapCount == 1) Append<CGestureDoubleTap>(now)->Place(device, current, current);
        } else {
          state = -1;
        }
      }
      break;
    case 2:
      if (down) {
        if (now - lastTime > s.dragTime || MovementInches() > s.dragDistance) {
          Append<CGestureDrag>(now)->Place(device, start, start);
          state = -1;
        }
      } else {
        ++tapCount;
        queueTap(tapCount);
        lastTime = now;
        state = 1;
      }
      break;
    default: break;
  }
}

// Holds a new finger until it can be classed. Lifting gives a tap; staying down past dragTime,
// even without moving, or a step longer than dragDistance gives a drag from the landing point.
class CGestureUnknown : public CSingleFingerGesture {
 public:
  CGestureUnknown() { kind = kUnclassified; }
  void Process(int64_t now) override {
    TrackMovement(now);
    const GestureSettings& s = g_gestures.settings;
    if (FingerDown(device)) {
      if (now - startTime <= s.dragTime && MovementInches() <= s.dragDistance) return;
      Append<CGestureDrag>(now)->Place(device, start, start);
    } else {
      Append<CGestureTap>(now)->Place(device, current, start);
    }
    state = -1;
  }
};

// A finger of a two-finger recogniser is ended when its tracker is gone or
// ended.
const TouchTracker* LiveTracker(int32_t id) {
  const TouchTracker* t = FindTracker(id);
  return t && !t->ended && t->Count() > 0 ? t : nullptr;
}

// Shared parts of pinch and rotate. The fingers are named by tracker id rather than device number,
// so a device that lifts and touches again gets a new tracker and is not mistaken for the old
// finger.
class CTwoFingerGesture : public CGesture {
 public:
  bool UsesDevice(int d) const override {
    const TouchTracker* a = FindTracker(tracker1);
    const TouchTracker* b = FindTracker(tracker2);
    return (a && a->device == d) || (b && b->device == d);
  }
  // Takes a tracker id and is true for either of the two fingers.
  bool IsSecondDevice(int32_t trackerId) const override { return trackerId == tracker1 || trackerId == tracker2; }
  int GetFingerCount() const override { return 2; }

  // The finger keys of a two-finger map.
  void FingerData(std::vector<std::pair<std::string, double>>& data, const TouchTracker& a,
                  const TouchTracker& b) const {
    data.emplace_back("gesture", id);
    data.emplace_back("touch1", a.device);
    data.emplace_back("touch2", b.device);
    int n = 1;
    for (const TouchTracker* t : {&a, &b}) {
      const TouchSample& s = t->Newest();
      float rx, ry, gx, gy;
      ToRoom(view, float(s.rawX), float(s.rawY), rx, ry);
      Display_WindowToGui(float(s.rawX), float(s.rawY), gx, gy);
      const std::string k = std::to_string(n++);
      data.emplace_back("posX" + k, rx);
      data.emplace_back("posY" + k, ry);
      data.emplace_back("rawposX" + k, s.rawX);
      data.emplace_back("rawposY" + k, s.rawY);
      data.emplace_back("guiposX" + k, gx);
      data.emplace_back("guiposY" + k, gy);
    }
  }
  void CentreData(std::vector<std::pair<std::string, double>>& data, const char* name) const {
    float rx, ry, gx, gy;
    ToRoom(view, centreX, centreY, rx, ry);
    Display_WindowToGui(centreX, centreY, gx, gy);
    const std::string n = name;
    data.emplace_back(n + "X", rx);
    data.emplace_back(n + "Y", ry);
    data.emplace_back("raw" + n + "X", centreX);
    data.emplace_back("raw" + n + "Y", centreY);
    data.emplace_back("gui" + n + "X", gx);
    data.emplace_back("gui" + n + "Y", gy);
  }
  // The first kind clears the list and the others add to it without duplicates, giving one list
  // for all events of the gesture.
  void CollectAtCentre(std::initializer_list<int32_t> kinds) {
    bool append = false;
    for (int32_t k : kinds) {
      Gesture_CollectTargets(EVENT_GESTURE, k, int(centreX), int(centreY), targets, append);
      append = true;
    }
  }
  // Queues an event with the fingers' keys (while both trackers have
  // samples), the centre's keys and the two values of the kind of gesture.
  void Queue(int32_t eventKind, const char* centre, const char* relativeKey, double relative,
             const char* absoluteKey, double absolute) {
    std::vector<std::pair<std::string, double>> data;
    // FindTracker is used rather than LiveTracker because a tracker that ended in this pass stays
    // in the list until the next one. The end event can therefore still report the last finger
    // positions.
    const TouchTracker* a = FindTracker(tracker1);
    const TouchTracker* b = FindTracker(tracker2);
    if (a && b && a->Count() > 0 && b->Count() > 0) FingerData(data, *a, *b);
    CentreData(data, centre);
    data.emplace_back(relativeKey, relative);
    data.emplace_back(absoluteKey, absolute);
    QueueEvent(eventKind, std::move(data), targets);
  }
  // Called only when the gesture starts, so centre and view stay fixed while the fingers move.
  void SetCentre(const TouchTracker& a, const TouchTracker& b) {
    centreX = (float(a.Newest().rawX) + float(b.Newest().rawX)) * 0.5f;
    centreY = (float(a.Newest().rawY) + float(b.Newest().rawY)) * 0.5f;
    view = Window_ViewAtPoint(int(centreX), int(centreY));
  }

  int32_t tracker1 = -1, tracker2 = -1;
  float centreX = 0, centreY = 0;  // the midpoint or pivot, raw
  int32_t view = -1;
};

// Reports the finger distance as scales. If it starts at 2 inches, was 2.5 and is now 3, the
// relative scale is 1.2 and the absolute 1.5, sent as a pinch out. A relative scale of exactly 1
// sends nothing.
class CGesturePinch : public CTwoFingerGesture {
 public:
  CGesturePinch() { kind = kPinch; }
  void Process(int64_t) override {
    const TouchTracker* a = LiveTracker(tracker1);
    const TouchTracker* b = LiveTracker(tracker2);
    auto queue = [&](int32_t k, float relative, float absolute) {
      Queue(k, "midpoint", "relativescale", relative, "absolutescale", absolute);
    };
    if (state == 0) {
      if (!a || !b) {
        state = -1;
        return;
      }
      SetCentre(*a, *b);
      CollectAtCentre({kGesturePinchIn, kGesturePinchOut, kGesturePinchStart, kGesturePinchEnd});
      startDistance = previousDistance = Distance(*a, *b);
      queue(kGesturePinchStart, 1, 1);
      state = 1;
      return;
    }
    if (!a || !b) {
      queue(kGesturePinchEnd, 1, 1);
      state = -1;
      return;
    }
    if (!Moved(*a) && !Moved(*b)) return;
    const float d = Distance(*a, *b);
    const float absolute = startDistance > 0 ? d / startDistance : 1.0f;
    if (previousDistance <= 0) return;
    const float relative = d / previousDistance;
    previousDistance = d;
    if (relative > 1) queue(kGesturePinchOut, relative, absolute);
    else if (relative < 1) queue(kGesturePinchIn, relative, absolute);
  }

  static float Distance(const TouchTracker& a, const TouchTracker& b) {
    return std::hypot(a.Newest().inchX - b.Newest().inchX, a.Newest().inchY - b.Newest().inchY);
  }
  static bool Moved(const TouchTracker& t) {
    return t.Count() >= 2 && (t.Newest().rawX != t.Newest(1).rawX || t.Newest().rawY != t.Newest(1).rawY);
  }

  float startDistance = 0, previousDistance = 0;
};

// Sums the wrapped steps of the angle between the fingers, so the absolute angle can pass a full
// turn: two turns one way report 720 degrees, not 0.
class CGestureRotate : public CTwoFingerGesture {
 public:
  CGestureRotate() { kind = kRotate; }
  void Process(int64_t) override {
    const TouchTracker* a = LiveTracker(tracker1);
    const TouchTracker* b = LiveTracker(tracker2);
    auto queue = [&](int32_t k, float relative, float absolute) {
      Queue(k, "pivot", "relativeangle", relative * kRadToDeg, "absoluteangle", absolute * kRadToDeg);
    };
    if (state == 0) {
      if (!a || !b) {
        state = -1;
        return;
      }
      SetCentre(*a, *b);
      CollectAtCentre({kGestureRotating, kGestureRotateStart, kGestureRotateEnd});
      startAngle = previousAngle = Angle(*a, *b);
      queue(kGestureRotateStart, 0, 0);
      state = 1;
      return;
    }
    if (!a || !b) {
      queue(kGestureRotateEnd, 0, sum);
      state = -1;
      return;
    }
    bool coincide = false;
    const float angle = Angle(*a, *b, &coincide);
    // Fingers on the same spot have no direction and FingerAngle returns 0 for them. Skipping that
    // pass keeps previousAngle real, so no false jump enters the sum.
    if (coincide || angle == previousAngle) return;
    const float step = WrapStep(angle - previousAngle);
    sum += step;
    previousAngle = angle;
    queue(kGestureRotating, step, sum);
  }

  static float Angle(const TouchTracker& a, const TouchTracker& b, bool* coincide = nullptr) {
    return FingerAngle(a.Newest().inchX, a.Newest().inchY, b.Newest().inchX, b.Newest().inchY, coincide);
  }

  float startAngle = 0, previousAngle = 0, sum = 0;
};

// ---- detectors -----------------------------------------------------------------------

// Whether a recogniser of the kind uses both trackers, and whether a
// two-finger recogniser uses exactly one of them.
bool PairTaken(const TouchTracker& a, const TouchTracker& b, int32_t recogniserKind) {
  for (auto& g : g_gestures.recognisers) {
    if (g->GetFingerCount() != 2) continue;
    const bool ua = g->IsSecondDevice(a.id), ub = g->IsSecondDevice(b.id);
    if (ua != ub) return true;
    if (ua && ub && g->kind == recogniserKind) return true;
  }
  return false;
}

template <class Detect>
void ForEachPair(int32_t recogniserKind, Detect detect) {
  auto& list = g_gestures.trackers;
  for (size_t i = 0; i < list.size(); ++i) {
    for (size_t j = i + 1; j < list.size(); ++j) {
      TouchTracker& a = *list[i];
      TouchTracker& b = *list[j];
      if (a.ended || b.ended || a.Count() == 0 || b.Count() == 0) continue;
      // Checked anew for each pair because detect may just have appended a recogniser. If fingers
      // 1 and 2 start a pinch, the pairs 1-3 and 2-3 are refused in the same scan.
      if (PairTaken(a, b, recogniserKind)) continue;
      detect(a, b);
    }
  }
}

void DetectPinches(int64_t now) {
  const GestureSettings& s = g_gestures.settings;
  // The limits are cosines, so no angle has to be computed per finger. A setting of 45 degrees
  // gives about 0.707 for towards and -0.707 for away.
  const float towards = std::cos(s.pinchAngleTowards / kRadToDeg);
  const float away = -std::cos(s.pinchAngleAway / kRadToDeg);
  const float apart = -std::cos(kPinchBothMovedAngle / kRadToDeg);
  ForEachPair(kPinch, [&](TouchTracker& a, TouchTracker& b) {
    const float dax = a.Newest().inchX - a.start.inchX, day = a.Newest().inchY - a.start.inchY;
    const float dbx = b.Newest().inchX - b.start.inchX, dby = b.Newest().inchY - b.start.inchY;
    const float la = std::hypot(dax, day), lb = std::hypot(dbx, dby);
    if (la <= s.pinchDistance && lb <= s.pinchDistance) return;
    float nx = b.Newest().inchX - a.Newest().inchX, ny = b.Newest().inchY - a.Newest().inchY;
    const float nl = std::hypot(nx, ny);
    if (nl > 0) nx /= nl, ny /= nl;
    else nx = ny = 0;
    // Cosine between a finger's displacement and the line to the other finger: 1 is straight
    // towards it, -1 straight away. If a moves from (0,0) to (0.5,0) with b at (3,0), ma is 1. The
    // sign is flipped for b because the line runs from a to b.
    const float ma = la > 0 ? (dax * nx + day * ny) / la : 0;
    const float mb = lb > 0 ? -(dbx * nx + dby * ny) / lb : 0;
    auto decisive = [&](float m) { return m > towards || m < away; };
    bool start = false;
    // A finger displaced by less than 0.001 inch counts as still, and the other decides alone.
    // When both moved, their directions must also be more than 135 degrees apart, which rules out
    // two fingers sliding side by side.
    if (lb < 0.001f) start = decisive(ma);
    else if (la < 0.001f) start = decisive(mb);
    else start = (dax * dbx + day * dby) / (la * lb) < apart && (decisive(ma) || decisive(mb));
    if (!start) return;
    // Detection comes after this pass's events, so the new recogniser is first processed, and its
    // start event sent, in the next pass.
    CGesturePinch* p = Append<CGesturePinch>(now);
    p->tracker1 = a.id;
    p->tracker2 = b.id;
  });
}

void DetectRotations(int64_t now) {
  const GestureSettings& s = g_gestures.settings;
  const float threshold = s.rotateAngle / kRadToDeg;
  // Walks both histories back from the newest samples, adding up the turn until rotateTime is
  // covered. Angles of 0.5, 0.3 and 0.1 from newest to oldest give a sum of 0.4, about 23 degrees,
  // to compare with rotateAngle.
  ForEachPair(kRotate, [&](TouchTracker& a, TouchTracker& b) {
    int ia = 0, ib = 0;
    const int na = a.Count(), nb = b.Count();
    const int64_t newest = std::max(a.Newest().time, b.Newest().time);
    float sum = 0, previous = 0;
    bool havePrevious = false;
    int64_t covered = 0;
    while (ia < na && ib < nb) {
      const TouchSample& sa = a.Newest(ia);
      const TouchSample& sb = b.Newest(ib);
      // Pair samples by time: step back the newer one until the times meet.
      if (sa.time > sb.time) {
        ++ia;
        continue;
      }
      if (sb.time > sa.time) {
        ++ib;
        continue;
      }
      const float angle = FingerAngle(sa.inchX, sa.inchY, sb.inchX, sb.inchY);
      if (havePrevious) {
        // Walking backwards: the step is the later angle minus this one.
        const float next = sum + WrapStep(previous - angle);
        // A sum that changes sign means the fingers turned back within the period. The walk stops
        // before covering rotateTime, so the check after the loop rejects the pair.
        if ((sum > 0 && next < 0) || (sum < 0 && next > 0)) break;
        sum = next;
      }
      previous = angle;
      havePrevious = true;
      covered = newest - sa.time;
      if (covered >= s.rotateTime) break;
      ++ia;
      ++ib;
    }
    if (covered < s.rotateTime || std::fabs(sum) <= threshold) return;
    CGestureRotate* r = Append<CGestureRotate>(now);
    r->tracker1 = a.id;
    r->tracker2 = b.id;
  });
}

// Used both when targets are collected and again just before each event, since an earlier handler
// may have destroyed or deactivated the instance meanwhile. An instance whose stamp is above the
// pass's is left out as well.
bool Eligible(const CInstance* inst) {
  return inst && !(inst->m_instFlags & (INSTFLAG_DESTROYED | INSTFLAG_DEACTIVATED | INSTFLAG_DESTROY_BEGUN)) &&
         inst->m_queryStamp <= g_gestures.passStamp;
}

void DestroyEvents() {
  for (GestureEvent& e : g_gestures.events) DS_MapDestroyMade(e.made);
  g_gestures.events.clear();
}

}  // namespace

// The reference is to the live settings, so a change affects gestures already in progress.
GestureSettings& Gesture_Settings() { return g_gestures.settings; }

const std::vector<GestureEvent>& Gesture_QueuedEvents() { return g_gestures.events; }

// Global kinds sit 64 above the instance ones, so kind 3 becomes 67. A kind out of range gives -1.
int32_t Gesture_EventNumber(int32_t kind, bool global) {
  if (kind < 0 || kind >= kGestureKindCount) return -1;
  return global ? 64 + kind : kind;
}

// Takes window pixels and fills the list with ids of eligible instances under that point whose
// objects are listed for the event. Append mode keeps the earlier entries and skips ids already
// present.
void Gesture_CollectTargets(int32_t type, int32_t kind, int x, int y, std::vector<int32_t>& list, bool append) {
  if (!append) list.clear();
  float rx, ry;
  ToRoom(-1, float(x), float(y), rx, ry);
  const ObjectEventList& objects = Object_EventList(type, kind);
  for (int32_t i = 0; i < objects.count; ++i) {
    CObject* obj = Object_FindByIndex(objects.indices[i]);
    if (!obj) continue;
    for (auto* node = obj->m_instances.First(); node; node = node->next) {
      CInstance* inst = node->item;
      if (!Eligible(inst) || !CInstance_CollisionPoint(inst, rx, ry, true)) continue;
      if (append && std::find(list.begin(), list.end(), inst->i_id) != list.end()) continue;
      list.push_back(inst->i_id);
    }
  }
}

// Each event goes first to its targets and then, under the global number, to all eligible
// instances of the objects listed for it, wherever they are. The map is set as event data only
// around these calls.
void Gesture_PerformEvents() {
  for (const GestureEvent& e : g_gestures.events) {
    Run_SetEventData(e.map);
    for (int32_t id : e.targets) {
      CInstance* inst = CInstance::Find(id);
      if (!Eligible(inst) || !inst->m_pObject || !inst->m_pObject->HasEvent(EVENT_GESTURE, e.kind)) continue;
      PerformInstanceEvent(inst, inst, EVENT_GESTURE, e.kind);
    }
    const int32_t global = Gesture_EventNumber(e.kind, true);
    const ObjectEventList& objects = Object_EventList(EVENT_GESTURE, global);
    for (int32_t i = 0; i < objects.count; ++i) {
      CObject* obj = Object_FindByIndex(objects.indices[i]);
      if (!obj) continue;
      for (auto* node = obj->m_instances.First(); node;) {
        // Read before the handler runs, because the handler may change the list that the current
        // node is in.
        auto* next = node->next;
        if (Eligible(node->item)) PerformInstanceEvent(node->item, node->item, EVENT_GESTURE, global);
        node = next;
      }
    }
    Run_SetEventData(-1);
  }
}

void Gesture_ProcessTouches() {
  if (!g_GameHeader.newerRuntime) return;
  GestureModule& m = g_gestures;
  // Done at the start and not after performing, so Gesture_QueuedEvents can still be read between
  // passes.
  DestroyEvents();
  m.passStamp = Run_NewEventStamp();
  const int64_t now = int64_t(Timing_Time());

  // Trackers: those ended in an earlier pass go; the others take a sample or
  // end; a touching device without one gets one.
  m.trackers.erase(std::remove_if(m.trackers.begin(), m.trackers.end(), [](auto& t) { return t->ended; }),
                   m.trackers.end());
  for (auto& t : m.trackers) {
    if (FingerDown(t->device)) {
      t->AddSample(now, RawPosition(t->device));
    } else {
      // Only marked here, so that two-finger recognisers see the end in this pass while the
      // samples still exist; the next pass removes the tracker.
      t->ended = true;
      t->endTime = now;
    }
  }
  for (int d = 0; d < kIODeviceCount; ++d) {
    if (!FingerDown(d)) continue;
    const bool tracked = std::any_of(m.trackers.begin(), m.trackers.end(), [d](auto& t) { return t->device == d; });
    if (tracked) continue;
    auto t = std::make_unique<TouchTracker>();
    t->device = d;
    t->id = IdCounter_Take(m.nextTrackerId, 0);
    t->AddSample(now, RawPosition(d));
    t->start = t->Newest();
    m.trackers.push_back(std::move(t));
  }

  // Recognisers, including those appended while this loop runs.
  for (size_t i = 0; i < m.recognisers.size(); ++i) {
    CGesture* g = m.recognisers[i].get();
    g->Process(now);
    // Set after Process, which needs the previous value to compute speeds.
    g->lastUpdateTime = now;
  }
  Gesture_PerformEvents();
  m.recognisers.erase(
      std::remove_if(m.recognisers.begin(), m.recognisers.end(), [](auto& g) { return g->state == -1; }),
      m.recognisers.end());

  // New fingers.
  for (int d = 0; d < kIODeviceCount; ++d) {
    if (!FingerDown(d)) continue;
    // This must follow the erase above, so that a device whose recogniser has just finished counts
    // as free.
    const bool used = std::any_of(m.recognisers.begin(), m.recognisers.end(), [d](auto& g) { return g->UsesDevice(d); });
    if (used) continue;
    const Point p = RawPosition(d);
    Append<CGestureUnknown>(now)->Place(d, p, p);
  }

  DetectPinches(now);
  DetectRotations(now);
}

// Destroys the event maps and drops all touches in progress; the settings and the id counters keep
// their values.
void Gesture_Shutdown() {
  DestroyEvents();
  g_gestures.trackers.clear();
  g_gestures.recognisers.clear();
}

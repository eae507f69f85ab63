// Touch gesture recognition. Once a step (from the mouse pass, games of the
// newer runtime only) the ten pointer devices are watched (a device touches
// while its button 1 is down; device 0 is the left mouse button and the
// first finger) and their movements become gesture events: tap, double tap,
// drag start, dragging, drag end, flick, pinch start/in/out/end, rotate
// start/rotating/end. Each is performed as event (13, kind) on the instances
// under the gesture whose object has it, then as (13, 64 + kind) on every
// instance that has that one, with its data map in `event_data`.
//
// A new finger starts as an unclassified recogniser and becomes a tap or a
// drag; a tap may start a double tap; detectors watching pairs of touch
// trackers start pinches and rotations. Distances are in inches (pixels over
// the display's dots per inch), times in microseconds.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "data/ds_tables.h"

// Event kinds (ev_gesture_tap .. ev_gesture_rotate_end).
enum GestureKind : int32_t {
  kGestureTap = 0,
  kGestureDoubleTap,
  kGestureDragStart,
  kGestureDragging,
  kGestureDragEnd,
  kGestureFlick,
  kGesturePinchStart,
  kGesturePinchIn,
  kGesturePinchOut,
  kGesturePinchEnd,
  kGestureRotateStart,
  kGestureRotating,
  kGestureRotateEnd,
  kGestureKindCount
};

// The thresholds and times of the recognisers (the gesture_ built-ins).
struct GestureSettings {
  int64_t dragTime = 160000;         // microseconds
  float dragDistance = 0.1f;         // inches
  float flickSpeed = 2.0f;           // inches per second
  int64_t doubleTapTime = 100000;
  float doubleTapDistance = 0.1f;
  float pinchDistance = 0.1f;
  float pinchAngleTowards = 45.0f;   // degrees
  float pinchAngleAway = 45.0f;
  int64_t rotateTime = 160000;
  float rotateAngle = 5.0f;          // degrees
  bool tapCount = true;
};
GestureSettings& Gesture_Settings();

// One event of the current pass: its kind, its data (the map's keys and
// values, also kept here for inspection), the map and the target ids.
struct GestureEvent {
  int32_t kind = 0;
  std::vector<std::pair<std::string, double>> data;
  int32_t map = -1;
  DSMadeMap made;  // the map as made: the one the next pass destroys
  std::vector<int32_t> targets;
};

// The pass (the mouse pass calls it each step before the mouse events).
void Gesture_ProcessTouches();
// Performs the events queued by the pass.
void Gesture_PerformEvents();
// The events of the latest pass (until the next pass destroys them).
const std::vector<GestureEvent>& Gesture_QueuedEvents();
// Collects the ids of the instances whose object has event (type, kind) and
// whose shape contains the room point under window point (x, y); without
// append the list is emptied first, with it listed instances are not added
// again.
void Gesture_CollectTargets(int32_t type, int32_t kind, int x, int y, std::vector<int32_t>& list, bool append);
// kind or 64 + kind for kinds 0-12; -1 otherwise.
int32_t Gesture_EventNumber(int32_t kind, bool global);
// Destroys every tracker, recogniser and queued event (shutdown).
void Gesture_Shutdown();

// Registers the 22 gesture setting built-ins (the interaction registrar, for
// games of the newer runtime).
void InitGestureFunctions();

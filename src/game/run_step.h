// The main step: the game-logic half of a frame. It collects garbage,
// applies a queued game load, reads input, advances every instance's
// animation, and runs the event passes in their fixed order: begin step,
// network, timelines, alarms, keyboard, joystick, mouse, step, movement,
// other events, async, collisions, end step; then particles, the removal of
// destroyed instances, the room's drawing and the scrolling of its legacy
// backgrounds. After every pass the deferred instance lists are flushed
// (UpdateActiveLists), and a pass that left a room change pending ends the
// step at once, so no further event of the old room runs in that frame.
#pragma once
#include <cstdint>

class CInstance;

struct RunStepState {
  int64_t lastStepStamp = 0;  // clock at the start of the previous step
  int64_t stepInterval = 0;   // between the starts of the last two steps: `delta_time`
  int32_t stepCounter = 0;    // completed steps (game saves keep it)
};

extern RunStepState g_RunStep;

// One step of the current room; nothing without a room.
void Run_Step();
// Advances one instance's animation and performs its animation-end event
// when the animation wraps.
void Run_AnimateInstance(CInstance* inst);
// Friction, gravity, paths and speeds of every instance (or the room's
// physics world); true when the physics world stepped.
bool HandleInstanceMovement(bool anyOnPath);

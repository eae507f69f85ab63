// The frame timer: the game speed of newer-runtime games. Its target is the
// frames per second the game asks for; each tick of a timed game advances its
// stamp by one fixed step (1000000 / target microseconds, truncated), so game
// time moves by whole frames whatever the real frame took. Without a target
// it measures: each tick takes the clock, and the rate reported is that of
// the last tick. Everything that advances with game time asks GetFPS.
//
// Written on the main thread only; the collector's thread reads GetFPS
// without a lock (a torn read only paces one collector round differently).
#pragma once
#include <cstdint>

class CFrameTimer {
 public:
  // Target frames per second; 0 or less means none. With a target the timer
  // restarts from the clock now, without one from stamp 0.
  void SetFPS(double fps);
  // SetFPS with the current target.
  void Reset();
  // Once per frame (Run_Frame in the newer-runtime mode).
  void Tick();
  // The target when above 0; else 1000000 / the last tick's length when that
  // is above 0; else 30 (before the first measured tick).
  double GetFPS() const;

  double m_targetFPS = 0.0;
  int64_t m_lastStamp = 0;        // microseconds (Timing_Time); 0 without a target
  int64_t m_lastFrameLength = 0;  // microseconds
};

// The one frame timer of the process (constant-initialised: no target).
extern CFrameTimer g_FrameTimer;

// Free-function forms for callers outside the game area.
inline void CFrameTimer_SetFPS(double fps) { g_FrameTimer.SetFPS(fps); }
inline double CFrameTimer_GetFPS() { return g_FrameTimer.GetFPS(); }

// The game speed, the rate game time advances by (speeds per second, sound
// fades, the physics step): the frame timer's rate in the newer-runtime mode,
// else the current room's speed, 30 without a room.
double FrameTimer_GameSpeed();
// The current room's speed, 0 or less without a room: the world tells it at
// start-up (until then there is no room).
void FrameTimer_InstallRoomSpeed(int32_t (*roomSpeed)());

#include "base/frame_timer.h"

#include "base/game_header.h"
#include "base/timing.h"

constinit CFrameTimer g_FrameTimer;

void CFrameTimer::SetFPS(double fps) {
  m_targetFPS = fps;
  m_lastStamp = fps > 0.0 ? int64_t(Timing_Time()) : 0;
  m_lastFrameLength = 0;
}

void CFrameTimer::Reset() { SetFPS(m_targetFPS); }

void CFrameTimer::Tick() {
  int64_t next;
  if (m_targetFPS > 0.0) {
    // A vanishing target would make a step past the clock's range; a step of
    // a few years is as good as none.
    double step = 1000000.0 / m_targetFPS;
    if (step > 1e14) step = 1e14;
    next = m_lastStamp + int64_t(step);
  } else {
    next = int64_t(Timing_Time());
  }
  m_lastFrameLength = next - m_lastStamp;
  m_lastStamp = next;
}

double CFrameTimer::GetFPS() const {
  if (m_targetFPS > 0.0) return m_targetFPS;
  if (m_lastFrameLength > 0) return 1000000.0 / double(m_lastFrameLength);
  return 30.0;
}

namespace {
int32_t (*g_roomSpeed)() = nullptr;
}  // namespace

void FrameTimer_InstallRoomSpeed(int32_t (*roomSpeed)()) { g_roomSpeed = roomSpeed; }

double FrameTimer_GameSpeed() {
  if (g_GameHeader.newerRuntime) return g_FrameTimer.GetFPS();
  const int32_t speed = g_roomSpeed ? g_roomSpeed() : 0;
  return speed > 0 ? speed : 30.0;
}

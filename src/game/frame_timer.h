// The frame timer: target and measured frame rate.
#pragma once

// Sets the target rate and restarts the measurement (CFrameTimer::SetFPS).
void CFrameTimer_SetFPS(double fps);
// The target frame rate when one is set, else 1000000 / the last frame's
// length in microseconds, else 30 (CFrameTimer::GetFPS).
double CFrameTimer_GetFPS();

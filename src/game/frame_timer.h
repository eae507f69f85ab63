// The frame timer: target and measured frame rate.
#pragma once

// Sets the target rate and restarts the measurement (CFrameTimer::SetFPS).
void CFrameTimer_SetFPS(double fps);

// The debug overlay drawn over the frame.
#pragma once

void DebugOverlay_Init();
void DebugOverlay_ResetBars();
void DebugOverlay_Draw();

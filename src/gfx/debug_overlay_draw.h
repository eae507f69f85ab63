// The drawing set-up around overlay drawing (the debug overlay, the virtual
// buttons, on-screen messages): the open batch drawn, the render state
// pushed, identity world, a pixel-space projection of the window (x from 0
// at the left, y from 0 at the top), no depth test, culling, fog or
// lighting, blending on. EndDraw draws what was batched and restores all.
#pragma once

void DebugOverlay_BeginDraw();
void DebugOverlay_EndDraw();

// The debug overlay drawn over the frame.
#pragma once
#include <cstdint>

void DebugOverlay_Init();
void DebugOverlay_ResetBars();
void DebugOverlay_Draw();
// Opens a timing bar of the overlay (colour 0xAARRGGBB); closes the innermost.
void DebugOverlay_BeginBar(uint32_t colour, const char* name);
void DebugOverlay_EndBar();
// Hands the overlay to the graphics core (listed in the shell's start-up hook list).
void DebugOverlay_InstallHooks();
// The drawing set-up around overlay drawing (the virtual buttons, on-screen
// messages): the render state pushed, identity world, a pixel-space
// projection of the window (x from 0 at the left, y from 0 at the top), no
// depth test, culling, fog or lighting, blending on. EndDraw restores all.
void DebugOverlay_BeginDraw();
void DebugOverlay_EndDraw();

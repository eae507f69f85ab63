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

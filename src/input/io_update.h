// The input module's driver: start-up, the per-step update and shutdown of
// keyboard, mouse, game pads, virtual buttons and recording.
#pragma once

// Start-up once the window exists: touch table, keyboard and mouse state and
// key map cleared; the recording or playback file opened; the virtual-button
// table made.
void IO_Init();
// Game pads down, the recording file closed, the virtual-button table freed.
void IO_Shutdown();
// Once per step, before the begin-step pass: the one-step flags of the last
// step end; then, with playback, a recorded step replaces the devices,
// otherwise keyboard and mouse, game pads and virtual buttons are polled;
// with recording the step is appended to the file.
void IO_Update();

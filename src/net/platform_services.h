// Platform services.
#pragma once

// Registers the platform built-ins.
void InitWin8Functions();
// Registers the service built-ins, makes their locks and loads the achievement cache.
void InitOrboFunctions();
// Writes the achievement cache.
void AchievementCache_Save();
// The main window lost the focus to another program.
void PlatformServices_FocusLost();
// Per-step pause-event update.
void PauseEvent_Update();
// Runs the script callbacks the platform services queued.
void PlatformCallbacks_Run();

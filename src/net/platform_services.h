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
// Registers the platform-service constant families (os_, device_, browser_,
// achievement_ and the rest) with Code_Constant_AddReal.
void InitOrboConstants();
// Registers the six platform built-in variables (os_type, os_device,
// os_version, os_browser, browser_width, browser_height; read-only), called
// at the end of the global variable list.
void PlatformServices_RegisterVariables();

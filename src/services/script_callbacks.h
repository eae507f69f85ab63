// The script callback queue, the pause event and the per-frame platform
// step. Platform code on any thread may queue a script to run with some
// arguments; the main thread runs every queued request at the start of the
// async pass. The pause event lasts exactly one frame after the main window
// lost the activation to another program; scripts read it with os_is_paused.
#pragma once
#include <cstdint>

struct RValue;

// Makes the callback lock (start-up).
void Orbo_InitScriptCallbacks();
// Queues one request: the script, its argument count and its arguments
// (reals and strings). Safe from any thread.
void Orbo_QueueScriptCallback(int32_t script, int32_t argc, const RValue* args);
// Runs every queued request (main thread, the async pass).
void Orbo_RunScriptCallbacks();
// The per-frame platform step: achievement posting, then the pause event.
void Orbo_Update();
// The pause-event step alone.
void Orbo_UpdatePauseEvent();
// The main window lost the activation to another program.
void Orbo_RaisePauseEvent();
// Raises the pause event, or withdraws it and ends the debugger's pause hold.
void Orbo_SetPauseEvent(bool on);
// True while the pause event is registered for this frame.
bool Orbo_PauseEventRegistered();
// Registers os_is_paused and its alias.
void Orbo_RegisterPauseFunctions();

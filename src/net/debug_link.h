// The debugger link as the interpreter reaches it.
#pragma once

struct RValue;
class VMBuffer;

// Whether a debugger is connected.
bool Debug_IsConnected();
// Services the debugger link.
void Debug_Tick();
// Loops while the debugger holds the game paused; returns when released.
void Debug_WaitWhilePaused();
// Runs debugger-compiled bytecode (a watch or a breakpoint condition) with
// errors quiet; the result receives its value.
void Debug_EvaluateCode(RValue* result, VMBuffer* code);

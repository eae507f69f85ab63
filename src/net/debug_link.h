// The debugger link as the process shell reaches it.
#pragma once
#include <cstdint>

// Frees the debugger's text table.
void Debug_FreeTexts();
// Sends console text to the debugger (while forwarding is on).
void Debug_ForwardConsoleText(const char* text);
// Whether the debugger server object exists.
bool Debug_ServerExists();
// Makes the server object and opens the listening server; on failure the object is deleted again.
bool Debug_CreateServer();
// Opens the announcement socket.
void DebuggerCreateIPSocket();

// Services the debugger link once (every frame).
void Debug_Tick();
// After a restart the debugger asked for, puts its breakpoints back.
void Debug_ReinsertBreakpoints();
// True while the runner waits for a debugger to connect.
bool Debug_WaitingForConnection();
// Queues a message for the debugger (category 2: game events).
void Debug_AddMessage(int category, const char* format, ...) __attribute__((format(printf, 2, 3)));
struct RValue;
class VMBuffer;

// Whether a debugger is connected.
bool Debug_IsConnected();
// Loops while the debugger holds the game paused; returns when released.
void Debug_WaitWhilePaused();
// Runs debugger-compiled bytecode (a watch or a breakpoint condition) with
// errors quiet; the result receives its value.
void Debug_EvaluateCode(RValue* result, VMBuffer* code);
// Whether the debugger asked for a restart that is not handled yet.
bool Debug_RestartPending();

// Installs the link's entries in the interpreter (start-up).
void DebugLink_InstallHooks();

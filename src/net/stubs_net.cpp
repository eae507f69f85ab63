// Neutral bodies of calls into networking and the debugger link, which is not built yet. Each is deleted
// when the real function lands (see docs/architecture.md, "Stubs").
#include "net/debug_link.h"
#include "net/networking.h"

// stub: replaced when networking and the debugger link is built
void Debug_FreeTexts() {}

// stub: replaced when networking and the debugger link is built
void Debug_ForwardConsoleText(const char* text) {}

// stub: replaced when networking and the debugger link is built
bool Debug_ServerExists() { return false; }

// stub: replaced when networking and the debugger link is built
bool Debug_CreateServer() { return false; }

// stub: replaced when networking and the debugger link is built
void DebuggerCreateIPSocket() {}

bool Debug_IsConnected() { return false; }

// stub: replaced when networking and the debugger link is built
void Debug_Tick() {}

// stub: replaced when networking and the debugger link is built
void Debug_WaitWhilePaused() {}

// stub: replaced when networking and the debugger link is built
void Debug_EvaluateCode(RValue*, VMBuffer*) {}

// stub: replaced when networking and the debugger link is built
void Debug_ReinsertBreakpoints() {}
// stub: replaced when networking and the debugger link is built
bool Debug_WaitingForConnection() { return false; }
// stub: replaced when networking and the debugger link is built
void Debug_AddMessage(int, const char*, ...) {}

// stub: replaced when the debugger link is built
bool Debug_RestartPending() { return false; }

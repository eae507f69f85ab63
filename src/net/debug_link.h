// The debugger link as the process shell reaches it.
#pragma once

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

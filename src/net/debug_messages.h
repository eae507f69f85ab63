// What the game keeps for the debugger until its next status request: the
// message queue (short notices of what the game did, at most 4096, each at
// most 511 characters) and the console capture (at most 32766 bytes of
// console text). Both fill whether or not a debugger is connected; the
// status reply sends and empties them.
#pragma once
#include <cstdint>

class DebugWriter;

// Queues one notice (category 1 dialogs and debug events, 2 game events,
// 4 surfaces and textures); dropped when 4096 wait.
void Debug_AddMessage(int category, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Appends console text; a text that would pass 32766 bytes is dropped.
void Debug_AppendConsoleText(const char* text);
// u16 count, then per notice u16 category and its text; empties the queue.
void Debug_WriteMessages(DebugWriter& w);
// The captured text ("" when none); empties the capture.
void Debug_WriteConsoleText(DebugWriter& w);
// The size of the capture block (0 before the first append).
int32_t Debug_ConsoleBlockSize();
// Number of queued notices.
int32_t Debug_MessageCount();
// Frees both stores (shutdown).
void Debug_FreeTexts();

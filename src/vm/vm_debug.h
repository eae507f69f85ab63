// The interpreter's breakpoint table and the debugger's step and pause
// requests, as the execution loops read them, and the debugger link as the
// interpreter calls it.
#pragma once
#include <cstdint>

struct RValue;
class VMBuffer;

struct VMBreakpoint {
  uint32_t savedWord;
  uint32_t* address;       // -1 when the entry is free
  int32_t conditionSize;   // 0 for none
  uint8_t* condition;      // compiled condition code, owned by the debugger link
};
constexpr int VM_BREAKPOINT_COUNT = 256;
constexpr uint32_t VM_BREAK_WORD = 0xFFFF0000u;
constexpr uint32_t VM_STEP_WORD = 0xFF0F0000u;
extern VMBreakpoint g_VMBreakpoints[VM_BREAKPOINT_COUNT];
extern bool VM_BreakpointsSuspended;

// The record of a breakpoint address (the first 255 entries), or null.
VMBreakpoint* VM_FindBreakpoint(const uint32_t* address);
// Puts the saved words back / writes the break word at every breakpoint.
void VM_RemoveBreakpoints();
void VM_InsertBreakpoints();
// Records a breakpoint at an instruction word (the word now there is saved;
// no break word is written). An address that already has one keeps its first
// condition; a full table (255 entries) takes no more. The condition bytes
// are copied: the table owns them until the entry is cleared.
void VM_SetBreakpoint(uint32_t* address, int32_t conditionSize, const uint8_t* condition);
// Frees the entry of an address (the code word is not touched).
void VM_ClearBreakpoint(const uint32_t* address);
// Frees every entry.
void VM_ClearAllBreakpoints();
// Whether `address` is the first word of an instruction of a live code
// entry's bytecode: the only addresses a breakpoint may name.
bool VM_IsInstructionAddress(const void* address);

// What the debugger link asks of the running code.
struct VMDebugRequest {
  int32_t stepMode = -1;  // -1 none; 0 into; 2 out of the source; other: over
  int32_t stepLine = -1;
  const char* stepSource = nullptr;
  int32_t stepDepth = 0;
  bool pauseRequested = false;
  bool gameRunning = true;
  // The link's server exists and the game has started: long runs service it
  // (VM_DebugPoll) whether or not a debugger is connected.
  bool linkListening = false;
  int64_t lastServiced = 0;  // microseconds, when the link was last serviced
};
extern VMDebugRequest g_VMDebug;

// The debugger link's entries; the link installs them at start-up. Until
// then no debugger is connected and the others do nothing.
struct VMDebugLink {
  bool (*isConnected)() = nullptr;
  // Services the link (messages from and to the debugger).
  void (*tick)() = nullptr;
  // Loops while the debugger holds the game paused; returns when released.
  void (*waitWhilePaused)() = nullptr;
  // Runs debugger-compiled bytecode (a watch or a breakpoint condition) with
  // errors quiet; the result receives its value. False when it could not be
  // evaluated.
  bool (*evaluateCode)(RValue* result, VMBuffer* code) = nullptr;
  // Queues a message for the debugger (category 2: game events, 4: surfaces).
  void (*addMessage)(int category, const char* text) = nullptr;
  // Whether the debugger asked for a restart that is not handled yet.
  bool (*restartPending)() = nullptr;
  // The error text that holds the game (null: none any more).
  void (*setPendingError)(const char* text) = nullptr;
};
void VM_DebugLink_Install(const VMDebugLink& link);
// Called with the message pump of both execution loops (every 4096th
// branch): services the link when it listens and half a second has passed
// since it was last serviced. One flag test otherwise.
void VM_DebugPoll();
// The rare path of the branch count of both loops (every 4096th branch):
// the window messages (the test hook's pump, else RunnerProcessMessages),
// then VM_DebugPoll. Kept out of line so the counting stays small.
__attribute__((noinline)) void VM_PumpMessages();
bool VM_DebugLink_IsConnected();
void VM_DebugLink_Tick();
void VM_DebugLink_WaitWhilePaused();
// A breakpoint's condition evaluated into result; false when it could not
// be (it then holds "Unable to evaluate"). Without a link: true, result as
// it was. The error record of the code it stops in is left as it was.
[[nodiscard]] bool VM_DebugLink_EvaluateCode(RValue* result, VMBuffer* code);
// The message text is formatted only while the link takes messages.
void VM_DebugLink_AddMessage(int category, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool VM_DebugLink_RestartPending();
void VM_DebugLink_SetPendingError(const char* text);

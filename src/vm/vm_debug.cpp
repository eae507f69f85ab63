/*
 * Keeps a table of VM breakpoints, patches them into bytecode, and forwards debugger calls to
 * installable hooks. Setting a breakpoint only records the address and its original word; a
 * separate insert pass writes the break word and a remove pass puts the original back. The message
 * pump also drives the debug poll, which ticks the link at a limited rate.
 */
#include "vm/vm_debug.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/message_pump.h"
#include "vm/code_entry.h"
#include "vm/vm_exec.h"
#include "vm/vm_buffer.h"
#include "vm/vm_opcodes.h"

VMBreakpoint g_VMBreakpoints[VM_BREAKPOINT_COUNT];
bool VM_BreakpointsSuspended = false;

namespace {
VMDebugLink g_link;

// Null marks a slot never used, since the global table starts zeroed, and -1 marks one that was
// released.
inline bool IsFree(const VMBreakpoint& b) {
  return b.address == reinterpret_cast<uint32_t*>(intptr_t(-1)) || b.address == nullptr;
}
}  // namespace

VMBreakpoint* VM_FindBreakpoint(const uint32_t* address) {
  // The search stops one short of the table's end, as does the one for a free slot when setting,
  // so the last slot is neither found nor filled here.
  for (int i = 0; i < VM_BREAKPOINT_COUNT - 1; ++i)
    if (!IsFree(g_VMBreakpoints[i]) && g_VMBreakpoints[i].address == address) return &g_VMBreakpoints[i];
  return nullptr;
}

void VM_RemoveBreakpoints() {
  for (VMBreakpoint& b : g_VMBreakpoints)
    if (!IsFree(b)) *b.address = b.savedWord;
}

void VM_InsertBreakpoints() {
  // Suspending only blocks new patching; break words already in the code stay until they are
  // removed.
  if (VM_BreakpointsSuspended) return;
  for (VMBreakpoint& b : g_VMBreakpoints)
    if (!IsFree(b)) *b.address = VM_BREAK_WORD;
}

void VM_SetBreakpoint(uint32_t* address, int32_t conditionSize, const uint8_t* condition) {
  if (!address || VM_FindBreakpoint(address)) return;
  for (int i = 0; i < VM_BREAKPOINT_COUNT - 1; ++i) {
    VMBreakpoint& b = g_VMBreakpoints[i];
    if (!IsFree(b)) continue;
    // The duplicate check above matters here: re-adding a patched address would save the break
    // word as the original.
    b.savedWord = *address;
    b.address = address;
    b.conditionSize = condition && conditionSize > 0 ? conditionSize : 0;
    b.condition = nullptr;
    if (b.conditionSize > 0) {
      // The entry owns its own copy of the condition bytes, which FreeEntry deletes.
      b.condition = new uint8_t[size_t(b.conditionSize)];
      std::memcpy(b.condition, condition, size_t(b.conditionSize));
    }
    return;
  }
}

namespace {
// Does not restore the code word, so remove breakpoints first; afterwards the saved word is gone.
void FreeEntry(VMBreakpoint& b) {
  delete[] b.condition;
  b = VMBreakpoint{0, reinterpret_cast<uint32_t*>(intptr_t(-1)), 0, nullptr};
}
}  // namespace

void VM_ClearBreakpoint(const uint32_t* address) {
  if (VMBreakpoint* b = VM_FindBreakpoint(address)) FreeEntry(*b);
}

void VM_ClearAllBreakpoints() {
  for (VMBreakpoint& b : g_VMBreakpoints)
    if (!IsFree(b)) FreeEntry(b);
}

bool VM_IsInstructionAddress(const void* address) {
  const auto* at = static_cast<const uint8_t*>(address);
  for (CCode* c = g_Code.list.head; c; c = c->m_pNext) {
    const VMBuffer* v = c->m_pVM;
    if (!v || !v->m_pBuffer || at < v->m_pBuffer || at >= v->m_pBuffer + v->m_size) continue;
    const int64_t offset = at - v->m_pBuffer;
    // Walk the instructions: a breakpoint may only replace a whole first word.
    for (int64_t pc = 0; pc < v->m_size;) {
      // If the first instruction is 8 bytes long, pc goes from 0 to 8, so offset 4 is passed over
      // and rejected.
      if (pc == offset) return true;
      if (pc > offset) break;
      uint32_t w;
      std::memcpy(&w, v->m_pBuffer + pc, 4);
      // A patched word would give the wrong length, so measure the saved one.
      if (const VMBreakpoint* b = VM_FindBreakpoint(reinterpret_cast<const uint32_t*>(v->m_pBuffer + pc));
          b && w == VM_BREAK_WORD)
        w = b->savedWord;
      pc += VM_InstructionLength(w);
    }
  }
  return false;
}

void VM_PumpMessages() {
  if (g_VM.processMessages)
    g_VM.processMessages();
  else
    RunnerProcessMessages();
  VM_DebugPoll();
}

void VM_DebugPoll() {
  VMDebugRequest& d = g_VMDebug;
  if (!d.linkListening || !d.gameRunning) return;
  const int64_t now = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
  if (now - d.lastServiced <= 500000) return;
  // Stamped before the tick, so a nested poll within half a second (500000 microseconds) returns
  // early.
  d.lastServiced = now;
  VM_DebugLink_Tick();
}

void VM_DebugLink_Install(const VMDebugLink& link) { g_link = link; }
bool VM_DebugLink_IsConnected() { return g_link.isConnected && g_link.isConnected(); }
void VM_DebugLink_Tick() {
  if (g_link.tick) g_link.tick();
}
void VM_DebugLink_WaitWhilePaused() {
  if (g_link.waitWhilePaused) g_link.waitWhilePaused();
}
bool VM_DebugLink_EvaluateCode(RValue* result, VMBuffer* code) {
  // With no hook this reports success and leaves result untouched.
  return !g_link.evaluateCode || g_link.evaluateCode(result, code);
}
void VM_DebugLink_AddMessage(int category, const char* format, ...) {
  if (!g_link.addMessage) return;
  char text[1024];
  va_list args;
  va_start(args, format);
  // Text beyond 1023 characters is cut off, and the result stays terminated.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  g_link.addMessage(category, text);
}
bool VM_DebugLink_RestartPending() { return g_link.restartPending && g_link.restartPending(); }
void VM_DebugLink_SetPendingError(const char* text) {
  if (g_link.setPendingError) g_link.setPendingError(text);
}

#include "vm/vm_debug.h"

#include <cstdarg>
#include <cstdio>

VMBreakpoint g_VMBreakpoints[VM_BREAKPOINT_COUNT];
bool VM_BreakpointsSuspended = false;

namespace {
VMDebugLink g_link;

inline bool IsFree(const VMBreakpoint& b) {
  return b.address == reinterpret_cast<uint32_t*>(intptr_t(-1)) || b.address == nullptr;
}
}  // namespace

VMBreakpoint* VM_FindBreakpoint(const uint32_t* address) {
  for (int i = 0; i < VM_BREAKPOINT_COUNT - 1; ++i)
    if (!IsFree(g_VMBreakpoints[i]) && g_VMBreakpoints[i].address == address) return &g_VMBreakpoints[i];
  return nullptr;
}

void VM_RemoveBreakpoints() {
  for (VMBreakpoint& b : g_VMBreakpoints)
    if (!IsFree(b)) *b.address = b.savedWord;
}

void VM_InsertBreakpoints() {
  if (VM_BreakpointsSuspended) return;
  for (VMBreakpoint& b : g_VMBreakpoints)
    if (!IsFree(b)) *b.address = VM_BREAK_WORD;
}

void VM_DebugLink_Install(const VMDebugLink& link) { g_link = link; }
bool VM_DebugLink_IsConnected() { return g_link.isConnected && g_link.isConnected(); }
void VM_DebugLink_Tick() {
  if (g_link.tick) g_link.tick();
}
void VM_DebugLink_WaitWhilePaused() {
  if (g_link.waitWhilePaused) g_link.waitWhilePaused();
}
void VM_DebugLink_EvaluateCode(RValue* result, VMBuffer* code) {
  if (g_link.evaluateCode) g_link.evaluateCode(result, code);
}
void VM_DebugLink_AddMessage(int category, const char* format, ...) {
  if (!g_link.addMessage) return;
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  g_link.addMessage(category, text);
}
bool VM_DebugLink_RestartPending() { return g_link.restartPending && g_link.restartPending(); }

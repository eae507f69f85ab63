#include "net/debug_link.h"

#include "vm/vm_debug.h"

void DebugLink_InstallHooks() {
  VMDebugLink link;
  link.isConnected = Debug_IsConnected;
  link.tick = Debug_Tick;
  link.waitWhilePaused = Debug_WaitWhilePaused;
  link.evaluateCode = Debug_EvaluateCode;
  link.addMessage = [](int category, const char* text) { Debug_AddMessage(category, "%s", text); };
  link.restartPending = Debug_RestartPending;
  VM_DebugLink_Install(link);
}

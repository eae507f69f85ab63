#include "net/debug_link.h"

#include "vm/vm_debug.h"

void DebugLink_InstallHooks() {
  VMDebugLink link;
  link.isConnected = Debug_IsConnected;
  link.tick = Debug_Tick;
  link.waitWhilePaused = Debug_WaitWhilePaused;
  link.evaluateCode = Debug_EvaluateCode;
  VM_DebugLink_Install(link);
}

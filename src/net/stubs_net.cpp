// Neutral bodies of calls into networking and the debugger link, which is not built yet. Each is deleted
// when the real function lands (see docs/architecture.md, "Stubs").
#include "net/debug_link.h"
#include "net/networking.h"
#include "net/platform_services.h"
#include "net/profiler.h"
#include "net/push_notifications.h"
#include "net/steam.h"
#include "draw/graphic_functions.h"
#include "input/device_functions.h"
#include "input/virtual_buttons.h"
#include "vm/js_helper_builtins.h"

// stub: replaced when networking and the debugger link is built
void InitNetworkingFunctions() {}

// stub: replaced when networking and the debugger link is built
void Network_Shutdown() {}

// stub: replaced when networking and the debugger link is built
void InitPushFunctions() {}

// stub: replaced when networking and the debugger link is built
void InitWin8Functions() {}

// stub: replaced when networking and the debugger link is built
// Of the platform-service built-ins only the virtual keys (the family it
// registers first), the pointer devices, the window focus and the GUI
// layer's size are registered yet, then the script object runtime's helper
// built-ins, which it registers last.
void InitOrboFunctions() {
  IO_RegisterVirtualKeyFunctions();
  IO_RegisterDeviceFunctions();
  Display_RegisterGuiFunctions();
  InitJavascriptFunctions();
}

// stub: replaced when networking and the debugger link is built
void AchievementCache_Save() {}

// stub: replaced when networking and the debugger link is built
void PlatformServices_FocusLost() {}

// stub: replaced when networking and the debugger link is built
void InitSteamFunctions() {}

// stub: replaced when networking and the debugger link is built
void Steam_Shutdown() {}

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

// stub: replaced when networking and the debugger link is built
void CProfiler::Finish() {}

// stub: replaced when networking and the debugger link is built
void CProfiler::Free() {}

// stub: replaced when networking and the debugger link is built
bool Profiler_IsRunning() { return false; }
bool Debug_IsConnected() { return false; }

// stub: replaced when networking and the debugger link is built
void Debug_Tick() {}

// stub: replaced when networking and the debugger link is built
void Debug_WaitWhilePaused() {}

// stub: replaced when networking and the debugger link is built
void Debug_EvaluateCode(RValue*, VMBuffer*) {}

// stub: replaced when networking and the debugger link is built
void CProfiler::Push(int, int) {}

// stub: replaced when networking and the debugger link is built
void CProfiler::Pop() {}

// stub: replaced when networking and the debugger link is built
void CProfiler::BeginFrame() {}
// stub: replaced when networking and the debugger link is built
void CProfiler::EndFrame() {}
// stub: replaced when networking and the debugger link is built
void CProfiler::BeginStep() {}
// stub: replaced when networking and the debugger link is built
void CProfiler::EndStep() {}
// stub: replaced when networking and the debugger link is built
void CProfiler::Init(const char*, int) {}
// stub: replaced when networking and the debugger link is built
int64_t Profiler_LastFrameOverhead() { return 0; }
// stub: replaced when networking and the debugger link is built
void Debug_ReinsertBreakpoints() {}
// stub: replaced when networking and the debugger link is built
bool Debug_WaitingForConnection() { return false; }
// stub: replaced when networking and the debugger link is built
void Debug_AddMessage(int, const char*, ...) {}
// stub: replaced when networking and the debugger link is built
void Network_Update() {}
// stub: replaced when networking and the debugger link is built
void Steam_Update() {}
// stub: replaced when networking and the debugger link is built
void PauseEvent_Update() {}
// stub: replaced when networking and the debugger link is built
void PlatformCallbacks_Run() {}
void CProfiler::SetPaused(bool) {}

// stub: replaced when networking and the debugger link is built
void InitOrboConstants() {}

#include "value/builtin_variables.h"
namespace {
bool PlatformZero(CInstance*, int32_t, RValue* out) {
  *out = RValue_Real(0);
  return true;
}
bool PlatformNone(CInstance*, int32_t, RValue* out) {
  *out = RValue_Real(-1);
  return true;
}
}  // namespace
// stub: replaced when the platform services are built -- os_type 0, no
// device, version or browser, browser size 0.
void PlatformServices_RegisterVariables() {
  Variable_BuiltIn_Add("os_type", PlatformZero, nullptr);
  Variable_BuiltIn_Add("os_device", PlatformNone, nullptr);
  Variable_BuiltIn_Add("os_version", PlatformNone, nullptr);
  Variable_BuiltIn_Add("os_browser", PlatformNone, nullptr);
  Variable_BuiltIn_Add("browser_width", PlatformZero, nullptr);
  Variable_BuiltIn_Add("browser_height", PlatformZero, nullptr);
}
// stub: replaced when the debugger link is built
bool Debug_RestartPending() { return false; }

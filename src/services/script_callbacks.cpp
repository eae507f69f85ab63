#include "services/script_callbacks.h"

#include <deque>
#include <string>
#include <variant>
#include <vector>

#include "base/console.h"
#include "base/error_place.h"
#include "base/mutex.h"
#include "net/debug_link.h"
#include "services/achievements.h"
#include "services/service_builtins.h"
#include "value/gc.h"
#include "value/ref_string.h"
#include "value/rvalue.h"
#include "value/script_error.h"
#include "vm/code_function.h"
#include "value/arg_block.h"
#include "vm/script.h"
#include "vm/vm_error.h"
#include "world/run_state.h"

namespace {

// One queued request. The queue is the service's own, not a ds_queue that a
// script could reach and destroy.
struct ScriptCallback {
  int32_t script = -1;
  std::vector<std::variant<double, std::string>> args;
};

struct ScriptCallbackState {
  std::deque<ScriptCallback> queue;
  CMutex lock;
  bool pausePending = false;
  bool pauseRegistered = false;
};
ScriptCallbackState g_Callbacks;

SERVICE_BUILTIN(F_OSPauseEvent) { Builtin_SetReal(result, g_Callbacks.pauseRegistered ? 1 : 0); }

// The platform's per-frame hook; nothing to do on this platform.
void OS_Update() {}

}  // namespace

void Orbo_InitScriptCallbacks() { g_Callbacks.lock.Init("comsqvlcallbacks"); }

void Orbo_QueueScriptCallback(int32_t script, int32_t argc, const RValue* args) {
  ScriptCallback request;
  request.script = script;
  for (int32_t i = 0; i < argc; ++i) {
    if (args[i].Kind() == KIND_STRING) request.args.emplace_back(std::string(args[i].GetString()));
    else request.args.emplace_back(RValue_ToReal(&args[i]));
  }
  CMutexLock hold(g_Callbacks.lock);
  g_Callbacks.queue.push_back(std::move(request));
}

void Orbo_RunScriptCallbacks() {
  CMutexLock hold(g_Callbacks.lock);
  while (!g_Callbacks.queue.empty()) {
    const ScriptCallback request = std::move(g_Callbacks.queue.front());
    g_Callbacks.queue.pop_front();
    // (released however the call ends)
    ArgBlock args(int32_t(request.args.size()));
    for (size_t i = 0; i < request.args.size(); ++i) {
      RValue v = RValue_OfKind(KIND_UNDEFINED);
      if (const double* d = std::get_if<double>(&request.args[i])) v = RValue_Real(*d);
      else v.InitString(std::get<std::string>(request.args[i]).c_str());
      args.Take(int(i), &v);
    }
    const RValue zero = RValue_Real(0);
    HeldValue scratch(&zero);
    const ErrorPlaceScope place("the platform callback of script %s", Script_GetName(request.script));
    if (!Script_Call(request.script, nullptr, nullptr, args, &scratch.v))
      VM_Error("Trying to execute non-existing script.");
  }
}

void Orbo_UpdatePauseEvent() {
  ScriptCallbackState& s = g_Callbacks;
  if (s.pausePending) {
    ErrorConsole->Output("Pause event has been registered for this frame\n");
    s.pauseRegistered = true;
    s.pausePending = false;
  } else if (s.pauseRegistered) {
    ErrorConsole->Output("Pause event has been unregistered\n");
    s.pauseRegistered = false;
  }
}

void Orbo_Update() {
  OS_Update();
  Orbo_UpdateAchievements();
  Orbo_UpdatePauseEvent();
}

void Orbo_RaisePauseEvent() { g_Callbacks.pausePending = true; }

// Withdrawing the event also ends the debugger link's hold on the game,
// unless the game still waits for a tool at start-up or a tool is connected
// (the tool then decides when the game runs).
void Orbo_SetPauseEvent(bool on) {
  if (on) {
    g_Callbacks.pausePending = true;
    return;
  }
  g_Callbacks.pausePending = false;
  g_Callbacks.pauseRegistered = false;
  if (!Debug_WaitingForConnection() && !Debug_IsConnected()) Run_SetFramePaused(false);
}

bool Orbo_PauseEventRegistered() { return g_Callbacks.pauseRegistered; }

void Orbo_RegisterPauseFunctions() {
  Code_Function_Add("Orbo_OSPauseEvent", F_OSPauseEvent, 0);
  Code_Function_Add("os_is_paused", F_OSPauseEvent, 0);
}

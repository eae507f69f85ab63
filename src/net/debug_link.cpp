#include "net/debug_link.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "base/console.h"
#include "base/game_header.h"
#include "base/message_pump.h"
#include "base/runner_state.h"
#include "base/thread.h"
#include "base/window_state.h"
#include "host/dialogs.h"
#include "input/io_main.h"
#include "input/window_coords.h"
#include "net/debug_protocol.h"
#include "net/debug_view.h"
#include "net/kx_server.h"
#include "net/kx_socket.h"
#include "net/network_layer.h"
#include "net/networking.h"
#include "net/profiler.h"
#include "net/socket_table.h"
#include "value/instance.h"
#include "value/rvalue.h"
#include "vm/code_entry.h"
#include "vm/vm_buffer.h"
#include "vm/vm_debug.h"
#include "vm/vm_error.h"
#include "vm/vm_exec.h"
#include "world/instance_geometry.h"
#include "world/room.h"
#include "world/run_state.h"

DebugLinkState g_DebugLink;

namespace {

DebugLinkGame g_game;

int64_t NowMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void ResetStepRequest() {
  g_VMDebug.stepLine = -1;
  g_VMDebug.stepSource = nullptr;
}

// The server's calls into the link for its one client.
void OnLoggedIn(kxSocket*) {
  DebuggerDestroyIPSocket();
  Debug_SetConnected(true);
}

void OnDisconnected(kxSocket*) {
  VM_RemoveBreakpoints();
  VM_ClearAllBreakpoints();
  Debug_SetPaused(false);
  Debug_SetConnected(false);
}

const kxDebuggerLink kLinkCallbacks = {OnLoggedIn, OnDisconnected, ProcessDebugPacket};

// Set while the server is serviced (a request being answered runs inside
// the service) or while debugger-compiled code runs, on whichever thread.
// Nothing services the server again meanwhile: a long script's poll, a
// nested wait and the "Debugger Thread" find it set and leave what arrived
// in the socket until the answer is out.
std::atomic<bool> g_serving{false};

class ServingScope {
 public:
  ServingScope() {
    bool idle = false;
    m_held = g_serving.compare_exchange_strong(idle, true);
  }
  ~ServingScope() {
    if (m_held) g_serving.store(false);
  }
  ServingScope(const ServingScope&) = delete;
  ServingScope& operator=(const ServingScope&) = delete;
  bool Held() const { return m_held; }

 private:
  bool m_held = false;
};

// The one place that services the debug server; does nothing while it is
// already being serviced or debugger code runs.
void ServiceServer() {
  const ServingScope serving;
  if (serving.Held() && g_DebugLink.link && g_DebugLink.link->server) g_DebugLink.link->server->Tick();
}

}  // namespace

bool Debug_Serving() { return g_serving.load(); }

void DebugLink_SetGame(const DebugLinkGame& game) { g_game = game; }
const DebugLinkGame& DebugLink_Game() { return g_game; }

bool Debug_ServerExists() { return g_DebugLink.link != nullptr; }

bool Debug_CreateServer(DebugNetworkInterface* link) {
  if (!link || !link->ready) return false;
  DebugLinkState& d = g_DebugLink;
  d.port = g_GameHeader.debugPort > 0 ? g_GameHeader.debugPort : 6502;
  for (int attempt = 0; attempt < 5; ++attempt) {
    ErrorConsole->Output("Creating Debugger server port:%d\n", d.port);
    delete link->server;
    link->server = new kxServer(false);
    if (link->server->Listen(SOCKET_KIND_TCP, d.port, 1, true, d.bindAddress) == 0) {
      link->server->m_debuggerLink = &kLinkCallbacks;
      DebugConsole->Output("[DbgServer]%d\n", d.port);
      return true;
    }
    if (attempt < 4) ++d.port;
  }
  delete link->server;
  link->server = nullptr;
  return false;
}

bool Debug_StartServer(const char* bindAddress, const char* pingAddress, int32_t pingPort) {
  DebugLinkState& d = g_DebugLink;
  if (Debug_ServerExists()) return true;
  d.bindAddress = 0x7F000001u;
  if (bindAddress && *bindAddress && !Network_ResolveAddress(bindAddress, &d.bindAddress)) {
    ErrorConsole->Output("[DbgServer]Cannot resolve %s\n", bindAddress);
    return false;
  }
  d.pingAddress = pingAddress ? pingAddress : "";
  d.pingPort = pingPort;
  if (!g_Network.winsockStarted) Network_StartWinsock();
  auto* link = new DebugNetworkInterface;
  link->ready = g_Network.winsockStarted;
  if (!Debug_CreateServer(link)) {
    delete link;
    return false;
  }
  d.link = link;
  d.consoleCapture = !g_GameHeader.newerRuntime;
  DebuggerCreateIPSocket();
  d.waitForDebugger = true;
  return true;
}

void Debug_DestroyServer() {
  DebugLinkState& d = g_DebugLink;
  if (!d.link) return;
  Debug_StopThread();
  DebuggerDestroyIPSocket();
  VM_RemoveBreakpoints();
  VM_ClearAllBreakpoints();
  if (d.link->server) {
    // The client goes with the server; it is told nothing more.
    kxServer* server = d.link->server;
    for (kxSocket*& s : server->m_master->slots)
      if (s && s != server->m_listen) {
        s->Close();
        delete s;
        s = nullptr;
      }
    delete server;
  }
  delete d.link;
  d.link = nullptr;
  d.connected = false;
  d.waitForDebugger = false;
  g_VMDebug.linkListening = false;
}

void DebuggerCreateIPSocket() {
  DebugLinkState& d = g_DebugLink;
  if (d.pingAddress.empty()) return;
  DebugConsole->Output("DebuggerCreateIPSocket\n");
  d.pingSocket = Network_CreateSocket(SOCKET_KIND_UDP);
  d.pinging = d.pingSocket >= 0;
}

void DebuggerDestroyIPSocket() {
  DebugLinkState& d = g_DebugLink;
  if (d.pingSocket >= 0) {
    DebugConsole->Output("DebuggerDestroyIPSocket %d\n", d.pingSocket);
    FreeSocket(d.pingSocket);
    d.pingSocket = -1;
  }
  d.pinging = false;
}

void PingIP() {
  DebugLinkState& d = g_DebugLink;
  const int64_t now = NowMicros();
  if (now <= d.lastPingTime + 500000) return;
  SocketLock lock;
  d.lastPingTime = now;
  DebugConsole->Output("PingIP %s Port:%d\n", d.pingAddress.c_str(), d.pingPort);
  if (kxSocket* s = Socket_Sender(d.pingSocket)) {
    static const uint8_t kPing[] = {'Q', 'V', 'S', ':', 'P', 'i', 'n', 'g'};
    const int32_t sent = s->SendTo(d.pingAddress.c_str(), d.pingPort, kPing, 8, true);
    ErrorConsole->Output("---sent= %d\n", sent);
  }
}

void Debug_ForwardConsoleText(const char* text) {
  if (g_DebugLink.consoleCapture) Debug_AppendConsoleText(text);
}

bool Debug_IsConnected() { return g_DebugLink.connected; }

void Debug_SetConnected(bool connected) {
  g_DebugLink.connected = connected;
  if (connected) {
    DebugConsole->Output("Debugger connected\n");
    return;
  }
  DebugConsole->Output("Debugger disconnected\n");
  if (g_game.setPacing) g_game.setPacing(true);
  CProfiler::SetEnabled(false);
}

bool Debug_IsPaused() { return Run_FramePaused(); }

void Debug_SetPaused(bool paused) {
  if (CProfiler::IsRunning()) CProfiler::SetPaused(paused);
  Run_SetFramePaused(paused);
  ResetStepRequest();
  if (!paused) {
    g_VMDebug.pauseRequested = false;
    Window_BringToFront();
  }
}

void Debug_PickInstance() {
  DebugLinkState& d = g_DebugLink;
  const bool down = IO_ButtonDown(1, 0);
  if (down == d.lastButton) return;
  d.lastButton = down;
  if (!down) return;
  d.pickedInstance = -1;
  int x = 0, y = 0, roomX = 0, roomY = 0;
  Window_GetMousePos(0, x, y);
  Window_ToRoomCoords(x, y, roomX, roomY);
  CRoom* room = Room_Current();
  if (!room) return;
  for (CInstance* i = room->m_active.head; i; i = i->m_pNextDepth) {
    if (i->m_instFlags & (INSTFLAG_DEACTIVATED | INSTFLAG_DESTROYED)) continue;
    if (CInstance_CollisionPoint(i, float(roomX), float(roomY), true)) {
      d.pickedInstance = i->i_id;
      return;
    }
  }
}

void Debug_Tick() {
  DebugLinkState& d = g_DebugLink;
  // From a long script inside an answer (a watch, a condition): the answer
  // comes first, and the code words stay as the answer's caller left them.
  if (!d.link || Debug_Serving()) return;
  g_VMDebug.lastServiced = NowMicros();
  VM_RemoveBreakpoints();
  ServiceServer();
  VM_InsertBreakpoints();
  if (!d.link) return;
  // The start-up wait ends once a tool has sent its breakpoints.
  if (d.waitForDebugger && d.breakpointsReceived && !Debug_IsPaused()) d.waitForDebugger = false;
  if (d.pinging) PingIP();
  if (Debug_IsPaused()) {
    Debug_PickInstance();
  } else {
    const float fpsReal = g_game.fpsReal ? g_game.fpsReal() : 0.0f;
    if (g_GameHeader.newerRuntime) {
      if (d.fpsCount < 128) d.fpsSamples[d.fpsCount++] = fpsReal;
    } else {
      d.fpsSum += fpsReal;
      ++d.fpsCount;
    }
  }
  if (!d.connected && d.quitRequested) {
    DebugConsole->Output("Killing debug server\n");
    d.quitRequested = false;
    Debug_DestroyServer();
  }
}

int Debug_WaitWhilePaused() {
  DebugLinkState& d = g_DebugLink;
  // Inside an answer nothing could release the game: it is not held.
  if (Debug_Serving()) return 0;
  g_VMDebug.pauseRequested = false;
  Run_SetFramePaused(true);
  do {
    Debug_PickInstance();
    g_VMDebug.lastServiced = NowMicros();
    RunnerProcessMessages();
    ServiceServer();
    if (g_VMDebug.stepMode >= 0) return 1;
    if (!d.link) break;
    // The tool answers at its own pace: wait a little between services.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  } while (Debug_IsPaused() && !Runner_QuitRequested());
  return 0;
}

namespace {
uint32_t DebugThreadProc(CThread* thread) {
  while (!thread->QuitRequested()) {
    ServiceServer();
    std::this_thread::sleep_for(std::chrono::milliseconds(16));
  }
  return 0;
}
}  // namespace

void Debug_StartThread() {
  DebugLinkState& d = g_DebugLink;
  if (CProfiler::IsRunning()) CProfiler::SetPaused(true);
  if (d.debuggerThread || !d.link) return;
  g_VMDebug.pauseRequested = false;
  d.debuggerThread = new CThread;
  if (!d.debuggerThread->Start(DebugThreadProc, nullptr, "Debugger Thread", 1)) {
    delete d.debuggerThread;
    d.debuggerThread = nullptr;
  }
}

void Debug_StopThread() {
  DebugLinkState& d = g_DebugLink;
  if (CProfiler::IsRunning()) CProfiler::SetPaused(false);
  if (!d.debuggerThread) return;
  d.debuggerThread->RequestQuit();
  d.debuggerThread->Join();
  delete d.debuggerThread;
  d.debuggerThread = nullptr;
}

void Debug_BeginModalDialog() {
  DebugLinkState& d = g_DebugLink;
  // A dialog opened from inside an answer (a watch's script) gets no thread:
  // the answer is not finished, so the tool's next requests wait for it.
  if (d.modalDepth++ > 0 || !Debug_IsConnected() || d.debuggerThread || Debug_Serving()) return;
  Debug_StartThread();
  d.modalThread = d.debuggerThread != nullptr;
}

void Debug_EndModalDialog() {
  DebugLinkState& d = g_DebugLink;
  if (d.modalDepth <= 0 || --d.modalDepth > 0 || !d.modalThread) return;
  d.modalThread = false;
  Debug_StopThread();
}

void Debug_ReinsertBreakpoints() {
  DebugLinkState& d = g_DebugLink;
  if (!d.link || !d.reinsertBreakpoints) return;
  d.reinsertBreakpoints = false;
  VM_InsertBreakpoints();
}

bool Debug_RestartPending() { return g_DebugLink.reinsertBreakpoints; }

bool Debug_WaitingForConnection() { return g_DebugLink.link && g_DebugLink.waitForDebugger; }

void Debug_GameStarted() {
  g_VMDebug.linkListening = g_DebugLink.link != nullptr;
  if (!Debug_WaitingForConnection()) Run_SetFramePaused(false);
}

void Debug_WritePendingError(DebugWriter& w) {
  DebugLinkState& d = g_DebugLink;
  w.Text(d.hasPendingError ? d.pendingError.c_str() : "");
  d.pendingError.clear();
  d.hasPendingError = false;
}

bool Debug_EvaluateCode(RValue* result, VMBuffer* code) {
  // A breakpoint's condition is answered like a request: its script does not
  // service the link, and, like a watch, it runs with the code free of break
  // words (a condition that calls the code it stands in does not stop there).
  const ServingScope serving;
  VM_RemoveBreakpoints();
  const bool evaluated = Debug_EvaluateCondition(code ? code->m_pBuffer : nullptr, code ? code->m_size : 0, result);
  VM_InsertBreakpoints();
  return evaluated;
}

void DebugLink_InstallHooks() {
  VMDebugLink link;
  link.isConnected = Debug_IsConnected;
  link.tick = Debug_Tick;
  link.waitWhilePaused = [] { Debug_WaitWhilePaused(); };
  link.evaluateCode = Debug_EvaluateCode;
  link.addMessage = [](int category, const char* text) { Debug_AddMessage(category, "%s", text); };
  link.restartPending = Debug_RestartPending;
  link.setPendingError = [](const char* text) {
    g_DebugLink.hasPendingError = text != nullptr;
    g_DebugLink.pendingError = text ? text : "";
  };
  VM_DebugLink_Install(link);
  HostDialogs_SetBlockingHooks(Debug_BeginModalDialog, Debug_EndModalDialog);
}

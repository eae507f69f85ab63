// The debugger link: a TCP server with one client slot that the game-making
// tool connects to while the game runs, started only when the game is
// started for debugging ("NewDebugger" or "debugIP" in options.ini) and the
// game header allows it. It binds 127.0.0.1 unless options.ini names an
// address ("DebuggerBindAddress"). Everything runs on the main thread except
// the "Debugger Thread", which services the link while a modal dialog
// blocks the main thread.
//
// Life of the link: listening and waiting (the game waits in script
// preparation until a tool has sent its breakpoints), listening, connected
// and running, connected and paused (Debug_WaitWhilePaused holds the game),
// ending (the tool asked to quit and went: the server is destroyed at the
// next tick).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "net/debug_messages.h"

class kxServer;
class kxSocket;
class CThread;
struct RValue;
class VMBuffer;

struct DebugNetworkInterface {
  kxServer* server = nullptr;  // owned
  bool ready = false;          // the socket layer was started when the record was built
};

// The link's state (main thread).
struct DebugLinkState {
  DebugNetworkInterface* link = nullptr;  // null while there is no server
  bool connected = false;
  bool waitForDebugger = false;
  bool breakpointsReceived = false;
  bool quitRequested = false;
  bool reinsertBreakpoints = false;
  int32_t pickedInstance = -1;
  bool lastButton = false;
  std::string pingAddress;
  int32_t pingPort = 0;
  int32_t pingSocket = -1;
  bool pinging = false;
  int64_t lastPingTime = 0;
  float fpsSamples[128] = {};
  int32_t fpsCount = 0;
  float fpsSum = 0.0f;
  bool consoleCapture = false;
  std::string pendingError;
  bool hasPendingError = false;
  CThread* debuggerThread = nullptr;
  int32_t modalDepth = 0;     // dialogs open (nested ones counted)
  bool modalThread = false;   // the outermost one started the "Debugger Thread"
  // Where the server binds (host order) and its first port.
  uint32_t bindAddress = 0x7F000001u;
  int32_t port = 6502;
};
extern DebugLinkState g_DebugLink;

// What the link needs of the game layer above it (filled at start-up by
// DebugLinkGame_InstallHooks); unset entries answer nothing.
struct DebugLinkGame {
  float (*fpsReal)() = nullptr;
  int32_t (*fps)() = nullptr;
  void (*setPacing)(bool on) = nullptr;
  // The debug-information file's bytes, null when none was read.
  const uint8_t* (*debugImage)(size_t* length) = nullptr;
  // The variable id of a name of a kind (the debugger's compiled expressions).
  int (*findVariable)(const char* name, int kind) = nullptr;
  // The debug file's name of the k-th instance creation code of the game-data
  // reply (counted over all rooms from 0), null when it names none.
  const char* (*instanceCodeName)(int32_t k) = nullptr;
};
void DebugLink_SetGame(const DebugLinkGame& game);
const DebugLinkGame& DebugLink_Game();

// Start-up, once the shell has decided that the game runs for debugging:
// the server, bound to `bindAddress` (127.0.0.1 when empty), and the
// announcements to pingAddress:pingPort (none when empty); false when no
// port of five could be opened or the address does not resolve.
[[nodiscard]] bool Debug_StartServer(const char* bindAddress, const char* pingAddress, int32_t pingPort);
// Opens the listening server on the header's port (five tries upward).
[[nodiscard]] bool Debug_CreateServer(DebugNetworkInterface* link);
bool Debug_ServerExists();
// Destroys the server and its record (shutdown, "Killing debug server").
void Debug_DestroyServer();
void DebuggerCreateIPSocket();
void DebuggerDestroyIPSocket();
void PingIP();
// Console text while capture is on.
void Debug_ForwardConsoleText(const char* text);

// Services the link once (every frame, during the start-up wait and long
// scripts). Does nothing while the link is already being serviced: a
// request being answered is never re-entered.
void Debug_Tick();
// Whether the server is being serviced (a request answered) or a breakpoint
// condition runs, on any thread.
bool Debug_Serving();
// Holds the game while paused: 1 when the tool asked for a step, 0 when
// resumed or quitting, or at once when called inside an answer.
int Debug_WaitWhilePaused();
bool Debug_IsConnected();
void Debug_SetConnected(bool connected);
bool Debug_IsPaused();
void Debug_SetPaused(bool paused);
void Debug_PickInstance();
void Debug_StartThread();
void Debug_StopThread();
// Around a dialog that blocks the main thread: while a tool is connected the
// "Debugger Thread" answers it until the outermost dialog closes. Also the
// blocking hooks of every dialog of the dialog provider.
void Debug_BeginModalDialog();
void Debug_EndModalDialog();
class DebugModalDialogScope {
 public:
  DebugModalDialogScope() { Debug_BeginModalDialog(); }
  ~DebugModalDialogScope() { Debug_EndModalDialog(); }
  DebugModalDialogScope(const DebugModalDialogScope&) = delete;
  DebugModalDialogScope& operator=(const DebugModalDialogScope&) = delete;
};
// After a restart the debugger asked for, puts its breakpoints back.
void Debug_ReinsertBreakpoints();
// True while the runner waits for a debugger to connect.
bool Debug_WaitingForConnection();
// Marks the game started: from now on long scripts service the link.
void Debug_GameStarted();
// The error text held for the tool while an error pauses the game.
void Debug_WritePendingError(class DebugWriter& w);
// Runs debugger-compiled bytecode (a watch or a breakpoint condition) with
// errors quiet; the result receives its value. False, with "Unable to
// evaluate", after an error.
[[nodiscard]] bool Debug_EvaluateCode(RValue* result, VMBuffer* code);
// Whether the debugger asked for a restart that is not handled yet.
bool Debug_RestartPending();

// Installs the link's entries in the interpreter (start-up).
void DebugLink_InstallHooks();

/*
 * Drains the host's message queue into the window procedure, and turns a quit signal or quit
 * message into a stopped game plus a recorded quit request.
 */
#include "shell/process_messages.h"

#include "base/message_pump.h"
#include "shell/input_query.h"
#include "shell/main_window.h"
#include "shell/runner.h"
#include "game/run_game.h"
#include "host/quit_signals.h"
#include "host/window.h"

void Runner_PumpWindowMessages() {
  if (!Runner_IsMainThread()) return;
  // A quit signal ends the game as the quit message does.
  if (HostQuitSignals_Received()) {
    // WinMain's frame loop tests the running state after each pump, so no further frame starts.
    Run_SetGameRunning(false);
    Runner_SetQuitRequested(true);
    return;
  }
  HostMessage message;
  while (HostWindow_PeekMessage(message)) {
    // A message claimed here reaches neither the quit test nor Window_Proc.
    if (InputQuery_IsDialogMessage(message)) continue;
    if (message.message == WM_QUIT) {
      Run_SetGameRunning(false);
      Runner_SetQuitRequested(true);
      return;
    }
    Window_Proc(message);
  }
}

void ProcessMessages_InstallHook() { MessagePump_Install(Runner_PumpWindowMessages); }

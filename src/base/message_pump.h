// The window-message pump that the frame loop, start-up, modal waits, the
// precise wait and long script loops call. The process shell installs the
// real pump at start-up (it dispatches every waiting message to the window
// procedure, and the quit message ends the game); until then, and in
// processes that install none, pumping does nothing.
#pragma once

void RunnerProcessMessages();
// Installs the pump (null: none).
void MessagePump_Install(void (*pump)());

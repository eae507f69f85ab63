// The process's window-message pump: dispatches every waiting message to the
// window procedure; the quit message ends the game (and stops the pump,
// leaving later messages queued). Does nothing off the main thread, so
// messages are only handled on the thread that owns the window. Installed as
// the pump of base/message_pump by ProcessMessages_InstallHook.
#pragma once

void Runner_PumpWindowMessages();
void ProcessMessages_InstallHook();

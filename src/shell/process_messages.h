// The window-message pump that the frame loop, start-up, modal waits, the
// precise wait and long script loops call. It dispatches every waiting
// message to the window procedure; the quit message ends the game (and stops
// the pump, leaving later messages queued). Does nothing off the main thread,
// so messages are only handled on the thread that owns the window.
#pragma once

void RunnerProcessMessages();

// The window-message pump that the frame loop, start-up, modal waits, the
// precise wait and long script loops call. Does nothing off the main thread.
#pragma once

void RunnerProcessMessages();

// The quit signals, SIGTERM and SIGINT: they always end the game. The first
// asks the game to stop (the message pump reads it as the quit message, so
// the game ends as when its window is closed, writing back what it keeps
// open) and starts a grace period; a game that has not stopped when the
// period runs out (a script that never returns) is ended at once, and so is
// any game by a second signal. A game ended by a signal exits with 128 + the
// signal's number.
#pragma once

constexpr int kHostQuitGraceSeconds = 3;

// Takes the two signals from now on, before the host's libraries could turn
// them into events of their own.
void HostQuitSignals_Install();
// Before SDL starts a subsystem: keeps SDL from taking the two signals for
// its own quit event, which only a window's event loop reads. (SDL is not
// loaded until then, so this is not part of the install.)
void HostQuitSignals_KeepFromSdl();
// The signal received, 0 while none came.
int HostQuitSignals_Received();
// The game has stopped: the grace period no longer runs (a second signal
// still ends the process at once).
void HostQuitSignals_Disarm();

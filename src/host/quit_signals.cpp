#include "host/quit_signals.h"

#include <SDL2/SDL.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace {

// Written by the handlers, read by the main thread: lock-free, so safe from
// a signal handler.
struct QuitSignalModule {
  std::atomic<int> received{0};
};
QuitSignalModule g_quit;
static_assert(std::atomic<int>::is_always_lock_free);

[[noreturn]] void EndNow(int sig, const char* why, size_t length) {
  // The game's lines still in standard output's buffer go out first. Only
  // when the stream is free: a thread stopped inside a write to it keeps
  // its lock, and waiting for it would never end.
  if (ftrylockfile(stdout) == 0) {
    (void)fflush_unlocked(stdout);  // (the process's last moment: nowhere left to say it)
    funlockfile(stdout);
  }
  if (write(STDERR_FILENO, why, length) < 0) {
    // Nothing more can be done about a closed error stream.
  }
  _exit(128 + sig);
}

void OnQuitSignal(int sig) {
  int none = 0;
  if (!g_quit.received.compare_exchange_strong(none, sig)) {
    static const char kAgain[] = "A second quit signal: ending at once\n";
    EndNow(sig, kAgain, sizeof kAgain - 1);
  }
  alarm(kHostQuitGraceSeconds);
}

void OnGraceOver(int) {
  static const char kOver[] = "The game did not stop after the quit signal: ending at once\n";
  EndNow(g_quit.received.load(), kOver, sizeof kOver - 1);
}

}  // namespace

void HostQuitSignals_Install() {
  struct sigaction sa{};
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sa.sa_handler = OnQuitSignal;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  sa.sa_handler = OnGraceOver;
  sigaction(SIGALRM, &sa, nullptr);
}

void HostQuitSignals_KeepFromSdl() { SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1"); }

int HostQuitSignals_Received() { return g_quit.received.load(std::memory_order_relaxed); }

void HostQuitSignals_Disarm() { alarm(0); }

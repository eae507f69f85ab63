#include "host/crash.h"

#include <execinfo.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

struct CrashModule {
  HostCrashHandler handler = nullptr;
  bool installed = false;
};
CrashModule g_crash;

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

const char* SignalName(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
  }
}

void OnFatalSignal(int sig, siginfo_t* info, void*) {
  HostCrashInfo crash;
  crash.signal = sig;
  crash.signalName = SignalName(sig);
  crash.code = info ? info->si_code : 0;
  crash.address = info ? info->si_addr : nullptr;
  if (g_crash.handler) g_crash.handler(crash);
  // The handler came back: let the default action end the process (the
  // handlers were installed to reset themselves).
  raise(sig);
}

}  // namespace

void HostCrash_Install(HostCrashHandler handler) {
  g_crash.handler = handler;
  if (g_crash.installed) return;
  g_crash.installed = true;

  static char* altStack = nullptr;
  const size_t altSize = 256 * 1024;
  if (!altStack) altStack = static_cast<char*>(std::malloc(altSize));
  if (altStack) {
    stack_t ss{};
    ss.ss_sp = altStack;
    ss.ss_size = altSize;
    sigaltstack(&ss, nullptr);
  }
  // Resolve the unwinder now: its first use loads a library, which must not
  // happen inside the handler.
  void* warm[2];
  backtrace(warm, 2);

  struct sigaction sa{};
  sa.sa_sigaction = OnFatalSignal;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&sa.sa_mask);
  for (int sig : kSignals) sigaction(sig, &sa, nullptr);
}

bool HostCrash_Installed() { return g_crash.installed; }

void HostCrash_WriteBacktrace(std::FILE* out) {
  if (!out) return;
  void* frames[64];
  int n = backtrace(frames, 64);
  std::fflush(out);
  backtrace_symbols_fd(frames, n, fileno(out));
}

void HostCrash_WriteMemoryMap(std::FILE* out) {
  if (!out) return;
  std::FILE* maps = std::fopen("/proc/self/maps", "r");
  if (!maps) return;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, maps)) > 0) std::fwrite(buffer, 1, n, out);
  std::fclose(maps);
}
